#pragma once

#include "gui/CColor.h"
#include "gui/CControl.h"

// A lamp that a meter's owner lights when a sample reached full scale; it stays lit until
// clicked. Value 1 is lit, 0 dark; a click darkens it and reports the change.
class CClipMark : public CControl {
public:
    CClipMark(const CRectangle& bounds, CValueListener* listener, int32_t tag, const CColor& lit, const CColor& dark);

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool isKindOf(const char* className) override;

    bool isLit() const { return value >= 0.5f; }

private:
    CColor litColour;
    CColor darkColour;
};
