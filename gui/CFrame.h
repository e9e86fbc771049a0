#pragma once

#include "gui/CViewContainer.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#endif
#ifdef SONAVILLA_GUI_X11
// As Xlib declares them, without the macros its header brings.
typedef struct _XDisplay Display;
typedef unsigned long Window;
#endif

class CDrawSurface;
class CFrameOwner;

// Cursor shapes for setCursorShape.
inline constexpr int32_t kCursorDefault = 0;
inline constexpr int32_t kCursorWait = 1;
inline constexpr int32_t kCursorSizeWestEast = 2;
inline constexpr int32_t kCursorSizeNorthSouth = 3;
inline constexpr int32_t kCursorSizeAll = 4;
inline constexpr int32_t kCursorSizeNorthEastSouthWest = 5;
inline constexpr int32_t kCursorSizeNorthWestSouthEast = 6;

// The root container of a view tree and its bridge to the platform: it owns a
// child window inside the host's window, turns that window's messages into
// painting, clicks and wheel turns, redraws dirty views when the editor idles,
// tracks the modal and the focused view, resizes with the host's windows, and
// accepts dropped files and text. The frame is its own frame.
class CFrame : public CViewContainer {
public:
    ~CFrame() override;
    void paint(CDrawSurface* surface) override;
    // The surface may be none: the frame then makes one for its window.
    void paintArea(CDrawSurface* surface, const CRectangle& area) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    int32_t onKeyPressed(KeyCodeRecord& key) override;
    int32_t onKeyReleased(KeyCodeRecord& key) override;
    bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance) override;
    void setBounds(const CRectangle& bounds) override;
    bool isKindOf(const char* className) override;
    void refresh(CDrawSurface* surface) override;

    virtual bool openHostWindow(const CPosition& position);
    virtual bool closeHostWindow();
    // Two slots answer the open flag; the const one is the first.
    virtual bool isOpen() const;
    virtual void repaintView(CView* view);
    virtual void refreshDirty();
    virtual void runIdle();
    virtual uint32_t tickCount();
    virtual int32_t knobMode();
    virtual bool getWindowPosition(int32_t& x, int32_t& y);
    virtual bool resize(int32_t width, int32_t height);
    virtual bool getWindowArea(CRectangle* area);
    virtual bool getWindowArea(CRectangle& area);
    virtual bool beginModal(CView* view);
    virtual CView* modalView();
    virtual void editStarted(int32_t tag);
    virtual void editEnded(int32_t tag);
    using CView::cursorPosition;
    virtual bool cursorPosition(CPosition& point);
    virtual void setCursorShape(int32_t shape);
    virtual CView* viewUnderCursor();
    virtual void giveFocusTo(CView* view);
    virtual CView* focusedView();
    virtual bool enableDrop(bool on);
    virtual bool isDropEnabled();
    virtual void markAreaForRedraw(const CRectangle& area);
    virtual void setOpen(bool open);
    virtual bool isOpen();

    // Has the window system repaint the area (frame coordinates) at its next paint.
    void invalidateArea(const CRectangle& area);
    // A new surface on the frame's window; the caller releases it.
    CDrawSurface* createSurface();
    // The platform's window of the frame and the host's window it sits in.
    void* platformWindow() const { return window; }
    void* platformParent() const { return parentWindow_; }
    void* backendState() const { return platformState; }
    // Right and bottom of the bounds for the new size; a buffered frame's offscreen
    // surface follows the size so that the new area can be drawn. The window is not touched.
    void adoptSize(int32_t width, int32_t height);
    CFrameOwner* getEditor() const { return editor; }
    bool firstPaintPending() const { return firstPaintPending_; }


private:
    int32_t routeKeyToFocus(int32_t (CView::*handler)(KeyCodeRecord&), KeyCodeRecord& key);

    CFrameOwner* editor = nullptr;
    void* parentWindow_ = nullptr;
    CView* modalView_ = nullptr;
    // The platform's focus holder before a modal view took the keys, to give them back.
    void* focusBeforeModal = nullptr;
    bool tookFocusForModal = false;
    CView* focusedView_ = nullptr;
    bool firstPaintPending_ = true;
    bool open = true;
    bool dropEnabled = false;
    void* window = nullptr;
    void* imageLibrary = nullptr;
    void* defaultCursor = nullptr;
    bool defaultCursorSaved = false;
    bool classCounted = false;
    // What the backend keeps for the frame's window beyond its handle.
    void* platformState = nullptr;

#ifdef SONAVILLA_GUI_WIN32
public:
    // Without a parent window no window is created.
    CFrame(const CRectangle& bounds, HWND parentWindow, CFrameOwner* editor);
    HWND nativeWindow() const
    {
        return static_cast<HWND>(window);
    }
    HWND parentWindow() const
    {
        return static_cast<HWND>(parentWindow_);
    }

    // The window class name, "Plugin" and the module handle in hexadecimal.
    static const char* windowClassName();
    static int32_t windowClassUseCount();

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool createWindow();
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
#endif

#ifdef SONAVILLA_GUI_X11
public:
    // A child window of the parent on the display; without either no window is created
    // (the frame then draws offscreen only).
    CFrame(const CRectangle& bounds, Display* display, Window parentWindow, CFrameOwner* editor);
    Display* display() const;
    Window nativeWindow() const;
    // Handles the events queued for the frame's window (exposures, clicks, wheel, keys),
    // paints the damaged area and shows what was drawn.
    void handleEvents();
#endif
};
