/*
 * Turns the XML reader's element callbacks into a tree of skin nodes. Each start tag appends a
 * node below the builder's current one and makes it current; parse(name) then reads the content
 * recursively, and the end call climbs back to the parent, so the current node follows the nesting
 * of the open elements.
 */
#include "editor/SkinXmlReader.h"

#include "editor/SkinAttributes.h"

#include <cstring>

SkinTreeBuilder::SkinTreeBuilder() : root_(std::make_unique<SkinDocumentRoot>()), current(root_.get()) {}

void SkinTreeBuilder::beginElement(const char* name, SkinAttributes* attributes)
{
    if (std::strcmp(name, kSkinTransparentElement) == 0) {
        return;
    }
    current = current->appendChild(SkinNode::create(skinKindOfElement(name), attributes));
}

void SkinTreeBuilder::endElement(const char* name)
{
    if (std::strcmp(name, kSkinTransparentElement) == 0) {
        return;
    }
    current = current->parent() != nullptr ? current->parent() : root_.get();
}

std::unique_ptr<SkinDocumentRoot> SkinTreeBuilder::takeRoot()
{
    current = nullptr;
    return std::move(root_);
}

SkinXmlReader::SkinXmlReader(const char* buffer, std::size_t length, SkinTreeBuilder& builder)
    : XmlReader(buffer, length), builder(builder)
{
}

bool SkinXmlReader::onText(const char*)
{
    return true;
}

bool SkinXmlReader::onElement(const char* name, bool selfClosing, int count, const char* const* names,
                              const char* const* values)
{
    SkinAttributes* attributes = new SkinAttributes(count, names, values);
    builder.beginElement(name, attributes);
    attributes->release();
    // A self-closing element has no content to parse, but endElement still has to run for it, to
    // undo the descent made by beginElement.
    const bool result = selfClosing || parse(name);
    builder.endElement(name);
    return result;
}
