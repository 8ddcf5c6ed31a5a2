// The device table's look, pixel by pixel: the window with a few rows (both
// channels, a text-channel update, a conflict-red address) rendered at one
// device pixel per pixel and compared with a reference image. The font is set
// here, family and pixel size (9 pt at 96 dpi), so the image depends neither
// on the program's own font choice nor on the offscreen screen's 100 dpi; the
// window's style sheets give every other text size in pixels.
//
// To write a new reference (only after a change of look that is meant):
//   CORVANEL_WRITE_LOOK_REFERENCE=1 device_table_look_test

#include "ui/mainwindow.h"

#include "window_fixture.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>

using uitest::q;
using uitest::waitUntil;
using uitest::Window;

namespace {

const QString kReference = QStringLiteral(CORVANEL_LOOK_REFERENCE);

bool buttonsPlaced(const Window& w)
{
    for (int row = 0; row < w.table->rowCount(); ++row)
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
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    Window w;
    w.window->resize(1026, 640);
    // The lasting table look comes 100 ms after construction.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.20"), q("255.255.255.0"), q("192.168.1.1"), q("CAM"), 0);
    w.report(q("aa-bb-cc-dd-ee-02"), q("192.168.1.3"), q("255.255.255.0"), q("192.168.1.1"), q("node"), 1);
    w.report(q("AA:BB:CC:DD:EE:03"), q("10.0.0.1"), q("255.0.0.0"), q("10.0.0.254"), q("a very long name"), 1);
    // A text-channel update of the second device.
    w.report(q("AABBCCDDEE02"), q("192.168.1.4"), q("255.255.0.0"), q("192.168.0.1"), q("node-2"), 1);
    w.window->showConflicts(ConflictMap { { "11:22:33:44:55:66", "192.168.1.20" } });
    EXPECT_TRUE(waitUntil([&] { return w.table->rowCount() == 3 && buttonsPlaced(w); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    return w.window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(DeviceTableLook, RowsMatchTheReferencePixelByPixel)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    const QImage image = renderedTable();
    ASSERT_FALSE(image.isNull());
    if (std::getenv("CORVANEL_WRITE_LOOK_REFERENCE")) {
        ASSERT_TRUE(image.save(kReference, "PNG")) << kReference.toStdString();
        GTEST_SKIP() << "reference written to " << kReference.toStdString();
    }
    const QImage reference = QImage(kReference).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull()) << kReference.toStdString();
    ASSERT_EQ(image.size(), reference.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            differing += image.pixel(x, y) != reference.pixel(x, y) ? 1 : 0;
    if (differing) {
        EXPECT_TRUE(image.save(QStringLiteral("device_table_look_actual.png"), "PNG"))
            << "cannot write device_table_look_actual.png";
    }
    EXPECT_EQ(differing, 0) << "differing pixels; this rendering is in device_table_look_actual.png";
}

} // namespace
