// The option menu: its entries, numbering, check marks and values, and the platform pop-up
// menu opened by a real click in a real window and answered with real clicks and keys.

#include "editor/GuiEditorBase.h"
#include "gui/COptionMenu.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "gui/MouseButtons.h"
#include "host/Module.h"
#include "tests/gui/ModalInput.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One notification as it arrived. The value is a copy taken during the callback, so a test can
// check what the listener could see then, even if the control moves on later.
struct Report {
    CControl* control;
    float value;
};

// Stands in for the owner of the controls: it stores value changes in the order they come and
// answers 0 to clicks with modifier keys, which claims none of them. Reports accumulate over a
// test, so a test that opens a menu twice sees two.
class ReportingListener : public CValueListener {
public:
    void controlValueChanged(CDrawSurface*, CControl* control) override
    {
        reports.push_back({control, control->currentValue()});
    }
    int32_t controlClickedWithModifiers(CDrawSurface*, CControl*, int32_t) override { return 0; }

    std::vector<Report> reports;
};

// Reads the entries back through the menu's own accessor, so expectations include any role prefix
// such as "-M" and any number the menu put in front. One buffer serves all the reads because
// emplace_back copies the text before the next read overwrites it.
std::vector<std::string> entryTexts(COptionMenu& menu)
{
    std::vector<std::string> texts;
    char text[kMenuEntryTextBytes];
    for (int32_t i = 0; i < menu.entryCount(); ++i) {
        menu.entryText(i, text);
        texts.emplace_back(text);
    }
    return texts;
}

// Entries and values -------------------------------------------------------------------

TEST(COptionMenuEntries, NumberingPrefixesThePositionInTheChosenWidth)
{
    // The row with numbering 7 covers a value outside the four named constants: it must behave
    // like no numbering rather than produce a seven-digit prefix.
    struct Case {
        int32_t numbering;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {kMenuNumberingNone, {"Room", "Plate", "Hall"}},
        {kMenuNumberingOneDigit, {"1 Room", "2 Plate", "3 Hall"}},
        {kMenuNumberingTwoDigits, {"01 Room", "02 Plate", "03 Hall"}},
        {kMenuNumberingThreeDigits, {"001 Room", "002 Plate", "003 Hall"}},
        {7, {"Room", "Plate", "Hall"}},
    };
    for (const Case& c : cases) {
        COptionMenu menu(CRectangle(0, 0, 80, 20), nullptr, 0);
        menu.setNumbering(c.numbering);
        menu.insertEntry("Room");
        menu.insertEntry("Plate");
        // An explicit position of -1 means the end, the same as leaving the argument out: "Hall"
        // has to come third and be numbered 3.
        menu.insertEntry("Hall", -1);
        EXPECT_EQ(entryTexts(menu), c.texts) << "numbering " << c.numbering;
    }
}

TEST(COptionMenuEntries, InsertingMovesLaterEntriesTheirChecksAndTheCurrentIndex)
{
    COptionMenu menu(CRectangle(0, 0, 80, 20), nullptr, 0);
    // An empty menu has no current entry and says so with -1. The text buffer is optional, so null
    // asks for the index alone.
    EXPECT_EQ(menu.currentEntry(nullptr), -1);
    menu.insertEntry("A");
    EXPECT_EQ(menu.currentEntry(nullptr, true), 0) << "the first entry becomes current";
    menu.insertEntry("C");
    // Makes C, then at index 1, the current entry. Inserting B at 1 must push both C's check mark
    // and the current index to 2, so that they stay with the entry and not with the position.
    menu.assignValue(1.0f);
    menu.setChecked(1, true);
    menu.insertEntry("B", 1);
    // A position beyond the end is accepted and appends: 99 in a menu of three entries puts "End"
    // at index 3.
    menu.insertEntry("End", 99);
    EXPECT_EQ(entryTexts(menu), (std::vector<std::string>{"A", "B", "C", "End"}));
    char text[kMenuEntryTextBytes];
    EXPECT_EQ(menu.currentEntry(text, true), 2);
    EXPECT_STREQ(text, "C");
    EXPECT_TRUE(menu.isChecked(2));
    EXPECT_FALSE(menu.isChecked(1));

    // Numbering uses the position of the insertion, later entries keep their numbers.
    menu.setNumbering(kMenuNumberingTwoDigits);
    // Position 0 is counted from one in the text, hence "01 Hall". A was inserted while numbering
    // was off and keeps its bare text, so findEntry still matches it, now at index 1. The search
    // is case-sensitive.
    menu.insertEntry("Hall", 0);
    EXPECT_EQ(entryTexts(menu)[0], "01 Hall");
    EXPECT_EQ(menu.findEntry("A"), 1);
    EXPECT_EQ(menu.findEntry("a"), -1);
}

