#pragma once

#include "gui/CControl.h"

class COffscreenSurface;

// Slider styles: the direction, and where the value grows from.
inline constexpr int32_t kSliderHorizontal = 1;
inline constexpr int32_t kSliderVertical = 2;
inline constexpr int32_t kSliderFromLeft = 8;
inline constexpr int32_t kSliderFromRight = 16;
inline constexpr int32_t kSliderFromTop = 32;
inline constexpr int32_t kSliderFromBottom = 64;
inline constexpr float kSliderFineFactor = 10.0f;

// A handle bitmap moved along a straight track over a background. It draws
// through its own buffer, so background and handle reach the window as one picture.
class CSlider : public CControl {
public:
    // The track is given by its two ends along the slider's direction (parent coordinates).
    CSlider(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t trackStartPosition,
            int32_t trackEndPosition, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
            int32_t style);
    // The handle starts at the point (relative to the slider) and its track is the
    // travel long, the handle included.
    CSlider(const CRectangle& bounds, CValueListener* listener, int32_t tag, const CPosition& handleStart,
            int32_t handleTravel, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset, int32_t style);
    ~CSlider() override;

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    int32_t onKeyPressed(KeyCodeRecord& key) override;
    bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance) override;
    bool detachedFrom(CViewContainer* container) override;
    bool attachedTo(CViewContainer* container) override;
    bool isKindOf(const char* className) override;

    virtual void setKeyedHandle(bool keyed);
    virtual void setClickAnywhere(bool anywhere);
    virtual bool isClickAnywhere();
    virtual void setHandleStart(const CPosition& point);
    virtual void setHandleImage(CBitmap* handle);
    virtual CBitmap* handleImage();
    virtual void setFineFactor(float factor);
    virtual float fineFactor();

    int32_t travel() const { return travel_; }
    int32_t trackStart() const { return trackStart_; }
    int32_t trackEnd() const { return trackEnd_; }
    int32_t style() const { return style_; }
    COffscreenSurface* ownBuffer() const { return buffer; }
    // Where the handle is drawn for the current value, relative to the slider.
    CRectangle handleRectangle() const;

private:
    bool isHorizontal() const { return (style_ & kSliderHorizontal) != 0; }
    // The fraction of the travel the handle has moved for the value, as drawn.
    float drawnFraction() const;
    void updateTrack();
    void releaseBuffer();

    CPosition pictureOffset;
    CPosition handleStart;
    CBitmap* handle = nullptr;
    COffscreenSurface* buffer = nullptr;
    int32_t handleWidth = 1;
    int32_t handleHeight = 1;
    int32_t travel_ = 0;
    int32_t style_ = 0;
    int32_t trackStart_ = 0;
    int32_t trackEnd_ = 0;
    int32_t trackStartOffset = 0;
    int32_t width = 0;
    int32_t height = 0;
    float fineFactor_ = kSliderFineFactor;
    bool keyedHandle = true;
    bool clickAnywhere = true;
};

// A slider that runs up and down.
class CSliderVertical : public CSlider {
public:
    CSliderVertical(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t trackStartPosition,
                    int32_t trackEndPosition, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                    int32_t style);
    CSliderVertical(const CRectangle& bounds, CValueListener* listener, int32_t tag, const CPosition& handleStart,
                    int32_t handleTravel, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                    int32_t style);
};

// A slider that runs left and right.
class CSliderHorizontal : public CSlider {
public:
    CSliderHorizontal(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t trackStartPosition,
                      int32_t trackEndPosition, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                      int32_t style);
    CSliderHorizontal(const CRectangle& bounds, CValueListener* listener, int32_t tag, const CPosition& handleStart,
                      int32_t handleTravel, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                      int32_t style);
};
