#pragma once

#include "gui/CControl.h"

// A small click area that, when clicked, shows a large picture over the splash
// rectangle as the frame's modal view until it is clicked again. Its value is 0
// while hidden and 1 while shown.
class CSplashScreen : public CControl {
public:
    // The splash rectangle is in the parent's coordinates; the picture is drawn
    // there from the picture offset.
    CSplashScreen(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* picture,
                  const CRectangle& splashRect, const CPosition& pictureOffset);
    ~CSplashScreen() override;

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    bool hits(CPosition where, int32_t buttons) override;
    bool isKindOf(const char* className) override;

    virtual void hideSplash();
    // Closes the shown picture as a click on it does (Escape while it is shown).
    void dismiss(CDrawSurface* surface);

    const CRectangle& splashRect() const { return splashRect_; }
    const CRectangle& savedRect() const { return savedRect_; }

protected:
    CRectangle splashRect_;
    CRectangle savedRect_;
    CPosition pictureOffset;
};
