/*
 * Lets a text view be edited in place, with the view itself drawing the field. gainFocus copies
 * the view's text into a working buffer, onKeyPressed changes that buffer and the caret, and paint
 * draws the result. loseFocus ends the edit: it copies the buffer back unless the edit was
 * cancelled, tells the listener if the text differs, then notifies the parent or the frame. The
 * selection is the span between anchor and caret, which may lie in either order and is empty when
 * they are equal.
 */
#include "gui/CTextEdit.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "gui/x11/X11Platform.h"
#include "host/KeyCodeRecord.h"

#include <algorithm>
#include <cstring>

namespace {

// One byte of the buffer is kept back for the terminating zero.
constexpr int32_t kLongestText = kDisplayTextBytes - 1;
constexpr CColor kSelectionColour(51, 102, 204, 255);

// Cuts text that is too long instead of overrunning the destination, which must hold
// kDisplayTextBytes. The result is terminated in either case.
void copyLimited(char* destination, const char* source)
{
    const size_t length = strnlen(source, kLongestText);
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

}

CTextEdit::~CTextEdit() = default;

// Walks up the parents and adds the origin of each one that answers 1 to the container question. A
// view at left 10 in a container at 30, itself in one at 100, ends up at 140.
CRectangle CTextEdit::placeInFrame() const
{
    CRectangle place = bounds;
    for (CViewContainer* ancestor = parent; ancestor; ancestor = ancestor->getParentContainer()) {
        if (ancestor->onMessage(const_cast<CTextEdit*>(this), kMsgCheckIfViewContainer) != 1)
            continue;
        CRectangle ancestorBounds;
        ancestor->getBounds(ancestorBounds);
        place.translate(ancestorBounds.left, ancestorBounds.top);
    }
    return place;
}

bool CTextEdit::fieldOpen() const
{
    return editing;
}

void CTextEdit::paint(CDrawSurface* surface)
{
    if (!editing) {
        paintDisplay(surface);
        return;
    }
    // The field: the display's background, the text in a colour that reads on it, the
    // selection highlighted, a one-pixel caret.
    surface->setBrushColour(backgroundColour_);
    surface->paintRect(CRectangle(bounds.left - 1, bounds.top - 1, bounds.right, bounds.bottom));
    surface->selectFont(fontIndex_, 0, fontStyle_);
    const int32_t length = int32_t(std::strlen(field));
    char part[kDisplayTextBytes];
    // Measures the characters from one index up to another. They are copied out first because
    // measureText takes a terminated string and the field has no zero in the middle.
    auto widthOf = [&](int32_t from, int32_t to) {
        std::memcpy(part, field + from, size_t(to - from));
        part[to - from] = '\0';
        return surface->measureText(part);
    };
    const int32_t whole = widthOf(0, length);
    int32_t x = bounds.left + 1;
    if (justification_ == kJustifyCentre)
        x = bounds.left + (bounds.extentX() - whole) / 2;
    else if (justification_ == kJustifyRight)
        x = bounds.right - 1 - whole;
    const int32_t from = std::min(caret, anchor);
    const int32_t to = std::max(caret, anchor);
    if (from != to) {
        surface->setBrushColour(kSelectionColour);
        // Both edges are measured from the start of the text, so they agree with the caret, which
        // is placed the same way.
        const int32_t left = x + widthOf(0, from);
        surface->paintRect(CRectangle(left - 1, bounds.top, x + widthOf(0, to), bounds.bottom - 1));
    }
    surface->setTextColour(editFieldFontColour());
    // Printed as a left-justified run from x (the justification is applied above).
    surface->printText(field, CRectangle(x - 1, bounds.top, bounds.right + whole, bounds.bottom), false, kJustifyLeft);
    const int32_t caretX = x + widthOf(0, caret);
    surface->setPenColour(editFieldFontColour());
    surface->movePenTo(CPosition(caretX, bounds.top + 2));
    surface->drawLineTo(CPosition(caretX, bounds.bottom - 2));
    markForRedraw(false);
}

void CTextEdit::redrawField()
{
    if (!frame)
        return;
    // Invalidation takes frame coordinates, while bounds are relative to the parent.
    frame->invalidateArea(placeInFrame());
}

void CTextEdit::gainFocus(CDrawSurface*)
{
    if (!frame || editing || !typableFlag)
        return;
    endedByReturn_ = false;
    cancelled = false;
    editing = true;
    copyLimited(field, text_);
    // The whole text starts out selected with the caret at its end, so the first typed character
    // replaces it.
    anchor = 0;
    caret = int32_t(std::strlen(field));
    redrawField();
}

// Puts the typed text in place of the selection, or inserts it at the caret if nothing is
// selected. With "hello", anchor 1 and caret 3, typing "X" gives "hXlo" and leaves the caret at 2.
void CTextEdit::replaceSelection(const char* typed)
{
    const int32_t from = std::min(caret, anchor);
    const int32_t to = std::max(caret, anchor);
    const size_t length = std::strlen(field);
    // Only as much is taken as fits once the selection is gone; in a full field without a
    // selection that is nothing.
    const size_t added = std::min(std::strlen(typed), size_t(kLongestText) - (length - size_t(to - from)));
    // The tail moves before the new text is written, or it would be overwritten. The extra byte is
    // its terminating zero.
    std::memmove(field + from + added, field + to, length - size_t(to) + 1);
    std::memcpy(field + from, typed, added);
    caret = anchor = from + int32_t(added);
}

// Returns 1 for a key the field has used and -1 for one it leaves alone.
int32_t CTextEdit::onKeyPressed(KeyCodeRecord& key)
{
    if (!editing)
        return -1;
    const int32_t length = int32_t(std::strlen(field));
    const bool extend = (key.keyModifiers & kKeyModifierShift) != 0;
    // With Shift the anchor stays behind and the selection grows or shrinks; without it the anchor
    // follows and the selection collapses.
    auto moveCaret = [&](int32_t to) {
        caret = std::clamp(to, 0, length);
        if (!extend)
            anchor = caret;
    };
    switch (key.keyVirtual) {
    case kKeyReturn:
    case kKeyEnter:
        endedByReturn_ = true;
        loseFocus(nullptr);
        return 1;
    case kKeyTab:
        tabToNeighbour(extend);
        return 1;
    case kKeyEscape:
        cancelled = true;
        loseFocus(nullptr);
        return 1;
    case kKeyArrowLeft:
        // Without Shift an existing selection collapses to its left edge instead of moving one
        // further: anchor 2 and caret 5 give 2, not 4.
        moveCaret(caret != anchor && !extend ? std::min(caret, anchor) : caret - 1);
        break;
    case kKeyArrowRight:
        moveCaret(caret != anchor && !extend ? std::max(caret, anchor) : caret + 1);
        break;
    case kKeyHome:
        moveCaret(0);
        break;
    case kKeyEnd:
        moveCaret(length);
        break;
    case kKeyBackspace:
        // With nothing selected, the character before the caret is selected first, so that one
        // call removes either case.
        if (caret == anchor && caret > 0)
            --anchor;
        replaceSelection("");
        break;
    case kKeyDelete:
        if (caret == anchor && caret < length)
            ++anchor;
        replaceSelection("");
        break;
    default: {
        const int32_t character = key.keyCharacter;
        if (character < 32 || character > 255 || character == 127)
            return -1;
        const char typed[2] = {char(character), '\0'};
        replaceSelection(typed);
        break;
    }
    }
    redrawField();
    return 1;
}

void CTextEdit::loseFocus(CDrawSurface* surface)
{
    // As on Windows: the frame may name the next focused view before it tells this one,
    // and only the calls that ending the edit itself causes find nothing more to do.
    if (!editing || !frame || closing)
        return;
    // Stays set until the listener has been told, so calls that come back here meanwhile return at
    // once.
    closing = true;
    if (frame->focusedView() == this)
        frame->giveFocusTo(nullptr);

    char oldText[kDisplayTextBytes];
    std::strcpy(oldText, text_);
    if (!cancelled)
        copyLimited(text_, field);
    cancelled = false;
    editing = false;

    CReference<CDrawSurface> madeSurface;
    if (!surface) {
        madeSurface = CReference<CDrawSurface>::adopt(frame->createSurface());
        // A surface made here gets the parent's origin as its offset; one passed in by the caller
        // is used as it is.
        if (parent) {
            CRectangle parentBounds;
            parent->getBounds(parentBounds);
            madeSurface->setDrawOffset(parentBounds.topLeft());
        }
        surface = madeSurface.get();
    }
    // A cancelled edit left text_ alone, so it counts as unchanged and the listener hears nothing.
    const bool changed = std::strcmp(oldText, text_) != 0;
    if (changed && listener)
        listener->controlValueChanged(surface, this);
    madeSurface.reset();
    redrawField();
    closing = false;

    if (parent)
        parent->onMessage(this, kMsgLooseFocus);
    else
        frame->onMessage(this, kMsgLooseFocus);
    if (changed)
        pumpIdle();
}
