#pragma once

#include "gui/CControl.h"

// Rocker styles.
inline constexpr int32_t kRockerHorizontal = 1;

// A three-state rocker: held on one half it reports -1, on the other +1, and it
// springs back to 0 on release. The filmstrip holds the pictures for -1, 0 and +1.
class CRockerSwitch : public CControl {
public:
    // The frame height is the bounds' width.
    CRockerSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                  const CPosition& pictureOffset, int32_t style);
    CRockerSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameHeight,
                  CBitmap* filmstrip, const CPosition& pictureOffset, int32_t style);

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance) override;
    bool isKindOf(const char* className) override;

    int32_t frameHeight() const { return frameHeight_; }

private:
    CPosition pictureOffset;
    int32_t frameHeight_ = 0;
    int32_t style = 0;
};
