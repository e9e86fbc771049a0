/*
 * Paints a stack of child views and passes clicks, keys, wheel turns and drags down to them.
 * Subtracting the container's top-left corner turns a position from the parent's coordinates into
 * the local ones that child bounds use. To refresh, repaintArea climbs out of see-through
 * containers to one that can cover the area, and paintArea then works down through the children.
 * Both painting methods run between beginDrawing and endDrawing, which choose the offscreen
 * surface or the shifted target. The child list holds a reference on its views, and dragTarget
 * remembers the child a drag is over.
 */
#include "gui/CViewContainer.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/MouseButtons.h"

#include <algorithm>

// Saves the old offset and origin before moving both by the same amount, so the destructor can put
// back exactly what it found. Shifts may therefore nest, as long as the inner one ends first. A
// null surface turns the whole object into a no-op, which lets callers build one without testing
// first.
SurfaceShift::SurfaceShift(CDrawSurface* surface, int32_t dx, int32_t dy) : surface(surface)
{
    if (!this->surface)
        return;
    offset = this->surface->getDrawOffset();
    origin = this->surface->getScreenOrigin();
    this->surface->setDrawOffset(CPosition(offset.x + dx, offset.y + dy));
    this->surface->setScreenOrigin(CPosition(origin.x + dx, origin.y + dy));
}

SurfaceShift::~SurfaceShift()
{
    if (!surface)
        return;
    surface->setDrawOffset(offset);
    surface->setScreenOrigin(origin);
}

CViewContainer::CViewContainer(const CRectangle& bounds, CFrame* frame, CBitmap* backdrop) : CView(bounds)
{
    this->frame = frame;
    if (backdrop) {
        backdrop->retain();
        this->backdrop = backdrop;
    }
}

CViewContainer::~CViewContainer()
{
    // Passing true drops two references per child: the one addChild took and the one the adder
    // held. Code that wants a view to outlive its container needs a further reference of its own.
    removeAllChildren(true);
    releaseOffscreen();
}

void CViewContainer::releaseOffscreen()
{
    if (offscreen)
        offscreen->release();
    offscreen = nullptr;
}

// Takes its size from the current bounds, so it must run after they are set. It overwrites the
// pointer without releasing it, so callers first make sure that there is no offscreen surface.
void CViewContainer::createOffscreen()
{
    offscreen = new COffscreenSurface(frame, bounds.extentX(), bounds.extentY(), kBlackCColor);
}

// A buffered see-through container starts from what is already drawn beneath it, so
// that what it leaves out shows the background rather than its buffer's old pixels.
CDrawSurface* CViewContainer::beginDrawing(CDrawSurface* surface, CPosition& savedOffset, CPosition& savedOrigin)
{
    // In buffered mode the target surface is not shifted and the saved positions are left unset.
    // The offscreen surface has its origin at the container's corner, so children draw in local
    // coordinates either way.
    if (buffered) {
        if (!offscreen)
            createOffscreen();
        return offscreen;
    }
    savedOffset = surface->getDrawOffset();
    savedOrigin = surface->getScreenOrigin();
    surface->setDrawOffset(CPosition(savedOffset.x + bounds.left, savedOffset.y + bounds.top));
    surface->setScreenOrigin(CPosition(savedOrigin.x + bounds.left, savedOrigin.y + bounds.top));
    return surface;
}

void CViewContainer::endDrawing(CDrawSurface* surface, const CPosition& savedOffset, const CPosition& savedOrigin)
{
    // Must see the same buffered flag as beginDrawing did, because the flag alone decides whether
    // the saved positions hold anything to restore.
    if (buffered)
        return;
    surface->setDrawOffset(savedOffset);
    surface->setScreenOrigin(savedOrigin);
}

// Call this after beginDrawing, since the unbuffered case relies on the shift being in place. In
// buffered mode the clip is still in the parent's coordinates: with the container at (100, 50), a
// clip of (100, 60, 140, 80) becomes (0, 10, 40, 30). The frame is left out of that translation.
CRectangle CViewContainer::clipInOwnCoordinates(CDrawSurface* surface)
{
    // Unbuffered, the surface is already shifted, so its clip reads in our coordinates.
    CRectangle clip = surface->getClip();
    if (buffered && static_cast<CView*>(frame) != this)
        clip.translate(-bounds.left, -bounds.top);
    return clip;
}

