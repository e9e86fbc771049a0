/*
 * Holds the text of an editable display, chooses what is painted, and moves the edit between
 * fields. A click or Tab gives a field the frame's focus and then calls its gainFocus; Tab first
 * ends the current edit through loseFocus. paintDisplay picks one source in a fixed order: a text
 * conversion with user data, one without, the formatted value, or the plain text_. Stored text is
 * cut to kLongestText bytes, which leaves room for the terminating zero.
 */
#include "gui/CTextEdit.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "gui/StandardFonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kLongestText = kDisplayTextBytes - 1;

// The least contrast between typed text and its field that reads well (the ratio of the
// relative luminances, each plus 0.05).
constexpr double kLegibleContrast = 4.5;

// Undoes the sRGB curve of each channel and weighs the results, giving 0 for black and 1 for
// white.
double relativeLuminance(const CColor& colour)
{
    const auto channel = [](uint8_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red) + 0.7152 * channel(colour.green) + 0.0722 * channel(colour.blue);
}

// The lighter colour goes on top, so the order of the arguments does not matter: black and white
// give 1.05 / 0.05 = 21, equal colours 1.
double contrastBetween(const CColor& a, const CColor& b)
{
    const double la = relativeLuminance(a) + 0.05;
    const double lb = relativeLuminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// The destination must hold kDisplayTextBytes; a null source counts as empty text.
void copyLimited(char* destination, const char* source)
{
    const char* from = source ? source : "";
    const size_t length = strnlen(from, kLongestText);
    std::memmove(destination, from, length);
    destination[length] = '\0';
}

} // namespace

CTextEdit::CTextEdit(const CRectangle& bounds, CValueListener* listener, int32_t tag, const char* text,
                     CBitmap* backdrop, int32_t style)
    : CParamDisplay(bounds, backdrop, style)
{
    this->listener = listener;
    this->tag = tag;
    copyLimited(text_, text);
}

bool CTextEdit::isKindOf(const char* className)
{
    return classNameIs(className, "CTextEdit") || CParamDisplay::isKindOf(className);
}

void CTextEdit::storeText(const char* text)
{
    const char* given = text ? text : "";
    // Only the bytes that would be kept are compared: a longer text that differs from text_ after
    // kLongestText bytes changes nothing and causes no redraw.
    if (std::strncmp(given, text_, kLongestText) == 0)
        return;
    copyLimited(text_, given);
    markForRedraw(true);
}

void CTextEdit::copyText(char* buffer)
{
    if (buffer)
        std::strcpy(buffer, text_);
}

CColor CTextEdit::editFieldFontColour()
{
    // Grey 128 on white reaches just under 4 and falls short; black then gives 21 and white 1, so
    // black is taken.
    if (contrastBetween(fontColour_, backgroundColour_) >= kLegibleContrast)
        return fontColour_;
    return contrastBetween(kBlackCColor, backgroundColour_) >= contrastBetween(kWhiteCColor, backgroundColour_)
               ? kBlackCColor
               : kWhiteCColor;
}

void CTextEdit::setTextToDisplayWithData(TextToDisplayWithDataFn function, void* userData)
{
    textToDisplayWithData = function;
    userData_ = userData;
}

void CTextEdit::setTextToDisplay(TextToDisplayFn function)
{
    textToDisplay = function;
}

void CTextEdit::paintDisplay(CDrawSurface* surface)
{
    char display[kDisplayTextBytes] = {};
    if (textToDisplayWithData) {
        textToDisplayWithData(text_, display, userData_);
    } else if (textToDisplay) {
        textToDisplay(text_, display);
    } else if (valueToTextWithData || valueToText) {
        formatValue(display);
        // The formatted value replaces text_, so text() gives what is shown; a different text
        // stored before is lost at this paint.
        copyLimited(text_, display);
    } else {
        copyLimited(display, text_);
    }
    paintText(surface, display, nullptr);
    markForRedraw(false);
}

void CTextEdit::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    if (!typableFlag)
        return;
    if (frame && frame->focusedView() == this)
        return;
    if ((style_ & kDisplayEditOnSecondClick) && !isSecondClick())
        return;
    if (frame)
        frame->giveFocusTo(this);
    gainFocus(surface);
}

bool CTextEdit::onWheelTurn(CDrawSurface* surface, CPosition, float distance)
{
    if (!isMouseEnabled() || fieldOpen() || !listener)
        return false;
    return listener->controlWheelTurned(surface, this, distance);
}

namespace {

// Fields are visited column by column, left to right, each from the top down.
bool comesBefore(const CRectangle& a, const CRectangle& b)
{
    // Left edges are compared exactly: a field at left 10, top 50 comes before one at left 11, top
    // 0.
    return a.left != b.left ? a.left < b.left : a.top < b.top;
}

} // namespace

void CTextEdit::tabToNeighbour(bool backwards)
{
    // Ending the edit can run the listener, so both pointers are taken first and the frame is
    // asked afterwards whether it is still open.
    CViewContainer* container = parent ? parent : frame;
    CFrame* owner = frame;
    endedByReturn_ = true;
    loseFocus(nullptr);
    if (!container || !owner || !owner->isOpen())
        return;
    // The nearest field beyond this one in the direction, else the farthest the other way.
    CTextEdit* nearest = nullptr;
    CTextEdit* wrapped = nullptr;
    // With fields at tops 0, 20 and 40 in one column, Tab from 20 finds 40 as nearest; from 40
    // nothing lies beyond, and wrapped leads back to 0.
    for (int32_t index = 0; index < container->childCount(); ++index) {
        CView* child = container->childAt(index);
        if (child == this || !child || !child->isKindOf("CTextEdit") || !child->isMouseEnabled())
            continue;
        auto* field = static_cast<CTextEdit*>(child);
        if (field->tagOf() < 0 || !field->typableFlag)
            continue;
        const CRectangle& place = field->bounds;
        const bool beyond = backwards ? comesBefore(place, bounds) : comesBefore(bounds, place);
        if (beyond) {
            if (!nearest || (backwards ? comesBefore(nearest->bounds, place) : comesBefore(place, nearest->bounds)))
                nearest = field;
        } else if (!wrapped ||
                   (backwards ? comesBefore(wrapped->bounds, place) : comesBefore(place, wrapped->bounds))) {
            wrapped = field;
        }
    }
    CTextEdit* next = nearest ? nearest : wrapped;
    if (!next)
        return;
    owner->giveFocusTo(next);
    next->gainFocus(nullptr);
}