TEST(COptionMenuEntries, RemovingFollowsTheCurrentEntryAndEmptiesToNone)
{
    COptionMenu menu(CRectangle(0, 0, 80, 20), nullptr, 0);
    for (const char* text : {"A", "B", "C", "D"})
        menu.insertEntry(text);
    menu.setChecked(3, true);
    // C is current and D is checked. Removing A shifts both down by one: C from 2 to 1, D's mark
    // from 3 to 2.
    menu.assignValue(2.0f);
    EXPECT_TRUE(menu.removeEntry(0));
    EXPECT_EQ(menu.currentEntry(nullptr, true), 1);
    EXPECT_TRUE(menu.isChecked(2));
    // Three entries are left, so 3 is just past the end. Both refusals must leave the menu as it
    // is, which the removals below rely on.
    EXPECT_FALSE(menu.removeEntry(3));
    EXPECT_FALSE(menu.removeEntry(-1));
    // Removing the current last entry leaves the new last one current.
    menu.assignValue(2.0f);
    EXPECT_TRUE(menu.removeEntry(2));
    EXPECT_EQ(menu.currentEntry(nullptr, true), 1);
    // Two entries remain, so removing index 0 twice takes B and then C. The current index must end
    // at -1 and not stay at 0, where there is no longer an entry.
    EXPECT_TRUE(menu.removeEntry(0));
    EXPECT_TRUE(menu.removeEntry(0));
    EXPECT_EQ(menu.entryCount(), 0);
    EXPECT_EQ(menu.currentEntry(nullptr, true), -1);
}

TEST(COptionMenuEntries, MenuHoldsAtMost1024EntriesOf255Characters)
{
    COptionMenu menu(CRectangle(0, 0, 80, 20), nullptr, 0);
    const std::string longText(400, 'x');
    EXPECT_TRUE(menu.insertEntry(longText.c_str()));
    char text[kMenuEntryTextBytes];
    menu.entryText(0, text);
    // An overlong text is cut, not refused: insertEntry returns true and 255 of the 400 characters
    // survive, leaving room for the terminator. setEntryText below has to apply the same limit.
    EXPECT_EQ(std::string(text), longText.substr(0, 255));
    menu.setEntryText(0, longText.c_str());
    menu.entryText(0, text);
    EXPECT_EQ(std::strlen(text), 255u);

    // Starts at 1 because the long entry already takes one place. ASSERT stops at the first
    // refusal instead of reporting a failure for each remaining turn.
    for (int32_t i = 1; i < kMaxMenuEntries; ++i)
        ASSERT_TRUE(menu.insertEntry("e"));
    EXPECT_FALSE(menu.insertEntry("one too many"));
    COptionMenu* submenu = new COptionMenu(CRectangle(0, 0, 80, 20), nullptr, 0);
    EXPECT_FALSE(menu.addSubmenu(submenu, "too many"));
    // A refused submenu must not be retained. The count of 1 is the test's own reference, so the
    // release below is the one that frees it.
    EXPECT_EQ(submenu->referenceCount(), 1);
    submenu->release();
    EXPECT_EQ(menu.entryCount(), kMaxMenuEntries);
}

TEST(COptionMenuEntries, SelectionCountsOnlyChoosableEntriesUnlessRaw)
{
    // The five texts give raw indices 0 to 4. Without the raw flag the separator and the title are
    // skipped but the greyed entry still counts, so A, B and C become 0, 1 and 2.
    COptionMenu menu(CRectangle(0, 0, 80, 20), nullptr, 0, nullptr, nullptr, kMenuCheckStyle);
    for (const char* text : {"A", "-", "-GB", "-TTitle", "C"})
        menu.insertEntry(text);

    EXPECT_FALSE(menu.selectEntry(1, true)) << "a separator cannot be selected";
    EXPECT_TRUE(menu.selectEntry(3, true)) << "a title can, raw";
    EXPECT_EQ(menu.currentEntry(nullptr, true), 3);

    // Not raw: A is 0, B is 1, C is 2.
    EXPECT_TRUE(menu.selectEntry(2));
    char text[kMenuEntryTextBytes];
    EXPECT_EQ(menu.currentEntry(text, true), 4);
    EXPECT_STREQ(text, "C");
    // The same entry seen both ways: C is 4 raw and 2 when only choosable entries count. Code that
    // stores an index has to remember which of the two it asked for.
    EXPECT_EQ(menu.currentEntry(nullptr), 2);
    EXPECT_TRUE(menu.isChecked(4)) << "check style toggles the selected entry";
    // Selecting the entry that is already current still toggles its mark, so the second call takes
    // the check off again.
    EXPECT_TRUE(menu.selectEntry(2));
    EXPECT_FALSE(menu.isChecked(4));
    // Each call is just past its own range: 3 with three choosable entries, and 5 raw with five
    // entries.
    EXPECT_FALSE(menu.selectEntry(3));
    EXPECT_FALSE(menu.selectEntry(5, true));

    EXPECT_TRUE(menu.checkOnly(2));
    EXPECT_TRUE(menu.isChecked(2));
    // Sets a second mark beside the one on entry 2, so that checkOnly(4) has two marks to clear.
    // Asking about entry 9, which does not exist, answers false.
    menu.setChecked(0, true);
    EXPECT_TRUE(menu.checkOnly(4));
    EXPECT_FALSE(menu.isChecked(0));
    EXPECT_FALSE(menu.isChecked(2));
    EXPECT_FALSE(menu.isChecked(9));
}

