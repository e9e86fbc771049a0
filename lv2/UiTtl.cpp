/*
 * Ties each plug-in variant to its own editor URI, with both editors served by one binary. The
 * text declares only the ui prefix, so it must follow Turtle that already declares lv2 and atom,
 * as the manifest from describeBundle does.
 */
#include "lv2/Lv2Ui.h"
#include "lv2/PortTable.h"

std::string lv2ui::manifestText()
{
    std::string text = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n";
    const std::pair<const lv2port::Variant*, const char*> pairs[] = {{&lv2port::kStereo, kStereoUri},
                                                                     {&lv2port::kSurround, kSurroundUri}};
    for (const auto& [variant, ui] : pairs) {
        text += std::string("<") + variant->uri + ">\n    ui:ui <" + ui + "> .\n\n";
        // Embedding in a parent window and idle calls are required; resizing and urid:map are
        // optional.
        text += std::string("<") + ui + ">\n    a ui:X11UI ;\n    ui:binary <" + kBinaryName +
                "> ;\n    lv2:requiredFeature ui:parent , ui:idleInterface ;\n"
                "    lv2:optionalFeature ui:resize, urid:map ;\n    lv2:extensionData ui:idleInterface ;\n"
                // The program's name reaches the editor as the plug-in's atom events.
                "    ui:portNotification [\n        ui:plugin <" +
                variant->uri + "> ;\n        lv2:symbol \"" + lv2port::kProgramNameSymbol +
                "\" ;\n        ui:protocol atom:eventTransfer\n    ] .\n\n";
    }
    return text;
}
