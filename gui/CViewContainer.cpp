/*
 * Draws a stack of child views over a backdrop and passes input down to them. Painting either
 * shifts the given surface to the container's corner or goes through an offscreen buffer that is
 * copied out at the end; both ways the children work in coordinates that start at the container's
 * top-left. Refresh requests travel up through repaintArea and come back down as paintArea with a
 * clipped area. The container holds a reference to each child and remembers which one a drag is
 * over, so removal has to clear that pointer as well.
 */
#include "gui/CViewContainer.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/MouseButtons.h"

#include <algorithm>

SurfaceShift::SurfaceShift(CDrawSurface* surface, int32_t dx, int32_t dy) : surface_(surface)
{
    // A null surface turns the whole object into a no-op, which lets callers shift conditionally
    // without a second code path.
    if (!surface_)
        return;
    offset_ = surface_->getDrawOffset();
    origin_ = surface_->getScreenOrigin();
    surface_->setDrawOffset(CPosition(offset_.x + dx, offset_.y + dy));
    surface_->setScreenOrigin(CPosition(origin_.x + dx, origin_.y + dy));
}

SurfaceShift::~SurfaceShift()
{
    if (!surface_)
        return;
    // Restores the saved values instead of subtracting the shift, so nested shifts must end in
    // reverse order, as scopes do.
    surface_->setDrawOffset(offset_);
    surface_->setScreenOrigin(origin_);
}

CViewContainer::CViewContainer(const CRectangle& bounds, CFrame* frame, CBitmap* backdrop) : CView(bounds)
{
    // Stored before any child is added, because addChild copies the frame into each child at that
    // moment.
    frame_ = frame;
    if (backdrop) {
        backdrop->retain();
        backdrop_ = backdrop;
    }
}

CViewContainer::~CViewContainer()
{
    // Passing true gives up the adder's reference to each child as well as the one taken by
    // addChild. In a destructor the call runs this class's version, not an override.
    removeAllChildren(true);
    releaseOffscreen();
}

void CViewContainer::releaseOffscreen()
{
    if (offscreen_)
        offscreen_->release();
    offscreen_ = nullptr;
}

void CViewContainer::createOffscreen()
{
    // The size is taken from the bounds at this moment, so a change of bounds needs a new buffer.
    offscreen_ = new COffscreenSurface(frame_, bounds_.extentX(), bounds_.extentY(), kBlackCColor);
}

// A buffered see-through container starts from what is already drawn beneath it, so
// that what it leaves out shows the background rather than its buffer's old pixels.
CDrawSurface* CViewContainer::beginDrawing(CDrawSurface* surface, CPosition& savedOffset, CPosition& savedOrigin)
{
    // When buffered, the given surface stays unshifted and the saved values are not filled in.
    // endDrawing tests the same flag, so it must not change between the two calls.
    if (buffered_) {
        if (!offscreen_)
            createOffscreen();
        return offscreen_;
    }
    savedOffset = surface->getDrawOffset();
    savedOrigin = surface->getScreenOrigin();
    surface->setDrawOffset(CPosition(savedOffset.x + bounds_.left, savedOffset.y + bounds_.top));
    surface->setScreenOrigin(CPosition(savedOrigin.x + bounds_.left, savedOrigin.y + bounds_.top));
    return surface;
}

void CViewContainer::endDrawing(CDrawSurface* surface, const CPosition& savedOffset, const CPosition& savedOrigin)
{
    if (buffered_)
        return;
    surface->setDrawOffset(savedOffset);
    surface->setScreenOrigin(savedOrigin);
}

CRectangle CViewContainer::clipInOwnCoordinates(CDrawSurface* surface)
{
    // Unbuffered, the surface is already shifted, so its clip reads in our coordinates.
    CRectangle clip = surface->getClip();
    // A buffered container's surface is still in the parent's coordinates. At corner (100, 50), a
    // clip of (110, 70, 150, 90) becomes (10, 20, 50, 40). The frame's own clip is taken as it is.
    if (buffered_ && static_cast<CView*>(frame_) != this)
        clip.translate(-bounds_.left, -bounds_.top);
    return clip;
}

void CViewContainer::fillWithBackdropColour(CDrawSurface* surface, const CRectangle& area)
{
    // paintRect leaves the left column and top row out; widened by one, the fill
    // covers the whole area, so a repaint leaves no stale edge behind.
    surface->setBrushColour(backdropColour_);
    surface->paintRect(CRectangle(area.left - 1, area.top - 1, area.right, area.bottom));
}

