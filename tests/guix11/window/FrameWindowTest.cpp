// The X11 frame in a real window of a virtual display: it paints what the window system asks
// to see, shows what views draw outside painting, hands clicks, wheel turns and keys to its
// views, and takes its window with it.

#include "gui/CControl.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/COptionMenu.h"
#include "gui/CTextEdit.h"
#include "gui/CView.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib defines macros its headers would meet.
#include "tools/x11shot/NamedWindow.h"

namespace {

// The parent window and the frame are both made in this size, so frame coordinates run from 0, 0
// to 119, 79 and the tests can use one pair of numbers for a click and for a pixel.
constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 80;

// Paints itself in one colour and remembers what reached it.
class ProbeView : public CView {
public:
    explicit ProbeView(const CRectangle& bounds) : CView(bounds) {}

    void paint(CDrawSurface* surface) override
    {
        surface->setBrushColour(colour);
        CRectangle area;
        getBounds(area);
        // For the probe's bounds of 10, 10, 50, 40 the rectangle handed over is 9, 9, 50, 40.
        surface->paintRect(CRectangle(area.left - 1, area.top - 1, area.right, area.bottom));
        ++paints;
    }
    // Position and buttons are pushed together, so the same index in both lists belongs to the
    // same click.
    void onClick(CDrawSurface*, CPosition where, int32_t buttons) override
    {
        clicks.push_back(where);
        clickButtons.push_back(buttons);
    }
    bool onWheelTurn(CDrawSurface*, CPosition, float distance) override
    {
        turns.push_back(distance);
        return true;
    }
    // The record arrives by reference, so a copy is kept for the checks made after the call has
    // returned.
    int32_t onKeyPressed(KeyCodeRecord& key) override
    {
        keys.push_back(key);
        return 1;
    }

    CColor colour = kRedCColor;
    int32_t paints = 0;
    std::vector<CPosition> clicks;
    std::vector<int32_t> clickButtons;
    std::vector<float> turns;
    std::vector<KeyCodeRecord> keys;
};

// A global, because an Xlib error handler is a plain function and gets no pointer to the test's
// own data.
int badWindows = 0;
// Stands in for Xlib's default handler, which would end the process on such an error. Errors of
// other kinds are let pass uncounted, and Xlib ignores the return value.
int countBadWindow(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        ++badWindows;
    return 0;
}

// Each test gets its own connection, parent window and frame with one probe in it. Input is made
// by hand and sent through the server, so it takes the frame's real event path in handleEvents
// before a view sees it.
class FrameWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A null name makes Xlib take the display from the DISPLAY environment variable, which
        // xvfb-run sets.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no display: the test runs under xvfb-run";
        // Black background, no border, at 10, 10 on the screen.
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        frame = new CFrame(CRectangle(0, 0, kWidth, kHeight), display, parent, nullptr);
        // Leaves room around the probe: 5, 5 shows the frame's own background, and the area from x
        // 60 on is free for the field and the menus of later tests.
        probe = new ProbeView(CRectangle(10, 10, 50, 40));
        frame->addChild(probe);
        settle();
    }
    // The order matters: the frame's window lies inside the parent and uses the connection, so the
    // frame goes first, then the parent, then the display. A test that has released the frame
    // itself leaves a null pointer here.
    void TearDown() override
    {
        if (frame)
            frame->release();
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    // Lets the server deliver what it has and the frame handle it.
    void settle()
    {
        // Handling one event can cause others, such as an exposure or a change of focus; the
        // further rounds pick those up.
        for (int i = 0; i < 5; ++i) {
            // False keeps the events already queued; True would throw them away before the frame
            // could handle them.
            XSync(display, False);
            frame->handleEvents();
        }
    }

    // Reads one pixel back from the server, so a check sees what the window holds and not what the
    // frame meant to draw. The value is taken as red, green and blue bytes from the top down:
    // 0xff0000 becomes 255, 0, 0. Alpha is set to 255, since the window's pixel is read without
    // one.
    CColor windowPixel(int32_t x, int32_t y)
    {
        XSync(display, False);
        XImage* image = XGetImage(display, frame->nativeWindow(), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long value = XGetPixel(image, 0, 0);
        // The image is the caller's memory, so it is freed once its one value has been read out.
        XDestroyImage(image);
        return CColor(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), 255);
    }

    // Takes the event by value so that the window and display can be filled in for button and key
    // events alike: the xany fields lie at the same place in both. With an empty event mask the
    // server delivers the event to the client that created the window. On return the frame has had
    // its chance to handle it.
    void send(XEvent event)
    {
        event.xany.window = frame->nativeWindow();
        event.xany.display = display;
        XSendEvent(display, frame->nativeWindow(), False, NoEventMask, &event);
        settle();
    }

    // The position is relative to the frame's window. Only the fields set here carry meaning; the
    // root position stays zero, which matters where a menu looks at the real pointer.
    XEvent button(int type, unsigned int number, int x, int y, unsigned int state = 0)
    {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.button = number;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.state = state;
        event.xbutton.same_screen = True;
        return event;
    }

    Display* display = nullptr;
    Window parent = 0;
    // Set to null by a test that releases the frame early, which keeps TearDown from releasing it
    // again.
    CFrame* frame = nullptr;
    ProbeView* probe = nullptr;
};

}

