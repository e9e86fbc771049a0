/*
 * Runs a view frame in an X11 child window. Surfaces draw into a back image in memory, and the
 * device behind such a surface copies that image to the window when it is destroyed. The owner of
 * the frame has to call handleEvents repeatedly: it empties the window's event queue without
 * waiting and then paints the collected damage once. The platform functions for buttons and
 * pointer receive no frame, so they go through the list of live frames to find a display.
 */
#include "gui/CFrame.h"

#include "gui/CControl.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrameOwner.h"
#include "gui/CSplashScreen.h"
#include "gui/COffscreenSurface.h"
#include "gui/MouseButtons.h"
#include "gui/SystemClock.h"
#include "gui/x11/CairoDevice.h"
#include "gui/x11/X11Platform.h"
#include "host/KeyCodeRecord.h"

#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kDoubleClickMs = 400;
constexpr uint32_t kPresentIntervalMs = 15;

// The frame's window, the image every surface on the window draws into, and what of it the
// window system asked to see again.
struct X11FrameState {
    // Borrowed: the frame's destructor frees the window and images but does not close the
    // connection.
    Display* display = nullptr;
    Window window = 0;
    cairo_surface_t* back = nullptr;
    cairo_surface_t* front = nullptr;
    // Meaningful only while damaged is true; otherwise it holds an old area that the next
    // invalidation replaces.
    CRectangle damage;
    bool damaged = false;
    uint32_t lastPresent = 0;
    Cursor cursor = 0;
};

// A frame enters at the end of its constructor and leaves before its state is deleted, so stateOf
// gives a usable state for each entry.
std::vector<CFrame*> liveFrames;

X11FrameState* stateOf(const CFrame* frame)
{
    return frame ? static_cast<X11FrameState*>(frame->backendState()) : nullptr;
}

// Compares the pointer without following it, so it can also be asked about a frame that has
// already been destroyed.
bool isLive(const CFrame* frame)
{
    return std::find(liveFrames.begin(), liveFrames.end(), frame) != liveFrames.end();
}

void present(X11FrameState& state)
{
    if (!state.front || !state.back)
        return;
    // Finishes pending drawing on the back image before it is read as a source.
    cairo_surface_flush(state.back);
    cairo_t* context = cairo_create(state.front);
    cairo_set_source_surface(context, state.back, 0, 0);
    // Replaces the window's pixels instead of blending over them.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_destroy(context);
    cairo_surface_flush(state.front);
    // Xlib buffers its requests; without the flush the picture could stay unseen until some later
    // call sends them.
    XFlush(state.display);
    state.lastPresent = SystemClock::tickCount();
}

// A device on the frame's image that shows the image in the window when it is done.
class X11FrameDevice : public CairoDevice {
public:
    // Reads the state without a check, so the frame must already have a state and a back image;
    // createX11FrameSurface tests both first.
    explicit X11FrameDevice(CFrame* frame) : CairoDevice(stateOf(frame)->back), frame(frame) {}
    ~X11FrameDevice() override
    {
        // The device can outlive its frame, whose state is then deleted, so the list is asked
        // before the state is touched.
        if (isLive(frame))
            present(*stateOf(frame));
    }

private:
    CFrame* frame;
};

// Replaces both images and loses what was drawn, so the caller has to have everything painted
// again. Sizes are raised to at least 1, and without a window there is no front image, which makes
// present return at once.
void makeImages(X11FrameState& state, int32_t width, int32_t height)
{
    if (state.back)
        cairo_surface_destroy(state.back);
    if (state.front)
        cairo_surface_destroy(state.front);
    state.back = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
    state.front = nullptr;
    if (state.window) {
        const int screen = DefaultScreen(state.display);
        state.front = cairo_xlib_surface_create(state.display, state.window, DefaultVisual(state.display, screen),
                                                std::max(width, 1), std::max(height, 1));
    }
}

Display* anyDisplay()
{
    for (CFrame* frame : liveFrames)
        if (stateOf(frame)->display)
            return stateOf(frame)->display;
    return nullptr;
}

int32_t buttonsOfState(unsigned int state)
{
    int32_t buttons = 0;
    if (state & Button1Mask)
        buttons |= kButtonLeft;
    if (state & Button2Mask)
        buttons |= kButtonMiddle;
    if (state & Button3Mask)
        buttons |= kButtonRight;
    if (state & ShiftMask)
        buttons |= kModifierShift;
    if (state & ControlMask)
        buttons |= kModifierControl;
    if (state & Mod1Mask)
        buttons |= kModifierAlt;
    return buttons;
}

