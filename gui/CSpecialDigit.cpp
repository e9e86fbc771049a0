/*
 * Draws an integer as separate digit pictures, each at its own place. The constructor sets the
 * value range from the digit count, and paint splits the value into decimal places, the most
 * significant first, copying one frame of the filmstrip for each.
 */
#include "gui/CSpecialDigit.h"

#include <algorithm>
#include <cmath>

CSpecialDigit::CSpecialDigit(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t startValue,
                             int32_t digitCount, const int32_t* xPositions, const int32_t* yPositions,
                             int32_t digitWidth, int32_t digitHeight, CBitmap* filmstrip)
    : CControl(bounds, listener, tag, filmstrip), digitCount_(std::clamp(digitCount, 0, kMostSpecialDigits)),
      digitWidth(digitWidth), digitHeight(digitHeight)
{
    for (int32_t i = 0; i < digitCount_; ++i) {
        this->xPositions[i] = xPositions ? xPositions[i] : 0;
        this->yPositions[i] = yPositions ? yPositions[i] : 0;
    }
    assignValue(float(startValue));
    setHighest(std::pow(10.0f, float(digitCount_)) - 1.0f);
    setLowest(0.0f);
}

bool CSpecialDigit::isKindOf(const char* className)
{
    return classNameIs(className, "CSpecialDigit") || CControl::isKindOf(className);
}

float CSpecialDigit::normalisedValue()
{
    const float normalised = value / highest();
    if (normalised > 1.0f)
        return 1.0f;
    if (normalised < 0.0f)
        return 0.0f;
    return normalised;
}

void CSpecialDigit::paint(CDrawSurface* surface)
{
    if (surface && backdrop) {
        const int32_t top = truncated(highest_);
        int32_t number = std::clamp(truncated(value), std::min(truncated(lowest_), top), top);
        // Three digits set a highest value of 999, so the first place is 100 and 407 is split into
        // 4, 0 and 7.
        int32_t place = (top + 1) / 10;
        for (int32_t i = 0; i < digitCount_ && place > 0; ++i) {
            const int32_t digit = number / place;
            number -= digit * place;
            place /= 10;
            // A highest value of another form can give more than 9: with 255 the first place is 25
            // and 255 / 25 is 10, past the last frame.
            const int32_t shown = std::min(digit, 9);
            const CRectangle box(xPositions[i], yPositions[i], xPositions[i] + digitWidth, yPositions[i] + digitHeight);
            drawPicture(*surface, backdrop, box, CPosition(0, shown * digitHeight));
        }
    }
    markForRedraw(false);
}
