/*
 * Maps a value to a handle position along one axis and maps the cursor back to a value. The
 * constructors reduce their two ways of describing the track to travel_, the pixels the handle can
 * move, and updateTrack derives the limits that handleRectangle keeps the handle within. Handle
 * geometry is relative to the control's top left corner, so paint uses it directly in the
 * offscreen buffer and shifts it by the bounds without one, while onClick adds the bounds to
 * compare with the cursor. The buffer lives from attachedTo to detachedFrom.
 */
#include "gui/CSlider.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"

#include <algorithm>

// The two track positions share the coordinates of the bounds, and the start is stored relative to
// them: with bounds starting at 100 and a track from 110 to 190, travel_ is 80 and
// trackStartOffset_ is 10.
CSlider::CSlider(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t trackStartPosition,
                 int32_t trackEndPosition, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                 int32_t style)
    : CControl(bounds, listener, tag, background), pictureOffset_(pictureOffset), style_(style),
      width_(bounds.extentX()), height_(bounds.extentY())
{
    // The handle comes first because updateTrack adds its size to the track end.
    setHandleImage(handle);
    travel_ = trackEndPosition - trackStartPosition;
    trackStartOffset_ = trackStartPosition - (isHorizontal() ? bounds.left : bounds.top);
    handleStart_ = CPosition(0, 0);
    updateTrack();
}

// Here handleTravel is the length of the whole track, handle included: 100 with a handle 20 wide
// leaves a travel_ of 80. The handle must therefore be set before travel_ is worked out.
CSlider::CSlider(const CRectangle& bounds, CValueListener* listener, int32_t tag, const CPosition& handleStart,
                 int32_t handleTravel, CBitmap* handle, CBitmap* background, const CPosition& pictureOffset,
                 int32_t style)
    : CControl(bounds, listener, tag, background), pictureOffset_(pictureOffset), style_(style),
      width_(bounds.extentX()), height_(bounds.extentY())
{
    setHandleImage(handle);
    trackStartOffset_ = 0;
    travel_ = handleTravel - (isHorizontal() ? handleWidth_ : handleHeight_);
    setHandleStart(handleStart);
}

CSlider::~CSlider()
{
    releaseBuffer();
    if (handle_)
        handle_->release();
}

bool CSlider::isKindOf(const char* className)
{
    return classNameIs(className, "CSlider") || CControl::isKindOf(className);
}

// Clearing the pointer makes paint draw straight to its surface and makes a second call harmless.
void CSlider::releaseBuffer()
{
    if (buffer_)
        buffer_->release();
    buffer_ = nullptr;
}

bool CSlider::attachedTo(CViewContainer* container)
{
    // Drops the buffer of an earlier attachment, which would otherwise leak when the pointer is
    // overwritten.
    releaseBuffer();
    buffer_ = new COffscreenSurface(frame_, width_, height_, kBlackCColor);
    return CControl::attachedTo(container);
}

bool CSlider::detachedFrom(CViewContainer* container)
{
    releaseBuffer();
    return CControl::detachedFrom(container);
}

// Must run again after a change of handleStart_, travel_, trackStartOffset_ or the handle size.
// The end includes the handle: start 0, travel 80 and width 20 give 100.
void CSlider::updateTrack()
{
    if (isHorizontal()) {
        trackStart_ = handleStart_.x + trackStartOffset_;
        trackEnd_ = trackStart_ + travel_ + handleWidth_;
    } else {
        trackStart_ = handleStart_.y + trackStartOffset_;
        trackEnd_ = trackStart_ + travel_ + handleHeight_;
    }
}

void CSlider::setKeyedHandle(bool keyed)
{
    keyedHandle_ = keyed;
}

void CSlider::setClickAnywhere(bool anywhere)
{
    clickAnywhere_ = anywhere;
}

bool CSlider::isClickAnywhere()
{
    return clickAnywhere_;
}

void CSlider::setHandleStart(const CPosition& point)
{
    handleStart_ = point;
    updateTrack();
}

// Takes a reference of its own and gives up the one on the old image. Without an image the last
// handle size stays in use; the track limits are not updated here.
void CSlider::setHandleImage(CBitmap* handle)
{
    // Retaining before releasing keeps the image alive when the same one is set again.
    if (handle)
        handle->retain();
    if (handle_)
        handle_->release();
    handle_ = handle;
    if (handle) {
        handleWidth_ = handle->imageWidth();
        handleHeight_ = handle->imageHeight();
    }
}

CBitmap* CSlider::handleImage()
{
    return handle_;
}

void CSlider::setFineFactor(float factor)
{
    fineFactor_ = factor;
}

float CSlider::fineFactor()
{
    return fineFactor_;
}

// How far along the travel the handle sits, from the left or top. Without an origin bit the value
// counts from the far end, so 0.25 is drawn at 0.75.
float CSlider::drawnFraction() const
{
    return (style_ & (kSliderFromLeft | kSliderFromTop)) ? value_ : 1.0f - value_;
}

