#pragma once

#include "editor/SkinNode.h"
#include "editor/XmlReader.h"

#include <cstddef>
#include <memory>

class SkinAttributes;

// Grows a skin tree one element at a time: each start makes a node below the current one and
// descends into it, each end climbs back. "skin" elements make no node and no level.
class SkinTreeBuilder {
public:
    SkinTreeBuilder();

    void beginElement(const char* name, SkinAttributes* attributes);
    void endElement(const char* name);

    SkinDocumentRoot* root() const { return root_.get(); }
    SkinNode* currentNode() const { return current; }
    // Hands the tree over; a builder that still owns one destroys it.
    std::unique_ptr<SkinDocumentRoot> takeRoot();

private:
    std::unique_ptr<SkinDocumentRoot> root_;
    SkinNode* current;
};

// The XML reader that feeds a SkinTreeBuilder. Text between elements is ignored.
class SkinXmlReader : public XmlReader {
public:
    SkinXmlReader(const char* buffer, std::size_t length, SkinTreeBuilder& builder);

    bool onText(const char* text) override;
    bool onElement(const char* name, bool selfClosing, int count, const char* const* names,
                   const char* const* values) override;

private:
    SkinTreeBuilder& builder;
};
