/*
 * Checks a control that stays invisible on a small area until a click, then shows a larger picture
 * modally until a click, a call or the Escape key hides it. The tests read the state four ways:
 * the control's value (1 shown, 0 hidden), the frame's modal view, the control's bounds and the
 * pixels on screen. A plain button elsewhere in the frame shows whether clicks still get through.
 * Each test must build its views with makeSplash first, since that also fills the button pointer
 * the later checks use.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/COnOffButton.h"
#include "gui/CSplashScreen.h"

namespace {

constexpr COLORREF kPicture = RGB(90, 0, 90);
constexpr CRectangle kArea{300, 250, 340, 270};
constexpr CRectangle kSplash{20, 20, 220, 140};
// Lies clear of both kArea and kSplash, so a click here that does nothing was stopped by the modal
// view and not by the picture covering the button.
constexpr CRectangle kButtonPlace{380, 20, 420, 50};

class SplashScreenTest : public GuiWindowTest {
protected:
    CSplashScreen* makeSplash()
    {
        auto* splash =
            add(new CSplashScreen(kArea, &listener, 24, solidBitmap(200, 120, kPicture), kSplash, CPosition()));
        button = add(new COnOffButton(kButtonPlace, &listener, 3, filmstrip(40, 30, 2)));
        refresh();
        // Forgets what building and first drawing may have logged, so that changedValues holds
        // only the changes made by the test's own clicks.
        log.clear();
        return splash;
    }
    // Counts the picture's colour over the whole of kSplash: 0 when hidden, and 200 x 120 = 24000
    // when all of it is shown.
    int pictureShown() { return countPixels(kSplash, kPicture); }
    COnOffButton* button = nullptr;
};

TEST_F(SplashScreenTest, ClickShowsThePictureModallyAndASecondClickHidesIt)
{
    CSplashScreen* splash = makeSplash();
    EXPECT_EQ(pictureShown(), 0); // hidden, it draws nothing
    drive([&] { click(kArea.left + 5, kArea.top + 5); });
    EXPECT_EQ(splash->currentValue(), 1.0f);
    EXPECT_EQ(frame->modalView(), splash);
    CRectangle bounds;
    splash->getBounds(bounds);
    // While shown, the control's bounds are the picture's rectangle; they return to kArea when it
    // hides, which is checked further down.
    EXPECT_EQ(bounds, kSplash);
    refresh();
    EXPECT_EQ(pictureShown(), kSplash.extentX() * kSplash.extentY());

    // While it is modal, clicks elsewhere in the frame reach nothing.
    drive([&] { click(kButtonPlace.left + 5, kButtonPlace.top + 5); });
    EXPECT_EQ(button->currentValue(), 0.0f);
    EXPECT_EQ(splash->currentValue(), 1.0f);

    // A second click on the small area closes the picture, as a click on the picture does.
    drive([&] { click(kArea.left + 5, kArea.top + 5); });
    EXPECT_EQ(splash->currentValue(), 0.0f);
    EXPECT_EQ(frame->modalView(), nullptr);
    drive([&] { click(kArea.left + 5, kArea.top + 5); });
    EXPECT_EQ(splash->currentValue(), 1.0f);

    drive([&] { click(kSplash.left + 50, kSplash.top + 50); });
    EXPECT_EQ(splash->currentValue(), 0.0f);
    EXPECT_EQ(frame->modalView(), nullptr);
    splash->getBounds(bounds);
    EXPECT_EQ(bounds, kArea);
    refresh(); // the whole frame is drawn again
    EXPECT_EQ(pictureShown(), 0);
    EXPECT_EQ(pixel(kSplash.left + 50, kSplash.top + 50), kBackdrop);
    EXPECT_EQ(frameAt(kButtonPlace.left + 20, kButtonPlace.top + 15), 0); // the button is back
    EXPECT_EQ(log.changedValues(), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));

    // Clicks reach the rest of the frame again.
    drive([&] { click(kButtonPlace.left + 5, kButtonPlace.top + 5); });
    EXPECT_EQ(button->currentValue(), 1.0f);
}

TEST_F(SplashScreenTest, HideSplashRepaintsTheFrameAtOnce)
{
    CSplashScreen* splash = makeSplash();
    drive([&] { click(kArea.left + 5, kArea.top + 5); });
    refresh();
    ASSERT_GT(pictureShown(), 0);
    // Called directly, with no refresh before the pixels are counted, so the call itself has to
    // erase the picture.
    splash->hideSplash();
    EXPECT_EQ(pictureShown(), 0); // no refresh pass needed
    EXPECT_EQ(frame->modalView(), nullptr);
    EXPECT_EQ(splash->currentValue(), 0.0f);
}

TEST_F(SplashScreenTest, HitsOnlyWithTheLeftButton)
{
    CSplashScreen* splash = makeSplash();
    // The right and bottom edges belong to the area, so (340, 270) is a hit and x = 341 is the
    // first miss.
    const CPosition inside(kArea.right, kArea.bottom); // edges count
    EXPECT_TRUE(splash->hits(inside, kButtonLeft));
    EXPECT_FALSE(splash->hits(inside, kButtonRight));
    EXPECT_FALSE(splash->hits(CPosition(kArea.right + 1, kArea.top), kButtonLeft));
}


TEST_F(SplashScreenTest, EscapeClosesTheShownPictureAndTheFrameTakesClicksAgain)
{
    CSplashScreen* splash = makeSplash();
    drive([&] { click(kArea.left + 5, kArea.top + 5); });
    ASSERT_EQ(frame->modalView(), splash);
    EXPECT_EQ(GetFocus(), frame->nativeWindow()) << "the keys come to the frame while the picture is shown";
    drive([&] {
        keyDown(VK_ESCAPE);
        keyUp(VK_ESCAPE);
    });
    EXPECT_EQ(splash->currentValue(), 0.0f);
    EXPECT_EQ(frame->modalView(), nullptr);
    EXPECT_NE(GetFocus(), frame->nativeWindow()) << "and go back to where they were";
    drive([&] { click(kButtonPlace.left + 5, kButtonPlace.top + 5); });
    EXPECT_EQ(button->currentValue(), 1.0f);
}

} // namespace