// Gives the pointer in root window coordinates. The outputs keep the caller's values when no live
// frame has a display; the query also fails when the pointer is on another screen.
bool queryPointer(int32_t& rootX, int32_t& rootY, unsigned int& mask)
{
    Display* display = anyDisplay();
    if (!display)
        return false;
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    int x = 0;
    int y = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask))
        return false;
    rootX = x;
    rootY = y;
    return true;
}

int32_t readX11Buttons()
{
    // Controls read the buttons in a loop while they follow the pointer: what they drew
    // meanwhile is shown from here.
    const uint32_t now = SystemClock::tickCount();
    for (CFrame* frame : liveFrames) {
        X11FrameState& state = *stateOf(frame);
        // The unsigned difference survives the wrap of the tick counter: a last present at
        // 0xFFFFFFFA and a present time of 10 give 16, which is enough to show the image again.
        if (now - state.lastPresent >= kPresentIntervalMs)
            present(state);
    }
    int32_t x = 0;
    int32_t y = 0;
    unsigned int mask = 0;
    return queryPointer(x, y, mask) ? buttonsOfState(mask) : 0;
}

CPosition x11CursorOnScreen()
{
    int32_t x = 0;
    int32_t y = 0;
    unsigned int mask = 0;
    queryPointer(x, y, mask);
    return CPosition(x, y);
}

int32_t x11DoubleClickMilliseconds()
{
    return int32_t(kDoubleClickMs);
}

SurfaceDevice* createX11Offscreen(CFrame*, int32_t width, int32_t height)
{
    return new CairoDevice(width, height);
}

CPosition windowOrigin(const X11FrameState& state)
{
    if (!state.window)
        return CPosition();
    int x = 0;
    int y = 0;
    Window child = 0;
    // The window lies inside a parent, so its own position would not do; the server translates its
    // top left corner to root coordinates.
    XTranslateCoordinates(state.display, state.window, DefaultRootWindow(state.display), 0, 0, &x, &y, &child);
    return CPosition(x, y);
}

CDrawSurface* createX11FrameSurface(CFrame* frame)
{
    X11FrameState* state = stateOf(frame);
    // A frame without an image gets a surface that has no device behind it.
    if (!state || !state->back)
        return new CDrawSurface(frame, nullptr, CPosition());
    return new CDrawSurface(frame, new X11FrameDevice(frame), windowOrigin(*state));
}

void invalidateX11(CFrame* frame, const CRectangle& area)
{
    X11FrameState* state = stateOf(frame);
    if (!state)
        return;
    // Keeps one rectangle around everything asked for: (0, 0, 10, 10) and (50, 50, 60, 60) become
    // (0, 0, 60, 60), so the space between them is painted as well.
    state->damage = state->damaged
                        ? CRectangle(std::min(state->damage.left, area.left), std::min(state->damage.top, area.top),
                                     std::max(state->damage.right, area.right),
                                     std::max(state->damage.bottom, area.bottom))
                        : area;
    state->damaged = true;
}

// The host's key numbering for the keys without a character that the views take; the others
// travel as the character the keyboard map gives them.
uint8_t virtualKeyOf(KeySym symbol)
{
    switch (symbol) {
    case XK_BackSpace:
        return kKeyBackspace;
    // Shift with Tab commonly arrives as XK_ISO_Left_Tab. Both give the same key here, and the
    // shift modifier in the record tells the directions apart.
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return kKeyTab;
    case XK_Return:
        return kKeyReturn;
    case XK_KP_Enter:
        return kKeyEnter;
    case XK_Escape:
        return kKeyEscape;
    case XK_Home:
        return kKeyHome;
    case XK_End:
        return kKeyEnd;
    case XK_Delete:
        return kKeyDelete;
    case XK_Left:
        return kKeyArrowLeft;
    case XK_Up:
        return kKeyArrowUp;
    case XK_Right:
        return kKeyArrowRight;
    case XK_Down:
        return kKeyArrowDown;
    default:
        return 0;
    }
}

}

Display* x11Display()
{
    // The connection is opened on the first call and shared by later ones. A failed opening is
    // remembered as null and not tried again. XInitThreads has to come before other Xlib calls,
    // which is why it precedes XOpenDisplay.
    static Display* const display = [] {
        XInitThreads();
        return XOpenDisplay(nullptr);
    }();
    return display;
}

// Only stores function pointers, so the repeated calls from the constructors of frames and bitmaps
// change nothing after the first.
void installX11Platform()
{
    GuiPlatform& platform = guiPlatform();
    platform.readButtons = &readX11Buttons;
    platform.doubleClickMilliseconds = &x11DoubleClickMilliseconds;
    platform.cursorOnScreen = &x11CursorOnScreen;
    platform.createOffscreenDevice = &createX11Offscreen;
    platform.createFrameSurface = &createX11FrameSurface;
    platform.invalidate = &invalidateX11;
}

