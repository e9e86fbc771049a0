/*
 * Checks a toggle that switches on the press itself. The tests assign unusual values to pin which
 * picture is drawn, and send clicks to compare the value with the logged event shape. The helper
 * takes the listener as a parameter so that one test can build a button without any.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/COnOffButton.h"

#include <limits>

namespace {

constexpr CRectangle kPlace{60, 40, 100, 70};

class OnOffButtonTest : public GuiWindowTest {
protected:
    COnOffButton* makeButton(CValueListener* listenedBy)
    {
        // Two frames of the button's size: "off" above "on".
        return add(new COnOffButton(kPlace, listenedBy, 9, filmstrip(40, 30, 2)));
    }
    int shown() { return frameAt(kPlace.left + 20, kPlace.top + 15); }
};

TEST_F(OnOffButtonTest, OnlyZeroShowsOff)
{
    COnOffButton* button = makeButton(&listener);
    // NaN compares unequal to zero, so it falls on the "on" side like the negative value.
    const struct {
        float value;
        int frame;
    } cases[] = {{0.0f, 0}, {0.5f, 1}, {1.0f, 1}, {-1.0f, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const auto& c : cases) {
        button->assignValue(c.value);
        button->markForRedraw(true);
        refresh();
        EXPECT_EQ(shown(), c.frame) << c.value;
    }
}

TEST_F(OnOffButtonTest, EachPressTogglesAtOnceInItsOwnBracket)
{
    COnOffButton* button = makeButton(&listener);
    // 0.5 already shows the "on" frame, yet the press takes it to 1 and not to 0. The next click
    // then takes 1 to 0. The log is not cleared in between, so the second shape holds both
    // brackets.
    button->assignValue(0.5f);
    refresh();
    drive([&] {
        moveTo(kPlace.left + 5, kPlace.top + 5);
        press();
    });
    // The toggle happens on the press, before the release.
    EXPECT_EQ(button->currentValue(), 1.0f);
    drive([&] { release(); });
    EXPECT_EQ(log.shape(), "BCE");
    refresh();
    EXPECT_EQ(shown(), 1);

    drive([&] { click(kPlace.left + 5, kPlace.top + 5); });
    EXPECT_EQ(button->currentValue(), 0.0f);
    EXPECT_EQ(log.shape(), "BCEBCE");
    refresh();
    EXPECT_EQ(shown(), 0);
}

TEST_F(OnOffButtonTest, WithoutAListenerItTogglesButBracketsNothing)
{
    COnOffButton* button = makeButton(nullptr);
    drive([&] { click(kPlace.right - 2, kPlace.bottom - 2); });
    EXPECT_EQ(button->currentValue(), 1.0f);
    EXPECT_EQ(log.shape(), "");
}

TEST_F(OnOffButtonTest, ControlClickIsNoResetForAToggle)
{
    COnOffButton* button = makeButton(&listener);
    // A reset would leave 0 here, so ending at 1 shows that the click toggled.
    button->setResetValue(0.0f);
    drive([&] {
        keyDown(VK_CONTROL);
        click(kPlace.left + 5, kPlace.top + 5);
        keyUp(VK_CONTROL);
    });
    EXPECT_EQ(button->currentValue(), 1.0f);
    EXPECT_EQ(log.shape(), "MBCE");
}

} // namespace
