/*
 * Routes painting, clicks, keys and wheel turns from the frame to its views, and reaches the
 * window system through the entries of guiPlatform(). While a modal view is set it alone gets
 * clicks and wheel turns, whereas keys try the focused view before it. Redrawing on demand starts
 * in refreshDirty, which makes a surface and hands it to refresh; that either paints the whole
 * frame or lets the children refresh one by one. A closed frame skips this path, and refreshDirty
 * also waits until paint or paintArea has run once.
 */
#include "gui/CFrame.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrameOwner.h"
#include "gui/COffscreenSurface.h"
#include "gui/GuiPlatform.h"
#include "gui/KnobMode.h"
#include "gui/MouseButtons.h"

void CFrame::invalidateArea(const CRectangle& area)
{
    const auto invalidate = guiPlatform().invalidate;
    if (invalidate)
        invalidate(this, area);
}

CDrawSurface* CFrame::createSurface()
{
    // Callers here use the result without a null check, so a platform entry that is set has to
    // return a surface.
    const auto create = guiPlatform().createFrameSurface;
    return create ? create(this) : new CDrawSurface(this, nullptr, CPosition());
}

void CFrame::paint(CDrawSurface* surface)
{
    firstPaintPending_ = false;
    CViewContainer::paint(surface);
}

void CFrame::paintArea(CDrawSurface* surface, const CRectangle& area)
{
    firstPaintPending_ = false;
    // Holds only a surface made here and releases it on return; one passed in stays with the
    // caller and is not adopted.
    const auto made = CReference<CDrawSurface>::adopt(surface ? nullptr : createSurface());
    CDrawSurface* drawing = surface ? surface : made.get();
    const CRectangle savedClip = drawing->getClip();
    // The clip can only shrink: with a clip from 50 to 200, an area from 0 to 100 draws 50 to 100.
    // The caller's clip is put back afterwards.
    drawing->setClip(area.clippedTo(savedClip));
    CViewContainer::paintArea(drawing, area);
    drawing->setClip(savedClip);
}

void CFrame::refresh(CDrawSurface* surface)
{
    if (!open || !surface)
        return;
    // A dirty frame paints everything at once, so its children need no refresh of their own.
    if (dirty) {
        paint(surface);
        dirty = false;
        return;
    }
    const CRectangle savedClip = surface->getClip();
    if (modalView_ && modalView_->needsRedraw())
        modalView_->refresh(surface);
    for (size_t i = 0; i < children.size(); ++i) {
        CView* child = children[i];
        CRectangle childBounds;
        child->getBounds(childBounds);
        // Each child is confined to its part of the caller's clip, computed from the saved one so
        // that the limits of one child do not carry over to the next.
        surface->setClip(childBounds.clippedTo(savedClip));
        child->refresh(surface);
    }
    surface->setClip(savedClip);
}

void CFrame::refreshDirty()
{
    if (!open || firstPaintPending_ || !needsRedraw())
        return;
    const auto surface = CReference<CDrawSurface>::adopt(createSurface());
    refresh(surface.get());
}

void CFrame::repaintView(CView* view)
{
    // A null view, or one that hasChild does not find, repaints the whole frame instead.
    CView* target = view && hasChild(view) ? view : this;
    const auto surface = CReference<CDrawSurface>::adopt(createSurface());
    target->paint(surface.get());
}

void CFrame::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    // A click anywhere ends text editing.
    if (focusedView_) {
        focusedView_->loseFocus(nullptr);
        focusedView_ = nullptr;
    }
    // Unknown buttons are read from the mouse here; without a surface they are passed on as
    // unknown.
    if (buttons == kButtonsUnknown && surface)
        buttons = CDrawSurface::readButtons();
    // A click that misses the modal view is dropped, so the views behind it cannot react until it
    // ends.
    if (modalView_) {
        if (modalView_->hits(where, buttons))
            modalView_->onClick(surface, where, buttons);
        return;
    }
    CViewContainer::onClick(surface, where, buttons);
}

// Keys go to the focused view, then to the modal one, and to nothing else: a key that
// neither takes stays the host's, and no control the user never touched moves. Each
// receiver is read when its turn comes, as the one before may have ended it.
int32_t CFrame::routeKeyToFocus(int32_t (CView::*handler)(KeyCodeRecord&), KeyCodeRecord& key)
{
    for (CView* CFrame::*receiver : {&CFrame::focusedView_, &CFrame::modalView_}) {
        CView* view = this->*receiver;
        if (!view)
            continue;
        // A result of -1 means the key was not taken. Any other result, 0 included, stops the
        // search and is returned.
        const int32_t result = (view->*handler)(key);
        if (result != -1)
            return result;
    }
    return -1;
}