void CViewContainer::paint(CDrawSurface* surface)
{
    if (!surface)
        return;
    CPosition savedOffset;
    CPosition savedOrigin;
    CDrawSurface* drawing = beginDrawing(surface, savedOffset, savedOrigin);
    // The background must be copied in before anything is drawn, or it would cover the backdrop
    // and children. beginDrawing has made sure that the buffer exists.
    if (buffered_ && seeThrough_)
        offscreen_->blitFrom(*surface, bounds_, CPosition(0, 0));
    const CRectangle local(0, 0, bounds_.extentX(), bounds_.extentY());
    const CRectangle oldClip = clipInOwnCoordinates(surface);
    drawing->setClip(local.clippedTo(oldClip));

    if (backdrop_) {
        if (seeThrough_)
            backdrop_->blitKeyed(*drawing, local, backdropOffset_);
        else
            backdrop_->blit(*drawing, local, backdropOffset_);
    } else if (!seeThrough_) {
        fillWithBackdropColour(drawing, local);
    }

    // List order is stacking order. Each child is clipped to its own bounds, so it cannot draw
    // over a neighbour.
    for (size_t i = 0; i < children_.size(); ++i) {
        CView* child = children_[i];
        CRectangle childBounds;
        child->getBounds(childBounds);
        drawing->setClip(childBounds.clippedTo(oldClip));
        child->paint(drawing);
    }
    // Unbuffered, this gives the caller its clip back; buffered, it resets the offscreen surface,
    // as the caller's clip was never changed.
    drawing->setClip(oldClip);

    if (buffered_)
        offscreen_->blitTo(*surface, bounds_, CPosition(0, 0));
    endDrawing(surface, savedOffset, savedOrigin);
    dirty_ = false;
}

void CViewContainer::paintArea(CDrawSurface* surface, const CRectangle& area)
{
    if (!surface)
        return;
    // Splits the area into two coordinate systems: updated for the given surface, localArea for
    // the children. With bounds (100, 50, 300, 150) and area (80, 60, 150, 90), updated is (100,
    // 60, 150, 90) and localArea (0, 10, 50, 40).
    const CRectangle updated = area.clippedTo(bounds_);
    const CRectangle localArea = updated.translated(-bounds_.left, -bounds_.top);
    CPosition savedOffset;
    CPosition savedOrigin;
    CDrawSurface* drawing = beginDrawing(surface, savedOffset, savedOrigin);
    // Copies just the part being updated; the rest of the buffer is neither redrawn nor copied out
    // in this pass.
    if (buffered_ && seeThrough_)
        offscreen_->blitFrom(*surface, updated, localArea.topLeft());
    const CRectangle oldClip = clipInOwnCoordinates(surface);
    const CRectangle areaClip = localArea.clippedTo(oldClip);
    drawing->setClip(areaClip);

    paintBackdrop(drawing, localArea);

    for (size_t i = 0; i < children_.size(); ++i) {
        CView* child = children_[i];
        if (!child->needsPaintIn(localArea))
            continue;
        CRectangle childBounds;
        child->getBounds(childBounds);
        const CRectangle drawn = childBounds.clippedTo(areaClip);
        // A dirty view drawn only in part (a neighbour's repaint that touches or overlaps
        // it) still owes the rest of its picture: it stays dirty for its own turn.
        const bool owesRest = !(drawn == childBounds) && child->needsRedraw();
        drawing->setClip(drawn);
        child->paintArea(drawing, localArea);
        if (owesRest)
            child->markForRedraw(true);
    }
    drawing->setClip(oldClip);

    if (buffered_)
        offscreen_->blitTo(*surface, updated, localArea.topLeft());
    endDrawing(surface, savedOffset, savedOrigin);
    dirty_ = false;
}

void CViewContainer::paintBackdrop(CDrawSurface* surface, const CRectangle& area)
{
    if (backdrop_) {
        // The whole picture is drawn under a narrowed clip, which keeps it aligned with its offset
        // whichever part is repainted.
        const CRectangle previousClip = surface->getClip();
        surface->setClip(area.clippedTo(previousClip));
        const CRectangle whole(0, 0, backdrop_->imageWidth(), backdrop_->imageHeight());
        if (seeThrough_)
            backdrop_->blitKeyed(*surface, whole, backdropOffset_);
        else
            backdrop_->blit(*surface, whole, backdropOffset_);
        surface->setClip(previousClip);
    } else if (!seeThrough_) {
        fillWithBackdropColour(surface, area);
    }
}

