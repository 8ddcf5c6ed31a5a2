/*
 * Tests the frameless top-level Brenvolt window on the offline platform. Each test gets a fresh
 * window and the shadowed container and title bar found among its children. Maximise, restore and
 * pin go through queued requests, so the tests check the state before and after processing events.
 * A Qt message handler, installed only around the clicks under test, records the debug lines the
 * window prints, so each test can count how many state changes were requested.
 */
#include "app/brenvolt.h"
#include "app/window_placement.h"
#include "discovery/log.h"
#include "frame/ctitlebar.h"
#include "frame/ctopwidget.h"
#include "offline_channels.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// A function-local static, because a Qt message handler is a plain function that cannot capture a
// list of its own.
std::vector<QString>& debugMessages()
{
    static std::vector<QString> messages;
    return messages;
}

// Only debug messages are kept, so a warning Qt prints during the same clicks does not change the
// recorded list.
void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        debugMessages().push_back(text);
}

class TopLevelWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // Runs before the window is built, so the window's construction already goes through the
        // installed platform.
        installOfflinePlatformForProcess();
        window = std::make_unique<Brenvolt>();
        container = window->findChild<CTopWidget*>();
        bar = window->findChild<CTitleBar*>();
        // A fatal failure here keeps the test body from running with null pointers.
        ASSERT_TRUE(container && bar);
    }
    // Destroys the window after each test, so the next SetUp starts from a freshly built one.
    void TearDown() override { window.reset(); }

    QPushButton* button(const char* name) const { return bar->findChild<QPushButton*>(QString::fromLatin1(name)); }
    const QGraphicsDropShadowEffect* shadow() const
    {
        // Null when the container has no effect or one of another kind; the tests assert on that
        // before reading it.
        return qobject_cast<QGraphicsDropShadowEffect*>(container->graphicsEffect());
    }
    // The window's member `layout` hides QWidget's accessor of the same name.
    QLayout* windowLayout() const { return window->QWidget::layout(); }
    void showAndWait()
    {
        window->show();
        // Geometry and window-state checks only hold once the window is actually mapped.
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
    // Qt::Window (0x1) combined with Qt::FramelessWindowHint (0x800).
    EXPECT_EQ(int(window->windowFlags()), 0x801);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->findChildren<CTopWidget*>().size(), 1);
    EXPECT_EQ(window->findChildren<mainwindow*>().size(), 1);

    ASSERT_NE(windowLayout(), nullptr);
    // The 4-pixel margin on every side is the space the drop shadow is drawn in.
    EXPECT_EQ(windowLayout()->contentsMargins(), QMargins(4, 4, 4, 4));
    EXPECT_EQ(windowLayout()->itemAt(0)->widget(), container);
    ASSERT_NE(shadow(), nullptr);
    EXPECT_EQ(shadow()->offset(), QPointF(0, 0));
    EXPECT_EQ(shadow()->color(), QColor(125, 125, 125, 255));
    EXPECT_DOUBLE_EQ(shadow()->blurRadius(), 4.0);
}

TEST_F(TopLevelWindow, TakesItsSizeAndMinimumFromThePrimaryScreen)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const WindowPlacement expected = windowPlacementFor(screen);
    EXPECT_EQ(window->size(), expected.size);
    // A minimum equal to the starting size keeps the window from being shrunk below it.
    EXPECT_EQ(window->minimumSize(), expected.size);
    EXPECT_EQ(window->pos(), expected.topLeft);

    showAndWait();
    EXPECT_EQ(window->size(), expected.size);
    // The container fills the window inside the shadow margin.
    EXPECT_EQ(container->geometry(), QRect(QPoint(4, 4), expected.size - QSize(8, 8)));
}