namespace {
// Views made before any frame still find the entries.
const bool installedAtStart = (installX11Platform(), true);
}

CFrame::CFrame(const CRectangle& bounds, Display* display, Window parentWindow, CFrameOwner* editor)
    : CViewContainer(bounds, nullptr, nullptr), editor(editor),
      parentWindow_(reinterpret_cast<void*>(uintptr_t(parentWindow)))
{
    frame = this;
    installX11Platform();
    auto* state = new X11FrameState;
    state->display = display;
    platformState = state;
    // Without a display or a parent the frame has no window but still gets a back image, so views
    // can draw although nothing is shown.
    if (display && parentWindow) {
        state->window = XCreateSimpleWindow(display, parentWindow, 0, 0, unsigned(std::max(bounds.extentX(), 1)),
                                            unsigned(std::max(bounds.extentY(), 1)), 0, 0, 0);
        window = reinterpret_cast<void*>(uintptr_t(state->window));
        XSelectInput(display, state->window,
                     ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                         StructureNotifyMask);
        XMapWindow(display, state->window);
        XFlush(display);
    }
    // Comes after the window is created, because the front image is made only for an existing
    // window.
    makeImages(*state, bounds.extentX(), bounds.extentY());
    liveFrames.push_back(this);
}

CFrame::~CFrame()
{
    if (modalView_)
        removeChild(modalView_, false);
    modalView_ = nullptr;
    // From here on isLive answers false, so a frame device destroyed later does not reach for the
    // state deleted below.
    liveFrames.erase(std::remove(liveFrames.begin(), liveFrames.end(), this), liveFrames.end());
    auto* state = stateOf(this);
    if (state->back)
        cairo_surface_destroy(state->back);
    // The front image draws on the window, so it has to go before the window does.
    if (state->front)
        cairo_surface_destroy(state->front);
    if (state->cursor)
        XFreeCursor(state->display, state->cursor);
    if (state->window) {
        XDestroyWindow(state->display, state->window);
        XFlush(state->display);
    }
    delete state;
    platformState = nullptr;
    window = nullptr;
}

Display* CFrame::display() const
{
    return stateOf(this)->display;
}

Window CFrame::nativeWindow() const
{
    return stateOf(this)->window;
}

void CFrame::handleEvents()
{
    auto* state = stateOf(this);
    if (!state->window)
        return;
    // An event handler may drop the last other reference to the frame; this one keeps it alive
    // until the method returns.
    const auto keep = CReference<CFrame>::share(this);
    // Has to name the same events as XSelectInput in the constructor: a kind selected there but
    // left out here would pile up in the queue.
    const long mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                      StructureNotifyMask;
    XEvent event;
    // XCheckWindowEvent returns at once when nothing matches, so the caller is not blocked. The
    // open flag is tested before each event because handling the previous one may have closed the
    // frame.
    while (open && XCheckWindowEvent(state->display, state->window, mask, &event)) {
        switch (event.type) {
        case Expose:
            invalidateArea(CRectangle(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                      event.xexpose.y + event.xexpose.height));
            break;
        case ButtonPress: {
            const CPosition where(event.xbutton.x, event.xbutton.y);
            const auto surface = CReference<CDrawSurface>::adopt(createSurface());
            // X reports wheel steps as presses of buttons 4 and 5. Their releases fall into the
            // default case, so one step turns the wheel once.
            if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
                onWheelTurn(surface.get(), where, event.xbutton.button == Button4 ? 1.0f : -1.0f);
                break;
            }
            // The state describes the moment before the press and so lacks the button now going
            // down. Only the modifiers are taken from it, and the button is added from the event.
            int32_t buttons = buttonsOfState(event.xbutton.state) & kModifierMask;
            if (event.xbutton.button == Button1)
                buttons |= kButtonLeft;
            else if (event.xbutton.button == Button2)
                buttons |= kButtonMiddle;
            else if (event.xbutton.button == Button3)
                buttons |= kButtonRight;
            onClick(surface.get(), where, buttons);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            char text[8] = {};
            KeySym symbol = 0;
            const int length = XLookupString(&event.xkey, text, sizeof text - 1, &symbol, nullptr);
            KeyCodeRecord key{};
            key.keyVirtual = virtualKeyOf(symbol);
            // A key travels either as a virtual key or as a character. Return also yields a
            // character from XLookupString, but goes out as kKeyReturn with character 0; a key
            // that gives several bytes carries no character.
            key.keyCharacter = key.keyVirtual == 0 && length == 1 ? static_cast<unsigned char>(text[0]) : 0;
            key.keyModifiers = (event.xkey.state & ShiftMask) ? kKeyModifierShift : 0;
            // Escape closes a modal picture (the about view), as on Windows.
            if (event.type == KeyPress && symbol == XK_Escape && modalView_ && modalView_->isKindOf("CSplashScreen")) {
                const auto surface = CReference<CDrawSurface>::adopt(createSurface());
                static_cast<CSplashScreen*>(modalView_)->dismiss(surface.get());
                break;
            }
            if (event.type == KeyPress)
                onKeyPressed(key);
            else
                onKeyReleased(key);
            break;
        }
        // The window is gone, for instance with its parent. Closing the frame ends the loop and
        // skips the painting below.
        case DestroyNotify:
            setOpen(false);
            break;
        default:
            break;
        }
    }
    if (state->damaged && open) {
        // Cleared before painting, so an area that the painting itself invalidates stays marked
        // for the next call; clearing it afterwards would lose that request.
        state->damaged = false;
        const auto surface = CReference<CDrawSurface>::adopt(createSurface());
        paintArea(surface.get(), state->damage);
    }
}