TEST(COptionMenuEntries, ValueSelectsTheEntryOfItsTruncatedIndexOnly)
{
    COptionMenu menu(CRectangle(0, 0, 80, 20), nullptr, 0);
    for (const char* text : {"A", "B", "C"})
        menu.insertEntry(text);
    // The index is the value with its fraction dropped, so 1.9 selects entry 1, not 2. The value
    // itself is kept unrounded.
    menu.assignValue(1.9f);
    EXPECT_EQ(menu.currentEntry(nullptr, true), 1);
    EXPECT_FLOAT_EQ(menu.currentValue(), 1.9f);
    // Just past the last entry, negative, far too large and not a number. Such a value is ignored
    // as a whole: the current entry stays 1 and the stored value stays 1.9. NaN needs its own case
    // because comparisons with it are false, so a simple range test may let it through.
    for (float outside : {3.0f, -1.0f, 1e9f, std::nanf("")}) {
        menu.assignValue(outside);
        EXPECT_EQ(menu.currentEntry(nullptr, true), 1) << outside;
        EXPECT_FLOAT_EQ(menu.currentValue(), 1.9f) << outside;
    }
}

TEST(COptionMenuEntries, SubmenusAreRetainedNumberedAndReleased)
{
    COptionMenu menu(CRectangle(0, 0, 80, 20), nullptr, 0);
    auto* first = new COptionMenu(CRectangle(0, 0, 80, 20), nullptr, 0);
    auto* second = new COptionMenu(CRectangle(0, 0, 80, 20), nullptr, 0);
    menu.insertEntry("Plain");
    // A submenu entry is stored with the prefix "-M" in front of its text. With numbering on, the
    // number goes after that prefix: "Halls" in third place becomes "-M03 Halls".
    EXPECT_TRUE(menu.addSubmenu(first, "Rooms"));
    menu.setNumbering(kMenuNumberingTwoDigits);
    EXPECT_TRUE(menu.addSubmenu(second, "Halls"));
    EXPECT_FALSE(menu.addSubmenu(nullptr, "None"));
    EXPECT_FALSE(menu.addSubmenu(first, nullptr));
    EXPECT_EQ(entryTexts(menu), (std::vector<std::string>{"Plain", "-MRooms", "-M03 Halls"}));
    // One reference is the test's and one the menu's. It also shows that the refused call with a
    // null text took no reference.
    EXPECT_EQ(first->referenceCount(), 2);

    // The submenu goes with its entry, so the later entry keeps its own submenu.
    EXPECT_TRUE(menu.removeEntry(1));
    EXPECT_EQ(first->referenceCount(), 1);
    EXPECT_EQ(menu.submenuCount(), 1);
    // Submenus have their own numbering, apart from the entries: with the first one gone, "Halls"
    // is submenu 0 although its entry is at index 1.
    EXPECT_EQ(menu.submenuAt(0), second);
    menu.removeAllEntries();
    EXPECT_EQ(second->referenceCount(), 1);
    EXPECT_EQ(menu.submenuCount(), 0);
    first->release();
    second->release();
}

// The pop-up menu in a real window ----------------------------------------------------------

