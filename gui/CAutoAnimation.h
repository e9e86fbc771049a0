#pragma once

#include "gui/CControl.h"

// A filmstrip animation started and stopped by clicks. Its value is a pixel offset
// into the filmstrip, not a number between 0 and 1; the owner steps it with
// nextFrame or previousFrame and lets the idle refresh draw it.
class CAutoAnimation : public CControl {
public:
    // Frames as high as the bounds, as many as fit into the filmstrip.
    CAutoAnimation(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                   const CPosition& pictureOffset);
    CAutoAnimation(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                   int32_t frameHeight, CBitmap* filmstrip, const CPosition& pictureOffset);

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool isKindOf(const char* className) override;

    virtual void startRunning();
    virtual void stopRunning();
    virtual void nextFrame();
    virtual void previousFrame();

    bool isRunning() const { return running; }
    int32_t frameCount() const { return frameCount_; }
    int32_t frameHeight() const { return frameHeight_; }

private:
    CPosition pictureOffset;
    int32_t frameCount_ = 0;
    int32_t frameHeight_ = 0;
    int32_t totalHeight = 0;
    bool running = false;
};
