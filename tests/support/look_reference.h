#pragma once

// Pixel-by-pixel comparison of a rendering with a reference image kept in the
// source tree. A rendering that differs is saved as `actualName` in the
// working folder, for people to look at. With CORVANEL_WRITE_LOOK_REFERENCE
// set, the rendering becomes the new reference instead (only after a change
// of look that is meant) and the test is skipped.
//
// Deterministic renderings: the offscreen platform at one device pixel per
// pixel, and an application font set by family and pixel size (setLookFont),
// so that neither the program's own font choice nor the screen's dpi matter;
// the sheets give every other text size in pixels.

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace look {

inline void setLookFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
}

// The pointer come to rest at `pos` of `widget`, or gone from it, as the
// application tells a widget when the pointer crosses its edge.
inline void hover(QWidget* widget, QPoint pos)
{
    widget->setAttribute(Qt::WA_UnderMouse, true);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(widget, &enter);
    QHoverEvent hoverEnter(QEvent::HoverEnter, pos, QPoint(-1, -1));
    QApplication::sendEvent(widget, &hoverEnter);
    QHoverEvent hoverMove(QEvent::HoverMove, pos, pos);
    QApplication::sendEvent(widget, &hoverMove);
    // Buttons track the pointer and light up only once it has moved over them.
    const QPoint global = widget->mapToGlobal(pos);
    QMouseEvent move(QEvent::MouseMove, pos, widget->window()->mapFromGlobal(global), global, Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

inline void unhover(QWidget* widget)
{
    widget->setAttribute(Qt::WA_UnderMouse, false);
    QHoverEvent hoverLeave(QEvent::HoverLeave, QPoint(-1, -1), QPoint(-1, -1));
    QApplication::sendEvent(widget, &hoverLeave);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

inline void expectMatchesReference(const QImage& rendered, const QString& reference, const QString& actualName)
{
    ASSERT_FALSE(rendered.isNull());
    const QImage image = rendered.convertToFormat(QImage::Format_ARGB32);
    if (std::getenv("CORVANEL_WRITE_LOOK_REFERENCE")) {
        ASSERT_TRUE(image.save(reference, "PNG")) << reference.toStdString();
        GTEST_SKIP() << "reference written to " << reference.toStdString();
    }
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << reference.toStdString();
    ASSERT_EQ(image.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            differing += image.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
    if (differing) {
        EXPECT_TRUE(image.save(actualName, "PNG")) << "cannot write " << actualName.toStdString();
    }
    EXPECT_EQ(differing, 0) << "differing pixels; this rendering is in " << actualName.toStdString();
}

} // namespace look
