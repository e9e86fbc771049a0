#pragma once

#include <string>
#include <vector>

// A control's rectangle as the skin gives it: x, y, width, height.
struct LayoutRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    double centreX() const { return x + width * 0.5; }
    double centreY() const { return y + height * 0.5; }
};

// One element of the editor template that the artwork is drawn around.
struct LayoutElement {
    std::string element; // "knob", "edit", "switch", "vumeter", "view"
    std::string name;
    std::string bitmap;
    LayoutRect rect;
};

// The controls of the skin's "ReverbEditor" template, read with the editor's own XML reader so the
// artwork follows exactly the rectangles the editor will build.
class SkinLayout {
public:
    // False, with a message, when the file cannot be read or parsed or has no such template.
    bool load(const std::string& path, std::string& error);
    bool parse(const std::string& document, std::string& error);

    // The first element of that kind and name; nullptr when there is none.
    const LayoutElement* find(const std::string& element, const std::string& name) const;
    const std::vector<LayoutElement>& elements() const { return elements_; }

    // The template's "background" bitmap name.
    const std::string& background() const { return background_; }

private:
    std::vector<LayoutElement> elements_;
    std::string background_;
};
