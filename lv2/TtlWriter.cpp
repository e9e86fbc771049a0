/*
 * Builds the three Turtle documents of an LV2 bundle as strings, taking names, defaults and
 * program data from a live effect and ports from the shared port table. describeBundle hosts one
 * effect, reads its defaults, has pluginText describe each plug-in variant, then steps the same
 * effect through its programs to write presets. The helpers each return one Turtle fragment, and
 * their callers add the separators and closing full stops. Since the effect's current program is
 * shared state, the defaults must be read before the preset loop selects another one.
 */
#include "lv2/TtlWriter.h"

#include "lv2/PortTable.h"

#include <cstdio>
#include <cstring>

namespace {

// Size of the buffer handed to the effect for each text. The last byte is kept for the terminator,
// so at most 255 characters come back.
constexpr int kTextBytes = 256;
// Used twice, by unitOf to refer to the unit and by describeBundle to define it; both must give
// the same URI or the room size port would point at an undefined unit.
constexpr const char* kRoomUnit = "urn:sonavilla:lv2:unit:cubic-metre";
constexpr const char* kDescription =
    "An algorithmic reverb: a network of up to 128 delay taps whose decay is set in three bands by "
    "Time, two crossovers and their time multipliers, with pre-delay, a gate, shelving filters on "
    "the reverb, and 64 factory programs in banks.";

// The release in LV2's terms, from the project's version (MAJOR.MINOR.PATCH.TWEAK): an even
// minor version marks a release, so it is twice 100 x MAJOR + MINOR; the micro version is
// 10000 x PATCH + 10 x TWEAK + the port revision, which counts the changes of the plug-ins'
// ports within one project version (0..9; it need not restart when TWEAK grows). All grow with
// every version whose MINOR stays below 100 and TWEAK below 1000, and with every revision.
constexpr int kLv2PortRevision = 3; // 1: the program ports; 2: the held peaks; 3: the program's name
// For example, version 1.4 gives 2 * (100 + 4) = 208, and 1.5 gives 210, so the result is even for
// odd MINOR values too.
constexpr int kLv2MinorVersion = 2 * (100 * SONAVILLA_VERSION_MAJOR + SONAVILLA_VERSION_MINOR);
// PATCH 2, TWEAK 3 and revision 3 give 20000 + 30 + 3 = 20033. The revision owns the last decimal
// digit.
constexpr int kLv2MicroVersion = 10000 * SONAVILLA_VERSION_PATCH + 10 * SONAVILLA_VERSION_TWEAK + kLv2PortRevision;
// A revision of 10 would carry into the TWEAK digit: TWEAK 3 with revision 10 would equal TWEAK 4
// with revision 0.
static_assert(kLv2PortRevision >= 0 && kLv2PortRevision <= 9);
static_assert(kLv2MinorVersion > 0 && kLv2MinorVersion % 2 == 0);

// The factory programs' banks, by program index; the first program (the default) and the
// copies of it at the end stand outside them.
struct Bank {
    // Both ends of the range are inclusive.
    int first;
    int last;
    // Becomes the last part of the bank's URI, so changing it changes the URI that presets refer
    // to; label is just the text shown.
    const char* symbol;
    const char* label;
};
// The ranges must not overlap, because bankOf takes the first match. Program 0 and programs from
// 61 up fall in none of them.
constexpr Bank kBanks[] = {
    {1, 7, "drums", "Drums"},     {8, 20, "rooms", "Rooms"}, {21, 31, "halls", "Halls"},
    {32, 35, "plates", "Plates"}, {36, 49, "fx", "FX"},      {50, 60, "surround", "Surround"},
};
// Equals the last index of the final bank. Extending the banks means raising this too, or the
// added programs get no preset.
constexpr int kLastPreset = 60;
// Must match the symbol in the bank table; describeBundle compares the two to decide which presets
// leave out the stereo plug-in.
constexpr const char* kSurroundBank = "surround";

// Returns a pointer into the static table, or null for a program outside the banks: 20 gives
// Rooms, 21 gives Halls, 0 gives null. Callers must check for null before using it.
const Bank* bankOf(int program)
{
    for (const Bank& bank : kBanks) {
        if (program >= bank.first && program <= bank.last)
            return &bank;
    }
    return nullptr;
}

std::string bankUri(const Bank& bank)
{
    return std::string(lv2port::kBundleUriBase) + ":bank:" + bank.symbol;
}

// Prefixes hold only within one Turtle document, so each of the three texts starts with this
// block. A fragment that uses a new vocabulary needs its prefix added here.
constexpr const char* kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Makes a short Turtle string, escaping quotes and backslashes so that they can't end it early.
// Line feeds pass through unescaped, and this form doesn't admit them, so multi-line text belongs
// in longQuoted.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A Turtle long string: line feeds stay as they are.
std::string longQuoted(const std::string& text)
{
    std::string out = "\"\"\"";
    // Escaping each quote, not just runs of three, also covers a quote at the very end, which
    // would otherwise merge with the closing delimiter.
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"\"\"";
}

// Wraps the text as it is, with no escaping, so it must already be valid between angle brackets. A
// relative name such as the binary's file name resolves against the bundle.
std::string uri(const std::string& text)
{
    return "<" + text + ">";
}

// Asks the effect for a text through an opcode that fills a caller's buffer. The buffer starts
// zeroed, so an opcode that writes nothing yields an empty string.
std::string textOf(const HostedEffect& effect, int32_t opcode, int32_t index)
{
    char text[kTextBytes] = {};
    effect.dispatch(opcode, index, 0, text);
    // Ends the string even if the effect filled the whole buffer without a terminator.
    text[kTextBytes - 1] = '\0';
    return text;
}

// Room size uses the bundle's own unit, since the LV2 units vocabulary has no cubic metre; other
// names become terms such as units:hz. The caller must skip ports with an empty unit, for which
// this would return a bare prefix.
std::string unitOf(const lv2port::Parameter& port)
{
    if (std::strcmp(port.unit, "m3") == 0)
        return uri(kRoomUnit);
    return std::string("units:") + port.unit;
}

// Describes one audio port. The channel picks symbol, name and designation, and must be below 2
// for an input, as that symbol table has two entries. Output channels 2 and 3 join the rear group;
// the others join the main ones.
std::string audioPort(uint32_t index, bool input, uint32_t channel)
{
    static const char* const names[] = {"Left", "Right", "Rear Left", "Rear Right"};
    static const char* const designations[] = {"pg:left", "pg:right", "pg:rearLeft", "pg:rearRight"};
    const char* symbol = input ? lv2port::kAudioInputSymbols[channel] : lv2port::kAudioOutputSymbols[channel];
    std::string text = "    [\n        a lv2:AudioPort, ";
    text += input ? "lv2:InputPort" : "lv2:OutputPort";
    text += " ;\n        lv2:index " + std::to_string(index) + " ;\n        lv2:symbol " + quoted(symbol) +
            " ;\n        lv2:name " + quoted(std::string(names[channel]) + (input ? " In" : " Out")) +
            " ;\n        lv2:designation " + designations[channel] + " ;\n        pg:group " +
            (input         ? "<urn:sonavilla:lv2:group:main_in>"
             : channel < 2 ? "<urn:sonavilla:lv2:group:main_out>"
                           : "<urn:sonavilla:lv2:group:rear_out>") +
            "\n    ]";
    return text;
}

// Describes one parameter as a control input. The same index selects the table row and the
// effect's title, while the port number also depends on the variant: parameter 0 is port 4 on the
// stereo plug-in and port 6 on the surround one.
std::string controlPort(const HostedEffect& effect, const lv2port::Variant& variant, int index, float defaultValue)
{
    const lv2port::Layout& layout = variant.layout;
    const lv2port::Parameter& port = lv2port::kParameters[index];
    // Saved sessions name the rear pair's controls on the stereo plug-in too; they stay there,
    // inert, and hosts are asked to leave them off their panels.
    const bool hidden = port.surroundOnly && layout.audioOutputs == 2;
    // Starts with a comma because it extends a portProperty list already begun. Kinds without a
    // property of their own write the whole statement instead.
    const std::string notOnGui = hidden ? ", pprops:notOnGUI" : "";
    std::string text = "    [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index " +
                       std::to_string(layout.parameter(static_cast<uint32_t>(index))) + " ;\n        lv2:symbol " +
                       quoted(port.symbol) + " ;\n        lv2:name " + quoted(textOf(effect, opParameterTitle, index)) +
                       " ;\n        lv2:default " + turtleNumber(defaultValue) + " ;\n        lv2:minimum " +
                       turtleNumber(port.minimum) + " ;\n        lv2:maximum " + turtleNumber(port.maximum);
    if (port.unit[0] != '\0')
        text += " ;\n        units:unit " + unitOf(port);
    switch (port.kind) {
    case lv2port::Kind::logarithmic:
        text += " ;\n        lv2:portProperty pprops:logarithmic" + notOnGui;
        break;
    case lv2port::Kind::toggle:
        text += " ;\n        lv2:portProperty lv2:toggled" + notOnGui;
        break;
    case lv2port::Kind::enumeration:
        // Scale points take the range's two ends, so surround_rotate offers off at 0.0 and on at
        // 100.0, the percentages the effect expects for this switch.
        text += " ;\n        lv2:portProperty lv2:enumeration" + notOnGui +
                " ;\n        lv2:scalePoint [ rdfs:label \"off\" ; "
                "rdf:value " +
                turtleNumber(port.minimum) + " ] , [ rdfs:label \"on\" ; rdf:value " + turtleNumber(port.maximum) +
                " ]";
        break;
    case lv2port::Kind::centred:
        if (hidden)
            text += " ;\n        lv2:portProperty pprops:notOnGUI";
        // The middle of the range is marked for the host: (0 + 100) / 2 is written as 50.0.
        text += " ;\n        lv2:scalePoint [ rdfs:label \"centre\" ; rdf:value " +
                turtleNumber((port.minimum + port.maximum) / 2) + " ]";
        break;
    case lv2port::Kind::plain:
        if (hidden)
            text += " ;\n        lv2:portProperty pprops:notOnGUI";
        break;
    }
    return text + "\n    ]";
}

// Writes one plug-in's complete Turtle subject: general statements ending in semicolons, then a
// single comma-separated port list closed by a full stop. The defaults array must hold one value
// per parameter port.
std::string pluginText(const HostedEffect& effect, const lv2port::Variant& variant, const float* defaults)
{
    const lv2port::Layout& layout = variant.layout;
    // What a plug-in says of itself besides its ports, one statement a line: a user interface
    // or another extension adds its line here.
    const std::string statements[] = {
        "a lv2:Plugin, lv2:ReverbPlugin, doap:Project",
        "doap:name " + quoted(variant.name),
        "doap:shortdesc " + quoted(std::string(variant.name) + ", an algorithmic reverb"),
        "rdfs:comment " + quoted(kDescription),
        "doap:maintainer [ a foaf:Organization ; foaf:name " + quoted(textOf(effect, opVendorName, 0)) + " ]",
        "lv2:minorVersion " + std::to_string(kLv2MinorVersion),
        "lv2:microVersion " + std::to_string(kLv2MicroVersion),
        "lv2:optionalFeature lv2:hardRTCapable, urid:map",
        "lv2:extensionData state:interface",
    };
    std::string text = uri(variant.uri) + "\n";
    for (const std::string& statement : statements)
        text += "    " + statement + " ;\n";
    text += "    lv2:port\n";
    std::string ports;
    // Puts the separator before each port but the first, so blocks can be added or looped without
    // tracking which comes last.
    auto add = [&](const std::string& port) { ports += (ports.empty() ? "" : " ,\n") + port; };
    for (uint32_t c = 0; c < 2; ++c)
        add(audioPort(layout.audioInput(c), true, c));
    for (uint32_t c = 0; c < layout.audioOutputs; ++c)
        add(audioPort(layout.audioOutput(c), false, c));
    // LV2 needs port indices that run from 0 without gaps, so each index in the layout must be
    // described once. Stereo has parameters at 4 to 27, the free-wheeling switch at 28 and its
    // last port at 35; surround has them at 6 to 29, 30 and 39.
    for (int i = 0; i < lv2port::kParameterPorts; ++i)
        add(controlPort(effect, variant, i, defaults[i]));
    add("    [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index " +
        std::to_string(layout.freeWheeling()) + " ;\n        lv2:symbol " + quoted(lv2port::kFreeWheelingSymbol) +
        " ;\n        lv2:name \"Free-wheeling\" ;\n        lv2:designation lv2:freeWheeling ;\n"
        "        lv2:default 0.0 ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n"
        "        lv2:portProperty lv2:toggled, pprops:notOnGUI\n    ]");
    static const char* const meterNames[] = {"Peak Left", "Peak Right"};
    // Two meters on both variants, unlike the held peaks below, which follow the number of audio
    // outputs.
    for (uint32_t side = 0; side < 2; ++side) {
        add("    [\n        a lv2:OutputPort, lv2:ControlPort ;\n        lv2:index " +
            std::to_string(layout.meter(side)) + " ;\n        lv2:symbol " + quoted(lv2port::kMeterSymbols[side]) +
            " ;\n        lv2:name " + quoted(meterNames[side]) +
            " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n        units:unit units:coef\n    ]");
    }
    // The program by its index, in and out: a host's panel or an editor selects one exactly
    // through the first, and reads back which one is current from the second.
    const std::string programRange = " ;\n        lv2:minimum 0 ;\n        lv2:maximum " +
                                     std::to_string(lv2port::kProgramPortMaximum) +
                                     " ;\n        lv2:portProperty lv2:integer\n    ]";
    // The range text already closes the port's bracket, so the default has to come before it. The
    // output port below shares the range but has no default.
    add("    [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index " +
        std::to_string(layout.programInput()) + " ;\n        lv2:symbol " + quoted(lv2port::kProgramInputSymbol) +
        " ;\n        lv2:name \"Program\" ;\n        lv2:default 0" + programRange);
    add("    [\n        a lv2:OutputPort, lv2:ControlPort ;\n        lv2:index " +
        std::to_string(layout.programOutput()) + " ;\n        lv2:symbol " + quoted(lv2port::kProgramOutputSymbol) +
        " ;\n        lv2:name \"Current Program\"" + programRange);
    static const char* const heldNames[] = {"Held Peak Left", "Held Peak Right", "Held Peak Rear Left",
                                            "Held Peak Rear Right"};
    for (uint32_t c = 0; c < layout.audioOutputs; ++c) {
        add("    [\n        a lv2:OutputPort, lv2:ControlPort ;\n        lv2:index " +
            std::to_string(layout.heldPeak(c)) + " ;\n        lv2:symbol " + quoted(lv2port::kHeldPeakSymbols[c]) +
            " ;\n        lv2:name " + quoted(heldNames[c]) +
            " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n        units:unit units:coef\n    ]");
    }
    // The current program's name, as atom:String events; a host without atom ports leaves it
    // unconnected.
    add("    [\n        a lv2:OutputPort, atom:AtomPort ;\n        lv2:index " + std::to_string(layout.programName()) +
        " ;\n        lv2:symbol " + quoted(lv2port::kProgramNameSymbol) +
        " ;\n        lv2:name \"Program Name\" ;\n        atom:bufferType atom:Sequence ;\n"
        "        atom:supports atom:String ;\n        lv2:portProperty lv2:connectionOptional\n    ]");
    return text + ports + " .\n\n";
}

// The audio ports' groups, shared by both plug-ins; the stereo one has no rear pair.
constexpr const char* kGroups =
    "<urn:sonavilla:lv2:group:main_in>\n    a pg:StereoGroup, pg:InputGroup ;\n    lv2:symbol \"main_in\" ;\n"
    "    rdfs:label \"Input\" .\n\n"
    "<urn:sonavilla:lv2:group:main_out>\n    a pg:StereoGroup, pg:OutputGroup ;\n    lv2:symbol \"main_out\" ;\n"
    "    rdfs:label \"Front\" .\n\n"
    "<urn:sonavilla:lv2:group:rear_out>\n    a pg:StereoGroup, pg:OutputGroup ;\n    lv2:symbol \"rear_out\" ;\n"
    "    rdfs:label \"Rear\" .\n\n";

} // namespace