TEST_F(FrameWindowTest, PaintsTheExposedWindowAndShowsLaterDrawing)
{
    ASSERT_NE(frame->nativeWindow(), 0u);
    // A lower bound only, because the number of exposures is up to the server.
    EXPECT_GE(probe->paints, 1);
    EXPECT_EQ(windowPixel(20, 20), CColor(255, 0, 0, 255));
    EXPECT_EQ(windowPixel(5, 5), CColor(0, 0, 0, 255));

    // Drawing outside a paint (a control redrawn at idle time) reaches the window when the
    // surface is done.
    probe->colour = kGreenCColor;
    {
        // The inner block is the point of this step: it ends the adopted reference, and with it
        // the surface, before the pixel is read.
        const auto surface = CReference<CDrawSurface>::adopt(frame->createSurface());
        probe->paint(surface.get());
    }
    EXPECT_EQ(windowPixel(20, 20), CColor(0, 255, 0, 255));
}

TEST_F(FrameWindowTest, ClicksWheelTurnsAndKeysReachTheViews)
{
    // The probe starts at 10, 10, yet 15, 12 is expected unchanged below: views get positions in
    // frame coordinates, not relative to themselves. Of press, release and press, only the two
    // presses count as clicks.
    send(button(ButtonPress, Button1, 15, 12, ShiftMask));
    send(button(ButtonRelease, Button1, 15, 12));
    send(button(ButtonPress, Button3, 30, 20));
    // Fatal on failure, because the lines below index into the lists.
    ASSERT_EQ(probe->clicks.size(), 2u);
    EXPECT_EQ(probe->clicks[0], CPosition(15, 12));
    EXPECT_EQ(probe->clickButtons[0], kButtonLeft | kModifierShift);
    EXPECT_EQ(probe->clickButtons[1], kButtonRight);

    // X reports a wheel as presses of button 4 for up and button 5 for down; they must arrive as
    // turns of 1 and -1.
    send(button(ButtonPress, Button4, 20, 20));
    send(button(ButtonPress, Button5, 20, 20));
    EXPECT_EQ(probe->turns, (std::vector<float>{1.0f, -1.0f}));

    // Keys have no position to find a view by, so the probe needs the focus before they are sent.
    frame->giveFocusTo(probe);
    XEvent key{};
    key.xkey.type = KeyPress;
    // A key event carries a keycode, which depends on the keyboard layout, so it is looked up from
    // the symbol.
    key.xkey.keycode = XKeysymToKeycode(display, XK_Left);
    key.xkey.same_screen = True;
    send(key);
    key.xkey.keycode = XKeysymToKeycode(display, XK_7);
    send(key);
    ASSERT_EQ(probe->keys.size(), 2u);
    EXPECT_EQ(probe->keys[0].keyVirtual, kKeyArrowLeft);
    EXPECT_EQ(probe->keys[1].keyCharacter, '7');
    EXPECT_EQ(probe->keys[1].keyVirtual, 0);
}

TEST_F(FrameWindowTest, NoButtonIsHeldWhileNoneIsPressed)
{
    // The mask keeps the three button bits only, so modifier bits in the result cannot fail the
    // test.
    EXPECT_EQ(CDrawSurface::readButtons() & (kButtonLeft | kButtonMiddle | kButtonRight), 0);
}

TEST_F(FrameWindowTest, TheFrameTakesItsWindowAlong)
{
    // The identifier must be saved now, as the frame cannot be asked once it is released.
    const Window window = frame->nativeWindow();
    frame->release();
    frame = nullptr;
    // Brings out errors of the release itself before the counting handler is in place, so they
    // cannot be mistaken for the expected one.
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(&countBadWindow);
    badWindows = 0;
    XWindowAttributes attributes{};
    // Asking about a destroyed window is the proof: the server answers with an error, and the
    // handler counts it.
    XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    EXPECT_EQ(badWindows, 1);
}

