// The device table's look, pixel by pixel: the window with a few rows (both
// channels, a text-channel update, a conflict-red address) rendered at one
// device pixel per pixel and compared with a reference image; and the window
// with more rows than it shows, a selected cell, a row and a header section
// under the pointer, the scroll bar's handle and a row button hovered and
// held, a header section held. The font is set here, family and pixel size (9 pt at
// 96 dpi); see look_reference.h, also for how to write a new reference.

#include "ui/mainwindow.h"
#include "ui/stylesheets.h"

#include "look_reference.h"
#include "window_fixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using testsupport::waitFor;
using uitest::q;
using uitest::Window;

namespace {

const QString kReference = QStringLiteral(CORVANEL_LOOK_REFERENCE);
const QString kStatesReference = QStringLiteral(CORVANEL_LOOK_STATES_REFERENCE);

// The buttons of every row in view stand in their cells.
bool buttonsPlaced(const Window& w)
{
    const auto [first, last] = w.rowsInView();
    for (int row = first; row <= last; ++row)
        for (int column : { 5, 6 }) {
            const QWidget* cell = w.table->cellWidget(row, column);
            const QRect rect = w.table->visualRect(w.table->model()->index(row, column));
            if (!cell || !cell->isVisible() || !rect.contains(cell->geometry()))
                return false;
        }
    return true;
}

QImage renderedTable()
{
    look::setLookFont();
    Window w;
    w.window->resize(1026, 640);
    // The lasting table look comes 100 ms after construction.
    EXPECT_TRUE(waitFor([&] { return w.table->styleSheet() == g_tableStyleDark; }));
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.20"), q("255.255.255.0"), q("192.168.1.1"), q("CAM"), 0);
    w.report(q("aa-bb-cc-dd-ee-02"), q("192.168.1.3"), q("255.255.255.0"), q("192.168.1.1"), q("node"), 1);
    w.report(q("AA:BB:CC:DD:EE:03"), q("10.0.0.1"), q("255.0.0.0"), q("10.0.0.254"), q("a very long name"), 1);
    // A text-channel update of the second device.
    w.report(q("AABBCCDDEE02"), q("192.168.1.4"), q("255.255.0.0"), q("192.168.0.1"), q("node-2"), 1);
    w.window->showConflicts(ConflictMap { { "11:22:33:44:55:66", "192.168.1.20" } });
    EXPECT_TRUE(waitFor([&] { return w.table->rowCount() == 3 && buttonsPlaced(w); }));
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    return w.window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(DeviceTableLook, RowsMatchTheReferencePixelByPixel)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    look::expectMatchesReference(renderedTable(), kReference, QStringLiteral("device_table_look_actual.png"));
}

// More rows than the window shows, so the scroll bar stands beside them; a
// cell clicked (selected, and the table in focus), another row and a header
// section under the pointer; then the scroll bar's handle and a row's Modify
// button under the pointer and held down, and a header section held down.
QImage renderedStates()
{
    look::setLookFont();
    Window w;
    w.window->resize(1026, 640);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    // The lasting table look comes 100 ms after construction.
    EXPECT_TRUE(waitFor([&] { return w.table->styleSheet() == g_tableStyleDark; }));
    for (int i = 1; i <= 9; ++i)
        w.report(q("AA:BB:CC:DD:EE:0") + QString::number(i), q("192.168.1.") + QString::number(10 * i),
            q("255.255.255.0"), q("192.168.1.1"), q("dev") + QString::number(i), i % 2);
    EXPECT_TRUE(waitFor([&] { return w.table->rowCount() == 9 && buttonsPlaced(w); }));
    EXPECT_TRUE(w.table->verticalScrollBar()->isVisible());

    QWidget* viewport = w.table->viewport();
    const QRect selected = w.table->visualRect(w.table->model()->index(1, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, selected.center());
    EXPECT_TRUE(w.table->item(1, 1)->isSelected());
    EXPECT_TRUE(w.table->hasFocus());
    look::hover(viewport, w.table->visualRect(w.table->model()->index(2, 3)).center());
    QHeaderView* header = w.table->horizontalHeader();
    // The header takes hover moves itself, the table's cells through its viewport.
    look::hover(header, QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    const QImage states = w.window->grab().toImage();

    // Below it: the scroll bar with its handle under the pointer, then held
    // down; a row button likewise; the header with a section held down.
    std::vector<QImage> pieces;
    auto keep = [&](const QWidget* widget) {
        pieces.push_back(
            w.window->grab().toImage().copy(QRect(widget->mapTo(w.window.get(), QPoint(0, 0)), widget->size())));
    };
    look::unhover(header);
    look::unhover(viewport);
    QScrollBar* bar = w.table->verticalScrollBar();
    const QPoint onHandle(bar->width() / 2, 10);
    look::hover(bar, onHandle);
    keep(bar);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, onHandle);
    keep(bar);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, onHandle);
    look::unhover(bar);
    // A row's Modify button under the pointer, then held down.
    auto* modify = w.table->cellWidget(0, 5)->findChild<QPushButton*>();
    look::hover(modify, modify->rect().center());
    keep(modify);
    modify->setDown(true);
    keep(modify);
    modify->setDown(false);
    look::unhover(modify);
    const QPoint onSection(header->sectionViewportPosition(4) + 10, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, onSection);
    keep(header);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, onSection);

    int width = 0;
    int height = 0;
    for (const QImage& piece : pieces) {
        width += piece.width();
        height = std::max(height, piece.height());
    }
    QImage stack(std::max(states.width(), width), states.height() + height, QImage::Format_ARGB32);
    stack.fill(Qt::transparent);
    QPainter painter(&stack);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, states);
    int x = 0;
    for (const QImage& piece : pieces) {
        painter.drawImage(x, states.height(), piece);
        x += piece.width();
    }
    painter.end();
    return stack;
}

TEST(DeviceTableLook, SelectionHoverAndScrollBarMatchTheReferencePixelByPixel)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    look::expectMatchesReference(renderedStates(), kStatesReference, QStringLiteral("device_table_states_actual.png"));
}

} // namespace