void CViewContainer::repaintArea(CDrawSurface* surface, const CRectangle& area)
{
    // The area arrives in the container's own coordinates, while paintArea and the parent expect
    // the parent's.
    const CRectangle moved = area.translated(bounds_.left, bounds_.top);
    // What lies beneath a see-through container must be redrawn first, so the request goes up and
    // returns through the parent's paintArea.
    if (seeThrough_) {
        if (parent_)
            parent_->repaintArea(surface, moved);
        else if (frame_)
            frame_->paintArea(surface, moved);
        return;
    }
    // The surfaces that reach here draw in frame coordinates; below a nested parent
    // they are shifted to that parent's origin, so the copy lands where the
    // container is shown.
    int32_t dx = 0;
    int32_t dy = 0;
    // Sums the corners of the ancestors below the frame. A parent at (20, 10) inside an ancestor
    // at (100, 50) gives a shift of (120, 60). The container's own corner is left out because
    // moved already includes it.
    for (CViewContainer* ancestor = parent_; ancestor && static_cast<CView*>(ancestor) != frame_;
         ancestor = ancestor->getParentContainer()) {
        CRectangle ancestorBounds;
        ancestor->getBounds(ancestorBounds);
        dx += ancestorBounds.left;
        dy += ancestorBounds.top;
    }
    SurfaceShift shift(dx || dy ? surface : nullptr, dx, dy);
    paintArea(surface, moved);
}

void CViewContainer::refresh(CDrawSurface* surface)
{
    const CRectangle local(0, 0, bounds_.extentX(), bounds_.extentY());
    // A container that is itself dirty is repainted whole in either mode, since its backdrop may
    // have changed. In whole mode needsRedraw also looks into the children, so one dirty child is
    // enough.
    if (refreshMode_ == kRefreshWhole || (refreshMode_ == kRefreshDirtyChildren && dirty_)) {
        if (needsRedraw()) {
            repaintArea(surface, local);
            dirty_ = false;
        }
        return;
    }
    if (refreshMode_ != kRefreshDirtyChildren)
        return;
    for (size_t i = 0; i < children_.size(); ++i) {
        CView* child = children_[i];
        if (!child->needsRedraw() || !child->needsPaintIn(local))
            continue;
        // A nested container picks its parts by its own refresh mode. A plain child is repainted
        // through this container instead, so the backdrop beneath it and siblings overlapping it
        // are drawn again in the right order.
        if (child->onMessage(this, kMsgCheckIfViewContainer) != 0) {
            child->refresh(surface);
        } else {
            CRectangle childBounds;
            child->getBounds(childBounds);
            repaintArea(surface, childBounds.clippedTo(local));
        }
    }
    dirty_ = false;
}

void CViewContainer::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    const CPosition local(where.x - bounds_.left, where.y - bounds_.top);
    // Read once before the search, so every child is tested against the same button state.
    if (buttons == kButtonsUnknown && surface)
        buttons = CDrawSurface::readButtons();
    // The first child that is enabled and hit ends the search, whatever it does with the click.
    // Returning at once also means the list is not read again after a handler that may have
    // changed it.
    for (size_t i = children_.size(); i-- > 0;) {
        CView* child = children_[i];
        if (child->isMouseEnabled() && child->hits(local, buttons)) {
            child->onClick(surface, local, buttons);
            return;
        }
    }
}

int32_t CViewContainer::onMessage(CView* sender, const char* message)
{
    // The value 1 is what parentIsContainer tests for; other messages get the base class's answer.
    if (message == kMsgCheckIfViewContainer)
        return 1;
    return CView::onMessage(sender, message);
}

int32_t CViewContainer::routeKey(int32_t (CView::*handler)(KeyCodeRecord&), KeyCodeRecord& key)
{
    for (size_t i = children_.size(); i-- > 0;) {
        // A handler may remove children, leaving the index past the end of the shorter list; such
        // positions are skipped.
        if (i >= children_.size())
            continue;
        // A call through a pointer to a virtual member still picks the child's override, so one
        // loop serves both key directions.
        const int32_t result = (children_[i]->*handler)(key);
        if (result != -1)
            return result;
    }
    return -1;
}

