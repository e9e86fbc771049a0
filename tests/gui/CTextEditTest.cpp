/*
 * Exercises a text control that opens a native Windows edit field over itself when it takes the
 * focus, and closes it again on Return, Escape or loss of focus. Typed text passes from the field
 * into the control's stored text, and the listener hook set in SetUp copies it into the reported
 * list, so a test can tell a commit from a cancel. The remaining tests cover the field's
 * placement, font, colours and alignment, the functions that shape the displayed text, and the
 * limits of the stored text.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CDrawSurface.h"
#include "gui/CTextEdit.h"
#include "gui/CViewContainer.h"

#include <string>

namespace {

constexpr COLORREF kFieldBackground = RGB(152, 152, 152);

// A container that notes the focus message its text fields send it.
class NotedContainer : public CViewContainer {
public:
    using CViewContainer::CViewContainer;
    int32_t onMessage(CView* sender, const char* message) override
    {
        if (message == kMsgLooseFocus)
            ++looseFocusMessages;
        // Hands the message on after counting it, so the container still behaves as a plain
        // CViewContainer does.
        return CViewContainer::onMessage(sender, message);
    }
    int looseFocusMessages = 0;
};

class TextEditTest : public GuiWindowTest {
protected:
    // The base fixture is set up first, then the hook is installed. The hook copies the text at
    // the moment of the report, so the list keeps each reported text even if the control's text
    // changes later.
    void SetUp() override
    {
        GuiWindowTest::SetUp();
        listener.onChange = [this](CControl* control) {
            char text[kDisplayTextBytes];
            static_cast<CTextEdit*>(control)->copyText(text);
            reported.push_back(text);
        };
    }
    // Returns a control that is already in the frame and has been drawn once.
    // StoreTextMarksDirtyOnlyOnAChange depends on that refresh, because it needs a control with no
    // redraw pending. The background set here is the grey that kFieldBackground expects in the
    // pixel checks.
    CTextEdit* makeEdit(const CRectangle& place, const char* text, int32_t style = 0)
    {
        auto* edit = new CTextEdit(place, &listener, 11, text, nullptr, style);
        edit->setBackgroundColour(CColor(152, 152, 152, 255));
        frame->addChild(edit);
        refresh();
        return edit;
    }
    std::vector<std::string> reported;
};

TEST_F(TextEditTest, ClickOpensANativeFieldOverTheControlWithAllTextSelected)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1.00 dB");
    drive([&] { click(place.left + 10, place.top + 5); });
    HWND field = edit->editWindow();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(frame->focusedView(), edit);
    EXPECT_EQ(GetFocus(), field);

    char className[16] = {};
    GetClassNameA(field, className, sizeof className);
    EXPECT_EQ(lstrcmpiA(className, "EDIT"), 0);
    EXPECT_EQ(GetParent(field), frame->nativeWindow());
    RECT rect;
    GetWindowRect(field, &rect);
    // GetWindowRect answers in screen coordinates; mapping both corners into the frame's window
    // makes them comparable with the control's place.
    MapWindowPoints(nullptr, frame->nativeWindow(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, place.left);
    EXPECT_EQ(rect.top, place.top);
    // The native field is one pixel larger each way than the extents: 80 x 20 gives a window of 81
    // x 21.
    EXPECT_EQ(rect.right - rect.left, place.extentX() + 1);
    EXPECT_EQ(rect.bottom - rect.top, place.extentY() + 1);

    // Both start at 99, a value the expected selection does not contain, so a message that left
    // them untouched would fail the checks.
    DWORD start = 99;
    DWORD end = 99;
    SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // The text "1.00 dB" has seven characters, so a selection from 0 to 7 covers all of it.
    EXPECT_EQ(end, 7u);
    // The field accepts no more than the control can store: 255 characters, the same cut that the
    // storeText test checks.
    EXPECT_EQ(SendMessageA(field, EM_GETLIMITTEXT, 0, 0), 255);
    EXPECT_EQ(GetWindowLongA(field, GWL_STYLE) & (ES_CENTER | ES_RIGHT), ES_CENTER);
    EXPECT_EQ(log.shape(), ""); // opening reports nothing
}

TEST_F(TextEditTest, TypedTextIsReportedOnceOnReturn)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1.00");
    drive([&] {
        click(place.left + 10, place.top + 5);
        typeText("2.5");
        tap(VK_RETURN);
    });
    // The result is "2.5" and not "1.002.5", because opening selects all the old text and the
    // first typed character replaces it.
    EXPECT_EQ(reported, (std::vector<std::string>{"2.5"}));
    EXPECT_STREQ(edit->text(), "2.5");
    EXPECT_TRUE(edit->endedByReturn());
    EXPECT_EQ(edit->editWindow(), nullptr);
    EXPECT_EQ(frame->focusedView(), nullptr);
    // Closed, the control draws its new text itself.
    refresh();
    EXPECT_GT(countPixels(place, RGB(255, 255, 255)), 10);
}

TEST_F(TextEditTest, ReturnWithoutAChangeReportsNothing)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1.00");
    drive([&] {
        click(place.left + 10, place.top + 5);
        tap(VK_RETURN);
    });
    // Return closes the field either way; a report is sent only when the text differs from what
    // was there.
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(edit->editWindow(), nullptr);
}

TEST_F(TextEditTest, EscapeRestoresTheTextAndClosesTheFieldWithoutAReport)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1.00");
    drive([&] {
        click(place.left + 10, place.top + 5);
        typeText("77");
        tap(VK_ESCAPE);
    });
    EXPECT_EQ(edit->editWindow(), nullptr) << "Escape closes the field";
    EXPECT_STREQ(edit->text(), "1.00");
    // Nor does a click elsewhere afterwards commit anything.
    drive([&] { click(300, 200); });
    EXPECT_TRUE(reported.empty());
    EXPECT_STREQ(edit->text(), "1.00");
}

TEST_F(TextEditTest, ClickElsewhereEndsTheEditAndReportsTheText)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1.00");
    drive([&] {
        click(place.left + 10, place.top + 5);
        typeText("7");
        click(300, 200);
    });
    EXPECT_EQ(reported, (std::vector<std::string>{"7"}));
    // The text is committed as it is on Return, but endedByReturn tells the two endings apart.
    EXPECT_FALSE(edit->endedByReturn());
    EXPECT_EQ(edit->editWindow(), nullptr);
}

TEST_F(TextEditTest, LosingTheKeyboardFocusEndsTheEdit)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "abc");
    drive([&] {
        click(place.left + 10, place.top + 5);
        typeText("xyz");
    });
    ASSERT_NE(edit->editWindow(), nullptr);
    // Called outside drive, with no messages pumped before the checks: the field has to close and
    // report while SetFocus is still running.
    SetFocus(frame->nativeWindow());
    EXPECT_EQ(edit->editWindow(), nullptr);
    EXPECT_EQ(reported, (std::vector<std::string>{"xyz"}));
}

TEST_F(TextEditTest, FieldIsPlacedThroughItsContainersAndTellsItWhenItCloses)
{
    auto* container = new NotedContainer(CRectangle(100, 80, 300, 200), frame, nullptr);
    frame->addChild(container);
    const CRectangle place(20, 30, 100, 50);
    auto* edit = new CTextEdit(place, &listener, 11, "5", nullptr, 0);
    container->addChild(edit);
    refresh();
    // The edit's place is relative to its container, so the click adds the container's corner: x =
    // 100 + 20 + 10 = 130, y = 80 + 30 + 5 = 115.
    drive([&] { click(100 + place.left + 10, 80 + place.top + 5); });
    ASSERT_NE(edit->editWindow(), nullptr);
    RECT rect;
    GetWindowRect(edit->editWindow(), &rect);
    MapWindowPoints(nullptr, frame->nativeWindow(), reinterpret_cast<POINT*>(&rect), 2);
    // The native field is a child of the frame's window and not of the container, so its corner
    // must include the container's offset: (120, 110).
    EXPECT_EQ(rect.left, 100 + place.left);
    EXPECT_EQ(rect.top, 80 + place.top);
    drive([&] { tap(VK_RETURN); });
    EXPECT_EQ(container->looseFocusMessages, 1);
}

TEST_F(TextEditTest, FieldFontIsLimitedToTheBoundsHeightLessTwo)
{
    const CRectangle place(60, 40, 140, 52); // 12 high; font 3 is 12 pixels
    CTextEdit* edit = makeEdit(place, "1");
    drive([&] { click(place.left + 10, place.top + 5); });
    ASSERT_NE(edit->editFont(), nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(edit->editWindow(), WM_GETFONT, 0, 0)), edit->editFont());
    LOGFONTA font{};
    GetObjectA(edit->editFont(), sizeof font, &font);
    // A negative lfHeight asks for a character height in pixels. The bounds are 12 high, less two
    // is 10, which is below the font's own 12, so 10 is used.
    EXPECT_EQ(font.lfHeight, -10);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_STREQ(font.lfFaceName, "Arial");
    drive([&] { tap(VK_RETURN); });

    // A roomy control keeps the standard size, and bold style never reaches the field.
    const CRectangle tall(60, 100, 140, 130);
    CTextEdit* roomy = makeEdit(tall, "1");
    // The font and style are set before the click, since the field's font is looked at only once
    // the field is open.
    roomy->setFontIndex(1);
    roomy->setFontStyle(1);
    drive([&] { click(tall.left + 10, tall.top + 5); });
    ASSERT_NE(roomy->editFont(), nullptr);
    GetObjectA(roomy->editFont(), sizeof font, &font);
    // The bounds are 30 high and would allow 28, so the limit does not apply and font 1 keeps its
    // own size of 18.
    EXPECT_EQ(font.lfHeight, -18);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
}

TEST_F(TextEditTest, FrameColoursTheFieldLegibly)
{
    // The control's font colour where it reads on the field's background (contrast of at
    // least 4.5:1), else black or white, whichever reads better: the shipped skin's white
    // on #989898 would read at 2.9:1.
    const struct {
        CColor font;
        COLORREF shown;
    } cases[] = {
        {CColor(0, 0, 128, 255), RGB(0, 0, 128)}, // navy: 5.5:1, kept
        {CColor(255, 255, 0, 255), RGB(0, 0, 0)}, // yellow: 2.7:1
        {kWhiteCColor, RGB(0, 0, 0)},             // white: 2.9:1
    };
    for (const auto& row : cases) {
        const CRectangle place(60, 40, 160, 60);
        CTextEdit* edit = makeEdit(place, "8");
        edit->setFontColour(row.font);
        drive([&] { click(place.left + 10, place.top + 5); });
        ASSERT_NE(edit->editWindow(), nullptr);
        // Unselected, the text shows in the field's font colour.
        SendMessageA(edit->editWindow(), EM_SETSEL, WPARAM(-1), 0);
        InvalidateRect(edit->editWindow(), nullptr, TRUE);
        pumpFor(30);
        // These two points sit near the left and right ends, away from the centred digit, so they
        // show the background alone.
        EXPECT_EQ(pixel(place.left + 5, place.top + 10), kFieldBackground);
        EXPECT_EQ(pixel(place.right - 5, place.top + 10), kFieldBackground);
        EXPECT_GT(countPixels(place, row.shown), 3) << "font " << int(row.font.red) << "," << int(row.font.green);
        EXPECT_NE(edit->editFieldBrush(), nullptr);
        // Ends the edit before the control is removed, so that no open field is left behind and
        // the next row starts afresh at the same place.
        edit->loseFocus(nullptr);
        frame->removeChild(edit, true);
    }
}

TEST_F(TextEditTest, SecondClickStyleOpensOnlyOnASecondClickInTime)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1", kDisplayEditOnSecondClick);
    drive([&] { click(place.left + 10, place.top + 5); });
    EXPECT_EQ(edit->editWindow(), nullptr);
    // Two pixels away from the first click, so the second click need not hit exactly the same
    // point.
    drive([&] { click(place.left + 12, place.top + 5); });
    EXPECT_NE(edit->editWindow(), nullptr);
}

TEST_F(TextEditTest, JustificationChoosesTheFieldAlignment)
{
    // The value 5 is neither kJustifyLeft nor kJustifyRight and falls back to centred. Left is
    // expected as 0 because ES_LEFT has no bit of its own.
    const struct {
        int32_t justification;
        LONG style;
    } cases[] = {{kJustifyLeft, 0}, {kJustifyRight, ES_RIGHT}, {5, ES_CENTER}};
    for (const auto& c : cases) {
        const CRectangle place(60, 40, 140, 60);
        CTextEdit* edit = makeEdit(place, "1");
        edit->setJustification(c.justification);
        edit->gainFocus(nullptr);
        frame->giveFocusTo(edit);
        ASSERT_NE(edit->editWindow(), nullptr);
        EXPECT_EQ(GetWindowLongA(edit->editWindow(), GWL_STYLE) & (ES_CENTER | ES_RIGHT), c.style) << c.justification;
        // Taking the focus away closes the field, so the control is removed with no edit open.
        frame->giveFocusTo(nullptr);
        EXPECT_EQ(edit->editWindow(), nullptr);
        frame->removeChild(edit, true);
    }
}

TEST_F(TextEditTest, DisplayFunctionsShapeWhatIsShown)
{
    const CRectangle shown(60, 40, 140, 60);
    const CRectangle reference(60, 80, 140, 100);
    CTextEdit* edit = makeEdit(shown, "abc");
    // The function writes into a separate display buffer. The picture must match that of a second
    // control whose stored text is "<abc>", while the first still stores "abc".
    edit->setTextToDisplay([](const char* text, char* display) { std::snprintf(display, 256, "<%s>", text); });
    // Setting the function comes after makeEdit has already drawn the control, so a redraw is
    // requested for the new text to appear.
    edit->markForRedraw(true);
    CTextEdit* expected = makeEdit(reference, "<abc>");
    refresh();
    EXPECT_EQ(pixels(shown), pixels(reference));
    EXPECT_STREQ(edit->text(), "abc"); // the stored text stays

    // A value-to-text function replaces the stored text with what it shows.
    expected->setValueToText([](float value, char* text) { std::snprintf(text, 256, "%.1f Hz", double(value)); });
    // The value 2.0 becomes "2.0 Hz" through the function, and after the refresh that text has
    // replaced the stored "<abc>".
    expected->assignValue(2.0f);
    refresh();
    EXPECT_STREQ(expected->text(), "2.0 Hz");
}

TEST_F(TextEditTest, FocusGivenToAnotherViewEndsTheEdit)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1");
    CTextEdit* other = makeEdit(CRectangle(60, 80, 140, 100), "2");
    drive([&] {
        click(place.left + 10, place.top + 5);
        typeText("9");
    });
    ASSERT_NE(edit->editWindow(), nullptr);
    // The first control must commit and close before the focus rests on the second; giving focus
    // here opens the way for no extra report, only the "9".
    frame->giveFocusTo(other);
    EXPECT_EQ(edit->editWindow(), nullptr);
    EXPECT_EQ(frame->focusedView(), other);
    EXPECT_EQ(reported, (std::vector<std::string>{"9"}));
}

TEST_F(TextEditTest, ClosingTheFrameWhileEditingTakesTheFieldAlong)
{
    const CRectangle place(60, 40, 140, 60);
    CTextEdit* edit = makeEdit(place, "1");
    drive([&] {
        click(place.left + 10, place.top + 5);
        typeText("4");
    });
    // The handle is kept in a local because the control goes away with the frame and cannot be
    // asked for it afterwards.
    HWND field = edit->editWindow();
    ASSERT_NE(field, nullptr);
    // The editor drops its pointer before the frame is released, and the test's own pointer is
    // cleared after, so neither refers to a destroyed frame.
    editor->setFrame(nullptr);
    frame->release();
    frame = nullptr;
    EXPECT_FALSE(IsWindow(field));
    // Lets messages still queued at the time of closing run, now that the views are gone.
    pumpFor(20);
}

TEST_F(TextEditTest, StoreTextMarksDirtyOnlyOnAChange)
{
    CTextEdit* edit = makeEdit(CRectangle(60, 40, 140, 60), "abc");
    ASSERT_FALSE(edit->needsRedraw());
    edit->storeText("abc");
    EXPECT_FALSE(edit->needsRedraw());
    // A null pointer counts as empty text, which differs from "abc" and so marks the control for
    // redraw.
    edit->storeText(nullptr);
    EXPECT_TRUE(edit->needsRedraw());
    EXPECT_STREQ(edit->text(), "");
    const std::string longText(300, 'x');
    edit->storeText(longText.c_str());
    // Of 300 characters the first 255 are kept; the rest is cut off without a failure.
    EXPECT_EQ(std::string(edit->text()), longText.substr(0, 255));
}

} // namespace
