#pragma once
// The editor's about view: a splash screen that also writes the program's version over the
// about image while it is shown.

#include "gui/CColor.h"
#include "gui/CSplashScreen.h"

class AboutView : public CSplashScreen {
public:
    // The first six arguments are the splash screen's; the text position is relative to the
    // top-left corner of the shown image, and no text gives the empty text.
    AboutView(const CRectangle& rect, CValueListener* listener, int32_t tag, CBitmap* bitmap,
              const CRectangle& imageRect, const CPosition& bitmapOffset, const CPosition& textPosition,
              const char* text);
    ~AboutView() override;

    void paint(CDrawSurface* surface) override;

    void setTextColour(const CColor& colour) { textColour = colour; }
    const char* versionText() const { return text; }

private:
    CPosition textPosition;
    char text[256] = {};
    CColor textColour;
};

// The height of the version line's box, in pixels.
inline constexpr int32_t kAboutLineHeight = 15;
// The standard font of the version line ("NormalSmall").
inline constexpr int32_t kAboutLineFont = 4;