// An area of (0, 10, 40, 30) is painted as (-1, 9, 40, 30). Both paint and paintArea set the clip
// beforehand, which keeps the extra column and row from spilling outside.
void CViewContainer::fillWithBackdropColour(CDrawSurface* surface, const CRectangle& area)
{
    // paintRect leaves the left column and top row out; widened by one, the fill
    // covers the whole area, so a repaint leaves no stale edge behind.
    surface->setBrushColour(backdropColour);
    surface->paintRect(CRectangle(area.left - 1, area.top - 1, area.right, area.bottom));
}

// Paints the container whole, whatever is dirty: backdrop first, then the children from bottom to
// top, each clipped to its own bounds. The caller's clip is read once and limits each step.
void CViewContainer::paint(CDrawSurface* surface)
{
    if (!surface)
        return;
    CPosition savedOffset;
    CPosition savedOrigin;
    CDrawSurface* drawing = beginDrawing(surface, savedOffset, savedOrigin);
    if (buffered && seeThrough)
        offscreen->blitFrom(*surface, bounds, CPosition(0, 0));
    const CRectangle local(0, 0, bounds.extentX(), bounds.extentY());
    const CRectangle oldClip = clipInOwnCoordinates(surface);
    drawing->setClip(local.clippedTo(oldClip));

    if (backdrop) {
        if (seeThrough)
            backdrop->blitKeyed(*drawing, local, backdropOffset);
        else
            backdrop->blit(*drawing, local, backdropOffset);
    } else if (!seeThrough) {
        fillWithBackdropColour(drawing, local);
    }

    for (size_t i = 0; i < children.size(); ++i) {
        CView* child = children[i];
        CRectangle childBounds;
        child->getBounds(childBounds);
        drawing->setClip(childBounds.clippedTo(oldClip));
        child->paint(drawing);
    }
    // Unbuffered, this is the caller's own surface, so the last child's clip must not stay behind
    // on it.
    drawing->setClip(oldClip);

    if (buffered)
        offscreen->blitTo(*surface, bounds, CPosition(0, 0));
    endDrawing(surface, savedOffset, savedOrigin);
    dirty = false;
}

// Takes the area in the parent's coordinates, like the bounds. With bounds (100, 50, 300, 150) and
// area (90, 60, 140, 80), the updated part is (100, 60, 140, 80) and the local area (0, 10, 40,
// 30). The first is used on the target surface, the second on the offscreen surface and for the
// children.
void CViewContainer::paintArea(CDrawSurface* surface, const CRectangle& area)
{
    if (!surface)
        return;
    const CRectangle updated = area.clippedTo(bounds);
    const CRectangle localArea = updated.translated(-bounds.left, -bounds.top);
    CPosition savedOffset;
    CPosition savedOrigin;
    CDrawSurface* drawing = beginDrawing(surface, savedOffset, savedOrigin);
    if (buffered && seeThrough)
        offscreen->blitFrom(*surface, updated, localArea.topLeft());
    const CRectangle oldClip = clipInOwnCoordinates(surface);
    const CRectangle areaClip = localArea.clippedTo(oldClip);
    drawing->setClip(areaClip);

    paintBackdrop(drawing, localArea);

    for (size_t i = 0; i < children.size(); ++i) {
        CView* child = children[i];
        // Children that have nothing to paint in the area are skipped, and their dirty flags stay
        // as they are.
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
        // Painting can clear the child's flag, as this very method does at its end. That is why
        // the debt is worked out before the call and the flag set again after it.
        if (owesRest)
            child->markForRedraw(true);
    }
    drawing->setClip(oldClip);

    if (buffered)
        offscreen->blitTo(*surface, updated, localArea.topLeft());
    endDrawing(surface, savedOffset, savedOrigin);
    dirty = false;
}

void CViewContainer::paintBackdrop(CDrawSurface* surface, const CRectangle& area)
{
    if (backdrop) {
        const CRectangle previousClip = surface->getClip();
        surface->setClip(area.clippedTo(previousClip));
        // The target is the whole picture, not just the area, so the picture keeps its place
        // whichever part is repainted. The clip set above does the cutting, and the old clip goes
        // back afterwards for the children.
        const CRectangle whole(0, 0, backdrop->imageWidth(), backdrop->imageHeight());
        if (seeThrough)
            backdrop->blitKeyed(*surface, whole, backdropOffset);
        else
            backdrop->blit(*surface, whole, backdropOffset);
        surface->setClip(previousClip);
    } else if (!seeThrough) {
        fillWithBackdropColour(surface, area);
    }
}

