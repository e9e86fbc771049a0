/*
 * Turns skin XML into a flat list of named elements with their rectangles, plus the template's
 * background name. Loading a file only reads its bytes and hands the text to the parser, whose
 * callbacks write straight into the layout's own members through references. Lookups then scan
 * that list in document order.
 */
#include "tools/skinart/SkinLayout.h"

#include "editor/XmlReader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Names and values are parallel arrays. A missing attribute gives nullptr, which callers can tell
// apart from one that is present but empty.
const char* attribute(const char* key, int count, const char* const* names, const char* const* values)
{
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], key) == 0) {
            return values[i];
        }
    }
    return nullptr;
}

// Collects the elements inside the template "ReverbEditor", wherever they are nested.
class LayoutReader : public XmlReader {
public:
    LayoutReader(const std::string& text, std::vector<LayoutElement>& out, std::string& background)
        : XmlReader(text.data(), text.size()), out(out), background(background)
    {
    }

    bool onText(const char*) override { return true; }

    bool onElement(const char* name, bool selfClosing, int count, const char* const* names,
                   const char* const* values) override
    {
        const char* elementName = attribute("name", count, names, values);
        const bool isTemplate = std::strcmp(name, "template") == 0 && elementName != nullptr &&
                                std::strcmp(elementName, "ReverbEditor") == 0;
        if (isTemplate) {
            foundTemplate = true;
            const char* bg = attribute("background", count, names, values);
            background = bg != nullptr ? bg : "";
        }
        // The depth is raised only further down, so the template's own element is not recorded as
        // one of its controls.
        if (insideTemplate > 0 && elementName != nullptr) {
            LayoutElement e;
            e.element = name;
            e.name = elementName;
            const char* bitmap = attribute("bitmap", count, names, values);
            e.bitmap = bitmap != nullptr ? bitmap : "";
            // Fields that sscanf cannot fill keep their zero defaults: "10,20,57" gives x 10, y
            // 20, width 57 and height 0.
            if (const char* size = attribute("size", count, names, values)) {
                std::sscanf(size, "%d,%d,%d,%d", &e.rect.x, &e.rect.y, &e.rect.width, &e.rect.height);
            }
            out.push_back(e);
        }
        if (selfClosing) {
            return true;
        }
        // A counter rather than a flag, so leaving an inner matching template does not end the
        // outer one. Elements reported during the nested parse see the raised depth.
        insideTemplate += isTemplate ? 1 : 0;
        const bool ok = parse(name);
        insideTemplate -= isTemplate ? 1 : 0;
        return ok;
    }

    bool foundTemplate = false;

private:
    std::vector<LayoutElement>& out;
    std::string& background;
    int insideTemplate = 0;
};

} // namespace

bool SkinLayout::load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

bool SkinLayout::parse(const std::string& document, std::string& error)
{
    // Clearing first keeps a second parse from appending to the old list. After a failure,
    // elements gathered before the error remain.
    elements_.clear();
    background_.clear();
    LayoutReader reader(document, elements_, background_);
    if (!reader.parse()) {
        error = std::string("the skin does not parse: ") +
                (reader.errorText() != nullptr ? reader.errorText() : "unclosed element");
        return false;
    }
    if (!reader.foundTemplate) {
        error = "the skin has no template \"ReverbEditor\"";
        return false;
    }
    return true;
}

// The pointer refers into elements_, so the next parse invalidates it.
const LayoutElement* SkinLayout::find(const std::string& element, const std::string& name) const
{
    for (const LayoutElement& e : elements_) {
        if (e.element == element && e.name == name) {
            return &e;
        }
    }
    return nullptr;
}
