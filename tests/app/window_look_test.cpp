// The frameless shell's look, pixel by pixel, compared with reference images
// (see look_reference.h, also for how to write new ones): the whole window as
// it opens (drop shadow in the transparent margin, rounded container, title
// bar, the empty device page), the title bar with each of its buttons under
// the pointer and pressed and with the pin on, and the maximised window
// (no shadow, no margin, the restore icon).

#include "app/brenvolt.h"
#include "frame/ctitlebar.h"
#include "ui/stylesheets.h"

#include "look_reference.h"
#include "offline_channels.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kReferenceDir = QStringLiteral(CORVANEL_LOOK_REFERENCE_DIR);

QString reference(const char* name)
{
    return kReferenceDir + QLatin1Char('/') + QLatin1String(name);
}

// Runs the event loop for `time`.
void settle(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class WindowLook : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
        installOfflinePlatformForProcess();
        look::setLookFont();
        window = std::make_unique<Brenvolt>();
        bar = window->findChild<CTitleBar*>();
        ASSERT_NE(bar, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The device table takes its lasting look 100 ms after construction.
        const auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        ASSERT_NE(table, nullptr);
        for (int i = 0; i < 500 && table->styleSheet() != g_tableStyleDark; ++i)
            settle(std::chrono::milliseconds(10));
        ASSERT_EQ(table->styleSheet(), g_tableStyleDark);
        settle(std::chrono::milliseconds(50));
    }
    void TearDown() override { window.reset(); }

    QPushButton* button(const char* name) const { return bar->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QImage image() const { return window->grab().toImage(); }

    std::unique_ptr<Brenvolt> window;
    CTitleBar* bar = nullptr;
};

TEST_F(WindowLook, OpenWindowMatchesTheReference)
{
    look::expectMatchesReference(image(), reference("window_open.png"), QStringLiteral("window_open_actual.png"));
}

TEST_F(WindowLook, TitleBarButtonStatesMatchTheReference)
{
    const char* const names[] = { "btnMin_3", "btnMin", "btnMax", "btnClose" };
    const QRect barArea(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
    std::vector<QImage> strips;
    auto keep = [&] { strips.push_back(image().copy(barArea)); };
    for (const bool down : { false, true })
        for (const char* name : names) {
            QPushButton* b = button(name);
            if (!down)
                look::hover(b, b->rect().center());
            b->setDown(down);
            keep();
            look::unhover(b);
            b->setDown(false);
        }
    // The pin turned on shows the filled pin.
    QTest::mouseClick(button("btnMin_3"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(button("btnMin_3")->isChecked());
    look::unhover(button("btnMin_3"));
    keep();

    QImage stack(barArea.width(), barArea.height() * int(strips.size()), QImage::Format_ARGB32);
    stack.fill(Qt::transparent);
    QPainter painter(&stack);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (std::size_t i = 0; i < strips.size(); ++i)
        painter.drawImage(0, int(i) * barArea.height(), strips[i]);
    painter.end();
    look::expectMatchesReference(
        stack, reference("window_title_bar_states.png"), QStringLiteral("window_title_bar_states_actual.png"));
}

TEST_F(WindowLook, MaximisedWindowMatchesTheReference)
{
    QTest::mouseClick(button("btnMax"), Qt::LeftButton);
    look::unhover(button("btnMax"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());
    settle(std::chrono::milliseconds(50));
    look::expectMatchesReference(
        image(), reference("window_maximised.png"), QStringLiteral("window_maximised_actual.png"));
}

} // namespace
