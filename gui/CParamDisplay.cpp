/*
 * Shows a control's value as text on a background with an optional frame. Painting formats the
 * value into a local buffer and hands it to paintText, which lays down background, edge lines and
 * text in that order, each over the last. The setters for colours, font, justification and style
 * ask for a redraw only when the setting differs, while the conversion functions and the
 * transparency flag are merely stored.
 */
#include "gui/CParamDisplay.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"

#include <cstdio>

namespace {

// Returns true only if the field took a new value, which the setters use as their condition for a
// redraw.
template <typename Field, typename Value>
bool store(Field& field, const Value& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

CParamDisplay::CParamDisplay(const CRectangle& bounds, CBitmap* backdrop, int32_t style)
    : CControl(bounds, nullptr, 0, backdrop), style_(style)
{
    // A display that draws nothing has nothing pending, so it starts without a redraw mark.
    if (style_ & kDisplayNoDrawing)
        markForRedraw(false);
}

bool CParamDisplay::isKindOf(const char* className)
{
    return classNameIs(className, "CParamDisplay") || CControl::isKindOf(className);
}

void CParamDisplay::setFontIndex(int32_t index)
{
    if (store(fontIndex_, index))
        markForRedraw(true);
}

void CParamDisplay::setFontColour(const CColor& colour)
{
    if (store(fontColour_, colour))
        markForRedraw(true);
}

void CParamDisplay::setBackgroundColour(const CColor& colour)
{
    if (store(backgroundColour_, colour))
        markForRedraw(true);
}

void CParamDisplay::setFrameColour(const CColor& colour)
{
    if (store(frameColour_, colour))
        markForRedraw(true);
}

void CParamDisplay::setShadowColour(const CColor& colour)
{
    if (store(shadowColour_, colour))
        markForRedraw(true);
}

void CParamDisplay::setJustification(int32_t justification)
{
    if (store(justification_, justification))
        markForRedraw(true);
}

// The pointer goes back to the function at each formatting, so it must stay valid for as long as
// the function is set.
void CParamDisplay::setValueToTextWithData(ValueToTextWithDataFn function, void* userData)
{
    valueToTextWithData = function;
    userData_ = userData;
}

void CParamDisplay::setValueToText(ValueToTextFn function)
{
    valueToText = function;
}

void CParamDisplay::setTextToValue(TextToValueFn function)
{
    textToValue_ = function;
}

void CParamDisplay::assignStyle(int32_t style)
{
    if (store(style_, style))
        markForRedraw(true);
}

void CParamDisplay::setFontStyle(int32_t styleBits)
{
    if (store(fontStyle_, styleBits))
        markForRedraw(true);
}

void CParamDisplay::setTransparentText(bool transparent)
{
    transparentText = transparent;
}

void CParamDisplay::formatValue(char* text)
{
    // A conversion function that writes nothing then leaves an empty text instead of the caller's
    // uninitialised bytes.
    text[0] = '\0';
    // The function with user data wins when both are set. With neither, 0.5 becomes "0.50".
    if (valueToTextWithData)
        valueToTextWithData(value, text, userData_);
    else if (valueToText)
        valueToText(value, text);
    else
        std::snprintf(text, kDisplayTextBytes, "%2.2f", double(value));
}

void CParamDisplay::paint(CDrawSurface* surface)
{
    char text[kDisplayTextBytes];
    formatValue(text);
    paintText(surface, text, nullptr);
}

void CParamDisplay::paintText(CDrawSurface* surface, const char* text, CBitmap* bitmap)
{
    // Cleared before the early return, so a hidden display or a missing surface does not leave the
    // mark standing.
    markForRedraw(false);
    if ((style_ & kDisplayNoDrawing) || !surface)
        return;

    CBitmap* background = bitmap ? bitmap : backdrop;
    if (background) {
        drawPicture(*surface, background, bounds, backdropShift_);
    } else if (!isSeeThrough()) {
        surface->setBrushColour(backgroundColour_);
        surface->paintRect(bounds);
        // The flat frame belongs to the plain filled background only; a picture or a see-through
        // display gets none.
        if (!(style_ & (kDisplayNoFlatFrame | kDisplayRaisedFrame | kDisplaySunkenFrame))) {
            surface->setPenColour(frameColour_);
            surface->outlineRect(bounds);
        }
    }

    if (style_ & (kDisplaySunkenFrame | kDisplayRaisedFrame)) {
        // With both frame bits set, sunken wins. The two looks differ only in which colour takes
        // the left and top edges and which the right and bottom.
        const bool sunken = (style_ & kDisplaySunkenFrame) != 0;
        surface->setPenColour(sunken ? backgroundColour_ : frameColour_);
        surface->movePenTo(CPosition(bounds.left, bounds.bottom));
        surface->drawLineTo(CPosition(bounds.left, bounds.top));
        surface->drawLineTo(CPosition(bounds.right + 1, bounds.top));
        surface->setPenColour(sunken ? frameColour_ : backgroundColour_);
        surface->movePenTo(CPosition(bounds.right, bounds.top + 1));
        surface->drawLineTo(CPosition(bounds.right, bounds.bottom));
        surface->drawLineTo(CPosition(bounds.left, bounds.bottom));
    }

    if ((style_ & kDisplayNoText) || !text || !text[0])
        return;
    const CRectangle savedClip = surface->getClip();
    // Narrows the clip, never widens it: bounds 10 to 60 under a clip ending at 40 print only up
    // to 40. The saved clip must be restored for later drawing.
    surface->setClip(bounds.clippedTo(savedClip));
    surface->selectFont(fontIndex_, 0, fontStyle_);
    const bool opaque = !transparentText;
    // The shadow lies one pixel right and down and is printed first, so the text covers it.
    if (style_ & kDisplayShadowText) {
        surface->setTextColour(shadowColour_);
        surface->printText(text, bounds.translated(1, 1), opaque, justification_);
    }
    surface->setTextColour(fontColour_);
    surface->printText(text, bounds, opaque, justification_);
    surface->setClip(savedClip);
}
