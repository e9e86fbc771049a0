#pragma once

#include "gui/CControl.h"

class COffscreenSurface;

// Level meter styles.
inline constexpr int32_t kVuMeterHorizontal = 1;
inline constexpr float kVuMeterDecay = 0.1f;

// A level shown as a row or column of lit and unlit LEDs cut from two bitmaps.
// A rising level shows at once; a falling one sinks by the decay per painting,
// so the frame's refresh passes draw the falling edge without a timer. A held level
// lights its own LED above the falling edge.
class CVuMeter : public CControl {
public:
    CVuMeter(const CRectangle& bounds, CBitmap* onBitmap, CBitmap* offBitmap, int32_t ledCount, int32_t style);
    ~CVuMeter() override;

    void paint(CDrawSurface* surface) override;
    // Only the view's dirty flag: the drawn value is the level shown, which the
    // falling edge still needs.
    void markForRedraw(bool dirty) override;
    bool detachedFrom(CViewContainer* container) override;
    bool attachedTo(CViewContainer* container) override;
    bool isKindOf(const char* className) override;

    virtual void setDecay(float decay);

    // A level to mark with one lit LED above the falling one (the peak hold); 0 marks none.
    void setHeldValue(float held);
    float heldValue() const { return heldLevel; }
    // Draw through a buffer of the meter's own instead of straight into the surface.
    void setOwnBuffer(bool own) { ownBufferFlag = own; }
    int32_t ledCount() const { return ledCount_; }
    float decay() const { return decay_; }

private:
    void releaseBuffer();
    void createBuffer();
    void paintHeldLed(CDrawSurface& drawing, float shown, int32_t shiftX, int32_t shiftY);

    CBitmap* onBitmap = nullptr;
    CBitmap* offBitmap = nullptr;
    COffscreenSurface* buffer = nullptr;
    int32_t ledCount_ = 0;
    int32_t style = 0;
    float decay_ = kVuMeterDecay;
    float heldLevel = 0.0f;
    bool ownBufferFlag = false;
    // Until its first painting a meter has shown nothing to sink from: it starts at its level.
    bool painted = false;
    CRectangle litRect;
    CRectangle unlitRect;
};
