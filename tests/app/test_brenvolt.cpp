/*
 * Tests the frameless top-level Brenvolt window on the offline platform. Each test gets a fresh
 * window from SetUp, with its single CTopWidget container and its CTitleBar, and TearDown destroys
 * it. The tests check the window's flags, its layout margins and drop shadow, and its size and
 * position from windowPlacementFor on the primary screen. They also check its log line through
 * g_logger and the title bar buttons, which are found by object name. Maximise and pin clicks take
 * effect only after processEvents, and a Qt message handler captures maximise debug messages into
 * a shared list.
 */
#include "app/brenvolt.h"
#include "app/window_placement.h"
#include "discovery/log.h"
#include "frame/ctitlebar.h"
#include "frame/ctopwidget.h"
#include "offline_channels.h"
#include "ui/mainwindow.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <vector>

namespace {

// A function-local static, so the plain-function message handler can reach it without captures;
// entries stay across tests until a test clears them.
std::vector<QString>& debugMessages()
{
    static std::vector<QString> messages;
    return messages;
}

// Has the QtMessageHandler signature so qInstallMessageHandler accepts it; while installed, it
// replaces the previous handler, so messages of other types are dropped, not forwarded.
void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        debugMessages().push_back(text);
}

class TopLevelWindow : public testing::Test {
protected:
    void SetUp() override
    {
        installOfflinePlatformForProcess();
        window = std::make_unique<Brenvolt>();
        container = window->findChild<CTopWidget*>();
        bar = window->findChild<CTitleBar*>();
        // A failed ASSERT in SetUp skips the test body, so the helpers below dereference bar and
        // container without checks.
        ASSERT_TRUE(container && bar);
    }
    void TearDown() override { window.reset(); }

    // Searches only under the title bar, by object name; an unknown name gives null.
    QPushButton* button(const char* name) const { return bar->findChild<QPushButton*>(QString::fromLatin1(name)); }
    const QGraphicsDropShadowEffect* shadow() const
    {
        // qobject_cast gives null when the container has no effect or one of another kind, which
        // is why tests assert on it before dereferencing.
        return qobject_cast<QGraphicsDropShadowEffect*>(container->graphicsEffect());
    }
    // The window's member `layout` hides QWidget's accessor of the same name.
    QLayout* windowLayout() const { return window->QWidget::layout(); }
    // An ASSERT inside a void helper returns only from the helper; the calling test carries on
    // after a failed exposure wait.
    void showAndWait()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    std::unique_ptr<Brenvolt> window;
    CTopWidget* container = nullptr;
    CTitleBar* bar = nullptr;
};

