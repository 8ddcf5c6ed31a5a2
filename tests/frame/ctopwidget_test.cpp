/*
 * Tests the top-level container that stacks a title bar over the mainwindow page. Each test
 * installs the offline platform, builds a fresh container and finds its single bar and page among
 * its children. The tests check the layout, styling and geometry. They check that the bar's close,
 * maximise and pin requests come out again as the container's own signals. They also check that
 * destroying the container clears the global window pointer.
 */
#include "frame/ctitlebar.h"
#include "frame/ctopwidget.h"
#include "offline_channels.h"
#include "ui/mainwindow.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

class Container : public testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the container is built, so the container and its page are constructed
        // against the offline platform.
        installOfflinePlatformForProcess();
        container = std::make_unique<CTopWidget>();
        bar = container->findChild<CTitleBar*>();
        page = container->findChild<mainwindow*>();
        // Every test below dereferences bar and page, so a missing child stops the test here
        // rather than crashing later.
        ASSERT_TRUE(bar && page);
    }
    // Destroys the container, and with it the bar and page it owns as children, so each test
    // starts from a new one. The raw pointers are stale after this.
    void TearDown() override { container.reset(); }

    // Looks a button up by object name inside the bar; the result is null if no button has that
    // name.
    QPushButton* button(const char* name) const { return bar->findChild<QPushButton*>(QString::fromLatin1(name)); }

    std::unique_ptr<CTopWidget> container;
    CTitleBar* bar = nullptr;
    mainwindow* page = nullptr;
};

TEST_F(Container, HoldsOneTitleBarAboveOneDeviceListWindow)
{
    EXPECT_EQ(container->findChildren<CTitleBar*>().size(), 1);
    EXPECT_EQ(container->findChildren<mainwindow*>().size(), 1);
    // Created in this order, so they stand in this order among the children.
    EXPECT_LT(container->children().indexOf(bar), container->children().indexOf(page));
    // The page is the object held by the global window pointer.
    EXPECT_EQ(g_mainWindow.data(), page);

    auto* layout = qobject_cast<QVBoxLayout*>(container->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), bar);
    EXPECT_EQ(layout->itemAt(1)->widget(), page);

    EXPECT_TRUE(container->testAttribute(Qt::WA_StyledBackground));
    const QString sheet = container->styleSheet();
    EXPECT_TRUE(sheet.startsWith(QLatin1String("QWidget")));
    for (const char* part : { "background-color:rgb(35,35,35)", "border-top-left-radius:10px",
             "border-top-right-radius:10px", "border-bottom-right-radius:10px", "border-bottom-left-radius:10px" })
        EXPECT_TRUE(sheet.contains(QLatin1String(part))) << part;

    // With zero spacing and zero margins, a 50-pixel bar in a 700-pixel-tall container leaves 700
    // - 50 = 650 for the page, starting at y 50.
    container->resize(1000, 700);
    container->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 1000, 50));
    EXPECT_EQ(page->geometry(), QRect(0, 50, 1000, 650));
}

TEST_F(Container, CloseClickEmitsCloseOnceDuringTheClick)
{
    // The spy records synchronously, so a count of 1 right after mouseClick returns means the
    // signal fired during the click.
    QSignalSpy closeSpy(container.get(), &CTopWidget::sig_close);
    QTest::mouseClick(button("btnClose"), Qt::LeftButton);
    EXPECT_EQ(closeSpy.count(), 1);
}

TEST_F(Container, ForwardsMaximiseAndPinRequestsWithTheirArguments)
{
    QSignalSpy maxSpy(container.get(), &CTopWidget::sig_max);
    QSignalSpy topSpy(container.get(), &CTopWidget::sig_top);
    // Repeated values are included so that every emission must be forwarded, with nothing merged,
    // and in order with its argument.
    for (bool value : { true, false, false, true }) {
        emit bar->sig_max(value);
        emit bar->sig_top(value);
    }
    ASSERT_EQ(maxSpy.count(), 4);
    ASSERT_EQ(topSpy.count(), 4);
    const bool expected[] = { true, false, false, true };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(maxSpy.at(i).at(0).toBool(), expected[i]);
        EXPECT_EQ(topSpy.at(i).at(0).toBool(), expected[i]);
    }

    // A real click on the pin button, which starts unchecked, asks for top with true; it arrives
    // as the fifth forwarded value.
    QTest::mouseClick(button("btnMin_3"), Qt::LeftButton);
    ASSERT_EQ(topSpy.count(), 5);
    EXPECT_TRUE(topSpy.at(4).at(0).toBool());
}

TEST_F(Container, DestroyingItClearsTheWindowPointer)
{
    // Destroying the container destroys the page, so the global pointer to it reads null
    // afterwards.
    container.reset();
    EXPECT_TRUE(g_mainWindow.isNull());
}

} // namespace
