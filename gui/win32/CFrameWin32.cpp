/*
 * Runs an editor frame as a Win32 child window inside the window it is given. The constructor
 * starts OLE and, with a parent window, creates the child, ties the frame to it through the
 * window's user data and registers an OLE drop target; the destructor undoes these in a fixed
 * order. Messages enter through the static window procedure, which finds the frame in the user
 * data and turns paint, press, wheel, key and menu-drawing messages into calls on it. Drags arrive
 * separately, from OLE, through the drop target. The window class, its use count and the drag in
 * progress are file-wide state shared between frames.
 */
#include "gui/CFrame.h"

#include "gui/CBitmap.h"
#include "gui/CDragData.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrameOwner.h"
#include "gui/CSplashScreen.h"
#include "gui/FocusedViewHooks.h"
#include "gui/KnobMode.h"
#include "gui/COffscreenSurface.h"
#include "gui/MouseButtons.h"
#include "gui/SystemClock.h"
#include "gui/win32/GdiDevice.h"
#include "host/Module.h"

#include <ole2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr float kWheelNotch = 0.008333334f; // 1/120: one notch is 1.0
// The most by which a parent may be wider or taller, summed over the levels climbed, before
// resize() leaves it alone.
constexpr int32_t kSnugBorderPixels = 80;
constexpr int kClassNameBytes = 1024;

// Empty until windowClassName() fills it; the zero first byte is the marker for that.
char windowClass[256] = {};
// Going from 0 to 1 registers the class, going back to 0 unregisters it.
int32_t windowClassUses = 0;
// Held from DragEnter until DragLeave or Drop. One pointer serves the drop targets of different
// frames, since the user has one drag under way at a time.
CDragData* currentDrag = nullptr;

HINSTANCE moduleInstance()
{
    return static_cast<HINSTANCE>(moduleHandle);
}