// Takes the area in the container's own coordinates, unlike paintArea, and moves it into the
// parent's before passing it on.
void CViewContainer::repaintArea(CDrawSurface* surface, const CRectangle& area)
{
    const CRectangle moved = area.translated(bounds.left, bounds.top);
    // A see-through container cannot erase its old picture, so the nearest ancestor that is not
    // see-through repaints the area and reaches this container again through its children. Each
    // step up adds one more corner to the area.
    if (seeThrough) {
        if (parent)
            parent->repaintArea(surface, moved);
        else if (frame)
            frame->paintArea(surface, moved);
        return;
    }
    // The surfaces that reach here draw in frame coordinates; below a nested parent
    // they are shifted to that parent's origin, so the copy lands where the
    // container is shown.
    int32_t dx = 0;
    int32_t dy = 0;
    // The container's own corner is not added, since the moved area already contains it. With
    // parents at left 10 and 30 below the frame, dx becomes 40. The walk stops at the frame
    // because its coordinates are the ones the surface already uses.
    for (CViewContainer* ancestor = parent; ancestor && static_cast<CView*>(ancestor) != frame;
         ancestor = ancestor->getParentContainer()) {
        CRectangle ancestorBounds;
        ancestor->getBounds(ancestorBounds);
        dx += ancestorBounds.left;
        dy += ancestorBounds.top;
    }
    SurfaceShift shift(dx || dy ? surface : nullptr, dx, dy);
    paintArea(surface, moved);
}

// Repaints as little as the refresh mode allows. In whole mode one dirty child is enough to
// repaint everything; in dirty-children mode that happens only when the container's own flag is
// set, and otherwise the children are handled one at a time. Any other mode value paints nothing
// and leaves the flags alone.
void CViewContainer::refresh(CDrawSurface* surface)
{
    const CRectangle local(0, 0, bounds.extentX(), bounds.extentY());
    if (refreshMode == kRefreshWhole || (refreshMode == kRefreshDirtyChildren && dirty)) {
        if (needsRedraw()) {
            repaintArea(surface, local);
            dirty = false;
        }
        return;
    }
    if (refreshMode != kRefreshDirtyChildren)
        return;
    for (size_t i = 0; i < children.size(); ++i) {
        CView* child = children[i];
        if (!child->needsRedraw() || !child->needsPaintIn(local))
            continue;
        // Nested containers refresh themselves, so their own mode can narrow the work further. A
        // plain child is repainted through this container, which also restores the backdrop under
        // it and any siblings that overlap it.
        if (child->onMessage(this, kMsgCheckIfViewContainer) != 0) {
            child->refresh(surface);
        } else {
            CRectangle childBounds;
            child->getBounds(childBounds);
            repaintArea(surface, childBounds.clippedTo(local));
        }
    }
    dirty = false;
}

void CViewContainer::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    const CPosition local(where.x - bounds.left, where.y - bounds.top);
    // The button state is read once here, so that each child tested below and the one finally
    // clicked see the same buttons.
    if (buttons == kButtonsUnknown && surface)
        buttons = CDrawSurface::readButtons();
    for (size_t i = children.size(); i-- > 0;) {
        CView* child = children[i];
        if (child->isMouseEnabled() && child->hits(local, buttons)) {
            child->onClick(surface, local, buttons);
            // Returning at once means one click reaches one child, and the list is not read again
            // after a handler that may have changed it.
            return;
        }
    }
}

int32_t CViewContainer::onMessage(CView* sender, const char* message)
{
    // Compares the pointer, not the text, so the sender has to pass this very constant. refresh
    // depends on the non-zero answer to tell containers from plain views.
    if (message == kMsgCheckIfViewContainer)
        return 1;
    return CView::onMessage(sender, message);
}

