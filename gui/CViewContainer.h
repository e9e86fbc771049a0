#pragma once

#include "gui/CColor.h"
#include "gui/CView.h"

#include <vector>

class COffscreenSurface;

// Refresh modes.
inline constexpr int32_t kRefreshWhole = 0;         // anything dirty repaints the whole container
inline constexpr int32_t kRefreshDirtyChildren = 1; // only the dirty children are repainted

// A view holding an ordered list of child views. The first child is drawn first
// (bottom); input goes from the last child to the first, so the topmost child gets
// the first chance. Buffered containers draw through an offscreen surface so the
// window never shows a half-drawn state.
class CViewContainer : public CView {
public:
    CViewContainer(const CRectangle& bounds, CFrame* frame, CBitmap* backdrop);

    ~CViewContainer() override;
    void paint(CDrawSurface* surface) override;
    void paintArea(CDrawSurface* surface, const CRectangle& area) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    int32_t onMessage(CView* sender, const char* message) override;
    int32_t onKeyPressed(KeyCodeRecord& key) override;
    int32_t onKeyReleased(KeyCodeRecord& key) override;
    bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance) override;
    bool onDropped(CDrawSurface* surface, CDragData* drag, CPosition where) override;
    void onDragEntered(CDrawSurface* surface, CDragData* drag, CPosition where) override;
    void onDragLeft(CDrawSurface* surface, CDragData* drag, CPosition where) override;
    void onDragMoved(CDrawSurface* surface, CDragData* drag, CPosition where) override;
    void loseFocus(CDrawSurface* surface) override;
    void gainFocus(CDrawSurface* surface) override;
    bool needsRedraw() override;
    void setBounds(const CRectangle& bounds) override;
    bool detachedFrom(CViewContainer* container) override;
    bool attachedTo(CViewContainer* container) override;
    void repaintArea(CDrawSurface* surface, const CRectangle& area) override;
    bool isKindOf(const char* className) override;
    void refresh(CDrawSurface* surface) override;

    virtual void addChild(CView* view, const CRectangle& clickArea, bool mouseEnabled);
    virtual void addChild(CView* view);
    virtual void removeChild(CView* view, bool alsoRelease);
    virtual void removeAllChildren(bool alsoRelease);
    virtual bool hasChild(CView* view);
    virtual int32_t childCount();
    virtual CView* childAt(int32_t index);
    virtual void setBackdropColour(const CColor& colour);
    virtual CColor getBackdropColour();
    virtual void setBackdropOffset(const CPosition& offset);
    virtual CPosition getBackdropOffset();
    virtual void paintBackdrop(CDrawSurface* surface, const CRectangle& area);
    virtual void setRefreshMode(int32_t mode);
    virtual int32_t getRefreshMode();
    virtual void setBuffered(bool buffered);

    CView* childAtPoint(CPosition where);
    CView* childUnderCursor();

    bool isBuffered() const { return buffered; }
    COffscreenSurface* offscreenSurface() const { return offscreen; }

protected:
    void releaseOffscreen();
    void createOffscreen();
    // The surface children draw into: the offscreen surface when buffered, else the
    // given surface shifted by the container's top-left corner.
    CDrawSurface* beginDrawing(CDrawSurface* surface, CPosition& savedOffset, CPosition& savedOrigin);
    void endDrawing(CDrawSurface* surface, const CPosition& savedOffset, const CPosition& savedOrigin);
    // The clip of the given surface in the container's own coordinates.
    CRectangle clipInOwnCoordinates(CDrawSurface* surface);
    void fillWithBackdropColour(CDrawSurface* surface, const CRectangle& area);
    // Offers a key to the children, topmost first, until one takes it.
    int32_t routeKey(int32_t (CView::*handler)(KeyCodeRecord&), KeyCodeRecord& key);

    std::vector<CView*> children;
    int32_t refreshMode = kRefreshWhole;
    COffscreenSurface* offscreen = nullptr;
    CColor backdropColour = kBlackCColor;
    CPosition backdropOffset;
    bool buffered = true;
    CView* dragTarget = nullptr;
};

// Shifts a surface's drawing offset and screen origin for the life of the object.
class SurfaceShift {
public:
    SurfaceShift(CDrawSurface* surface, int32_t dx, int32_t dy);
    ~SurfaceShift();
    SurfaceShift(const SurfaceShift&) = delete;
    SurfaceShift& operator=(const SurfaceShift&) = delete;

private:
    CDrawSurface* surface;
    CPosition offset;
    CPosition origin;
};