namespace {

// The cast holds because this listener is only given to a CTextEdit. The text is copied into a
// string, so a later storeText cannot change an earlier report.
struct RecordingListener : CValueListener {
    void controlValueChanged(CDrawSurface*, CControl* control) override
    {
        reports.push_back(static_cast<CTextEdit*>(control)->text());
    }
    int32_t controlClickedWithModifiers(CDrawSurface*, CControl*, int32_t) override { return 0; }
    std::vector<std::string> reports;
};

// A key as the test types it: a key symbol, with Shift or not.
struct Key {
    KeySym symbol;
    bool shift = false;
};

struct FieldCase {
    const char* name;
    std::vector<Key> keys;
    // Where the edit ends: none (a click elsewhere) when the keys do not end it.
    const char* text;
    // True when the listener must hear the final text exactly once, false when it must hear
    // nothing.
    bool reported;
    // Also true for Tab and the keypad's Enter, and when Return ends an edit that changed nothing;
    // false for Escape and for a click elsewhere.
    bool byReturn;
};

// Each case begins with "1.50" wholly selected by the opening click. Two Backspaces after End
// leave "1.", and the 7 makes "1.7". In the Shift case Right puts the caret at 4 and Left at 3;
// Shift with Left then selects the "5" between 2 and 3, which the x replaces, giving "1.x0".
const FieldCase kFieldCases[] = {
    {"typing replaces the selected text, Return commits", {{XK_2}, {XK_Return}}, "2", true, true},
    {"the keypad's Enter commits too", {{XK_3}, {XK_KP_Enter}}, "3", true, true},
    {"Escape keeps the text and reports nothing", {{XK_9}, {XK_Escape}}, "1.50", false, false},
    {"Home then Delete takes the first character", {{XK_Home}, {XK_Delete}, {XK_Return}}, ".50", true, true},
    {"End then Backspace takes the last ones",
     {{XK_End}, {XK_BackSpace}, {XK_BackSpace}, {XK_7}, {XK_Return}},
     "1.7",
     true,
     true},
    {"Shift extends the selection from the caret",
     {{XK_Right}, {XK_Left}, {XK_Left, true}, {XK_x}, {XK_Tab}},
     "1.x0",
     true,
     true},
    {"Tab ends the edit as Return does", {{XK_4}, {XK_Tab}}, "4", true, true},
    {"a click elsewhere commits", {{XK_5}, {XK_period}, {XK_5}}, "5.5", true, false},
    {"an unchanged text is not reported", {{XK_End}, {XK_Return}}, "1.50", false, true},
};

class TextFieldTest : public FrameWindowTest {
protected:
    void SetUp() override
    {
        FrameWindowTest::SetUp();
        edit = new CTextEdit(CRectangle(60, 10, 110, 30), &listener, 3, "1.50", nullptr, 0);
        frame->addChild(edit);
        settle();
    }

    // Shift travels as a state bit of the key press, with no press of a Shift key. As send
    // settles, the next key meets the field as this one left it.
    void type(const Key& key)
    {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.keycode = XKeysymToKeycode(display, key.symbol);
        event.xkey.state = key.shift ? ShiftMask : 0;
        event.xkey.same_screen = True;
        send(event);
    }

    // A member of the fixture, so it outlives the field, which goes with the frame in TearDown.
    RecordingListener listener;
    CTextEdit* edit = nullptr;
};

}