int32_t CViewContainer::onKeyPressed(KeyCodeRecord& key)
{
    return routeKey(&CView::onKeyPressed, key);
}

int32_t CViewContainer::onKeyReleased(KeyCodeRecord& key)
{
    return routeKey(&CView::onKeyReleased, key);
}

bool CViewContainer::onWheelTurn(CDrawSurface* surface, CPosition where, float distance)
{
    // childAtPoint subtracts the container's corner itself, so it needs the unshifted point. Only
    // the topmost child there is asked; if it declines, the turn is not offered to those below.
    CView* child = childAtPoint(where);
    if (!child)
        return false;
    SurfaceShift shift(surface, bounds_.left, bounds_.top);
    return child->onWheelTurn(surface, CPosition(where.x - bounds_.left, where.y - bounds_.top), distance);
}

void CViewContainer::onDragEntered(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame_)
        return;
    SurfaceShift shift(surface, bounds_.left, bounds_.top);
    const CPosition local(where.x - bounds_.left, where.y - bounds_.top);
    // A target left over from an earlier drag gets its leave before the new one is chosen, so
    // enters and leaves stay paired.
    if (dragTarget_)
        dragTarget_->onDragLeft(surface, drag, local);
    dragTarget_ = childAtPoint(where);
    if (dragTarget_)
        dragTarget_->onDragEntered(surface, drag, local);
}

void CViewContainer::onDragMoved(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame_)
        return;
    SurfaceShift shift(surface, bounds_.left, bounds_.top);
    const CPosition local(where.x - bounds_.left, where.y - bounds_.top);
    CView* found = childAtPoint(where);
    // Crossing to another child sends a leave to the old one, then an enter to the new one; a move
    // is sent only while the target stays the same.
    if (found != dragTarget_) {
        if (dragTarget_)
            dragTarget_->onDragLeft(surface, drag, local);
        if (found)
            found->onDragEntered(surface, drag, local);
        dragTarget_ = found;
    } else if (dragTarget_) {
        dragTarget_->onDragMoved(surface, drag, local);
    }
}

void CViewContainer::onDragLeft(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame_)
        return;
    SurfaceShift shift(surface, bounds_.left, bounds_.top);
    const CPosition local(where.x - bounds_.left, where.y - bounds_.top);
    if (dragTarget_)
        dragTarget_->onDragLeft(surface, drag, local);
    dragTarget_ = nullptr;
}

bool CViewContainer::onDropped(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame_)
        return false;
    SurfaceShift shift(surface, bounds_.left, bounds_.top);
    const CPosition local(where.x - bounds_.left, where.y - bounds_.top);
    CView* found = childAtPoint(where);
    // When the drop lands on a child other than the last target, the old one gets its leave, and
    // the new one receives the drop without a prior enter.
    if (found != dragTarget_) {
        if (dragTarget_)
            dragTarget_->onDragLeft(surface, drag, local);
        dragTarget_ = found;
    }
    if (!dragTarget_)
        return false;
    const bool accepted = dragTarget_->onDropped(surface, drag, local);
    // The leave follows whether or not the drop was accepted, so a child can end its drag display
    // in one place.
    dragTarget_->onDragLeft(surface, drag, local);
    // The drag is over: a later drag must not send its leave to this view, which
    // may be gone by then.
    dragTarget_ = nullptr;
    return accepted;
}

void CViewContainer::loseFocus(CDrawSurface* surface)
{
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->loseFocus(surface);
}

void CViewContainer::gainFocus(CDrawSurface* surface)
{
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->gainFocus(surface);
}

bool CViewContainer::needsRedraw()
{
    // The own flag is tested first to spare the walk; nested containers answer for their children
    // in the same way.
    if (dirty_)
        return true;
    for (CView* child : children_)
        if (child->needsRedraw())
            return true;
    return false;
}

void CViewContainer::setBounds(const CRectangle& bounds)
{
    // The base class must store the new bounds first, because createOffscreen sizes the buffer
    // from them. Without a buffer nothing is made here; the next paint does it.
    CView::setBounds(bounds);
    if (offscreen_ && buffered_) {
        releaseOffscreen();
        createOffscreen();
    }
}

