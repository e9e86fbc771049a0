/*
 * Gives views their default behaviour: geometry, the redraw flag, the counted backdrop, and
 * handlers that ignore input until a derived class overrides them. Bounds are relative to the
 * parent, so conversions climb the chain of parents, adding each corner. markForRedraw sets dirty;
 * refresh then sends the bounds up through repaintArea to the frame, or asks the frame directly
 * when there is no surface, and clears the flag.
 */
#include "gui/CView.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"

#include <cstring>

const char kMsgCheckIfViewContainer[] = "kMsgCheckIfViewContainer";
const char kMsgLooseFocus[] = "LooseFocus";

bool classNameIs(const char* className, const char* ownName)
{
    return className && std::strcmp(className, ownName) == 0;
}

CView::CView(const CRectangle& bounds) : bounds(bounds), clickArea(bounds) {}

CView::~CView()
{
    if (backdrop)
        backdrop->release();
}

void CView::paint(CDrawSurface*)
{
    markForRedraw(false);
}

void CView::paintArea(CDrawSurface* surface, const CRectangle&)
{
    paint(surface);
}

bool CView::needsPaintIn(const CRectangle& area)
{
    return area.touches(bounds);
}

void CView::onClick(CDrawSurface*, CPosition, int32_t) {}

int32_t CView::onMessage(CView*, const char*)
{
    return 0;
}

// The view holds one reference to its backdrop until it is replaced or the view is destroyed; null
// removes it.
void CView::setBackdrop(CBitmap* bitmap)
{
    // Retain before releasing, so setting the same bitmap again keeps it alive.
    if (bitmap)
        bitmap->retain();
    if (backdrop)
        backdrop->release();
    backdrop = bitmap;
}

CBitmap* CView::getBackdrop()
{
    return backdrop;
}

int32_t CView::onKeyPressed(KeyCodeRecord&)
{
    return -1;
}

int32_t CView::onKeyReleased(KeyCodeRecord&)
{
    return -1;
}

bool CView::onWheelTurn(CDrawSurface*, CPosition, float)
{
    return false;
}

bool CView::onDropped(CDrawSurface*, CDragData*, CPosition)
{
    return false;
}

void CView::onDragEntered(CDrawSurface*, CDragData*, CPosition) {}

void CView::onDragLeft(CDrawSurface*, CDragData*, CPosition) {}

void CView::onDragMoved(CDrawSurface*, CDragData*, CPosition) {}

void CView::loseFocus(CDrawSurface*) {}

void CView::gainFocus(CDrawSurface*) {}

bool CView::needsRedraw()
{
    return dirty;
}

void CView::markForRedraw(bool dirty)
{
    this->dirty = dirty;
}

void CView::enableMouse(bool enabled)
{
    mouseEnabled = enabled;
}

bool CView::isMouseEnabled()
{
    return mouseEnabled;
}

void CView::setClickArea(const CRectangle& area)
{
    clickArea = area;
}

void CView::getClickArea(CRectangle& area)
{
    area = clickArea;
}

bool CView::hits(CPosition where, int32_t)
{
    return where.liesWithin(clickArea);
}

void CView::setSeeThrough(bool seeThrough)
{
    this->seeThrough = seeThrough;
}

bool CView::isSeeThrough()
{
    return seeThrough;
}

// clickArea stays where it was, so a moved view that should take clicks at its new place needs
// setClickArea as well.
void CView::setBounds(const CRectangle& bounds)
{
    // The place the view leaves must show what lies beneath it again.
    if (frame && parent && !(bounds == this->bounds)) {
        // The area must be in frame coordinates: old bounds at left 10 in a parent at left 100
        // give corner.x 110, so the area moves right by 100.
        CPosition corner = this->bounds.topLeft();
        parent->toFrameCoordinates(corner);
        frame->invalidateArea(this->bounds.translated(corner.x - this->bounds.left, corner.y - this->bounds.top));
    }
    this->bounds = bounds;
    markForRedraw(true);
}

void CView::getBounds(CRectangle& bounds)
{
    bounds = this->bounds;
}

void CView::setParentContainer(CViewContainer* container)
{
    parent = container;
}

void CView::setOwningFrame(CFrame* frame)
{
    this->frame = frame;
}

CFrameOwner* CView::owningEditor()
{
    return frame ? frame->getEditor() : nullptr;
}

bool CView::detachedFrom(CViewContainer*)
{
    return true;
}

bool CView::attachedTo(CViewContainer*)
{
    return true;
}

bool CView::parentIsContainer()
{
    // The base onMessage answers 0, so a parent counts only if its own version answers 1.
    return parent && parent->onMessage(this, kMsgCheckIfViewContainer) == 1;
}

void CView::cursorPosition(CDrawSurface* surface, CPosition& point)
{
    if (!surface)
        return;
    if (parentIsContainer()) {
        // Each level adds its parent's corner to the offset and origin before the surface is read:
        // parents at left 20 and 100 add 120. Both are put back afterwards, so the caller finds
        // its surface as it was.
        const CPosition offset = surface->getDrawOffset();
        const CPosition origin = surface->getScreenOrigin();
        CRectangle parentBounds;
        parent->getBounds(parentBounds);
        surface->setDrawOffset(CPosition(offset.x + parentBounds.left, offset.y + parentBounds.top));
        surface->setScreenOrigin(CPosition(origin.x + parentBounds.left, origin.y + parentBounds.top));
        parent->cursorPosition(surface, point);
        surface->setDrawOffset(offset);
        surface->setScreenOrigin(origin);
    } else {
        surface->cursorPosition(point);
    }
}

void CView::toFrameCoordinates(CPosition& point)
{
    // The point comes in relative to this view's own corner: x 5 in a view at left 10 inside a
    // container at left 100 becomes 115.
    point.translate(bounds.left, bounds.top);
    if (parentIsContainer())
        parent->toFrameCoordinates(point);
}

void CView::repaintArea(CDrawSurface* surface, const CRectangle& area)
{
    if (parent)
        parent->repaintArea(surface, area);
    else if (frame)
        frame->paintArea(surface, area);
}

bool CView::isKindOf(const char* className)
{
    return classNameIs(className, "CView");
}

void CView::refresh(CDrawSurface* surface)
{
    if (!needsRedraw())
        return;
    if (surface)
        repaintArea(surface, bounds);
    else
        repaintNow();
    // Cleared here as well, since without a parent or frame no paint runs that could clear it.
    markForRedraw(false);
}

void CView::repaintNow()
{
    if (frame)
        frame->repaintView(this);
}
