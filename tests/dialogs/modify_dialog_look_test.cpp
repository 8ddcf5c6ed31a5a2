// The Modify dialog's look, pixel by pixel: the dialog as the device list
// window shows it (under the window's own sheet, which cascades into it),
// filled, with the red message of a refused Confirm, rendered once per state
// that a sheet gives a look of its own: each field with the focus in turn,
// each button under the pointer and pressed. The tiles, left to right, are
// compared with a reference image (see look_reference.h; a new one is written
// by CORVANEL_WRITE_LOOK_REFERENCE=1 modify_dialog_look_test).

#include "dialogs/modifyipdialog.h"
#include "ui/stylesheets.h"

#include "fake_platform.h"
#include "look_reference.h"
#include "platform/platform.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

const QString kReference = QStringLiteral(CORVANEL_LOOK_REFERENCE);
// Room around the dialog, so that its rounded corners show over the window.
constexpr int kMargin = 10;

// What is in focus, under the pointer and pressed in one tile.
struct Tile {
    const char* focus;
    const char* hovered;
    const char* pressed;
};

const Tile kTiles[] = {
    { "lineEdit", "pushButton_3", "pushButton_4" },
    { "lineEdit_5", "pushButton_4", "pushButton_3" },
    { "lineEdit_2", nullptr, nullptr },
    { "lineEdit_3", nullptr, nullptr },
    { "lineEdit_4", nullptr, nullptr },
};

class DialogOnWindow {
public:
    DialogOnWindow()
    {
        window.setAttribute(Qt::WA_StyledBackground);
        window.setStyleSheet(stylesheets::window());
        window.resize(370 + 2 * kMargin, 436 + 2 * kMargin);
        dialog = new modifyIPDialog(&window);
        dialog->setMac(QStringLiteral("AA:BB:CC:DD:EE:01"));
        dialog->setIp(QStringLiteral("8.8.8.8"));
        dialog->setSubmask(QStringLiteral("255.255.255.0"));
        dialog->setGateway(QStringLiteral("192.168.1.1"));
        dialog->setName(QStringLiteral("ABCDEFGHIJKL"));
        dialog->move(kMargin, kMargin);
        window.show();
        dialog->show();
        // A public address: Confirm refuses it and shows why in the red line.
        QTest::mouseClick(child<QPushButton>("pushButton_4"), Qt::LeftButton);
    }

    template <typename T> T* child(const char* name) const { return dialog->findChild<T*>(QString::fromLatin1(name)); }

    QImage render(const Tile& tile)
    {
        child<QLineEdit>(tile.focus)->setFocus();
        QCoreApplication::processEvents();
        EXPECT_TRUE(child<QLineEdit>(tile.focus)->hasFocus()) << tile.focus;
        for (const char* name : { "pushButton_3", "pushButton_4" }) {
            QPushButton* button = child<QPushButton>(name);
            if (tile.hovered && qstrcmp(tile.hovered, name) == 0)
                look::hover(button, button->rect().center());
            else
                look::unhover(button);
            button->setDown(tile.pressed && qstrcmp(tile.pressed, name) == 0);
        }
        return window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    fake::FakePlatform fake;
    platform::ScopedPlatform scoped { fake };
    QWidget window;
    modifyIPDialog* dialog = nullptr;
};

QImage renderedTiles()
{
    look::setLookFont();
    // A text cursor that does not blink: the same picture at any moment.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    DialogOnWindow shown;
    EXPECT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    EXPECT_FALSE(shown.child<QLabel>("label_5")->text().isEmpty());

    std::vector<QImage> tiles;
    for (const Tile& tile : kTiles)
        tiles.push_back(shown.render(tile));
    QImage strip(tiles.front().width() * int(tiles.size()), tiles.front().height(), QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (std::size_t i = 0; i < tiles.size(); ++i)
        painter.drawImage(int(i) * tiles.front().width(), 0, tiles[i]);
    painter.end();
    return strip;
}

TEST(ModifyDialogLook, EveryStateMatchesTheReferencePixelByPixel)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    look::expectMatchesReference(renderedTiles(), kReference, QStringLiteral("modify_dialog_look_actual.png"));
}

} // namespace
