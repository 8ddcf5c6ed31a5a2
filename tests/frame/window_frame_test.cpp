/*
 * Shows a frameless top-level widget and checks that frame::setStayOnTop switches only the
 * stay-on-top hint, on both the widget and its native window, while visibility, geometry and the
 * frameless hint stay as they were. It also checks that extendFrameIntoClientArea leaves the
 * geometry and flags of a widget that was never shown unchanged.
 */
#include "frame/window_frame.h"

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

TEST(WindowFrame, StayOnTopChangesOnlyTheTopmostState)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(120, 80, 400, 300);
    window.show();
    // windowHandle() is read below, so the window must be shown and exposed before any flag is set
    // or tested.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.geometry();

    frame::setStayOnTop(&window, true);
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), before);

    frame::setStayOnTop(&window, false);
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), before);
}

TEST(WindowFrame, FrameExtensionLeavesTheWindowAsItWas)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(10, 10, 200, 100);
    frame::extendFrameIntoClientArea(&window, 1, 1, 1, 1);
    EXPECT_EQ(window.geometry(), QRect(10, 10, 200, 100));
    EXPECT_EQ(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    // A null widget must be accepted, and the test passes as long as this call returns.
    frame::setStayOnTop(nullptr, true);
}

} // namespace
