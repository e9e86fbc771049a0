#pragma once

#include "gui/CRectangle.h"
#include "gui/CReferenceCounted.h"

#include <cstdint>

class CBitmap;
class CDragData;
class CDrawSurface;
class CFrame;
class CViewContainer;
class CFrameOwner;
struct KeyCodeRecord;

// Message names of the library. The library always passes these constants, so a
// receiver compares the pointer.
extern const char kMsgCheckIfViewContainer[];
extern const char kMsgLooseFocus[];

// A rectangle of the editor that draws itself, takes clicks, keys, wheel turns and
// drops, and knows when it must be redrawn. Bounds are in the parent container's
// coordinates. The virtual operations keep a fixed order that derived controls
// rely on; add new ones only at the end of a derived class.
class CView : public CReferenceCounted {
public:
    explicit CView(const CRectangle& bounds);

    ~CView() override;
    virtual void paint(CDrawSurface* surface);
    virtual void paintArea(CDrawSurface* surface, const CRectangle& area);
    virtual bool needsPaintIn(const CRectangle& area);
    virtual void onClick(CDrawSurface* surface, CPosition where, int32_t buttons);
    virtual int32_t onMessage(CView* sender, const char* message);
    virtual void setBackdrop(CBitmap* bitmap);
    virtual CBitmap* getBackdrop();
    virtual int32_t onKeyPressed(KeyCodeRecord& key);
    virtual int32_t onKeyReleased(KeyCodeRecord& key);
    virtual bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance);
    virtual bool onDropped(CDrawSurface* surface, CDragData* drag, CPosition where);
    virtual void onDragEntered(CDrawSurface* surface, CDragData* drag, CPosition where);
    virtual void onDragLeft(CDrawSurface* surface, CDragData* drag, CPosition where);
    virtual void onDragMoved(CDrawSurface* surface, CDragData* drag, CPosition where);
    virtual void loseFocus(CDrawSurface* surface);
    virtual void gainFocus(CDrawSurface* surface);
    virtual bool needsRedraw();
    virtual void markForRedraw(bool dirty);
    virtual void enableMouse(bool enabled);
    virtual bool isMouseEnabled();
    virtual void setClickArea(const CRectangle& area);
    virtual void getClickArea(CRectangle& area);
    virtual bool hits(CPosition where, int32_t buttons);
    virtual void setSeeThrough(bool seeThrough);
    virtual bool isSeeThrough();
    virtual void setBounds(const CRectangle& bounds);
    virtual void getBounds(CRectangle& bounds);
    virtual void setParentContainer(CViewContainer* container);
    virtual void setOwningFrame(CFrame* frame);
    virtual CFrameOwner* owningEditor();
    virtual bool detachedFrom(CViewContainer* container);
    virtual bool attachedTo(CViewContainer* container);
    virtual void cursorPosition(CDrawSurface* surface, CPosition& point);
    virtual void toFrameCoordinates(CPosition& point);
    virtual void repaintArea(CDrawSurface* surface, const CRectangle& area);
    virtual bool isKindOf(const char* className);
    virtual void refresh(CDrawSurface* surface);

    CFrame* getOwningFrame() const { return frame; }
    CViewContainer* getParentContainer() const { return parent; }
    // Has the frame repaint this view at once; nothing without a frame.
    void repaintNow();

    // The bounds without the virtual call, for the library's own geometry.
    const CRectangle& boundsRect() const { return bounds; }

protected:
    bool isDirty() const { return dirty; }
    // True when the parent answers the container message.
    bool parentIsContainer();

    CRectangle bounds;
    CRectangle clickArea;
    CFrame* frame = nullptr;
    CViewContainer* parent = nullptr;
    bool dirty = false;
    bool mouseEnabled = true;
    bool seeThrough = false;
    CBitmap* backdrop = nullptr;
};

// True when the text names the class or one of its bases, compared by content.
bool classNameIs(const char* className, const char* ownName);
