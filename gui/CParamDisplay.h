#pragma once

#include "gui/CColor.h"
#include "gui/CControl.h"

// Display styles.
inline constexpr int32_t kDisplayShadowText = 0x4;
inline constexpr int32_t kDisplaySunkenFrame = 0x80;
inline constexpr int32_t kDisplayRaisedFrame = 0x100;
inline constexpr int32_t kDisplayNoText = 0x800;
inline constexpr int32_t kDisplayNoDrawing = 0x1000;
inline constexpr int32_t kDisplayEditOnSecondClick = 0x2000;
inline constexpr int32_t kDisplayNoFlatFrame = 0x4000;

// Text buffers of the displays hold this many bytes, the terminator included.
inline constexpr int32_t kDisplayTextBytes = 256;

// Conversion functions; every output buffer holds kDisplayTextBytes bytes.
using ValueToTextFn = void (*)(float value, char* text);
using ValueToTextWithDataFn = void (*)(float value, char* text, void* userData);
using TextToValueFn = void (*)(const char* text, float* value, void* userData);

// A control value shown as text: formatted by the owner's conversion function or
// with two decimals, in a standard font, with an optional shadow and an optional
// flat, raised or sunken frame.
class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRectangle& bounds, CBitmap* backdrop, int32_t style);

    void paint(CDrawSurface* surface) override;
    bool isKindOf(const char* className) override;

    virtual void setFontIndex(int32_t index);
    virtual void setFontColour(const CColor& colour);
    virtual void setBackgroundColour(const CColor& colour);
    virtual void setFrameColour(const CColor& colour);
    virtual void setShadowColour(const CColor& colour);
    virtual void setJustification(int32_t justification);
    virtual void setValueToTextWithData(ValueToTextWithDataFn function, void* userData);
    virtual void setValueToText(ValueToTextFn function);
    virtual void setTextToValue(TextToValueFn function);
    virtual void assignStyle(int32_t style);
    virtual void setFontStyle(int32_t styleBits);
    virtual void setTransparentText(bool transparent);

    // Background, frame and text into the bounds; the bitmap, when given, replaces
    // the backdrop as background.
    void paintText(CDrawSurface* surface, const char* text, CBitmap* bitmap);

    int32_t fontIndex() const { return fontIndex_; }
    int32_t fontStyle() const { return fontStyle_; }
    int32_t justification() const { return justification_; }
    int32_t style() const { return style_; }
    CColor fontColour() const { return fontColour_; }
    CColor backgroundColour() const { return backgroundColour_; }
    CColor frameColour() const { return frameColour_; }
    CColor shadowColour() const { return shadowColour_; }
    bool hasTransparentText() const { return transparentText; }
    TextToValueFn textToValue() const { return textToValue_; }
    void* userData() const { return userData_; }

protected:
    // The value as text: the owner's function, or two decimals.
    void formatValue(char* text);

    ValueToTextFn valueToText = nullptr;
    ValueToTextWithDataFn valueToTextWithData = nullptr;
    TextToValueFn textToValue_ = nullptr;
    void* userData_ = nullptr;
    int32_t justification_ = 1;
    int32_t style_ = 0;
    int32_t fontIndex_ = 3;
    int32_t fontStyle_ = 0;
    CColor fontColour_ = kWhiteCColor;
    CColor backgroundColour_ = kBlackCColor;
    CColor frameColour_ = kBlackCColor;
    CColor shadowColour_ = kRedCColor;
    bool transparentText = true;
};