constexpr char kHostClass[] = "SonavillaMenuTestHost";

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// Fixture for tests with real mouse and keyboard input. The host window is shared by the suite,
// while the frame and the listener are new for each test. Scripts run beside the test thread,
// because an open pop-up menu keeps that thread inside the menu's own message loop until it
// closes.
class PopupMenuTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kLeft = 200;
    static constexpr int kTop = 150;

    // One host window serves the whole suite: destroying a window that was once active makes
    // Wine wait two seconds for a window manager that Xvfb does not have.
    static void SetUpTestSuite()
    {
        moduleHandle = GetModuleHandleA(nullptr);
        WNDCLASSA hostClass{};
        hostClass.lpfnWndProc = &hostProcedure;
        hostClass.hInstance = GetModuleHandleA(nullptr);
        hostClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        hostClass.lpszClassName = kHostClass;
        RegisterClassA(&hostClass);
        // Topmost, so that clicks at screen positions land on this window and not on another one
        // above it. A plain pop-up style has no title bar or border, which makes the client area
        // the full 320 by 240 pixels.
        host = CreateWindowExA(WS_EX_TOPMOST, kHostClass, "menu host", WS_POPUP | WS_VISIBLE, kLeft, kTop, kWidth,
                               kHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }

    static void TearDownTestSuite()
    {
        if (host)
            DestroyWindow(host);
        host = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body but still run TearDown,
        // which is why TearDown checks the frame for null.
        ASSERT_NE(host, nullptr) << "no window: run under an X display";
        moduleHandle = GetModuleHandleA(nullptr);
        frame = new CFrame(CRectangle(0, 0, kWidth, kHeight), host, nullptr);
        // Keys go to the foreground window's thread, so the host has to be in front before a
        // script taps any. The pump afterwards lets the activation and the first paint messages
        // through.
        SetForegroundWindow(host);
        pump(50);
    }

    void TearDown() override
    {
        // Menus go first: one left open by a failed test would otherwise outlive the frame that it
        // was opened from.
        closeModalWindows();
        if (frame)
            frame->release();
        pump(10);
    }

    // Handles messages for at least the given time, and makes one pass even for 0. It can take far
    // longer: dispatching the click that opens a menu does not return until the menu is closed.
    // The unsigned subtraction stays correct when the tick counter wraps around.
    void pump(int milliseconds)
    {
        const DWORD began = GetTickCount();
        do {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            Sleep(1);
        } while (int(GetTickCount() - began) < milliseconds);
    }

    // A menu added to the frame (or to the container), which destroys it.
    COptionMenu* addMenu(const CRectangle& bounds, int32_t style = 0, CViewContainer* parent = nullptr)
    {
        // The tag 7 is what the edit bracket test expects to see at the editor.
        auto* menu = new COptionMenu(bounds, &listener, 7, nullptr, nullptr, style);
        (parent ? parent : frame)->addChild(menu);
        return menu;
    }

    // Goes through the frame's native window, so tests can use frame coordinates without knowing
    // where the host stands on the screen.
    POINT screenPoint(int x, int y)
    {
        POINT point{x, y};
        ClientToScreen(frame->nativeWindow(), &point);
        return point;
    }

    // Clicks at the frame point with the real mouse, waits for the pop-up menu and runs the
    // script with it while this thread pumps (and the menu's own loop runs). The script must
    // close the menu; whatever stays open is closed afterwards.
    void openAndAnswer(int x, int y, const std::function<void(HWND)>& script)
    {
        // Set by the driver's script and polled by the test thread, hence atomic. The plain
        // variables that a script fills need no such care, as tests read them after the join.
        std::atomic<bool> done{false};
        const POINT target = screenPoint(x, y);
        ModalDriver driver([&] {
            HWND popup = pressForPopupMenu(target.x, target.y);
            menuSeen = popup != nullptr;
            if (popup) {
                Sleep(50);
                script(popup);
                // Without this fallback a script that fails to close its menu would leave the test
                // thread stuck in the menu's loop, and the wait below would never end.
                if (!waitForPopupMenuGone(2000))
                    closeModalWindows();
            }
            done = true;
        });
        // Pumping is what delivers the driver's click to the frame, so joining straight away would
        // block both sides. The last pump handles what the closing menu leaves in the queue.
        while (!done)
            pump(1);
        driver.join();
        pump(20);
    }

    // Paints the whole frame now, as the window's first paint does.
    void paintFrame()
    {
        InvalidateRect(frame->nativeWindow(), nullptr, FALSE);
        UpdateWindow(frame->nativeWindow());
        pump(10);
    }

    // Pixels of a colour in a rectangle of the frame's window.
    int countFramePixels(const CRectangle& area, COLORREF colour)
    {
        // The right and bottom edges are exclusive, so a 100 by 20 area yields at most 2000. The
        // comparison adds 0 or 1, and a position that cannot be read returns CLR_INVALID, which
        // matches no RGB colour.
        HDC dc = GetDC(frame->nativeWindow());
        int found = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                found += GetPixel(dc, x, y) == colour;
        ReleaseDC(frame->nativeWindow(), dc);
        return found;
    }

    // The screen rectangle of an item of the open menu.
    static RECT itemRect(HWND popup, int index)
    {
        // The pop-up window itself tells which menu it shows. With a null window GetMenuItemRect
        // finds the window of a pop-up menu and answers in screen coordinates, so this works while
        // the menu is open. On failure the rectangle stays all zero.
        HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
        RECT rect{};
        GetMenuItemRect(nullptr, menu, UINT(index), &rect);
        return rect;
    }

    static void clickItem(HWND popup, int index)
    {
        const RECT rect = itemRect(popup, index);
        clickAtScreen((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }

    static inline HWND host = nullptr;
    ReportingListener listener;
    CFrame* frame = nullptr;
    // Tells whether the press in the latest openAndAnswer brought up a menu. Tests assert it
    // first, so that a menu that did not open is not mistaken for a wrong choice.
    bool menuSeen = false;
};

struct ItemState {
    std::string text;
    UINT type;
    UINT state;
};

// Looks the item up by position, not by command id, so separators can be read too. A failed call
// leaves an empty text and zero flags.
ItemState itemState(HMENU menu, int index)
{
    char text[256] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    GetMenuItemInfoA(menu, UINT(index), TRUE, &info);
    return ItemState{text, info.fType, info.fState};
}

TEST_F(PopupMenuTest, ClickedEntryBecomesTheValueAndRolesShowAsItemStates)
{
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40));
    for (const char* text : {"A", "-", "-GB", "-TTitle", "C"})
        menu->insertEntry(text);
    std::vector<ItemState> items;
    openAndAnswer(60, 30, [&](HWND popup) {
        // The items are read while the menu is on screen, since the handle is obtained from the
        // pop-up window. They are checked after the script has ended.
        HMENU shown = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
        for (int i = 0; i < GetMenuItemCount(shown); ++i)
            items.push_back(itemState(shown, i));
        clickItem(popup, 4);
    });

    ASSERT_TRUE(menuSeen);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "A");
    EXPECT_TRUE(items[1].type & MFT_SEPARATOR);
    EXPECT_EQ(items[2].text, "B");
    EXPECT_TRUE(items[2].state & MFS_GRAYED);
    EXPECT_EQ(items[3].text, "Title");
    EXPECT_TRUE(items[3].state & MFS_DISABLED);
    EXPECT_EQ(items[4].text, "C");
    EXPECT_FALSE(items[4].state & MFS_DISABLED);

    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].control, menu);
    // The reported value is the raw position, with the separator and the title counted: C gives 4,
    // although it is only the third choosable entry.
    EXPECT_FLOAT_EQ(listener.reports[0].value, 4.0f);
    EXPECT_EQ(menu->currentEntry(nullptr, true), 4);
    EXPECT_EQ(menu->lastMenu(), menu);
    // The menu must not keep the focus once the choice is made.
    EXPECT_EQ(frame->focusedView(), nullptr);
}