// Expects a finite value. Whole numbers get a decimal part, because a bare 20 would be a Turtle
// integer: 20 becomes 20.0.
std::string turtleNumber(float value)
{
    char text[64];
    // Nine significant digits give back the same float; plain decimal notation keeps every
    // number a Turtle decimal, which the schemas expect of ranges and defaults.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    // The %g format turns to an exponent for very small or large values, which Turtle reads as a
    // double. Such values are printed again with twelve decimals: 1e9 first gives 1e+09, then
    // 1000000000.000000000000, trimmed to 1000000000.0.
    if (std::strchr(text, 'e') != nullptr) {
        std::snprintf(text, sizeof text, "%.12f", static_cast<double>(value));
        std::size_t end = std::strlen(text);
        // Drops trailing zeros but keeps one digit after the point.
        while (end > 1 && text[end - 1] == '0' && text[end - 2] != '.')
            --end;
        text[end] = '\0';
    }
    std::string out = text;
    if (out.find('.') == std::string::npos)
        out += ".0";
    return out;
}

// Pads the index to two digits, so program 7 ends in preset:07. The manifest and the presets text
// both call this, which keeps their subjects identical.
std::string presetUri(int program)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s:preset:%02d", lv2port::kBundleUriBase, program);
    return text;
}

// Returns three empty strings if the effect can't be made, so a caller can detect failure by an
// empty manifest.
BundleText describeBundle(PluginEntryPoint entry, const std::string& binaryName)
{
    HostedEffect effect(entry, 44100.0, 2);
    BundleText bundle;
    if (!effect.valid())
        return bundle;
    const auto programs = effect.effectRecord()->programCount;
    const std::string appliesTo = uri(lv2port::kStereo.uri) + ", " + uri(lv2port::kSurround.uri);

    bundle.manifest = kPrefixes;
    for (const lv2port::Variant* variant : {&lv2port::kStereo, &lv2port::kSurround}) {
        // Both plug-ins name the same binary; a host tells them apart by URI. The manifest holds
        // just enough for discovery and points to the full description.
        bundle.manifest += uri(variant->uri) + "\n    a lv2:Plugin ;\n    lv2:binary " + uri(binaryName) +
                           " ;\n    rdfs:seeAlso <sonavilla.ttl> .\n\n";
    }

    // A new effect's current program is its first: the ports' defaults.
    float defaults[lv2port::kParameterPorts];
    // Read now, because the preset loop below changes the current program and with it these
    // values.
    for (int i = 0; i < lv2port::kParameterPorts; ++i)
        defaults[i] = effect.portValueOf(i);
    bundle.plugins = kPrefixes;
    bundle.plugins += uri(kRoomUnit) +
                      "\n    a units:Unit ;\n    rdfs:label \"cubic metre\" ;\n    units:symbol \"m³\" ;\n"
                      "    units:render \"%f m³\" .\n\n";
    bundle.plugins += kGroups;
    // The state's two keys: the bank a project keeps, the program a preset carries.
    for (const auto& [key, label] :
         {std::pair{lv2port::kChunkKey, "bank chunk"}, std::pair{lv2port::kProgramChunkKey, "program chunk"}}) {
        bundle.plugins +=
            uri(key) + "\n    a rdf:Property ;\n    rdfs:label " + quoted(label) +
            " ;\n    rdfs:comment \"The effect's own state chunk, as text.\" ;\n    rdfs:range xsd:string .\n\n";
    }
    for (const lv2port::Variant* variant : {&lv2port::kStereo, &lv2port::kSurround})
        bundle.plugins += pluginText(effect, *variant, defaults);

    bundle.presets = kPrefixes;
    for (const Bank& bank : kBanks) {
        bundle.presets += uri(bankUri(bank)) + "\n    a pset:Bank ;\n    rdfs:label " + quoted(bank.label) + " .\n\n";
    }
    // The copies of the Default Program after the last bank would only repeat it.
    for (int p = 0; p < programs && p <= kLastPreset; ++p) {
        // Selecting comes first: the name, the chunk and the port values read below all belong to
        // the current program.
        effect.dispatch(opSelectProgram, 0, p);
        const std::string name = textOf(effect, opProgramName, 0);
        const std::vector<char> chunk = effect.saveChunk(true);
        // Leaves out the chunk's last byte. The check for an empty chunk keeps size() - 1 from
        // wrapping round to a huge length.
        const std::string program(chunk.data(), chunk.empty() ? 0 : chunk.size() - 1);
        const Bank* bank = bankOf(p);
        // A surround program moves only the rear pair: the stereo plug-in has no use for it.
        const bool surround = bank != nullptr && std::strcmp(bank->symbol, kSurroundBank) == 0;
        // Programs 50 to 60 are offered to the surround plug-in alone, the others to both.
        const std::string plugins = surround ? uri(lv2port::kSurround.uri) : appliesTo;
        // A short entry in the manifest lets hosts find the preset without loading presets.ttl,
        // where the same subject gets its label, state and values.
        bundle.manifest += uri(presetUri(p)) + "\n    a pset:Preset ;\n    lv2:appliesTo " + plugins +
                           " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
        std::string text = uri(presetUri(p)) + "\n    a pset:Preset ;\n    lv2:appliesTo " + plugins +
                           " ;\n    rdfs:label " + quoted(name) + " ;\n";
        // Program 0 has no bank, so its preset omits the statement.
        if (bank != nullptr)
            text += "    pset:bank " + uri(bankUri(*bank)) + " ;\n";
        text += "    state:state [\n        " + uri(lv2port::kProgramChunkKey) + " " + longQuoted(program) +
                "\n    ] ;\n    lv2:port\n";
        // Each of the 24 parameters is listed, even for the stereo plug-in, which keeps the rear
        // pair's ports and so knows their symbols.
        for (int i = 0; i < lv2port::kParameterPorts; ++i) {
            text += "        [ lv2:symbol " + quoted(lv2port::kParameters[i].symbol) + " ; pset:value " +
                    turtleNumber(effect.portValueOf(i)) + " ]";
            // The last value, at index 23, ends the whole preset with a full stop.
            text += i + 1 < lv2port::kParameterPorts ? " ,\n" : " .\n\n";
        }
        bundle.presets += text;
    }
    return bundle;
}
