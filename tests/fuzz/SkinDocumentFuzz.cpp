// libFuzzer target: any bytes as a skin document, then every lookup the view builder and the
// editor make, on every node of the tree that came out.

#include "editor/Skin.h"
#include "editor/SkinAttributes.h"
#include "editor/SkinNode.h"

#include <cstddef>
#include <cstdint>

namespace {

void visit(SkinDocumentRoot& root, SkinNode& node, unsigned& sink)
{
    CPosition point;
    CColor colour;
    const CRectangle size = node.sizeRectangle();
    sink += unsigned(node.kind()) + unsigned(node.integerAttribute("numled", 20)) + unsigned(size.extentX()) +
            unsigned(size.extentY());
    sink += node.numberAttribute("defaultval", 0.5f) > 0.5f ? 1u : 0u;
    sink += node.pointAttribute("offset", point) ? unsigned(point.x) : 0u;
    sink += node.colourAttribute("bgcolor", colour) ? colour.red : 0;
    sink += node.hasFlag("style", "transparent") ? 1 : 0;
    if (const SkinFontDesc* font = node.fontFor()) {
        sink += unsigned(font->faceIndex + font->styleBits + font->flags);
    }
    for (const char* key : {"bitmap", "background", "handle"}) {
        if (root.findBitmap(node.attribute(key)) != nullptr) {
            ++sink;
        }
    }
    if (root.findTemplate(node.attribute("name")) != nullptr) {
        ++sink;
    }
    for (int32_t i = 0; i < node.childCount(); ++i) {
        visit(root, *node.child(i), sink);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // A length of 0 would mean a zero-terminated string, which fuzz input is not.
    if (size == 0) {
        return 0;
    }
    Skin* skin = new Skin();
    if (skin->parse(reinterpret_cast<const char*>(data), size)) {
        unsigned sink = 0;
        visit(*skin->documentRoot(), *skin->documentRoot(), sink);
        // A second reading of the same text must fail or succeed the same way.
        if (!skin->parse(reinterpret_cast<const char*>(data), size)) {
            __builtin_trap();
        }
    }
    skin->release();
    return 0;
}