bool CViewContainer::detachedFrom(CViewContainer*)
{
    // The buffer is not kept while detached; attachedTo or the next buffered paint makes another.
    releaseOffscreen();
    return true;
}

bool CViewContainer::attachedTo(CViewContainer*)
{
    if (buffered_ && !offscreen_)
        createOffscreen();
    return true;
}

bool CViewContainer::isKindOf(const char* className)
{
    return classNameIs(className, "CViewContainer") || CView::isKindOf(className);
}

void CViewContainer::addChild(CView* view, const CRectangle& clickArea, bool mouseEnabled)
{
    if (!view)
        return;
    // Set before the view is added, so its attachedTo already sees the final mouse settings.
    view->enableMouse(mouseEnabled);
    view->setClickArea(clickArea);
    addChild(view);
}

void CViewContainer::addChild(CView* view)
{
    if (!view)
        return;
    children_.push_back(view);
    view->retain();
    // Frame and parent must be in place before attachedTo, since a view may build a buffer for
    // that frame there.
    view->setOwningFrame(frame_);
    view->setParentContainer(this);
    view->attachedTo(this);
    view->markForRedraw(true);
}

void CViewContainer::removeChild(CView* view, bool alsoRelease)
{
    auto entry = std::find(children_.begin(), children_.end(), view);
    if (entry == children_.end())
        return;
    if (dragTarget_ == view)
        dragTarget_ = nullptr;
    // The frame must not keep its focus on a view that is going away, or the next click or
    // key would reach it after it is freed.
    if (frame_ && frame_ != view)
        for (CView* holder = frame_->focusedView(); holder; holder = holder->getParentContainer())
            if (holder == view) {
                frame_->giveFocusTo(nullptr);
                break;
            }
    view->detachedFrom(this);
    if (alsoRelease)
        view->release();
    // The hook and the release may have changed the list and made the iterator invalid, so the
    // view is looked up again. The container's own reference is given back last.
    entry = std::find(children_.begin(), children_.end(), view);
    if (entry == children_.end())
        return;
    children_.erase(entry);
    view->release();
}

void CViewContainer::removeAllChildren(bool alsoRelease)
{
    dragTarget_ = nullptr;
    std::vector<CView*> removed;
    // The list is emptied before any hook runs, so a hook that calls back finds no children and
    // cannot disturb the loop.
    removed.swap(children_);
    for (CView* view : removed) {
        view->detachedFrom(this);
        if (alsoRelease)
            view->release();
        view->release();
    }
}

bool CViewContainer::hasChild(CView* view)
{
    return view && std::find(children_.begin(), children_.end(), view) != children_.end();
}

int32_t CViewContainer::childCount()
{
    return int32_t(children_.size());
}

CView* CViewContainer::childAt(int32_t index)
{
    if (index < 0 || size_t(index) >= children_.size())
        return nullptr;
    return children_[size_t(index)];
}

void CViewContainer::setBackdropColour(const CColor& colour)
{
    // Takes effect at the next repaint; marking the container dirty is left to the caller.
    backdropColour_ = colour;
}

CColor CViewContainer::getBackdropColour()
{
    return backdropColour_;
}

void CViewContainer::setBackdropOffset(const CPosition& offset)
{
    backdropOffset_ = offset;
}

CPosition CViewContainer::getBackdropOffset()
{
    return backdropOffset_;
}

void CViewContainer::setRefreshMode(int32_t mode)
{
    refreshMode_ = mode;
}

int32_t CViewContainer::getRefreshMode()
{
    return refreshMode_;
}

void CViewContainer::setBuffered(bool buffered)
{
    buffered_ = buffered;
    // Turning buffering off frees the buffer at once, while turning it on waits for the next paint
    // or attachment to create one.
    if (!buffered)
        releaseOffscreen();
}

CView* CViewContainer::childAtPoint(CPosition where)
{
    if (!frame_)
        return nullptr;
    const CPosition local(where.x - bounds_.left, where.y - bounds_.top);
    // Tests click areas, not bounds, from the topmost child down.
    for (size_t i = children_.size(); i-- > 0;) {
        CRectangle area;
        children_[i]->getClickArea(area);
        if (local.liesWithin(area))
            return children_[i];
    }
    return nullptr;
}

CView* CViewContainer::childUnderCursor()
{
    if (!frame_)
        return nullptr;
    CPosition where;
    frame_->cursorPosition(where);
    return childAtPoint(where);
}
