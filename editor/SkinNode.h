#pragma once

// The tree a skin document is read into: one node per element ("skin" makes none), each with
// its kind, its attributes as text, its parent and its children in document order.

#include "editor/SkinValues.h"

#include "gui/CColor.h"
#include "gui/CRectangle.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBitmap;
class CReferenceCounted;
class SkinAttributes;
struct SkinFontDesc;

class SkinNode {
public:
    // The node for an element of that kind: a SkinBitmapNode for "bitmap", a SkinFontNode for
    // "font", a plain node otherwise, so that a node's kind always tells its class. It takes
    // its own reference on the attributes; none when they hold no attribute.
    static std::unique_ptr<SkinNode> create(int32_t kind, SkinAttributes* attributes);

    // Children first to last, then the reference on the attributes.
    virtual ~SkinNode();

    SkinNode(const SkinNode&) = delete;
    SkinNode& operator=(const SkinNode&) = delete;

    int32_t kind() const { return kind_; }
    SkinNode* parent() const { return parent_; }
    const SkinAttributes* attributes() const { return attributes_; }
    int32_t childCount() const { return static_cast<int32_t>(children.size()); }
    SkinNode* child(int32_t index) const { return children[static_cast<std::size_t>(index)].get(); }

    // Makes the node the last child and its parent this node; returns it.
    SkinNode* appendChild(std::unique_ptr<SkinNode> node);

    // Attribute values stay text; every lookup reads them anew.
    // The value of the first attribute of that name, or nullptr.
    const char* attribute(const char* name) const;
    int32_t integerAttribute(const char* name, int32_t defaultValue) const;
    float numberAttribute(const char* name, float defaultValue) const;
    // False when absent; a present value's missing numbers count as 0.
    bool pointAttribute(const char* name, CPosition& point) const;
    // The empty rectangle when absent.
    CRectangle rectangleAttribute(const char* name) const;
    CRectangle sizeRectangle() const { return rectangleAttribute("size"); }
    // False when absent or when the value is no colour.
    bool colourAttribute(const char* name, CColor& colour) const;
    // Whether the attribute is present and holds the flag word.
    bool hasFlag(const char* name, const char* flag) const;

    // The font description of the nearest "font" node, this one or a parent; nullptr when
    // there is none. Descriptions are not merged: the nearest one alone counts.
    const SkinFontDesc* fontFor();

protected:
    SkinNode(int32_t kind, SkinAttributes* attributes);

private:
    int32_t kind_;
    SkinAttributes* attributes_ = nullptr;
    SkinNode* parent_ = nullptr;
    std::vector<std::unique_ptr<SkinNode>> children;
};

// A named bitmap from the module's bitmap resources, made at its first lookup.
class SkinBitmapNode : public SkinNode {
public:
    explicit SkinBitmapNode(SkinAttributes* attributes) : SkinNode(kSkinBitmap, attributes) {}
    ~SkinBitmapNode() override;

    // The bitmap of resource "path" (default -1) with "mask" as its transparent colour, made
    // at the first call; later calls return the same one. Windows build only: it needs the
    // view library and the module's resources.
    CBitmap* bitmap();

private:
    // The CBitmap, held through its counted base so that a tree can be destroyed where the
    // view library does not exist.
    CReferenceCounted* bitmap_ = nullptr;
};

inline constexpr int32_t kSkinFontHasFace = 1;
inline constexpr int32_t kSkinFontHasColour = 2;

struct SkinFontDesc {
    int32_t faceIndex = 0;
    int32_t styleBits = 0; // kFontStyleBold, kFontStyleItalic, kFontStyleUnderline
    CColor colour;
    int32_t flags = 0; // kSkinFontHasFace, kSkinFontHasColour
};

// Sets the font of the text controls inside it.
class SkinFontNode : public SkinNode {
public:
    explicit SkinFontNode(SkinAttributes* attributes) : SkinNode(kSkinFont, attributes) {}

    // Read at the first call from "face", "color" and "style". A "face" that is none of the
    // eight font names gives no face, so the control keeps its own font.
    const SkinFontDesc& fontDesc();

private:
    SkinFontDesc desc;
    bool read = false;
};

// The root of a document: stands for no element; the top-level elements are its children.
class SkinDocumentRoot : public SkinNode {
public:
    SkinDocumentRoot() : SkinNode(kSkinOther, nullptr) {}

    // The first direct child of kind "template" with that "name"; nullptr for an empty or
    // absent name.
    SkinNode* findTemplate(const char* name) const;
    // Among the direct children of the first "resources" element at the document level, the
    // first "bitmap" with that "name"; nullptr for an empty or absent name.
    SkinBitmapNode* findBitmap(const char* name);
    // The bitmap of findBitmap(name), or nullptr. Windows build only, as SkinBitmapNode::bitmap.
    CBitmap* bitmapNamed(const char* name);

private:
    // Found at the first bitmap lookup that finds one, then kept.
    SkinNode* resources = nullptr;
};