// The handler is a pointer to a virtual method, so each child's own override runs. A result of -1
// means the key was not taken, and it is also the answer when there are no children.
int32_t CViewContainer::routeKey(int32_t (CView::*handler)(KeyCodeRecord&), KeyCodeRecord& key)
{
    for (size_t i = children.size(); i-- > 0;) {
        // A handler may remove views while the loop runs, leaving the index past the end. With
        // five children cut to two after index 4, indexes 3 and 2 are skipped and the loop goes on
        // at 1.
        if (i >= children.size())
            continue;
        const int32_t result = (children[i]->*handler)(key);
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
    // childAtPoint does its own conversion and so gets the unconverted position. The child gets
    // the local one, together with a surface shifted to match.
    CView* child = childAtPoint(where);
    if (!child)
        return false;
    SurfaceShift shift(surface, bounds.left, bounds.top);
    return child->onWheelTurn(surface, CPosition(where.x - bounds.left, where.y - bounds.top), distance);
}

void CViewContainer::onDragEntered(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame)
        return;
    SurfaceShift shift(surface, bounds.left, bounds.top);
    const CPosition local(where.x - bounds.left, where.y - bounds.top);
    // A target left from an earlier enter is told that the drag has gone before a new one is
    // chosen, so two children are never entered at once.
    if (dragTarget)
        dragTarget->onDragLeft(surface, drag, local);
    dragTarget = childAtPoint(where);
    if (dragTarget)
        dragTarget->onDragEntered(surface, drag, local);
}

// Turns movement inside the container into leave and enter calls for the children. Crossing from
// one child to another sends a leave to the old one, then an enter to the new one; a move is sent
// only while the child stays the same. Over a gap the target becomes null.
void CViewContainer::onDragMoved(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame)
        return;
    SurfaceShift shift(surface, bounds.left, bounds.top);
    const CPosition local(where.x - bounds.left, where.y - bounds.top);
    CView* found = childAtPoint(where);
    if (found != dragTarget) {
        if (dragTarget)
            dragTarget->onDragLeft(surface, drag, local);
        if (found)
            found->onDragEntered(surface, drag, local);
        dragTarget = found;
    } else if (dragTarget) {
        dragTarget->onDragMoved(surface, drag, local);
    }
}

void CViewContainer::onDragLeft(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame)
        return;
    SurfaceShift shift(surface, bounds.left, bounds.top);
    const CPosition local(where.x - bounds.left, where.y - bounds.top);
    if (dragTarget)
        dragTarget->onDragLeft(surface, drag, local);
    dragTarget = nullptr;
}

bool CViewContainer::onDropped(CDrawSurface* surface, CDragData* drag, CPosition where)
{
    if (!frame)
        return false;
    SurfaceShift shift(surface, bounds.left, bounds.top);
    const CPosition local(where.x - bounds.left, where.y - bounds.top);
    CView* found = childAtPoint(where);
    // The drop may land on a different child than the last move did, so the target is brought up
    // to date first. If no child is there, the old target has still had its leave and the drop is
    // refused.
    if (found != dragTarget) {
        if (dragTarget)
            dragTarget->onDragLeft(surface, drag, local);
        dragTarget = found;
    }
    if (!dragTarget)
        return false;
    const bool accepted = dragTarget->onDropped(surface, drag, local);
    dragTarget->onDragLeft(surface, drag, local);
    // The drag is over: a later drag must not send its leave to this view, which
    // may be gone by then.
    dragTarget = nullptr;
    return accepted;
}

void CViewContainer::loseFocus(CDrawSurface* surface)
{
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->loseFocus(surface);
}

void CViewContainer::gainFocus(CDrawSurface* surface)
{
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->gainFocus(surface);
}

// Looks down the whole tree, because nested containers answer for their own children in the same
// way. A dirty child does not set this container's own flag.
bool CViewContainer::needsRedraw()
{
    if (dirty)
        return true;
    for (CView* child : children)
        if (child->needsRedraw())
            return true;
    return false;
}

void CViewContainer::setBounds(const CRectangle& bounds)
{
    CView::setBounds(bounds);
    // The offscreen surface has a fixed size, so a new one is made from the bounds just stored. If
    // there is none yet, beginDrawing will create it at the right size.
    if (offscreen && buffered) {
        releaseOffscreen();
        createOffscreen();
    }
}

bool CViewContainer::detachedFrom(CViewContainer*)
{
    // A detached container keeps no pixel memory; attachedTo or the next painting creates the
    // surface again.
    releaseOffscreen();
    return true;
}