int32_t CFrame::onKeyPressed(KeyCodeRecord& key)
{
    return routeKeyToFocus(&CView::onKeyPressed, key);
}

int32_t CFrame::onKeyReleased(KeyCodeRecord& key)
{
    return routeKeyToFocus(&CView::onKeyReleased, key);
}

bool CFrame::onWheelTurn(CDrawSurface* surface, CPosition where, float distance)
{
    // The modal view gets the wheel wherever the cursor is; otherwise the child under the point
    // does, and a turn over no child returns false.
    CView* target = modalView_ ? modalView_ : childAtPoint(where);
    if (!target)
        return false;
    const auto made = CReference<CDrawSurface>::adopt(surface ? nullptr : createSurface());
    return target->onWheelTurn(surface ? surface : made.get(), where, distance);
}

void CFrame::setBounds(const CRectangle& bounds)
{
    resize(bounds.extentX(), bounds.extentY());
}

bool CFrame::isKindOf(const char* className)
{
    return classNameIs(className, "CFrame") || CViewContainer::isKindOf(className);
}

bool CFrame::openHostWindow(const CPosition&)
{
    return false;
}

bool CFrame::closeHostWindow()
{
    return false;
}

bool CFrame::isOpen() const
{
    return open;
}

void CFrame::runIdle()
{
    // Closed under a gesture: the host is not asked to idle for views that are going.
    if (editor && open)
        editor->pumpMessages();
}

int32_t CFrame::knobMode()
{
    return processKnobMode();
}

bool CFrame::getWindowPosition(int32_t& x, int32_t& y)
{
    CRectangle area;
    if (!getWindowArea(area))
        return false;
    x = area.left;
    y = area.top;
    return true;
}

bool CFrame::getWindowArea(CRectangle* area)
{
    return area ? getWindowArea(*area) : false;
}

void CFrame::adoptSize(int32_t width, int32_t height)
{
    // The top left corner stays put: with left at 10, a width of 400 sets right to 410. The
    // offscreen surface is rebuilt only when its size differs from the new one.
    bounds.right = bounds.left + width;
    bounds.bottom = bounds.top + height;
    if (offscreen && buffered &&
        (offscreen->getWidth() != bounds.extentX() || offscreen->getHeight() != bounds.extentY())) {
        releaseOffscreen();
        createOffscreen();
    }
}

bool CFrame::beginModal(CView* view)
{
    // Modal views do not nest: a second one is refused until a call with null has ended the first.
    if (view && modalView_)
        return false;
    if (modalView_)
        removeChild(modalView_, false);
    modalView_ = view;
    if (view)
        addChild(view);
    const auto modalFocus = guiPlatform().modalFocus;
    // Runs for the end as well as the start, with the same two fields, so that what was noted at
    // the start is at hand when the keys go back.
    if (modalFocus)
        modalFocus(this, view != nullptr, focusBeforeModal, tookFocusForModal);
    return true;
}

CView* CFrame::modalView()
{
    return modalView_;
}

void CFrame::editStarted(int32_t tag)
{
    if (editor)
        editor->editStarted(tag);
}

void CFrame::editEnded(int32_t tag)
{
    if (editor)
        editor->editEnded(tag);
}

CView* CFrame::viewUnderCursor()
{
    return modalView_ ? modalView_ : childUnderCursor();
}

void CFrame::giveFocusTo(CView* view)
{
    // The new view is stored before the old one loses focus, so code run by loseFocus already sees
    // the new holder.
    CView* previous = focusedView_;
    focusedView_ = view;
    if (previous)
        previous->loseFocus(nullptr);
}

CView* CFrame::focusedView()
{
    return focusedView_;
}

bool CFrame::isDropEnabled()
{
    return dropEnabled;
}

void CFrame::markAreaForRedraw(const CRectangle& area)
{
    for (CView* child : children) {
        CRectangle childBounds;
        child->getBounds(childBounds);
        if (childBounds.touches(area))
            child->markForRedraw(true);
    }
}

void CFrame::setOpen(bool open)
{
    this->open = open;
}

bool CFrame::isOpen()
{
    return open;
}
