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

CView::CView(const CRectangle& bounds) : bounds_(bounds), clickArea_(bounds) {}

CView::~CView()
{
    if (backdrop_)
        backdrop_->release();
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
    return area.touches(bounds_);
}

void CView::onClick(CDrawSurface*, CPosition, int32_t) {}

int32_t CView::onMessage(CView*, const char*)
{
    return 0;
}

void CView::setBackdrop(CBitmap* bitmap)
{
    // Retain before releasing, so setting the same bitmap again keeps it alive.
    if (bitmap)
        bitmap->retain();
    if (backdrop_)
        backdrop_->release();
    backdrop_ = bitmap;
}

CBitmap* CView::getBackdrop()
{
    return backdrop_;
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
    return dirty_;
}

void CView::markForRedraw(bool dirty)
{
    dirty_ = dirty;
}

void CView::enableMouse(bool enabled)
{
    mouseEnabled_ = enabled;
}

bool CView::isMouseEnabled()
{
    return mouseEnabled_;
}

void CView::setClickArea(const CRectangle& area)
{
    clickArea_ = area;
}

void CView::getClickArea(CRectangle& area)
{
    area = clickArea_;
}

bool CView::hits(CPosition where, int32_t)
{
    return where.liesWithin(clickArea_);
}

void CView::setSeeThrough(bool seeThrough)
{
    seeThrough_ = seeThrough;
}

bool CView::isSeeThrough()
{
    return seeThrough_;
}

void CView::setBounds(const CRectangle& bounds)
{
    // The place the view leaves must show what lies beneath it again.
    if (frame_ && parent_ && !(bounds == bounds_)) {
        CPosition corner = bounds_.topLeft();
        parent_->toFrameCoordinates(corner);
        frame_->invalidateArea(bounds_.translated(corner.x - bounds_.left, corner.y - bounds_.top));
    }
    bounds_ = bounds;
    markForRedraw(true);
}

void CView::getBounds(CRectangle& bounds)
{
    bounds = bounds_;
}

void CView::setParentContainer(CViewContainer* container)
{
    parent_ = container;
}

void CView::setOwningFrame(CFrame* frame)
{
    frame_ = frame;
}

CFrameOwner* CView::owningEditor()
{
    return frame_ ? frame_->getEditor() : nullptr;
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
    return parent_ && parent_->onMessage(this, kMsgCheckIfViewContainer) == 1;
}

void CView::cursorPosition(CDrawSurface* surface, CPosition& point)
{
    if (!surface)
        return;
    if (parentIsContainer()) {
        const CPosition offset = surface->getDrawOffset();
        const CPosition origin = surface->getScreenOrigin();
        CRectangle parentBounds;
        parent_->getBounds(parentBounds);
        surface->setDrawOffset(CPosition(offset.x + parentBounds.left, offset.y + parentBounds.top));
        surface->setScreenOrigin(CPosition(origin.x + parentBounds.left, origin.y + parentBounds.top));
        parent_->cursorPosition(surface, point);
        surface->setDrawOffset(offset);
        surface->setScreenOrigin(origin);
    } else {
        surface->cursorPosition(point);
    }
}

void CView::toFrameCoordinates(CPosition& point)
{
    point.translate(bounds_.left, bounds_.top);
    if (parentIsContainer())
        parent_->toFrameCoordinates(point);
}

void CView::repaintArea(CDrawSurface* surface, const CRectangle& area)
{
    if (parent_)
        parent_->repaintArea(surface, area);
    else if (frame_)
        frame_->paintArea(surface, area);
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
        repaintArea(surface, bounds_);
    else
        repaintNow();
    markForRedraw(false);
}

void CView::repaintNow()
{
    if (frame_)
        frame_->repaintView(this);
}