bool CViewContainer::attachedTo(CViewContainer*)
{
    if (buffered && !offscreen)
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
    // Mouse state and click area are set before the view joins the list, so it never receives
    // input under its old settings.
    view->enableMouse(mouseEnabled);
    view->setClickArea(clickArea);
    addChild(view);
}

void CViewContainer::addChild(CView* view)
{
    if (!view)
        return;
    children.push_back(view);
    view->retain();
    // Frame and parent are passed on before attachedTo, since overrides such as this class's own
    // build an offscreen surface that needs the frame. The reference taken above belongs to the
    // list, and the caller keeps its own.
    view->setOwningFrame(frame);
    view->setParentContainer(this);
    view->attachedTo(this);
    view->markForRedraw(true);
}

// Removes one child and drops the list's reference; alsoRelease drops the adder's reference too. A
// view that is not in the list is left untouched, so a repeated call does no harm to the counts.
void CViewContainer::removeChild(CView* view, bool alsoRelease)
{
    auto entry = std::find(children.begin(), children.end(), view);
    if (entry == children.end())
        return;
    if (dragTarget == view)
        dragTarget = nullptr;
    // The frame must not keep its focus on a view that is going away, or the next click or
    // key would reach it after it is freed.
    if (frame && frame != view)
        for (CView* holder = frame->focusedView(); holder; holder = holder->getParentContainer())
            if (holder == view) {
                frame->giveFocusTo(nullptr);
                break;
            }
    view->detachedFrom(this);
    if (alsoRelease)
        view->release();
    // detachedFrom can run code that changes the list, which would make the first iterator
    // invalid, so the entry is looked up again by pointer. If it has already gone, the list's
    // reference went with it and must not be dropped twice.
    entry = std::find(children.begin(), children.end(), view);
    if (entry == children.end())
        return;
    children.erase(entry);
    view->release();
}

void CViewContainer::removeAllChildren(bool alsoRelease)
{
    dragTarget = nullptr;
    std::vector<CView*> removed;
    // Emptying the list first means that code called from detachedFrom finds no children here and
    // cannot remove and release the same view a second time.
    removed.swap(children);
    for (CView* view : removed) {
        view->detachedFrom(this);
        if (alsoRelease)
            view->release();
        view->release();
    }
}

bool CViewContainer::hasChild(CView* view)
{
    return view && std::find(children.begin(), children.end(), view) != children.end();
}

int32_t CViewContainer::childCount()
{
    return int32_t(children.size());
}

// Returns null for any index outside the list. The pointer comes without a reference of its own,
// so it is good only while the view stays a child.
CView* CViewContainer::childAt(int32_t index)
{
    if (index < 0 || size_t(index) >= children.size())
        return nullptr;
    return children[size_t(index)];
}

// Only stores the colour; it appears at the next painting, and then only if there is no backdrop
// bitmap and the container is not see-through.
void CViewContainer::setBackdropColour(const CColor& colour)
{
    backdropColour = colour;
}

CColor CViewContainer::getBackdropColour()
{
    return backdropColour;
}

void CViewContainer::setBackdropOffset(const CPosition& offset)
{
    backdropOffset = offset;
}

CPosition CViewContainer::getBackdropOffset()
{
    return backdropOffset;
}

void CViewContainer::setRefreshMode(int32_t mode)
{
    refreshMode = mode;
}

int32_t CViewContainer::getRefreshMode()
{
    return refreshMode;
}

// Turning buffering off frees the surface at once. Turning it on allocates nothing until the
// container is attached or next painted.
void CViewContainer::setBuffered(bool buffered)
{
    this->buffered = buffered;
    if (!buffered)
        releaseOffscreen();
}

// Expects the point in the parent's coordinates and searches from the topmost child down. It goes
// by the click area, not the bounds, and unlike onClick it does not ask whether the child takes
// mouse input.
CView* CViewContainer::childAtPoint(CPosition where)
{
    if (!frame)
        return nullptr;
    const CPosition local(where.x - bounds.left, where.y - bounds.top);
    for (size_t i = children.size(); i-- > 0;) {
        CRectangle area;
        children[i]->getClickArea(area);
        if (local.liesWithin(area))
            return children[i];
    }
    return nullptr;
}

CView* CViewContainer::childUnderCursor()
{
    if (!frame)
        return nullptr;
    CPosition where;
    frame->cursorPosition(where);
    return childAtPoint(where);
}