uint32_t CFrame::tickCount()
{
    // Time stands at 0 for a frame without an editor.
    return editor ? SystemClock::tickCount() : 0;
}

bool CFrame::getWindowArea(CRectangle& area)
{
    auto* state = stateOf(this);
    if (!open || !state->window)
        return false;
    // X gives the position relative to the parent window, so the area is in the parent's
    // coordinates and not the screen's.
    XWindowAttributes attributes{};
    XGetWindowAttributes(state->display, state->window, &attributes);
    area = CRectangle(attributes.x, attributes.y, attributes.x + attributes.width, attributes.y + attributes.height);
    return true;
}

// Returns true only when the size really changes; a closed frame or an unchanged size leaves
// everything as it is.
bool CFrame::resize(int32_t width, int32_t height)
{
    if (!open)
        return false;
    if (width == bounds.extentX() && height == bounds.extentY())
        return false;
    if (editor && editor->hostOffers("sizeWindow"))
        editor->requestHostWindowSize(width, height);
    adoptSize(width, height);
    auto* state = stateOf(this);
    if (state->window)
        XResizeWindow(state->display, state->window, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
    // The front image does not follow the window's size by itself, so both images are made anew.
    // They start without the views' drawing, hence the invalidation of the whole frame below.
    makeImages(*state, width, height);
    CViewContainer::setBounds(CRectangle(0, 0, width, height));
    invalidateArea(CRectangle(0, 0, width, height));
    return true;
}

bool CFrame::cursorPosition(CPosition& point)
{
    // Converts from screen to frame coordinates: a pointer at (500, 300) over a window whose
    // origin is (420, 250) gives (80, 50).
    point = x11CursorOnScreen();
    const CPosition origin = windowOrigin(*stateOf(this));
    point.translate(-origin.x, -origin.y);
    return true;
}

void CFrame::setCursorShape(int32_t shape)
{
    auto* state = stateOf(this);
    if (!state->window)
        return;
    // Zero serves as "no glyph" here: shapes not listed below leave it so, and the window then
    // shows its parent's cursor again.
    unsigned int glyph = 0;
    switch (shape) {
    case kCursorWait:
        glyph = XC_watch;
        break;
    case kCursorSizeWestEast:
        glyph = XC_sb_h_double_arrow;
        break;
    case kCursorSizeNorthSouth:
        glyph = XC_sb_v_double_arrow;
        break;
    case kCursorSizeAll:
        glyph = XC_fleur;
        break;
    case kCursorSizeNorthEastSouthWest:
        glyph = XC_top_right_corner;
        break;
    case kCursorSizeNorthWestSouthEast:
        glyph = XC_top_left_corner;
        break;
    default:
        break;
    }
    if (state->cursor) {
        // The server keeps a freed cursor for as long as a window still uses it, so the old one
        // may be freed before its successor is set.
        XFreeCursor(state->display, state->cursor);
        state->cursor = 0;
    }
    if (glyph) {
        state->cursor = XCreateFontCursor(state->display, glyph);
        XDefineCursor(state->display, state->window, state->cursor);
    } else {
        XUndefineCursor(state->display, state->window);
    }
}

bool CFrame::enableDrop(bool on)
{
    // Nothing is dropped on the editor's window here: the hosts that embed it route files
    // themselves.
    return !on;
}
