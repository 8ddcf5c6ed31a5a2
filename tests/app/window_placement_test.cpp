/*
 * Checks windowPlacementFor against a table of screen sizes. Each row gives a screen, the expected
 * window size and the expected top-left, and the single parameterised test compares both fields.
 */
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Screen {
    QSize screen;
    QSize window;
    QPoint topLeft;
};

// GoogleTest prints a failing row through this, showing only its screen size.
void PrintTo(const Screen& s, std::ostream* os)
{
    *os << s.screen.width() << "x" << s.screen.height();
}

class WindowPlacementRule : public testing::TestWithParam<Screen> { };

TEST_P(WindowPlacementRule, SizesAndCentresFromTheScreen)
{
    const Screen& s = GetParam();
    // For example, 1920x1080 gives 1440x756, centred at ((1920-1440)/2, (1080-756)/2) = (240,
    // 162).
    const WindowPlacement placement = windowPlacementFor(s.screen);
    EXPECT_EQ(placement.size, s.window);
    EXPECT_EQ(placement.topLeft, s.topLeft);
}

// 1400 still takes three quarters, 1399 takes 0.85; 1440 and 720 high give
// 1007 and 503, truncated from 1007.9999999999999 and 503.99999999999994.
INSTANTIATE_TEST_SUITE_P(Screens, WindowPlacementRule,
    testing::Values(Screen { { 1920, 1080 }, { 1440, 756 }, { 240, 162 } },
        Screen { { 1366, 768 }, { 1161, 537 }, { 103, 116 } }, Screen { { 1400, 900 }, { 1050, 630 }, { 175, 135 } },
        Screen { { 1399, 900 }, { 1189, 630 }, { 105, 135 } }, Screen { { 2560, 1440 }, { 1920, 1007 }, { 320, 217 } },
        Screen { { 1280, 720 }, { 1088, 503 }, { 96, 109 } }),
    [](const testing::TestParamInfo<Screen>& param) {
        // Test names come from the screen size, so two rows with the same screen would clash.
        return std::to_string(param.param.screen.width()) + "x" + std::to_string(param.param.screen.height());
    });

} // namespace
