/*
 * Moves a handle along a track and turns its position into the control's value. Handle and track
 * positions are kept relative to the slider's own corner, and bounds are added only for mouse
 * positions and for painting without the buffer. Painting and dragging share one rule for which
 * end is the origin, so they must change together. The offscreen buffer lives from attachment to
 * detachment; without it, painting goes straight to the surface.
 */
#include "gui/CSlider.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"

#include <algorithm>

CSlider::CSlider(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t trackStartPosition,
                 int32_t trackEndPosition, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                 int32_t style)
    : CControl(bounds, listener, tag, background), pictureOffset(pictureOffset), style_(style), width(bounds.extentX()),
      height(bounds.extentY())
{
    // Must come before updateTrack, which adds the handle's size to the track end.
    setHandleImage(handle);
    // The track positions share the coordinates of the bounds. With left at 10 and a track from 10
    // to 90, the travel is 80 and the offset 0.
    travel_ = trackEndPosition - trackStartPosition;
    trackStartOffset = trackStartPosition - (isHorizontal() ? bounds.left : bounds.top);
    handleStart = CPosition(0, 0);
    updateTrack();
}

CSlider::CSlider(const CRectangle& bounds, CValueListener* listener, int32_t tag, const CPosition& handleStart,
                 int32_t handleTravel, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                 int32_t style)
    : CControl(bounds, listener, tag, background), pictureOffset(pictureOffset), style_(style), width(bounds.extentX()),
      height(bounds.extentY())
{
    setHandleImage(handle);
    trackStartOffset = 0;
    // Here the given length includes the handle, so its size is taken off: 100 with a handle of 20
    // leaves a travel of 80. The handle image must therefore be set first.
    travel_ = handleTravel - (isHorizontal() ? handleWidth : handleHeight);
    setHandleStart(handleStart);
}

CSlider::~CSlider()
{
    releaseBuffer();
    if (handle)
        handle->release();
}

bool CSlider::isKindOf(const char* className)
{
    return classNameIs(className, "CSlider") || CControl::isKindOf(className);
}

void CSlider::releaseBuffer()
{
    if (buffer)
        buffer->release();
    buffer = nullptr;
}

bool CSlider::attachedTo(CViewContainer* container)
{
    // A second attachment without a detachment would otherwise leak the previous buffer. The new
    // one has the size taken at construction.
    releaseBuffer();
    buffer = new COffscreenSurface(frame, width, height, kBlackCColor);
    return CControl::attachedTo(container);
}

bool CSlider::detachedFrom(CViewContainer* container)
{
    releaseBuffer();
    return CControl::detachedFrom(container);
}

// The end includes the handle's own size, as it limits the handle's far edge: start 0, travel 80
// and width 20 end at 100. It must run again whenever the handle's start changes.
void CSlider::updateTrack()
{
    if (isHorizontal()) {
        trackStart_ = handleStart.x + trackStartOffset;
        trackEnd_ = trackStart_ + travel_ + handleWidth;
    } else {
        trackStart_ = handleStart.y + trackStartOffset;
        trackEnd_ = trackStart_ + travel_ + handleHeight;
    }
}

void CSlider::setKeyedHandle(bool keyed)
{
    keyedHandle = keyed;
}

void CSlider::setClickAnywhere(bool anywhere)
{
    clickAnywhere = anywhere;
}

bool CSlider::isClickAnywhere()
{
    return clickAnywhere;
}

void CSlider::setHandleStart(const CPosition& point)
{
    handleStart = point;
    updateTrack();
}

// Retains the new image before releasing the old one, so setting the same image again cannot
// destroy it in between. Without an image the last known size stays in use.
void CSlider::setHandleImage(CBitmap* handle)
{
    if (handle)
        handle->retain();
    if (this->handle)
        this->handle->release();
    this->handle = handle;
    if (handle) {
        handleWidth = handle->imageWidth();
        handleHeight = handle->imageHeight();
    }
}

CBitmap* CSlider::handleImage()
{
    return handle;
}

void CSlider::setFineFactor(float factor)
{
    fineFactor_ = factor;
}

float CSlider::fineFactor()
{
    return fineFactor_;
}

// Without a left or top origin bit the value runs from the far end: 0.25 is drawn at 0.75 of the
// travel.
float CSlider::drawnFraction() const
{
    return (style_ & (kSliderFromLeft | kSliderFromTop)) ? value : 1.0f - value;
}

CRectangle CSlider::handleRectangle() const
{
    // A travel of 80 at fraction 0.25 moves the handle by 20. The rectangle is relative to the
    // slider's corner and is held within the track limits.
    const int32_t moved = truncated(float(travel_) * drawnFraction());
    CRectangle rect;
    if (isHorizontal()) {
        rect.left = std::max(handleStart.x + moved, trackStart_);
        rect.right = std::min(rect.left + handleWidth, trackEnd_);
        rect.top = handleStart.y;
        rect.bottom = rect.top + handleHeight;
    } else {
        rect.top = std::max(handleStart.y + moved, trackStart_);
        rect.bottom = std::min(rect.top + handleHeight, trackEnd_);
        rect.left = handleStart.x;
        rect.right = rect.left + handleWidth;
    }
    return rect;
}