// The window keeps its position, stacking order and activation, so the zero coordinates and the
// null sibling are ignored.
void resizeWithoutMoving(HWND window, int32_t width, int32_t height)
{
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool isMdiClient(HWND window)
{
    // Zeroed, so a failed GetClassNameA leaves an empty name, which does not match.
    char name[kClassNameBytes] = {};
    GetClassNameA(window, name, kClassNameBytes);
    return std::strcmp(name, "MDIClient") == 0;
}

// The buttons of a press as its message gives them: a tap (press and release delivered
// together) or a click handled late, after its button came up, is still the press it was.
int32_t buttonsOfPress(UINT message, WPARAM keys)
{
    // A right press with MK_LBUTTON and MK_SHIFT set gives kButtonRight, kButtonLeft and
    // kModifierShift together. Alt has no MK_ flag, hence the GetKeyState call.
    int32_t buttons = 0;
    if (message == WM_LBUTTONDOWN || (keys & MK_LBUTTON))
        buttons |= kButtonLeft;
    if (message == WM_MBUTTONDOWN || (keys & MK_MBUTTON))
        buttons |= kButtonMiddle;
    if (message == WM_RBUTTONDOWN || (keys & MK_RBUTTON))
        buttons |= kButtonRight;
    if (keys & MK_SHIFT)
        buttons |= kModifierShift;
    if (keys & MK_CONTROL)
        buttons |= kModifierControl;
    // The key state as it was when the message was posted.
    if (GetKeyState(VK_MENU) < 0)
        buttons |= kModifierAlt;
    return buttons;
}

// The effect a drop answers: a move where the source allows it, else a copy, else a
// link; a source that allows none of them gets none.
DWORD allowedDropEffect(DWORD allowed)
{
    // The flags can be combined, so the order of the tests is the preference: copy and link
    // together answer copy.
    if (allowed & DROPEFFECT_MOVE)
        return DROPEFFECT_MOVE;
    if (allowed & DROPEFFECT_COPY)
        return DROPEFFECT_COPY;
    if (allowed & DROPEFFECT_LINK)
        return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

void dropCurrentDrag()
{
    if (currentDrag)
        currentDrag->release();
    currentDrag = nullptr;
}

// The drop target registered for a frame's window. The frame is not retained: the
// registration is revoked before the frame goes away.
class CFrameDropTarget : public IDropTarget {
public:
    explicit CFrameDropTarget(CFrame* frame) : frame(frame) {}
    virtual ~CFrameDropTarget() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
            *object = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local, since the member cannot be read after the delete.
        const LONG left = --references;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        if (data && frame) {
            // A package left by a drag that never reached DragLeave or Drop is released before the
            // pointer is overwritten.
            dropCurrentDrag();
            currentDrag = new CDragData(data);
            deliver([&](CDrawSurface* surface, CPosition where) { frame->onDragEntered(surface, currentDrag, where); });
            // On entry *effect holds what the source allows; on return it holds the single effect
            // answered.
            if (effect)
                *effect = allowedDropEffect(*effect);
        } else if (effect) {
            *effect = DROPEFFECT_NONE;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override
    {
        if (currentDrag && frame) {
            deliver([&](CDrawSurface* surface, CPosition where) { frame->onDragMoved(surface, currentDrag, where); });
            if (effect)
                *effect = allowedDropEffect(*effect);
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        if (currentDrag && frame) {
            deliver([&](CDrawSurface* surface, CPosition where) { frame->onDragLeft(surface, currentDrag, where); });
            dropCurrentDrag();
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override
    {
        if (currentDrag && frame) {
            deliver([&](CDrawSurface* surface, CPosition where) { frame->onDropped(surface, currentDrag, where); });
            // Released only after the frame has handled the data. OLE sends no DragLeave after a
            // Drop, so the package has to go here.
            dropCurrentDrag();
            if (effect)
                *effect = allowedDropEffect(*effect);
        } else if (effect) {
            *effect = DROPEFFECT_NONE;
        }
        return S_OK;
    }

private:
    // The position comes from the cursor as the frame sees it, not from the
    // platform's point argument.
    template <typename Call>
    void deliver(Call call)
    {
        const auto surface = CReference<CDrawSurface>::adopt(frame->createSurface());
        CPosition where;
        frame->cursorPosition(surface.get(), where);
        call(surface.get(), where);
    }

    // Starts at zero: the creator must AddRef before passing the target on, as enableDrop() does,
    // or a balanced AddRef and Release in the callee would delete it early.
    LONG references = 0;
    CFrame* frame;
};

}

const char* CFrame::windowClassName()
{
    // The name is built once from the low 32 bits of the module handle, so the handle must be set
    // before the first call. A handle of 0x7FF812340000 gives "Plugin12340000"; the handle in the
    // name keeps modules loaded into one process apart.
    if (!windowClass[0])
        std::snprintf(windowClass, sizeof(windowClass), "Plugin%x",
                      unsigned(reinterpret_cast<uintptr_t>(moduleHandle)));
    return windowClass;
}

int32_t CFrame::windowClassUseCount()
{
    return windowClassUses;
}

CFrame::CFrame(const CRectangle& bounds, HWND parentWindow, CFrameOwner* editor)
    : CViewContainer(bounds, nullptr, nullptr), editor(editor), parentWindow_(parentWindow)
{
    frame = this;
    installWin32Platform();
    // RegisterDragDrop needs OLE on this thread, so this precedes createWindow(), which enables
    // drops. The destructor balances it.
    OleInitialize(nullptr);
    imageLibrary = BlendFunctions::lookUp();
    if (parentWindow_)
        createWindow();
}

bool CFrame::createWindow()
{
    // Set before anything can fail, so the destructor gives this use back even when no window
    // results.
    classCounted = true;
    // A second frame raises the count to 2 and goes straight to creating its window. The
    // swapped-button setting is likewise read only when the class is registered.
    if (++windowClassUses == 1) {
        WNDCLASSA windowClassInfo{};
        windowClassInfo.style = CS_GLOBALCLASS;
        windowClassInfo.lpfnWndProc = &CFrame::windowProcedure;
        windowClassInfo.cbClsExtra = 0;
        windowClassInfo.cbWndExtra = 0;
        windowClassInfo.hInstance = moduleInstance();
        windowClassInfo.hIcon = nullptr;
        windowClassInfo.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
        windowClassInfo.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClassInfo.lpszMenuName = nullptr;
        windowClassInfo.lpszClassName = windowClassName();
        RegisterClassA(&windowClassInfo);
        CDrawSurface::setButtonsSwapped(GetSystemMetrics(SM_SWAPBUTTON) > 0);
    }
    // Clipping its child windows, the frame's drawing never covers an open edit field.
    window = CreateWindowExA(0, windowClassName(), "Window", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                             bounds.extentX(), bounds.extentY(), parentWindow(), nullptr, moduleInstance(), nullptr);
    if (!window)
        return false;
    // Messages sent during CreateWindowExA come before this and get default handling; later ones
    // reach the frame.
    SetWindowLongPtrA(nativeWindow(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    enableDrop(true);
    return true;
}

// The order matters: drops are revoked while OLE and the window still exist, and the window is
// destroyed before its class is unregistered, because a class with live windows cannot be.
CFrame::~CFrame()
{
    if (modalView_)
        removeChild(modalView_, false);
    modalView_ = nullptr;
    setCursorShape(kCursorDefault);
    enableDrop(false);
    OleUninitialize();
    BlendFunctions::release(static_cast<HMODULE>(imageLibrary));
    imageLibrary = nullptr;
    if (window) {
        // Cleared first, so the messages DestroyWindow sends, WM_DESTROY among them, get default
        // handling instead of reaching a frame in mid-destruction.
        SetWindowLongPtrA(nativeWindow(), GWLP_USERDATA, 0);
        DestroyWindow(nativeWindow());
        window = nullptr;
    }
    // A frame built without a parent window never raised the count and must not lower it.
    if (classCounted && --windowClassUses == 0)
        UnregisterClassA(windowClassName(), moduleInstance());
}

LRESULT CALLBACK CFrame::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CFrame* frame = reinterpret_cast<CFrame*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!frame)
        return DefWindowProcA(window, message, wParam, lParam);
    // The host may close the editor from inside a message (from its idle answer while a
    // control tracks the mouse): the frame and its views then live until the message is done.
    const auto keep = CReference<CFrame>::share(frame);
    return frame->handleMessage(message, wParam, lParam);
}

// A case that returns has dealt with the message; one that breaks hands it on to DefWindowProcA.
LRESULT CFrame::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND window = nativeWindow();
    switch (message) {
    case WM_PAINT: {
        RECT update;
        if (!GetUpdateRect(window, &update, FALSE))
            break;
        PAINTSTRUCT paintInfo;
        HDC deviceContext = BeginPaint(window, &paintInfo);
        {
            // Released before EndPaint, so the surface's objects leave the device
            // context while it is still ours.
            const auto surface = CReference<CDrawSurface>::adopt(new CDrawSurface(this, deviceContext, window));
            paintArea(surface.get(), CRectangle(paintInfo.rcPaint.left, paintInfo.rcPaint.top, paintInfo.rcPaint.right,
                                                paintInfo.rcPaint.bottom));
        }
        EndPaint(window, &paintInfo);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        const auto surface = CReference<CDrawSurface>::adopt(new CDrawSurface(this, nullptr, window));
        // The halves of lParam are signed: 0xFFFE is -2, just outside the window, and not 65534.
        onClick(surface.get(), CPosition(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))),
                buttonsOfPress(message, wParam));
        return 0;
    }
    case WM_KEYDOWN:
        // The kind test also makes the static_cast below valid. Other keys, and Escape under
        // another kind of modal view, get default handling.
        if (wParam == VK_ESCAPE && modalView_ && modalView_->isKindOf("CSplashScreen")) {
            const auto surface = CReference<CDrawSurface>::adopt(new CDrawSurface(this, nullptr, nativeWindow()));
            static_cast<CSplashScreen*>(modalView_)->dismiss(surface.get());
            return 0;
        }
        break;
    case WM_MOUSEWHEEL: {
        const auto surface = CReference<CDrawSurface>::adopt(new CDrawSurface(this, nullptr, window));
        RECT windowRect{};
        GetWindowRect(window, &windowRect);
        // Unlike a press, a wheel message carries screen coordinates. With the window's corner at
        // (300, 200), a turn at (350, 260) lands at (50, 60).
        const CPosition where(int16_t(LOWORD(lParam)) - windowRect.left, int16_t(HIWORD(lParam)) - windowRect.top);
        // The turn is signed: 120 gives 1.0, and -60 from a finer wheel gives -0.5.
        const float distance = float(int16_t(HIWORD(wParam))) * kWheelNotch;
        const bool handled = onWheelTurn(surface.get(), where, distance);
        // Passed on, a turn the editor took would also scroll the host's window.
        if (handled)
            return 0;
        break;
    }
    case WM_DESTROY:
        setOpen(false);
        parentWindow_ = nullptr;
        break;
    case WM_CTLCOLOREDIT: {
        auto* colouring = dynamic_cast<CEditFieldColouring*>(focusedView_);
        if (!colouring)
            break;
        HDC deviceContext = reinterpret_cast<HDC>(wParam);
        const CColor background = colouring->editFieldBackgroundColour();
        SetTextColor(deviceContext, colouring->editFieldFontColour().platformValue());
        SetBkColor(deviceContext, background.platformValue());
        // The edit control paints with the brush after this call returns, so it cannot be deleted
        // here. The view keeps it, and the next WM_CTLCOLOREDIT deletes it before storing a new
        // one.
        HBRUSH& brush = colouring->editFieldBrush();
        if (brush)
            DeleteObject(brush);
        brush = CreateSolidBrush(background.platformValue());
        return reinterpret_cast<LRESULT>(brush);
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU || !item->itemData)
            break;
        // The item data is the entry text that COptionMenu::buildMenu() attached. The renderer is
        // found through the focused view, so the menu's view must keep the focus while its menu is
        // open.
        auto* rendering = dynamic_cast<CMenuEntryRendering*>(focusedView_);
        CMenuEntryRenderer* renderer = rendering ? rendering->menuEntryRenderer() : nullptr;
        if (renderer) {
            const auto surface = CReference<CDrawSurface>::adopt(new CDrawSurface(this, nullptr, window));
            int32_t width = 0;
            int32_t height = 0;
            renderer->measureEntry(reinterpret_cast<const char*>(item->itemData), *surface, width, height);
            item->itemWidth = UINT(width);
            item->itemHeight = UINT(height);
        }
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU || !item->itemData)
            break;
        auto* rendering = dynamic_cast<CMenuEntryRendering*>(focusedView_);
        CMenuEntryRenderer* renderer = rendering ? rendering->menuEntryRenderer() : nullptr;
        if (renderer) {
            int32_t state = 0;
            if (item->itemState & ODS_CHECKED)
                state |= kMenuEntryChecked;
            if (item->itemState & ODS_GRAYED)
                state |= kMenuEntryGreyed;
            if (item->itemState & ODS_SELECTED)
                state |= kMenuEntrySelected;
            const CRectangle rect(item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom + 1);
            // The drawing goes to the device context supplied with the item, not to the frame's
            // window, so no window is passed.
            const auto surface = CReference<CDrawSurface>::adopt(new CDrawSurface(this, item->hDC, nullptr));
            renderer->drawEntry(reinterpret_cast<const char*>(item->itemData), int32_t(item->itemID), state, *surface,
                                rect);
        }
        return TRUE;
    }
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

uint32_t CFrame::tickCount()
{
    return editor ? SystemClock::tickCount() : 0;
}

bool CFrame::getWindowArea(CRectangle& area)
{
    if (!open || !window)
        return false;
    RECT windowRect{};
    GetWindowRect(nativeWindow(), &windowRect);
    // Both corners go from screen to parent coordinates: with the parent's client area starting at
    // (100, 50), a window from (110, 70) to (310, 170) becomes (10, 20) to (210, 120).
    MapWindowPoints(HWND_DESKTOP, GetParent(nativeWindow()), reinterpret_cast<POINT*>(&windowRect), 2);
    area = CRectangle(windowRect.left, windowRect.top, windowRect.right, windowRect.bottom);
    return true;
}

// False means nothing changed: the frame is not open or already has this size. The host is asked
// first; the frame adjusts the enclosing windows itself only if the host does not offer resizing
// or declines.
bool CFrame::resize(int32_t width, int32_t height)
{
    if (!open)
        return false;
    if (width == bounds.extentX() && height == bounds.extentY())
        return false;

    if (editor && editor->hostOffers("sizeWindow") && editor->requestHostWindowSize(width, height)) {
        adoptSize(width, height);
        if (window)
            resizeWithoutMoving(nativeWindow(), width, height);
        return true;
    }

    // The host cannot resize: grow or shrink the frame's window and each enclosing
    // window that fits snugly around it by the same amount, keeping their borders.
    adoptSize(width, height);
    const int32_t dialogBorders = 2 * GetSystemMetrics(SM_CYDLGFRAME);
    int32_t dw = 0;
    int32_t dh = 0;
    HWND window = nativeWindow();
    if (dialogBorders != 0) {
        for (;;) {
            // Without a window there is nothing to climb from, and only the bounds change.
            if (!window) {
                CViewContainer::setBounds(CRectangle(0, 0, width, height));
                return true;
            }
            HWND parent = GetParent(window);
            // A window with no parent, or one directly inside an MDI client, ends the climb; it
            // still gets its own new size after the loop.
            if (!parent || isMdiClient(parent))
                break;
            RECT windowRect{};
            RECT parentRect{};
            // Both sizes are read before the window changes, so their difference is the existing
            // border. Going from 300 to 400 wide in a 306 wide parent, with dialogBorders at 6:
            // the window becomes 400, dw becomes 6, the climb stops and the parent is set to 406
            // after the loop.
            GetWindowRect(window, &windowRect);
            GetWindowRect(parent, &parentRect);
            resizeWithoutMoving(window, width + dw, height + dh);
            dw += (parentRect.right - parentRect.left) - (windowRect.right - windowRect.left);
            dh += (parentRect.bottom - parentRect.top) - (windowRect.bottom - windowRect.top);
            // A parent more than 80 pixels larger is not a wrapper of the editor.
            if (dw > kSnugBorderPixels || dh > kSnugBorderPixels)
                return true;
            // A parent smaller than its child could make the sum negative; clamping keeps outer
            // windows from being made smaller than the requested size.
            if (dw < 0)
                dw = 0;
            if (dh < 0)
                dh = 0;
            window = parent;
            // Borders adding up to exactly one dialog frame on both sides mark the parent as the
            // last window to resize.
            if (dw == dialogBorders)
                break;
        }
    }
    if (window)
        resizeWithoutMoving(window, width + dw, height + dh);
    CViewContainer::setBounds(CRectangle(0, 0, width, height));
    return true;
}

// The result is relative to the window's corner, or to the screen while there is no window. The
// window is created without a border, so its corner is also the origin of the coordinates a press
// carries.
bool CFrame::cursorPosition(CPosition& point)
{
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    point = CPosition(cursor.x, cursor.y);
    if (window) {
        RECT windowRect{};
        GetWindowRect(nativeWindow(), &windowRect);
        point.translate(-windowRect.left, -windowRect.top);
    }
    return true;
}

void CFrame::setCursorShape(int32_t shape)
{
    // Saved at the first call only, before any shape is set here. Shapes not listed below,
    // kCursorDefault included, bring this cursor back.
    if (!defaultCursorSaved) {
        defaultCursor = GetCursor();
        defaultCursorSaved = true;
    }
    const char* system = nullptr;
    switch (shape) {
    case kCursorWait:
        system = MAKEINTRESOURCEA(32514);
        break; // IDC_WAIT
    case kCursorSizeWestEast:
        system = MAKEINTRESOURCEA(32644);
        break; // IDC_SIZEWE
    case kCursorSizeNorthSouth:
        system = MAKEINTRESOURCEA(32645);
        break; // IDC_SIZENS
    case kCursorSizeAll:
        system = MAKEINTRESOURCEA(32646);
        break; // IDC_SIZEALL
    case kCursorSizeNorthEastSouthWest:
        system = MAKEINTRESOURCEA(32643);
        break; // IDC_SIZENESW
    case kCursorSizeNorthWestSouthEast:
        system = MAKEINTRESOURCEA(32642);
        break; // IDC_SIZENWSE
    default:
        break;
    }
    SetCursor(system ? LoadCursorA(nullptr, system) : static_cast<HCURSOR>(defaultCursor));
}

bool CFrame::enableDrop(bool on)
{
    if (on == dropEnabled)
        return true;
    if (!window)
        return false;
    if (on) {
        // Held across the registration, so a failed one deletes the target again.
        auto* target = new CFrameDropTarget(this);
        // The count is 1 here, 2 once OLE adds its own reference, and 1 again after Release;
        // revoking then takes it to 0. If registration fails, Release takes it straight to 0.
        target->AddRef();
        RegisterDragDrop(nativeWindow(), target);
        target->Release();
        dropEnabled = true;
    } else {
        RevokeDragDrop(nativeWindow());
        dropEnabled = false;
    }
    return true;
}
