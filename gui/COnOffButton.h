#pragma once

#include "gui/CControl.h"

// A two-state toggle. Its filmstrip holds "off" above "on"; a press flips the value
// between 0 and 1 at once, without following the mouse.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip);

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool isKindOf(const char* className) override;
};