void CSlider::paint(CDrawSurface* surface)
{
    if (!surface) {
        markForRedraw(false);
        return;
    }
    CDrawSurface* drawing = buffer ? static_cast<CDrawSurface*>(buffer) : surface;
    // Through the buffer, a see-through slider first takes what lies behind it.
    if (buffer && isSeeThrough())
        buffer->blitFrom(*surface, bounds, CPosition(0, 0));

    CRectangle picture(0, 0, width, height);
    CRectangle handleRect = handleRectangle();
    // The buffer's origin is the slider's corner, while the surface needs both rectangles shifted
    // to the bounds.
    if (!buffer) {
        picture.translate(bounds.left, bounds.top);
        handleRect.translate(bounds.left, bounds.top);
    }
    drawPicture(*drawing, backdrop, picture, pictureOffset);
    if (handle) {
        if (keyedHandle)
            handle->blitKeyed(*drawing, handleRect, CPosition(0, 0));
        else
            handle->blit(*drawing, handleRect, CPosition(0, 0));
    }
    // The finished picture reaches the surface in one copy, so background and handle do not appear
    // one after the other.
    if (buffer)
        buffer->blitTo(*surface, bounds, CPosition(0, 0));
    markForRedraw(false);
}

void CSlider::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    if (resetOnControlClick(surface, buttons))
        return;

    const bool horizontal = isHorizontal();
    // The cursor coordinate that stands for the start of the travel; the grip point or half the
    // handle is added below.
    int32_t base = horizontal ? handleStart.x + bounds.left : handleStart.y + bounds.top;
    if (!clickAnywhere) {
        // Only a click on the handle drags it, and the handle keeps its grip point.
        const int32_t moved = truncated(float(travel_) * drawnFraction());
        CRectangle grip;
        if (horizontal) {
            grip.left = bounds.left + handleStart.x + moved;
            grip.top = bounds.top + handleStart.y;
        } else {
            grip.left = bounds.left + handleStart.x;
            grip.top = bounds.top + handleStart.y + moved;
        }
        grip.right = grip.left + handleWidth;
        grip.bottom = grip.top + handleHeight;
        // A miss leaves before editBegins, so the listener hears of no edit.
        if (!where.liesWithin(grip))
            return;
        // With left 10, travel 80 and the handle moved by 20, a click at 35 grips 5 pixels in. The
        // base becomes 15, and 35 - 15 = 20 gives 0.25 again, so the handle does not jump.
        base += horizontal ? where.x - grip.left : where.y - grip.top;
    } else {
        // The handle's middle follows the cursor.
        base += horizontal ? handleWidth / 2 - 1 : handleHeight / 2 - 1;
    }

    // The anchor is the value from which fine movement is measured, and the remembered buttons
    // show when the held keys change.
    float anchor = value;
    int32_t remembered = buttons;
    editBegins();
    if (frame)
        frame->giveFocusTo(this);

    CPosition position = where;
    // The first pass takes the press from the click itself: a tap, or a click handled
    // after its button came up again, still moves the handle.
    for (bool first = true;; first = false) {
        const int32_t held = first ? buttons : trackedButtons();
        if (!(held & kButtonLeft))
            break;
        const bool fine = (held & kModifierShift) != 0;
        if (!fine) {
            // Following the value while Shift is up lets fine movement start from where the handle
            // is.
            anchor = value;
        } else if (held != remembered) {
            // A change of keys during fine movement takes a new anchor, so the scaling restarts
            // from the current value.
            anchor = value;
            remembered = held;
        }
        const int32_t along = (horizontal ? position.x : position.y) - base;
        // This local hides the member from here on; the anchor lines above still read the member.
        float value = float(along) / float(travel_);
        // Measured from the same end the painting puts the value's origin at, so the
        // handle stays under the cursor whatever origin bits the style has (or lacks).
        if (!(style_ & (kSliderFromLeft | kSliderFromTop)))
            value = 1.0f - value;
        // With a factor of 10 and an anchor of 0.5, a cursor at 0.7 gives 0.52.
        if (fine)
            value = anchor + (value - anchor) / fineFactor_;
        this->value = value;
        // A cursor past the track ends gives fractions below 0 or above 1, so clamping comes
        // before the report.
        clampValue();
        reportIfChanged(surface);
        cursorPosition(surface, position);
        pumpIdle();
    }
    editEnds();
}

bool CSlider::onWheelTurn(CDrawSurface* surface, CPosition, float distance)
{
    return stepByWheel(surface, distance);
}

int32_t CSlider::onKeyPressed(KeyCodeRecord& key)
{
    return stepByArrowKey(key);
}

// Adds the vertical bit to the caller's style and keeps the other bits, such as those for the
// origin.
CSliderVertical::CSliderVertical(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                 int32_t trackStartPosition, int32_t trackEndPosition, CBitmap* handle,
                                 CBitmap* background, const CPosition& pictureOffset, int32_t style)
    : CSlider(bounds, listener, tag, trackStartPosition, trackEndPosition, handle, background, pictureOffset,
              style | kSliderVertical)
{
}

CSliderVertical::CSliderVertical(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                 const CPosition& handleStart, int32_t handleTravel, CBitmap* handle,
                                 CBitmap* background, const CPosition& pictureOffset, int32_t style)
    : CSlider(bounds, listener, tag, handleStart, handleTravel, handle, background, pictureOffset,
              style | kSliderVertical)
{
}

CSliderHorizontal::CSliderHorizontal(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                     int32_t trackStartPosition, int32_t trackEndPosition, CBitmap* handle,
                                     CBitmap* background, const CPosition& pictureOffset, int32_t style)
    : CSlider(bounds, listener, tag, trackStartPosition, trackEndPosition, handle, background, pictureOffset,
              style | kSliderHorizontal)
{
}

// As in the base class, the travel given here includes the handle's size, unlike the constructor
// with two track positions.
CSliderHorizontal::CSliderHorizontal(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                     const CPosition& handleStart, int32_t handleTravel, CBitmap* handle,
                                     CBitmap* background, const CPosition& pictureOffset, int32_t style)
    : CSlider(bounds, listener, tag, handleStart, handleTravel, handle, background, pictureOffset,
              style | kSliderHorizontal)
{
}
