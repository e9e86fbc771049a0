#include "tests/gui/GuiTestWindow.h"

#include "gui/CRockerSwitch.h"

namespace {

class RockerSwitchTest : public GuiWindowTest {};

TEST_F(RockerSwitchTest, PicturesStandForMinusOneZeroAndOne)
{
    const CRectangle place(60, 40, 80, 60);
    // The short form takes the bounds' width as frame height: a square rocker.
    auto* rocker = add(new CRockerSwitch(place, &listener, 6, filmstrip(20, 20, 3), CPosition(), 0));
    EXPECT_EQ(rocker->frameHeight(), 20);
    const struct {
        float value;
        int frame;
    } cases[] = {{-1.0f, 0}, {0.0f, 1}, {1.0f, 2}, {0.5f, 0}};
    for (const auto& c : cases) {
        rocker->assignValue(c.value);
        refresh();
        EXPECT_EQ(frameAt(place.left + 10, place.top + 10), c.frame) << c.value;
    }
}

TEST_F(RockerSwitchTest, VerticalRockerTestsTheTopHalfFirstAndSpringsBack)
{
    const CRectangle place(60, 40, 90, 60); // 20 high
    auto* rocker = add(new CRockerSwitch(place, &listener, 6, 20, filmstrip(30, 20, 3), CPosition(), 0));
    refresh();
    log.clear();
    drive([&] {
        moveTo(place.left + 5, place.top + 10); // the middle line belongs to the top part
        press();
        // 15 is past the middle of the 20 pixel height, so the value goes from -1 to 1 while the
        // button is still down.
        moveTo(place.left + 5, place.top + 15);
        release();
    });
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{-1.0f, 1.0f, 0.0f}));
    // Sliding from one half to the other stays within a single edit.
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(rocker->currentValue(), 0.0f);
}

TEST_F(RockerSwitchTest, HorizontalRockerKeepsTrackingWhileAModifierIsHeld)
{
    const CRectangle place(60, 40, 100, 60);
    auto* rocker =
        add(new CRockerSwitch(place, &listener, 6, 20, filmstrip(40, 20, 3), CPosition(), kRockerHorizontal));
    refresh();
    log.clear();
    drive([&] {
        moveTo(place.left + 30, place.top + 10);
        press();
        keyDown(VK_SHIFT);
        release();                              // the button is up, Shift still holds it
        moveTo(place.left + 5, place.top + 10); // the left half
        keyUp(VK_SHIFT);
    });
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{1.0f, -1.0f, 0.0f}));
    EXPECT_EQ(rocker->currentValue(), 0.0f);
}

TEST_F(RockerSwitchTest, WheelRocksOnceAndBackInOneBracket)
{
    const CRectangle place(60, 40, 80, 60);
    auto* rocker = add(new CRockerSwitch(place, &listener, 6, filmstrip(20, 20, 3), CPosition(), 0));
    refresh();
    log.clear();
    drive([&] {
        moveTo(place.left + 10, place.top + 10);
        wheel(1); // away from the user
    });
    // One begin, two changes and one end: the press and the spring back share a single edit.
    EXPECT_EQ(log.shape(), "BCCE");
    EXPECT_EQ(log.changedValues(), (std::vector<float>{-1.0f, 0.0f}));
    refresh();
    // Without this the first notch's -1 and 0 would still head the list.
    log.clear();
    // The pointer is still over the rocker from the first drive(), so no move is needed.
    drive([&] { wheel(-1); });
    EXPECT_EQ(log.changedValues(), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(rocker->currentValue(), 0.0f);
}

} // namespace
