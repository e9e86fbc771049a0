#pragma once

#include "gui/CControl.h"

inline constexpr int32_t kMostSpecialDigits = 7;

// An integer shown with pictures of digits cut from a filmstrip of the ten digits
// 0 to 9 stacked from top to bottom. Each digit has its own place.
class CSpecialDigit : public CControl {
public:
    // Positions are in the parent's coordinates, one per digit, the most
    // significant first; at most seven digits.
    CSpecialDigit(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t startValue,
                  int32_t digitCount, const int32_t* xPositions, const int32_t* yPositions, int32_t digitWidth,
                  int32_t digitHeight, CBitmap* filmstrip);

    void paint(CDrawSurface* surface) override;
    bool isKindOf(const char* className) override;

    // The value over the highest, limited to 0..1.
    virtual float normalisedValue();

    int32_t digitCount() const { return digitCount_; }

private:
    int32_t digitCount_ = 0;
    int32_t xPositions[kMostSpecialDigits] = {};
    int32_t yPositions[kMostSpecialDigits] = {};
    int32_t digitWidth = 0;
    int32_t digitHeight = 0;
};