TEST_F(PopupMenuTest, AChoiceReachesTheListenerInsideAnEditBracket)
{
    // An editor that notes how many reports the listener had at each end of the bracket.
    class BracketEditor : public GuiEditorBase {
    public:
        explicit BracketEditor(const ReportingListener& heard) : GuiEditorBase(nullptr), heard(heard) {}
        void editStarted(int32_t index) override { brackets.push_back({'B', index, heard.reports.size()}); }
        void editEnded(int32_t index) override { brackets.push_back({'E', index, heard.reports.size()}); }
        struct Mark {
            char kind;
            int32_t tag;
            // Number of reports the listener held when the mark was made. 0 at the start and 1 at
            // the end prove that the report fell between the two calls.
            size_t reportsBefore;
        };
        std::vector<Mark> brackets;

    private:
        const ReportingListener& heard;
    };
    BracketEditor editor(listener);
    // The fixture's frame was made without an editor, so it is replaced by one that has the
    // recording editor. Menus must be added after this, to the new frame.
    frame->release();
    frame = new CFrame(CRectangle(0, 0, kWidth, kHeight), host, &editor);
    pump(20);
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40));
    for (const char* text : {"A", "B", "C"})
        menu->insertEntry(text);
    openAndAnswer(60, 30, [&](HWND popup) { clickItem(popup, 2); });
    ASSERT_TRUE(menuSeen);
    ASSERT_EQ(listener.reports.size(), 1u);
    ASSERT_EQ(editor.brackets.size(), 2u);
    EXPECT_EQ(editor.brackets[0].kind, 'B');
    EXPECT_EQ(editor.brackets[0].tag, 7);
    EXPECT_EQ(editor.brackets[0].reportsBefore, 0u) << "begun before the report";
    EXPECT_EQ(editor.brackets[1].kind, 'E');
    EXPECT_EQ(editor.brackets[1].tag, 7);
    EXPECT_EQ(editor.brackets[1].reportsBefore, 1u) << "ended after it";
    // The editor is a local and is gone before TearDown runs, so the frame that points to it has
    // to go first. Clearing the pointer keeps TearDown from releasing it a second time.
    frame->release();
    frame = nullptr;
}

TEST_F(PopupMenuTest, GreyedAndTitleEntriesCannotBeChosen)
{
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40));
    for (const char* text : {"A", "-GB", "-TTitle"})
        menu->insertEntry(text);
    bool openAfterClicks = false;
    openAndAnswer(60, 30, [&](HWND popup) {
        clickItem(popup, 1);
        clickItem(popup, 2);
        // Gives the menu time to disappear in case one of the clicks was taken as a choice.
        // Checking at once could find it still visible and pass wrongly.
        Sleep(100);
        openAfterClicks = IsWindowVisible(popup) != 0;
        tapKey(VK_ESCAPE);
    });
    ASSERT_TRUE(menuSeen);
    EXPECT_TRUE(openAfterClicks);
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_EQ(menu->currentEntry(nullptr, true), 0);
    // A menu closed without a choice records no last menu, and the current entry remains the first
    // one.
    EXPECT_EQ(menu->lastMenu(), nullptr);
}

TEST_F(PopupMenuTest, KeysChooseAnEntry)
{
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40));
    for (const char* text : {"One", "Two", "Three"})
        menu->insertEntry(text);
    openAndAnswer(60, 30, [&](HWND) {
        // No entry is highlighted when the menu opens, so the first Down goes to "One" and the
        // second to "Two", which Return then chooses as index 1.
        tapKey(VK_DOWN);
        tapKey(VK_DOWN);
        tapKey(VK_RETURN);
    });
    ASSERT_TRUE(menuSeen);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_FLOAT_EQ(listener.reports[0].value, 1.0f);
    EXPECT_EQ(menu->currentEntry(nullptr, true), 1);
}