TEST_F(TopLevelWindow, LogsTheScreenAndWindowSizeWhenALoggerIsSet)
{
    // The window is destroyed and built again so that the constructor runs while the test logger
    // is set; the logger is cleared right after, so later tests log nothing.
    window.reset();
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("%l %v");
    g_logger = std::make_shared<spdlog::logger>("test", sink);
    window = std::make_unique<Brenvolt>();
    g_logger.reset();

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize size = windowPlacementFor(screen).size;
    // On a 1920x1080 screen this expects "] Brenvolt - 1920X1080 -> " followed by the width and
    // height windowPlacementFor gives.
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
    debugMessages().clear();
    // Installed only after the window is shown, so the list holds just what the clicks cause; the
    // previous handler is put back after the second click.
    const QtMessageHandler previous = qInstallMessageHandler(recordDebug);

    QTest::mouseClick(button("btnMax"), Qt::LeftButton);
    // Queued: nothing has changed when the click returns.
    EXPECT_FALSE(window->isMaximized());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(windowLayout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(shadow()->blurRadius(), 0.0);
    // Maximising keeps the same effect object and only sets its blur to zero.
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

    // Exactly one debug line per toggle, in the order the toggles happened.
    EXPECT_EQ(debugMessages(), (std::vector<QString> { QStringLiteral("isMax true"), QStringLiteral("isMax false") }));
}

// A left-button gesture on `target`, delivered through QApplication so that
// the presses the label leaves unaccepted reach the window, as real ones do.
void sendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons held)
{
    const QPoint global = target->mapToGlobal(pos);
    // The event carries the position in the target, in its window and on the screen; a move names
    // no button but keeps the left one held.
    QMouseEvent event(type, pos, target->window()->mapFromGlobal(global), global,
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A press on the title, moved by a pixel or two before its release.
void jitteryClick(QWidget* title)
{
    // The press and release lie 2 pixels across and 1 down from each other, the kind of small slip
    // a real click has.
    sendMouse(title, QEvent::MouseButtonPress, { 10, 10 }, Qt::LeftButton);
    sendMouse(title, QEvent::MouseMove, { 12, 11 }, Qt::LeftButton);
    sendMouse(title, QEvent::MouseButtonRelease, { 12, 11 }, Qt::NoButton);
}

TEST_F(TopLevelWindow, OneRequestRestoresAMaximisedWindowAfterASmallDrag)
{
    showAndWait();
    QWidget* title = bar->findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(title, nullptr);
    // Each way of restoring is tried from a maximised window, with the jittery click made first.
    const std::pair<const char*, std::function<void()>> restores[] = {
        { "maximise button", [&] { QTest::mouseClick(button("btnMax"), Qt::LeftButton); } },
        { "double-click on the title",
            [&] {
                sendMouse(title, QEvent::MouseButtonDblClick, { 12, 11 }, Qt::LeftButton);
            } },
    };
    for (const auto& [how, restore] : restores) {
        SCOPED_TRACE(how);
        QTest::mouseClick(button("btnMax"), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->isMaximized());
        jitteryClick(title);
        // The slight drag on the title must neither restore the window nor queue a restore of its
        // own.
        EXPECT_TRUE(window->isMaximized());

        debugMessages().clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordDebug);
        restore();
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        // A single "isMax false" shows that only one restore was requested, not one from the drag
        // and another from the button or double-click.
        EXPECT_EQ(debugMessages(), std::vector<QString> { QStringLiteral("isMax false") });
        EXPECT_FALSE(window->isMaximized());
        EXPECT_FALSE(window->windowHandle()->windowStates().testFlag(Qt::WindowMaximized));
        EXPECT_EQ(windowLayout()->contentsMargins(), QMargins(4, 4, 4, 4));
        EXPECT_DOUBLE_EQ(shadow()->blurRadius(), 4.0);
        // After restoring, the top-left corner reports both the left and top edges again, so
        // resizing from the edges works.
        EXPECT_EQ(window->edgeMaskAt(0, 0), CFrameLessWidgetBase::LeftEdge | CFrameLessWidgetBase::TopEdge);
        EXPECT_EQ(button("btnMax")->iconSize(), QSize(32, 32));
    }
}

TEST_F(TopLevelWindow, CarriesTheProgramIcon)
{
    // A pixmap keeps its pixels premultiplied; the file's image is compared the same way.
    const QIcon icon = window->windowIcon();
    ASSERT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    // The window's pixmap and the file's image are both converted to premultiplied ARGB before
    // comparison.
    const QImage shown = icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage file = QImage(QStringLiteral(CORVANEL_SOURCE_DIR "/resources/corvanel.png"))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(shown, file);
}

// Counts the hide and show events that reach a widget.
class VisibilityWatch : public QObject {
public:
    // The watch lives on the test's stack and is destroyed when the test body ends, before
    // TearDown destroys the window.
    explicit VisibilityWatch(QWidget* watched) { watched->installEventFilter(this); }
    int hides = 0;
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A comparison adds 1 or 0; returning false lets each event still reach the window.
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
    // Before events are processed the window is still on top, since the second request is queued
    // as well.
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), before);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));

    EXPECT_EQ(watch.hides, 0);
    EXPECT_EQ(watch.shows, 0);
    // No hide or show events and no visibility change: only the on-top flag changed.
    EXPECT_EQ(visibility.count(), 0);
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(window->windowHandle(), handle.data());
    EXPECT_EQ(window->winId(), nativeWindow);
}

TEST_F(TopLevelWindow, MinimiseButtonMinimisesTheWholeWindow)
{
    showAndWait();
    QTest::mouseClick(button("btnMin"), Qt::LeftButton);
    // Unlike maximising, minimising has taken effect by the time the click returns.
    EXPECT_TRUE(window->isMinimized());
    // The container stays visible itself; only the window is minimised.
    EXPECT_TRUE(container->isVisible());
}

TEST_F(TopLevelWindow, CloseButtonClosesTheWindowDuringTheClick)
{
    showAndWait();
    QTest::mouseClick(button("btnClose"), Qt::LeftButton);
    // The window is no longer visible as soon as the click returns, with no events processed.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TopLevelWindow, DestroyingTheWindowDestroysTheDeviceListWindow)
{
    ASSERT_FALSE(g_mainWindow.isNull());
    window.reset();
    // The guarded pointer to the device-list window becomes null once the top-level window is
    // destroyed.
    EXPECT_TRUE(g_mainWindow.isNull());
}

} // namespace