TEST_F(TopLevelWindow, IsATranslucentFramelessWindowAroundTheShadowedContainer)
{
    EXPECT_STREQ(window->metaObject()->className(), "Brenvolt");
    EXPECT_EQ(window->objectName(), QStringLiteral("Brenvolt"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Brenvolt"));
    // Compared as one integer, so any extra or missing flag fails the test.
    EXPECT_EQ(int(window->windowFlags()), 0x801);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->findChildren<CTopWidget*>().size(), 1);
    EXPECT_EQ(window->findChildren<mainwindow*>().size(), 1);

    ASSERT_NE(windowLayout(), nullptr);
    // The 4-pixel margin is the room the drop shadow is drawn in around the container.
    EXPECT_EQ(windowLayout()->contentsMargins(), QMargins(4, 4, 4, 4));
    EXPECT_EQ(windowLayout()->itemAt(0)->widget(), container);
    ASSERT_NE(shadow(), nullptr);
    EXPECT_EQ(shadow()->offset(), QPointF(0, 0));
    EXPECT_EQ(shadow()->color(), QColor(125, 125, 125, 255));
    EXPECT_DOUBLE_EQ(shadow()->blurRadius(), 4.0);
}

TEST_F(TopLevelWindow, TakesItsSizeAndMinimumFromThePrimaryScreen)
{
    // Recomputes the expected placement with the same windowPlacementFor, so this test checks that
    // the window uses the rule; window_placement_test checks the rule's numbers.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const WindowPlacement expected = windowPlacementFor(screen);
    EXPECT_EQ(window->size(), expected.size);
    // Minimum equals the opening size, so the window cannot be shrunk below where it starts.
    EXPECT_EQ(window->minimumSize(), expected.size);
    EXPECT_EQ(window->pos(), expected.topLeft);

    showAndWait();
    EXPECT_EQ(window->size(), expected.size);
    // The container fills the window inside the shadow margin.
    EXPECT_EQ(container->geometry(), QRect(QPoint(4, 4), expected.size - QSize(8, 8)));
}

TEST_F(TopLevelWindow, LogsTheScreenAndWindowSizeWhenALoggerIsSet)
{
    // The fixture's window is dropped first so that construction runs with the logger set;
    // g_logger is cleared right after, so no later test logs to this stream.
    window.reset();
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // "%l %v" writes the level and then the message. For a 1920x1080 screen the expected text is
    // "] Brenvolt - 1920X1080 -> 1440X756".
    sink->set_pattern("%l %v");
    g_logger = std::make_shared<spdlog::logger>("test", sink);
    window = std::make_unique<Brenvolt>();
    g_logger.reset();

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize size = windowPlacementFor(screen).size;
    const std::string expected = "] Brenvolt - " + std::to_string(screen.width()) + "X"
        + std::to_string(screen.height()) + " -> " + std::to_string(size.width()) + "X" + std::to_string(size.height());
    const std::string text = out.str();
    EXPECT_NE(text.find("info [brenvolt.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST_F(TopLevelWindow, MaximiseAndRestoreSwitchShadowAndMarginsAndKeepTheMinimum)
{
    showAndWait();
    const QSize minimum = window->minimumSize();
    // Cleared before the handler goes in, so only debug output from these two clicks is counted.
    debugMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordDebug);

    QTest::mouseClick(button("btnMax"), Qt::LeftButton);
    // Queued: nothing has changed when the click returns.
    EXPECT_FALSE(window->isMaximized());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(windowLayout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(shadow()->blurRadius(), 0.0);
    EXPECT_EQ(container->graphicsEffect(), shadow());
    EXPECT_EQ(window->minimumSize(), minimum);

    QTest::mouseClick(button("btnMax"), Qt::LeftButton);
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(windowLayout()->contentsMargins(), QMargins(4, 4, 4, 4));
    EXPECT_DOUBLE_EQ(shadow()->blurRadius(), 4.0);
    EXPECT_EQ(window->minimumSize(), minimum);
    EXPECT_GE(window->width(), minimum.width());
    EXPECT_GE(window->height(), minimum.height());

    // Exactly two debug messages in this order; any other debug line during the clicks fails the
    // test.
    EXPECT_EQ(debugMessages(), (std::vector<QString> { QStringLiteral("isMax true"), QStringLiteral("isMax false") }));
}

// Counts the hide and show events that reach a widget.
class VisibilityWatch : public QObject {
public:
    explicit VisibilityWatch(QWidget* watched) { watched->installEventFilter(this); }
    int hides = 0;
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A bool adds 0 or 1; returning false lets every event go on to the widget.
        hides += event->type() == QEvent::Hide;
        shows += event->type() == QEvent::Show;
        return false;
    }
};

TEST_F(TopLevelWindow, PinSetsAndClearsStayOnTopWithoutMovingTheWindow)
{
    showAndWait();
    const QRect before = window->geometry();
    // Only the topmost state may change: the same native window, never hidden or shown again.
    const WId nativeWindow = window->winId();
    const QPointer<QWindow> handle = window->windowHandle();
    ASSERT_FALSE(handle.isNull());
    VisibilityWatch watch(window.get());
    QSignalSpy visibility(handle.data(), &QWindow::visibilityChanged);

    QTest::mouseClick(button("btnMin_3"), Qt::LeftButton);
    // Queued: the window changes once the click has been handled.
    EXPECT_FALSE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), before);

    QTest::mouseClick(button("btnMin_3"), Qt::LeftButton);
    // Still set right after the second click, since the change waits for the event loop.
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), before);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));

    EXPECT_EQ(watch.hides, 0);
    EXPECT_EQ(watch.shows, 0);
    EXPECT_EQ(visibility.count(), 0);
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(window->windowHandle(), handle.data());
    EXPECT_EQ(window->winId(), nativeWindow);
}

TEST_F(TopLevelWindow, MinimiseButtonMinimisesTheWholeWindow)
{
    showAndWait();
    QTest::mouseClick(button("btnMin"), Qt::LeftButton);
    // Unlike maximise and pin, minimising happens during the click itself, with no processEvents.
    EXPECT_TRUE(window->isMinimized());
    // Minimising the window leaves its child container visible.
    EXPECT_TRUE(container->isVisible());
}

TEST_F(TopLevelWindow, CloseButtonClosesTheWindowDuringTheClick)
{
    showAndWait();
    QTest::mouseClick(button("btnClose"), Qt::LeftButton);
    // Closing is also synchronous: the window is hidden when the click returns.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TopLevelWindow, DestroyingTheWindowDestroysTheDeviceListWindow)
{
    // g_mainWindow is a guarded pointer: it is set while the fixture's window exists and becomes
    // null once that window is destroyed.
    ASSERT_FALSE(g_mainWindow.isNull());
    window.reset();
    EXPECT_TRUE(g_mainWindow.isNull());
}

} // namespace