TEST_F(PopupMenuTest, CheckStyleTogglesTheChosenEntrysMark)
{
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40), kMenuCheckStyle);
    for (const char* text : {"Left", "Right"})
        menu->insertEntry(text);
    openAndAnswer(60, 30, [&](HWND popup) { clickItem(popup, 1); });
    EXPECT_TRUE(menu->isChecked(1));
    UINT shownState = 0;
    openAndAnswer(60, 30, [&](HWND popup) {
        HMENU shown = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
        // Read before the click, as this shows the mark left by the first opening. The click then
        // toggles it off.
        shownState = itemState(shown, 1).state;
        clickItem(popup, 1);
    });
    EXPECT_TRUE(shownState & MFS_CHECKED);
    EXPECT_FALSE(menu->isChecked(1));
    // The second choice picks the entry that is already current and is reported all the same,
    // because its check mark changed.
    EXPECT_EQ(listener.reports.size(), 2u);
}

TEST_F(PopupMenuTest, SubmenuChoiceReportsTheSubmenuAndItsOwnIndex)
{
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40));
    menu->insertEntry("Top");
    auto* rooms = new COptionMenu(CRectangle(0, 0, 80, 20), nullptr, 0);
    for (const char* text : {"Small", "Medium", "Large"})
        rooms->insertEntry(text);
    auto* halls = new COptionMenu(CRectangle(0, 0, 80, 20), nullptr, 0);
    for (const char* text : {"Cathedral", "Church"})
        halls->insertEntry(text);
    menu->addSubmenu(rooms, "Rooms");
    menu->addSubmenu(halls, "Halls");
    // The parent menu holds its own references, so the test can give up its own here and still use
    // both pointers while the parent lives.
    rooms->release();
    halls->release();

    bool submenuOpened = false;
    openAndAnswer(60, 30, [&](HWND popup) {
        // Index 2 of the parent is "Halls", after "Top" and "Rooms". Clicking it opens the submenu
        // instead of making a choice.
        clickItem(popup, 2);
        Sleep(200);
        // The submenu is the other pop-up window now visible.
        HWND sub = nullptr;
        // "#32768" is the system's window class for menus. The walk goes over the top-level
        // windows of that class and skips the parent pop-up and any hidden one.
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32768", nullptr); w;
             w = FindWindowExA(nullptr, w, "#32768", nullptr))
            if (w != popup && IsWindowVisible(w))
                sub = w;
        submenuOpened = sub != nullptr;
        if (sub)
            clickItem(sub, 1);
    });
    ASSERT_TRUE(submenuOpened);
    ASSERT_EQ(listener.reports.size(), 1u);
    // The submenus were created without a listener, so the report comes through the parent's
    // listener but names the submenu, with 1 for "Church". The parent and the other submenu keep
    // their current entry 0.
    EXPECT_EQ(listener.reports[0].control, halls);
    EXPECT_FLOAT_EQ(listener.reports[0].value, 1.0f);
    EXPECT_EQ(menu->lastMenu(), halls);
    EXPECT_EQ(halls->currentEntry(nullptr, true), 1);
    EXPECT_EQ(menu->currentEntry(nullptr, true), 0);
    EXPECT_EQ(rooms->currentEntry(nullptr, true), 0);
}

TEST_F(PopupMenuTest, MenuOpensBelowOrAboveTheControlInsideNestedContainers)
{
    auto* box = new CViewContainer(CRectangle(40, 30, 280, 200), frame, nullptr);
    frame->addChild(box);
    // Bounds are relative to the box at (40, 30), so this control covers 50..150 by 50..70 in the
    // frame, and the click at (100, 60) falls inside it.
    COptionMenu* below = addMenu(CRectangle(10, 20, 110, 40), 0, box);
    COptionMenu* above = addMenu(CRectangle(120, 100, 220, 120), kMenuOpensAtTop, box);
    for (COptionMenu* menu : {below, above})
        for (const char* text : {"One", "Two"})
            menu->insertEntry(text);

    RECT belowRect{};
    openAndAnswer(40 + 60, 30 + 30, [&](HWND popup) {
        GetWindowRect(popup, &belowRect);
        tapKey(VK_ESCAPE);
    });
    ASSERT_TRUE(menuSeen);
    RECT aboveRect{};
    menuSeen = false;
    openAndAnswer(40 + 170, 30 + 110, [&](HWND popup) {
        GetWindowRect(popup, &aboveRect);
        tapKey(VK_ESCAPE);
    });
    ASSERT_TRUE(menuSeen);
    // The pop-up's top-left corner meets the control's bottom-left corner: (10, 40) in the box is
    // (50, 70) in the frame. An offset counted twice or left out in the nested container would
    // show here.
    const POINT belowOrigin = screenPoint(40 + 10, 30 + 40);
    EXPECT_EQ(belowRect.left, belowOrigin.x);
    EXPECT_EQ(belowRect.top, belowOrigin.y);
    // With kMenuOpensAtTop the pop-up starts at the control's own top-left corner, (160, 130) in
    // the frame, so it lies over the control.
    const POINT aboveOrigin = screenPoint(40 + 120, 30 + 100);
    EXPECT_EQ(aboveRect.left, aboveOrigin.x);
    EXPECT_EQ(aboveRect.top, aboveOrigin.y);
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(PopupMenuTest, EntriesPerColumnBreaksEveryNthEntry)
{
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40));
    for (const char* text : {"1", "2", "3", "4", "5"})
        menu->insertEntry(text);
    menu->setEntriesPerColumn(2);
    std::vector<bool> breaks;
    openAndAnswer(60, 30, [&](HWND popup) {
        HMENU shown = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
        for (int i = 0; i < GetMenuItemCount(shown); ++i)
            breaks.push_back((itemState(shown, i).type & MFT_MENUBARBREAK) != 0);
        tapKey(VK_ESCAPE);
    });
    // With two entries per column the entries at 2 and 4 start new columns. Index 0 is a multiple
    // of 2 as well but must not carry a break.
    EXPECT_EQ(breaks, (std::vector<bool>{false, false, true, false, true}));
}


