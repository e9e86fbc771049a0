#pragma once

#include "editor/XmlReader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// A document read by the editor's own XML reader into a tree, for tests that look at what a
// shipped document holds.
struct XmlNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;

    // The value of the attribute, or nullptr when the element has none of that name.
    const std::string* attribute(const std::string& key) const
    {
        for (const auto& [k, v] : attributes) {
            if (k == key) {
                return &v;
            }
        }
        return nullptr;
    }

    std::string attributeOr(const std::string& key, const std::string& fallback = "") const
    {
        const std::string* v = attribute(key);
        return v != nullptr ? *v : fallback;
    }

    // Levels of elements from this node down, this node not counted.
    int depth() const
    {
        int deepest = 0;
        for (const XmlNode& c : children) {
            deepest = std::max(deepest, c.depth() + 1);
        }
        return deepest;
    }
};

class XmlTreeReader : public XmlReader {
public:
    XmlTreeReader(const std::string& text, XmlNode& root) : XmlReader(text.data(), text.size()), current(&root) {}

    bool onText(const char* text) override
    {
        texts.emplace_back(text);
        return true;
    }

    bool onElement(const char* name, bool selfClosing, int count, const char* const* names,
                   const char* const* values) override
    {
        XmlNode node;
        node.name = name;
        for (int i = 0; i < count; ++i) {
            node.attributes.emplace_back(names[i], values[i]);
        }
        bool ok = true;
        if (!selfClosing) {
            XmlNode* outer = current;
            current = &node;
            ok = parse(name);
            current = outer;
        }
        current->children.push_back(std::move(node));
        return ok;
    }

    // Runs of text outside markup, which a skin or structure document should not have.
    std::vector<std::string> texts;

private:
    XmlNode* current;
};

// The whole document under a nameless root; false with the reader's message when it fails.
inline bool parseXmlTree(const std::string& text, XmlNode& root, std::string& error,
                         std::vector<std::string>* texts = nullptr)
{
    root = XmlNode{};
    XmlTreeReader reader(text, root);
    const bool ok = reader.parse();
    if (texts != nullptr) {
        *texts = reader.texts;
    }
    if (!ok || reader.errorText() != nullptr) {
        error = reader.errorText() != nullptr ? reader.errorText() : "an element is not closed";
        return false;
    }
    return true;
}