// With a travel of 80, a handle 20 wide, start 0 and a left origin, a value of 0.25 gives 20 to
// 40. Where the track is too short, the far edge is cut at trackEnd_.
CRectangle CSlider::handleRectangle() const
{
    const int32_t moved = truncated(float(travel_) * drawnFraction());
    CRectangle rect;
    if (isHorizontal()) {
        rect.left = std::max(handleStart_.x + moved, trackStart_);
        rect.right = std::min(rect.left + handleWidth_, trackEnd_);
        rect.top = handleStart_.y;
        rect.bottom = rect.top + handleHeight_;
    } else {
        rect.top = std::max(handleStart_.y + moved, trackStart_);
        rect.bottom = std::min(rect.top + handleHeight_, trackEnd_);
        rect.left = handleStart_.x;
        rect.right = rect.left + handleWidth_;
    }
    return rect;
}

void CSlider::paint(CDrawSurface* surface)
{
    if (!surface) {
        markForRedraw(false);
        return;
    }
    // Background and handle are put together in the buffer and reach the surface in a single copy,
    // so the background never shows without its handle.
    CDrawSurface* drawing = buffer_ ? static_cast<CDrawSurface*>(buffer_) : surface;
    // Through the buffer, a see-through slider first takes what lies behind it.
    if (buffer_ && isSeeThrough())
        buffer_->blitFrom(*surface, bounds_, CPosition(0, 0));

    CRectangle picture(0, 0, width_, height_);
    CRectangle handleRect = handleRectangle();
    // The buffer's origin is the control's corner, but the surface needs the bounds added: a
    // handle at 20 in a control at 100 is drawn at 120.
    if (!buffer_) {
        picture.translate(bounds_.left, bounds_.top);
        handleRect.translate(bounds_.left, bounds_.top);
    }
    drawPicture(*drawing, backdrop_, picture, pictureOffset_);
    if (handle_) {
        if (keyedHandle_)
            handle_->blitKeyed(*drawing, handleRect, CPosition(0, 0));
        else
            handle_->blit(*drawing, handleRect, CPosition(0, 0));
    }
    if (buffer_)
        buffer_->blitTo(*surface, bounds_, CPosition(0, 0));
    markForRedraw(false);
}

void CSlider::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    if (resetOnControlClick(surface, buttons))
        return;

    const bool horizontal = isHorizontal();
    // base is the cursor coordinate that stands for zero travel; the branches below add the
    // distance between the handle's near edge and the point that follows the cursor.
    int32_t base = horizontal ? handleStart_.x + bounds_.left : handleStart_.y + bounds_.top;
    if (!clickAnywhere_) {
        // Only a click on the handle drags it, and the handle keeps its grip point.
        const int32_t moved = truncated(float(travel_) * drawnFraction());
        CRectangle grip;
        if (horizontal) {
            grip.left = bounds_.left + handleStart_.x + moved;
            grip.top = bounds_.top + handleStart_.y;
        } else {
            grip.left = bounds_.left + handleStart_.x;
            grip.top = bounds_.top + handleStart_.y + moved;
        }
        grip.right = grip.left + handleWidth_;
        grip.bottom = grip.top + handleHeight_;
        if (!where.liesWithin(grip))
            return;
        // With the control at 100 and the handle moved by 20, a click at 125 grips it 5 pixels in
        // and makes base 105. The first pass then finds 125 - 105 = 20, the same position, so the
        // handle does not jump.
        base += horizontal ? where.x - grip.left : where.y - grip.top;
    } else {
        // The handle's middle follows the cursor.
        base += horizontal ? handleWidth_ / 2 - 1 : handleHeight_ / 2 - 1;
    }

    float anchor = value_;
    int32_t remembered = buttons;
    editBegins();
    if (frame_)
        frame_->giveFocusTo(this);

    CPosition position = where;
    // The first pass takes the press from the click itself: a tap, or a click handled
    // after its button came up again, still moves the handle.
    for (bool first = true;; first = false) {
        const int32_t held = first ? buttons : trackedButtons();
        // Only the left button keeps the drag alive; a modifier still held does not.
        if (!(held & kButtonLeft))
            break;
        const bool fine = (held & kModifierShift) != 0;
        // Without Shift the anchor follows the value, so pressing Shift in mid-drag slows the
        // handle from where it is. A change of buttons or modifiers during fine dragging sets a
        // new anchor.
        if (!fine) {
            anchor = value_;
        } else if (held != remembered) {
            anchor = value_;
            remembered = held;
        }
        const int32_t along = (horizontal ? position.x : position.y) - base;
        float value = float(along) / float(travel_);
        // Measured from the same end the painting puts the value's origin at, so the
        // handle stays under the cursor whatever origin bits the style has (or lacks).
        if (!(style_ & (kSliderFromLeft | kSliderFromTop)))
            value = 1.0f - value;
        // Divides the distance from the anchor: with a factor of 10, an anchor of 0.5 and a cursor
        // at 0.75 give 0.525.
        if (fine)
            value = anchor + (value - anchor) / fineFactor_;
        value_ = value;
        // The cursor may be far outside the track, so the value is brought into range before it is
        // reported.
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

// Adds the orientation bit to the caller's style, which then needs to carry just the origin and
// other bits.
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

CSliderHorizontal::CSliderHorizontal(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                     const CPosition& handleStart, int32_t handleTravel, CBitmap* handle,
                                     CBitmap* background, const CPosition& pictureOffset, int32_t style)
    : CSlider(bounds, listener, tag, handleStart, handleTravel, handle, background, pictureOffset,
              style | kSliderHorizontal)
{
}
