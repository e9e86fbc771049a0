/*
 * Clicks an AboutView in a real test window, then checks both the pixels on screen and the value
 * changes the listener logged. makeAbout puts the view over the backdrop, hidden at first. A test
 * clicks through drive, repaints with refresh and only then counts pixels, because the counts read
 * what is already on the window. The flat image colour and the white text let a pixel be told
 * apart by colour alone.
 */
#include "tests/gui/GuiTestWindow.h"

#include "editor/AboutView.h"

#include "SonavillaVersion.h"

namespace {

constexpr COLORREF kImage = RGB(20, 20, 60);
constexpr COLORREF kText = RGB(255, 255, 255);
// The shipped image and text geometry, with the click area moved into the test window.
constexpr CRectangle kClickArea{300, 260, 460, 283};
// 372 by 208, the size of the bitmap makeAbout creates, so the image exactly fills it.
constexpr CRectangle kImageRect{74, 15, 446, 223};
// The image's top left plus the offset (10, 40), still 372 wide: 74 + 10 = 84 and 446 + 10 = 456,
// so the line ends 10 pixels beyond the image.
constexpr CRectangle kLine{84, 55, 456, 70};
constexpr const char* kVersionLine = "Version " SONAVILLA_VERSION;

class AboutViewTest : public GuiWindowTest {
protected:
    AboutView* makeAbout(const char* text)
    {
        auto* about = add(new AboutView(kClickArea, &listener, 24, solidBitmap(372, 208, kImage), kImageRect,
                                        CPosition(), CPosition(10, 40), text));
        about->setTextColour(CColor(255, 255, 255, 255));
        refresh();
        return about;
    }
    // The width of the text in the line's font, measured straight through the platform.
    static int textWidth(const char* text)
    {
        HDC screen = GetDC(nullptr);
        HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_STRING_PRECIS,
                                 CLIP_STROKE_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
        HGDIOBJ previous = SelectObject(screen, font);
        SIZE size{};
        GetTextExtentPoint32A(screen, text, int(strlen(text)), &size);
        // The font has to leave the device context before DeleteObject, since GDI objects must not
        // be deleted while selected.
        SelectObject(screen, previous);
        DeleteObject(font);
        ReleaseDC(nullptr, screen);
        return size.cx;
    }
};

TEST_F(AboutViewTest, VersionLineIsCentredTenPixelsRightOfTheImagesCentre)
{
    AboutView* about = makeAbout(kVersionLine);
    EXPECT_EQ(countPixels(kImageRect, kImage), 0); // hidden
    drive([&] { click(kClickArea.left + 5, kClickArea.top + 5); });
    ASSERT_EQ(about->currentValue(), 1.0f);
    refresh();

    const CRectangle ink = inkBox(kImageRect, kImage);
    ASSERT_NE(ink, CRectangle());
    // Everything that is not the image lies in the line's box.
    EXPECT_GE(ink.left, kLine.left);
    EXPECT_LE(ink.right, kLine.right);
    EXPECT_GE(ink.top, kLine.top);
    EXPECT_LE(ink.bottom, kLine.bottom);
    // The image's centre is (74 + 446) / 2 = 260, so the ink should be centred near 270.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, (kImageRect.left + kImageRect.right) / 2.0 + 10.0, 1.5);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (kLine.top + kLine.bottom) / 2.0, 2.0);
    // Drawn in "NormalSmall", without a background of its own.
    const int width = textWidth(kVersionLine);
    EXPECT_LE(ink.extentX(), width + 1);
    // Ink can be a little narrower than the measured width, which includes the blank space beside
    // the outer letters.
    EXPECT_GE(ink.extentX(), width - 3);
    EXPECT_GT(countPixels(kLine, kText), 20);
    // Within the image, the line's box holds only image and text pixels.
    const CRectangle lineOnImage(kLine.left, kLine.top, kImageRect.right, kLine.bottom);
    // The count covers 362 * 15 = 5430 pixels, so a single smoothed edge pixel or a differently
    // filled background would fail it.
    EXPECT_EQ(countPixels(lineOnImage, kText) + countPixels(lineOnImage, kImage),
              lineOnImage.extentX() * lineOnImage.extentY());
}

TEST_F(AboutViewTest, HiddenAboutViewDrawsNothingAndClickingTogglesIt)
{
    AboutView* about = makeAbout(kVersionLine);
    EXPECT_EQ(countPixels(kClickArea, kBackdrop), kClickArea.extentX() * kClickArea.extentY());
    drive([&] {
        click(kClickArea.left + 5, kClickArea.top + 5);
        // This point, (174, 115), lies outside the click area: once shown, the view has to take
        // clicks on its image.
        click(kImageRect.left + 100, kImageRect.top + 100);
    });
    EXPECT_EQ(about->currentValue(), 0.0f);
    refresh();
    EXPECT_EQ(countPixels(kImageRect, kImage), 0);
    EXPECT_EQ(log.changedValues(), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(log.events().front().tag, 24);
}

TEST_F(AboutViewTest, WithoutTextOnlyTheImageShows)
{
    AboutView* about = makeAbout(nullptr);
    EXPECT_STREQ(about->versionText(), "");
    drive([&] { click(kClickArea.left + 5, kClickArea.top + 5); });
    refresh();
    EXPECT_EQ(countPixels(kImageRect, kImage), kImageRect.extentX() * kImageRect.extentY());
    EXPECT_TRUE(about->isKindOf("CSplashScreen"));
}

} // namespace
