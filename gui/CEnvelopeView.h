#pragma once

#include "gui/CView.h"
#include "gui/EnvelopePicture.h"

#include <cstdint>
#include <vector>

// The live envelope picture: the portable drawing's pixels, copied into the surface as they are.
class CEnvelopeView : public CView {
public:
    explicit CEnvelopeView(const CRectangle& bounds);

    void paint(CDrawSurface* surface) override;
    bool isKindOf(const char* className) override;

    // Draws the picture again when the shape differs from the one shown.
    void setShape(const EnvelopeShape& shape);
    const EnvelopeShape& shape() const { return shownShape; }
    const std::vector<uint32_t>& picture() const { return pixels; }

private:
    EnvelopeShape shownShape;
    EnvelopeColours colours;
    std::vector<uint32_t> pixels;
};