// Pixels of an open pop-up window, at screen positions.
class PopupPixels {
public:
    // Holds the window's device context for as long as the object lives, so it is used in a short
    // scope while the pop-up is still open.
    explicit PopupPixels(HWND popup) : popup(popup), dc(GetDC(popup)) {}
    ~PopupPixels() { ReleaseDC(popup, dc); }
    COLORREF at(int screenX, int screenY) const
    {
        POINT point{screenX, screenY};
        // Item rectangles come in screen coordinates while GetPixel wants them relative to the
        // window, so each point is converted here and callers need not do it.
        ScreenToClient(popup, &point);
        return GetPixel(dc, point.x, point.y);
    }
    int count(const RECT& screenArea, COLORREF colour) const
    {
        int found = 0;
        for (int y = screenArea.top; y < screenArea.bottom; ++y)
            for (int x = screenArea.left; x < screenArea.right; ++x)
                found += at(x, y) == colour;
        return found;
    }

private:
    HWND popup;
    HDC dc;
};

TEST_F(PopupMenuTest, RendererMeasuresAndDrawsOwnerDrawnEntries)
{
    COptionMenu* menu = addMenu(CRectangle(20, 20, 120, 40), kMenuCheckStyle);
    for (const char* text : {"Short", "-", "A much longer entry", "-GGreyed", "Left\tRight"})
        menu->insertEntry(text);
    menu->setChecked(0, true);
    auto* renderer = new COptionMenuEntryRenderer;
    menu->setEntryRenderer(renderer);
    // The menu retains the renderer, so it stays valid for the rest of the test after this
    // release.
    renderer->release();
    EXPECT_EQ(menu->entryRenderer(), renderer);

    int32_t longestWidth = 0;
    {
        HDC memory = CreateCompatibleDC(nullptr);
        // Measures the text with the renderer's own font on a memory device context, so the
        // expected width follows the fonts of the machine. The surface is released before the
        // context it draws on is deleted.
        auto* surface = new CDrawSurface(nullptr, memory, nullptr);
        surface->selectFont(COptionMenuEntryRenderer::kFontIndex);
        longestWidth = surface->measureText("A much longer entry") + COptionMenuEntryRenderer::kTextIndent;
        surface->release();
        DeleteDC(memory);
    }
    const COLORREF menuColour = GetSysColor(COLOR_MENU);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF menuText = GetSysColor(COLOR_MENUTEXT);
    const COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    const COLORREF greyText = GetSysColor(COLOR_GRAYTEXT);

    std::vector<RECT> items;
    COLORREF background = 0, checkedDot = 0, uncheckedDot = 0, separatorLower = 0;
    std::vector<COLORREF> separatorUpper;
    COLORREF selectedBackground = 0;
    int greyPixels = 0, greyItemMenuTextPixels = 0, selectedTextPixels = 0, unselectedTextPixels = 0;
    int shortAtRightEdge = -1, tabbedAtRightEdge = -1;
    openAndAnswer(60, 30, [&](HWND popup) {
        for (int i = 0; i < 5; ++i)
            items.push_back(itemRect(popup, i));
        {
            const PopupPixels pixels(popup);
            // The click was on the control and the menu opens below it, so the pointer is over no
            // entry yet and these samples show the unselected look. The point is clear of the
            // check dot, sampled at (10, 8), and of the text.
            background = pixels.at(items[0].left + 2, items[0].top + 1);
            checkedDot = pixels.at(items[0].left + 10, items[0].top + 8);
            uncheckedDot = pixels.at(items[2].left + 10, items[2].top + 8);
            // The separator consists of two lines: the upper one in the row just above the middle,
            // the lower one in the middle row. The upper row is collected in full to check where
            // it begins and ends.
            const int middle = (items[1].top + items[1].bottom) / 2;
            for (int x = items[1].left; x < items[1].right; ++x)
                separatorUpper.push_back(pixels.at(x, middle - 1));
            separatorLower = pixels.at(items[1].left + 5, middle);
            greyPixels = pixels.count(items[3], greyText);
            greyItemMenuTextPixels = pixels.count(items[3], menuText);
            unselectedTextPixels = pixels.count(items[2], menuText);
            // The part after a tab stands at the right edge, where a short text never reaches.
            auto rightEdge = [](RECT item) {
                item.left = item.right - 25;
                return item;
            };
            shortAtRightEdge = pixels.count(rightEdge(items[0]), menuText);
            tabbedAtRightEdge = pixels.count(rightEdge(items[4]), menuText);
        }
        // Hovering selects the long entry.
        moveCursorToScreen(items[2].left + 30, (items[2].top + items[2].bottom) / 2);
        Sleep(200);
        {
            // A fresh context reads the entry after the hover has repainted it in the selection
            // colours.
            const PopupPixels pixels(popup);
            selectedBackground = pixels.at(items[2].left + 2, items[2].top + 1);
            selectedTextPixels = pixels.count(items[2], highlightText);
        }
        tapKey(VK_ESCAPE);
    });

    ASSERT_TRUE(menuSeen);
    ASSERT_EQ(items.size(), 5u);
    for (const RECT& item : items)
        EXPECT_EQ(item.bottom - item.top, COptionMenuEntryRenderer::kEntryHeight);
    // One column as wide as the widest measured entry (the system may add a margin).
    EXPECT_GE(items[0].right - items[0].left, longestWidth);
    EXPECT_LT(items[0].right - items[0].left, longestWidth + 40);

    EXPECT_EQ(background, menuColour);
    EXPECT_EQ(checkedDot, menuText);
    EXPECT_EQ(uncheckedDot, menuColour);
    // The separator's upper line runs across the entry, 2 pixels in from each side.
    std::vector<COLORREF> expectedUpper(separatorUpper.size(), greyText);
    // Guards the indexing below, which changes the first two and the last two pixels and needs
    // them to be different ones.
    ASSERT_GT(expectedUpper.size(), 4u);
    expectedUpper.front() = expectedUpper[1] = menuColour;
    expectedUpper.back() = expectedUpper[expectedUpper.size() - 2] = menuColour;
    EXPECT_EQ(separatorUpper, expectedUpper);
    EXPECT_EQ(separatorLower, highlightText);
    // Text is checked by a minimum number of pixels in its colour, because the exact shapes depend
    // on the font. The zero for menuText shows that a greyed entry is not also drawn in the normal
    // colour.
    EXPECT_GT(greyPixels, 10);
    EXPECT_EQ(greyItemMenuTextPixels, 0);
    EXPECT_GT(unselectedTextPixels, 10);
    EXPECT_EQ(shortAtRightEdge, 0);
    EXPECT_GT(tabbedAtRightEdge, 10);
    EXPECT_EQ(selectedBackground, highlight);
    EXPECT_GT(selectedTextPixels, 10);
    EXPECT_TRUE(listener.reports.empty());
}


