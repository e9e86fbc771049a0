/*
 * Writes a line of text over a splash image: the constructor keeps its own copy of the text, and
 * paint draws it only while the control's value is not zero.
 */
#include "editor/AboutView.h"

#include "gui/CDrawSurface.h"

#include <cstring>

AboutView::AboutView(const CRectangle& rect, CValueListener* listener, int32_t tag, CBitmap* bitmap,
                     const CRectangle& imageRect, const CPosition& bitmapOffset, const CPosition& textPosition,
                     const char* text)
    : CSplashScreen(rect, listener, tag, bitmap, imageRect, bitmapOffset), textPosition(textPosition)
{
    if (text) {
        // Leaves room for the terminator: a text of 300 characters keeps its first 255.
        const size_t length = strnlen(text, sizeof this->text - 1);
        std::memcpy(this->text, text, length);
        this->text[length] = '\0';
    }
}

AboutView::~AboutView() = default;

void AboutView::paint(CDrawSurface* surface)
{
    if (value != 0.0f && surface) {
        // The image goes first, or it would cover the text.
        CSplashScreen::paint(surface);
        // While shown, the view's rectangle is the image's, so the line is as wide as the image.
        CRectangle line(0, 0, bounds.extentX(), kAboutLineHeight);
        line.translate(textPosition.x + splashRect_.left, textPosition.y + splashRect_.top);
        surface->selectFont(kAboutLineFont, 0, 0);
        surface->setTextColour(textColour);
        surface->printText(text, line, false, kJustifyCentre);
    }
    // Cleared even when nothing was drawn.
    markForRedraw(false);
}