TEST_F(TextFieldTest, KeysEditTheTextAndEndTheEditAsTheyShould)
{
    for (const FieldCase& c : kFieldCases) {
        // One field serves all cases, so its text is put back first and the reports are cleared
        // after that.
        edit->storeText("1.50");
        listener.reports.clear();
        send(button(ButtonPress, Button1, 70, 20));
        send(button(ButtonRelease, Button1, 70, 20));
        ASSERT_TRUE(edit->isEditing()) << c.name;
        ASSERT_EQ(frame->focusedView(), edit) << c.name;
        for (const Key& key : c.keys)
            type(key);
        // Some key lists leave the edit open. The click at 5, 70 lies outside both the field and
        // the probe and must end it.
        if (edit->isEditing()) {
            send(button(ButtonPress, Button1, 5, 70));
            send(button(ButtonRelease, Button1, 5, 70));
        }
        EXPECT_FALSE(edit->isEditing()) << c.name;
        EXPECT_STREQ(edit->text(), c.text) << c.name;
        EXPECT_EQ(listener.reports, c.reported ? std::vector<std::string>{c.text} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(edit->endedByReturn(), c.byReturn) << c.name;
    }
}

TEST_F(TextFieldTest, TheOpenFieldDrawsItsTextAndCaretInTheWindow)
{
    send(button(ButtonPress, Button1, 70, 20));
    ASSERT_TRUE(edit->isEditing());
    // Drops the selection as well, so a highlight cannot pass for ink in the count below.
    type({XK_End});
    // The caret after the text, in the field's legible colour, on the display's background.
    int32_t inked = 0;
    // Looks at 49 by 19 pixels inside the field, leaving out its left and top edge.
    for (int32_t x = 61; x < 110; ++x)
        for (int32_t y = 11; y < 30; ++y)
            if (!(windowPixel(x, y) == CColor(0, 0, 0, 255)))
                ++inked;
    // Kept low, since the shapes of the digits depend on the fonts installed.
    EXPECT_GT(inked, 20);
    // Caret and anchor both at 4, the length of "1.50", mean that nothing is selected.
    EXPECT_EQ(edit->caretIndex(), 4);
    EXPECT_EQ(edit->selectionAnchor(), 4);
}

namespace {

// The tag is kept beside the value because menu and submenu share one listener: value 1 is "Large"
// under tag 5 and "Hall B" under tag 6.
struct MenuListener : CValueListener {
    void controlValueChanged(CDrawSurface*, CControl* control) override
    {
        chosen.push_back({control->tagOf(), control->currentValue()});
    }
    int32_t controlClickedWithModifiers(CDrawSurface*, CControl*, int32_t) override { return 0; }
    std::vector<std::pair<int32_t, float>> chosen;
};

// What the user does in the open pop-up, sent from a connection of its own while the menu
// waits: the pointer onto the row (0 the first), then the button released; or Escape. False
// when no pop-up was open.
bool actInPopup(int32_t row, bool escape)
{
    // Runs on a second thread while the test's thread waits in the menu, so it must not share that
    // thread's connection.
    Display* display = XOpenDisplay(nullptr);
    Window popup = 0;
    // Waits up to about two seconds, as the pop-up may not be open yet.
    for (int i = 0; i < 200 && !popup; ++i) {
        popup = findNamedWindow(display, DefaultRootWindow(display), "Sonavilla menu");
        if (!popup)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (popup) {
        int x = 0;
        int y = 0;
        Window child = 0;
        // Rows are 18 pixels high and 9 is the middle of the first: row 1 gives 27, row 4 gives
        // 81. The point is turned into screen coordinates because the release below carries only
        // those.
        XTranslateCoordinates(display, popup, DefaultRootWindow(display), 20, 9 + 18 * row, &x, &y, &child);
        XEvent event{};
        if (escape) {
            event.xkey.type = KeyPress;
            event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
            event.xkey.same_screen = True;
        } else {
            event.xbutton.type = ButtonRelease;
            event.xbutton.button = Button1;
            event.xbutton.x_root = x;
            event.xbutton.y_root = y;
            event.xbutton.same_screen = True;
        }
        event.xany.window = popup;
        XSendEvent(display, popup, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return popup != 0;
}

// A row counts the lines of the open pop-up, the title included, while a reported value counts
// within one menu: row 4, "Hall B", is value 1 of the submenu.
struct MenuCase {
    const char* name;
    int32_t row;
    bool escape;
    // The tags (5 the menu, 6 its submenu) and values the listener hears.
    std::vector<std::pair<int32_t, float>> reported;
};

// Rows: "Small", "Large", the "Halls" title (greyed), its "Hall A", "Hall B".
const MenuCase kMenuCases[] = {
    {"the released row is chosen", 1, false, {{5, 1.0f}}},
    {"a submenu's entry is chosen in its menu", 4, false, {{6, 1.0f}}},
    {"a title is not chosen and the menu stays open", 2, false, {}},
    {"Escape chooses nothing", 0, true, {}},
};

}

TEST_F(FrameWindowTest, ThePopUpMenuWindowChoosesTheReleasedEntry)
{
    for (const MenuCase& c : kMenuCases) {
        MenuListener listener;
        auto* menu = new COptionMenu(CRectangle(60, 40, 110, 56), &listener, 5);
        auto* halls = new COptionMenu(CRectangle(0, 0, 10, 10), &listener, 6);
        menu->insertEntry("Small");
        menu->insertEntry("Large");
        halls->insertEntry("Hall A");
        halls->insertEntry("Hall B");
        menu->addSubmenu(halls, "Halls");
        // Gives up the test's own reference; from here on the submenu lives through the menu.
        halls->release();
        frame->addChild(menu);
        settle();
        // Must start before the click: sending the click does not return until the menu is closed,
        // so nothing after it could act in the pop-up.
        std::thread user([&] { actInPopup(c.row, c.escape); });
        // A title chooses nothing and leaves the menu open: Escape then closes it.
        std::thread closer;
        bool stayedOpen = false;
        if (c.row == 2 && !c.escape)
            closer = std::thread([&] {
                // Gives the first thread time to release on the title. If a pop-up is still found
                // afterwards, the title has not closed it.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stayedOpen = actInPopup(0, true);
            });
        send(button(ButtonPress, Button1, 70, 48));
        // Both threads use locals of this loop by reference, so they are joined before the results
        // are read and the locals go.
        user.join();
        if (closer.joinable()) {
            closer.join();
            EXPECT_TRUE(stayedOpen) << c.name;
        }
        EXPECT_EQ(listener.chosen, c.reported) << c.name;
        EXPECT_EQ(frame->focusedView(), nullptr) << c.name;
        // The menu points at a listener local to this loop, so it leaves the frame before the
        // listener does.
        frame->removeChild(menu, true);
    }
}

// A menu that cannot open below its control is moved up onto the screen, over the control: the
// release of the click that opened it, where it was pressed, chooses none of the entries now
// under the pointer, and the menu stays open for the user's choice.
TEST_F(FrameWindowTest, TheOpeningClickReleasedWhereItWasPressedChoosesNothing)
{
    MenuListener listener;
    auto* menu = new COptionMenu(CRectangle(60, 40, 110, 56), &listener, 5);
    auto* halls = new COptionMenu(CRectangle(0, 0, 10, 10), &listener, 6);
    menu->insertEntry("Small");
    menu->insertEntry("Large");
    halls->insertEntry("Hall A");
    halls->insertEntry("Hall B");
    menu->addSubmenu(halls, "Halls");
    halls->release();
    frame->addChild(menu);
    // The window at the screen's foot, the pointer on the control.
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // At the screen's foot only 24 pixels remain below the control's lower edge, while five rows
    // of 18 need about 90, so the menu has to move up.
    XMoveWindow(display, parent, 10, screenHeight - kHeight);
    const int pressX = 10 + 70;
    const int pressY = screenHeight - kHeight + 48;
    // The sent press moves no pointer and has no root position, so the real pointer is put where
    // the click is said to happen.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, pressX, pressY);
    settle();

    bool overAnEntry = false;
    bool stayedOpen = false;
    std::thread user([&] {
        Display* other = XOpenDisplay(nullptr);
        Window popup = 0;
        for (int i = 0; i < 200 && !popup; ++i) {
            popup = findNamedWindow(other, DefaultRootWindow(other), "Sonavilla menu");
            if (!popup)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (popup) {
            int menuX = 0;
            int menuY = 0;
            Window child = 0;
            XTranslateCoordinates(other, popup, DefaultRootWindow(other), 0, 0, &menuX, &menuY, &child);
            XWindowAttributes attributes{};
            XGetWindowAttributes(other, popup, &attributes);
            // Checks that the situation arose at all: without an entry under the pointer, an
            // ignored release would prove nothing.
            overAnEntry = pressY >= menuY && pressY < menuY + attributes.height && pressX >= menuX &&
                          pressX < menuX + attributes.width;
            XEvent event{};
            event.xbutton.type = ButtonRelease;
            event.xbutton.button = Button1;
            event.xbutton.x_root = pressX;
            event.xbutton.y_root = pressY;
            event.xbutton.same_screen = True;
            event.xany.window = popup;
            XSendEvent(other, popup, False, NoEventMask, &event);
            XFlush(other);
        }
        XCloseDisplay(other);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Does two jobs: finding the pop-up shows that the release did not close it, and Escape
        // then closes it so that the click sent below can return.
        stayedOpen = actInPopup(0, true);
    });
    send(button(ButtonPress, Button1, 70, 48));
    user.join();
    EXPECT_TRUE(overAnEntry) << "the menu did not lie under the pointer";
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(listener.chosen.empty());
    frame->removeChild(menu, true);
    // Moves the pointer well away from 10, 10, where later tests open their windows.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 640, 512);
    XSync(display, False);
}

namespace {

// cairo and the font library keep their font caches for the process's life; they are let go
// at the end, so that the leak checker sees what the backend itself leaves.
class FontCaches : public testing::Environment {
public:
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

// Registered while globals are initialised, hence before the tests run. The framework takes
// ownership and deletes the object.
const testing::Environment* const fontCaches = testing::AddGlobalTestEnvironment(new FontCaches);

}