TEST_F(PopupMenuTest, DisplayShowsTheCurrentEntryAndNothingWithoutOne)
{
    const COLORREF backdrop = RGB(40, 50, 60);
    frame->setBackdropColour(CColor(40, 50, 60, 255));
    const CRectangle emptyArea(20, 20, 120, 40);
    const CRectangle filledArea(20, 60, 120, 80);
    addMenu(emptyArea);
    COptionMenu* filled = addMenu(filledArea);
    filled->insertEntry("Hall");
    paintFrame();
    // A menu without entries paints nothing at all: the backdrop must show through in the whole
    // area, 100 by 20 or 2000 pixels.
    EXPECT_EQ(countFramePixels(emptyArea, backdrop), emptyArea.extentX() * emptyArea.extentY());
    EXPECT_GT(countFramePixels(filledArea, RGB(255, 255, 255)), 20) << "the entry's text in the font colour";
    // With a current entry the control covers its whole area, background included, so no backdrop
    // pixel is left.
    EXPECT_EQ(countFramePixels(filledArea, backdrop), 0);
    EXPECT_FALSE(filled->needsRedraw());
}

TEST_F(PopupMenuTest, OpenStateBitmapIsTheBackgroundWhileTheMenuIsOpen)
{
    const COLORREF open = RGB(200, 30, 160);
    auto* bitmap = new CBitmap(frame, 100, 20);
    {
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(memory, bitmap->imageHandle());
        HBRUSH brush = CreateSolidBrush(open);
        RECT all{0, 0, 100, 20};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        // The bitmap has to be deselected before the menu draws it, since a bitmap can be selected
        // into just one device context at a time.
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    const CRectangle area(20, 20, 120, 40);
    // Built directly because addMenu passes null for both bitmaps. The open-state bitmap is the
    // fifth argument, and the fourth stays null, so the closed menu must show none of its colour.
    auto* menu = new COptionMenu(area, &listener, 7, nullptr, bitmap, 0);
    bitmap->release();
    frame->addChild(menu);
    menu->insertEntry("Plate");
    paintFrame();
    ASSERT_EQ(countFramePixels(area, open), 0);

    int openPixels = 0;
    openAndAnswer(60, 30, [&](HWND) {
        // Counted while the menu is open. The pop-up hangs below the control and leaves the area
        // visible, but the entry's text covers some of the bitmap, so the check asks for more than
        // 1000 of the 2000 pixels.
        openPixels = countFramePixels(area, open);
        tapKey(VK_ESCAPE);
    });
    ASSERT_TRUE(menuSeen);
    EXPECT_GT(openPixels, 1000);
    // Closed again, the display is due for its normal look.
    EXPECT_TRUE(menu->needsRedraw());
    frame->refreshDirty();
    EXPECT_EQ(countFramePixels(area, open), 0);
}

} // namespace
