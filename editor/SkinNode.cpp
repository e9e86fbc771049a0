/*
 * Builds the skin tree and answers lookups on it. Creation picks the node class from the kind, and
 * appending gives the parent ownership and sets the back pointer that the font search climbs.
 * Typed lookups fetch an attribute's text and hand it to the scan functions at each call, whereas
 * a font description and the resources element are kept once found.
 */
#include "editor/SkinNode.h"

#include "editor/SkinAttributes.h"

#include "gui/CReferenceCounted.h"
#include "gui/StandardFonts.h"

#include <cstring>

namespace {

// Children are held in an array that grows by this many entries at a time.
constexpr std::size_t kChildGrowth = 10;

// A node without a "name" matches nothing.
bool nameEquals(const SkinNode& node, const char* name)
{
    const char* own = node.attribute("name");
    return own != nullptr && std::strcmp(own, name) == 0;
}

} // namespace

SkinNode::SkinNode(int32_t kind, SkinAttributes* attributes) : kind_(kind)
{
    // An empty attribute set is stored as nullptr, like an absent one, so lookups and the
    // destructor need a single null test.
    if (attributes != nullptr && attributes->stringCount() > 0) {
        attributes->retain();
        attributes_ = attributes;
    }
}

std::unique_ptr<SkinNode> SkinNode::create(int32_t kind, SkinAttributes* attributes)
{
    // fontFor and findBitmap downcast on the kind alone, so these two kinds must get their own
    // classes here.
    if (kind == kSkinBitmap) {
        return std::make_unique<SkinBitmapNode>(attributes);
    }
    if (kind == kSkinFont) {
        return std::make_unique<SkinFontNode>(attributes);
    }
    // The constructor is protected, which std::make_unique could not call.
    return std::unique_ptr<SkinNode>(new SkinNode(kind, attributes));
}

SkinNode::~SkinNode()
{
    // The vector's own destructor does not promise an order, so the children are reset one by one.
    for (std::unique_ptr<SkinNode>& child : children) {
        child.reset();
    }
    if (attributes_ != nullptr) {
        attributes_->release();
    }
}

SkinNode* SkinNode::appendChild(std::unique_ptr<SkinNode> node)
{
    // Growth moves only the owning pointers; node addresses handed out earlier stay valid.
    if (children.size() == children.capacity()) {
        children.reserve(children.capacity() + kChildGrowth);
    }
    node->parent_ = this;
    children.push_back(std::move(node));
    return children.back().get();
}

const char* SkinNode::attribute(const char* name) const
{
    return attributes_ != nullptr ? attributes_->value(name) : nullptr;
}

int32_t SkinNode::integerAttribute(const char* name, int32_t defaultValue) const
{
    int32_t value = defaultValue;
    // On failure the default is returned again, whatever the scan left in value.
    return scanSkinInteger(attribute(name), value) ? value : defaultValue;
}

float SkinNode::numberAttribute(const char* name, float defaultValue) const
{
    float value = defaultValue;
    return scanSkinNumber(attribute(name), value) ? value : defaultValue;
}

bool SkinNode::pointAttribute(const char* name, CPosition& point) const
{
    const char* text = attribute(name);
    if (text == nullptr) {
        return false;
    }
    point = scanSkinPoint(text);
    return true;
}

CRectangle SkinNode::rectangleAttribute(const char* name) const
{
    return scanSkinRectangle(attribute(name));
}

bool SkinNode::colourAttribute(const char* name, CColor& colour) const
{
    return scanSkinColour(attribute(name), colour);
}

bool SkinNode::hasFlag(const char* name, const char* flag) const
{
    return skinFlagHolds(attribute(name), flag);
}

const SkinFontDesc* SkinNode::fontFor()
{
    // Starts at this node, so a font element yields its own description before an outer one.
    for (SkinNode* node = this; node != nullptr; node = node->parent_) {
        if (node->kind_ == kSkinFont) {
            return &static_cast<SkinFontNode*>(node)->fontDesc();
        }
    }
    return nullptr;
}

SkinBitmapNode::~SkinBitmapNode()
{
    if (bitmap_ != nullptr) {
        bitmap_->release();
    }
}

const SkinFontDesc& SkinFontNode::fontDesc()
{
    if (read) {
        return desc;
    }
    // Attributes are fixed at construction, so one reading serves for the node's life.
    read = true;
    const int32_t face = skinFontIndex(attribute("face"));
    // Without the flag, a faceIndex of 0 means no face rather than the first one.
    if (face >= 0) {
        desc.faceIndex = face;
        desc.flags |= kSkinFontHasFace;
    }
    if (colourAttribute("color", desc.colour)) {
        desc.flags |= kSkinFontHasColour;
    }
    // Styles add up: "bold" and "italic" together set both bits.
    if (hasFlag("style", "bold")) {
        desc.styleBits |= kFontStyleBold;
    }
    if (hasFlag("style", "italic")) {
        desc.styleBits |= kFontStyleItalic;
    }
    if (hasFlag("style", "underline")) {
        desc.styleBits |= kFontStyleUnderline;
    }
    return desc;
}

SkinNode* SkinDocumentRoot::findTemplate(const char* name) const
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    for (int32_t i = 0; i < childCount(); ++i) {
        SkinNode* node = child(i);
        if (node->kind() == kSkinTemplate && nameEquals(*node, name)) {
            return node;
        }
    }
    return nullptr;
}

SkinBitmapNode* SkinDocumentRoot::findBitmap(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    // Stops at the first match; while there is none, each call searches again.
    for (int32_t i = 0; resources == nullptr && i < childCount(); ++i) {
        if (child(i)->kind() == kSkinResources) {
            resources = child(i);
        }
    }
    if (resources == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i < resources->childCount(); ++i) {
        SkinNode* node = resources->child(i);
        if (node->kind() == kSkinBitmap && nameEquals(*node, name)) {
            return static_cast<SkinBitmapNode*>(node);
        }
    }
    return nullptr;
}
