/*
 * Tests the title bar on its own, hosted in a frameless base window the way the container places
 * it. They cover its labels, layout, button sizes, icons and style sheets, and how clicks and
 * double-clicks become maximise, pin and close requests. Icons are compared by rendering the
 * button's icon and the expected resource at the button's icon size. The bar only emits requests;
 * the tests change the window state themselves and check that the bar reads the real state on the
 * next click.
 */
#include "frame/cframelesswidgetbase.h"
#include "frame/ctitlebar.h"
#include "mouse_events.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

QImage iconImage(const QIcon& icon, QSize size)
{
    // Both images are converted to one format, so icons from PNG and SVG sources compare by
    // pixels.
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool showsImage(const QPushButton* button, const char* path)
{
    const QSize size = button->iconSize();
    const QImage shown = iconImage(button->icon(), size);
    // A null render counts as a mismatch, so two missing images never compare equal.
    return !shown.isNull() && shown == iconImage(QIcon(QString::fromLatin1(path)), size);
}

// The bar in a window of its own, as the container places it.
class TitleBar : public testing::Test {
protected:
    void SetUp() override
    {
        // Zero margins and a trailing stretch keep the bar at the host's top, at its fixed height.
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new CTitleBar(&host);
        layout->addWidget(bar);
        layout->addStretch();
        host.resize(900, 300);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // btnMin_3 is the pin button.
        pin = button("btnMin_3");
        min = button("btnMin");
        max = button("btnMax");
        close = button("btnClose");
        ASSERT_TRUE(pin && min && max && close);
    }

    QPushButton* button(const char* name) const { return bar->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QLabel* label(const char* name) const { return bar->findChild<QLabel*>(QString::fromLatin1(name)); }

    CFrameLessWidgetBase host;
    CTitleBar* bar = nullptr;
    QPushButton* pin = nullptr;
    QPushButton* min = nullptr;
    QPushButton* max = nullptr;
    QPushButton* close = nullptr;
};

TEST_F(TitleBar, ShowsTheTitleWithTheVersionAndFourIconButtons)
{
    EXPECT_EQ(bar->objectName(), QStringLiteral("CTitleBar"));
    EXPECT_EQ(bar->height(), 50);
    EXPECT_EQ(bar->minimumHeight(), 50);
    EXPECT_EQ(bar->maximumHeight(), 50);
    EXPECT_TRUE(bar->testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Form"));
    ASSERT_NE(label("label"), nullptr);
    EXPECT_EQ(label("label")->text(), QStringLiteral("Corvanel v0.0.9"));
    ASSERT_NE(label("label_title"), nullptr);
    EXPECT_TRUE(label("label_title")->text().isEmpty());
    EXPECT_EQ(label("label_title")->alignment(), Qt::AlignCenter);

    auto* layout = qobject_cast<QHBoxLayout*>(bar->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 12);
    // A null entry marks a slot that must hold a spacer, at indexes 1 and 3; the other entries
    // must be these widgets in this order.
    const QWidget* order[] = { label("label"), nullptr, label("label_title"), nullptr, pin, min, max, close };
    ASSERT_EQ(layout->count(), 8);
    for (int i = 0; i < 8; ++i) {
        if (order[i])
            EXPECT_EQ(layout->itemAt(i)->widget(), order[i]) << "item " << i;
        else
            EXPECT_NE(layout->itemAt(i)->spacerItem(), nullptr) << "item " << i;
    }
    EXPECT_EQ(layout->itemAt(1)->sizeHint(), QSize(8, 20));
    EXPECT_EQ(layout->itemAt(3)->sizeHint(), QSize(799, 20));

    // All four buttons are 38 wide, with no text and 32x32 icons.
    for (QPushButton* b : { pin, min, max, close }) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(b->width(), 38);
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_EQ(b->iconSize(), QSize(32, 32));
    }
    EXPECT_TRUE(pin->isCheckable());
    EXPECT_FALSE(pin->isChecked());
    EXPECT_TRUE(showsImage(pin, ":/image/our/pushpin-line.png"));
    EXPECT_TRUE(showsImage(min, ":/image/titlebar/min.svg"));
    EXPECT_TRUE(showsImage(max, ":/image/titlebar/normal.svg"));
    EXPECT_TRUE(showsImage(close, ":/image/titlebar/close.svg"));
    EXPECT_TRUE(close->styleSheet().contains(QStringLiteral("rgba(196, 43, 28, 0.9)")));
    EXPECT_TRUE(max->styleSheet().contains(QStringLiteral("rgba(60, 60, 60, 0.9)")));
}

// The sheets as written, one declaration per line; compared without the line breaks.
QString oneLine(QString sheet)
{
    // Only newlines are removed; spaces inside declarations are kept and must match exactly.
    return sheet.remove(QLatin1Char('\n'));
}

QString buttonSheet(const char* hover, const char* pressed)
{
    // %1 and %2 fill the hover and pressed backgrounds; the rest is shared by all four buttons.
    return QStringLiteral("QPushButton{background:transparent;color:rgba(227, 227, 227,1);border:0px solid #2e6da4;"
                          "padding:0px 0px;font-size:20px;border-radius:6px;}"
                          "QPushButton:hover{background:%1;}QPushButton:pressed{background:%2;}")
        .arg(QLatin1String(hover), QLatin1String(pressed));
}

TEST_F(TitleBar, StyleSheetsCarryEveryValue)
{
    EXPECT_EQ(oneLine(bar->styleSheet()),
        QStringLiteral("QWidget{background-color:rgb(40,40,40);border-top-left-radius:10px;"
                       "border-top-right-radius:10px;border-bottom-right-radius:0px;border-bottom-left-radius:0px;}"));
    // Compared without oneLine, so this sheet must contain no line breaks at all.
    EXPECT_EQ(label("label")->styleSheet(),
        QStringLiteral(" QLabel { color : rgba(227,227,227,1); font-size : 18px;background-color: transparent; }"));
    const QString b = buttonSheet("rgba(60, 60, 60, 0.9)", "rgba(60, 60, 60, 1)");
    for (QPushButton* button : { pin, min, max })
        EXPECT_EQ(oneLine(button->styleSheet()), b) << button->objectName().toStdString();
    EXPECT_EQ(oneLine(close->styleSheet()), buttonSheet("rgba(196, 43, 28, 0.9)", "rgba(196, 43, 28, 1)"));
    for (QPushButton* button : { pin, min, max, close }) {
        EXPECT_EQ(button->minimumWidth(), 38);
        EXPECT_EQ(button->maximumWidth(), 38);
    }
}

TEST_F(TitleBar, MaxButtonAsksForTheOtherStateAndSwapsItsIcon)
{
    QSignalSpy maxSpy(bar, &CTitleBar::sig_max);
    // The host is in its normal state, so the click asks for maximised with true. The icon
    // switches to max.svg at 25x25 before the window changes.
    QTest::mouseClick(max, Qt::LeftButton);
    ASSERT_EQ(maxSpy.count(), 1);
    EXPECT_EQ(maxSpy.at(0).at(0).toBool(), true);
    EXPECT_EQ(max->iconSize(), QSize(25, 25));
    EXPECT_TRUE(showsImage(max, ":/image/titlebar/max.svg"));

    // The window acts on the request later; the next click sees it maximised.
    host.showMaximized();
    QTest::mouseClick(max, Qt::LeftButton);
    ASSERT_EQ(maxSpy.count(), 2);
    // The host is now maximised, so the click asks for false and the icon goes back to normal.svg
    // at 32x32.
    EXPECT_EQ(maxSpy.at(1).at(0).toBool(), false);
    EXPECT_EQ(max->iconSize(), QSize(32, 32));
    EXPECT_TRUE(showsImage(max, ":/image/titlebar/normal.svg"));

    // The bar never changes the window state itself.
    EXPECT_TRUE(host.isMaximized());
}

TEST_F(TitleBar, PinToggledTwiceAsksForTopThenNotTop)
{
    QSignalSpy topSpy(bar, &CTitleBar::sig_top);
    // Checking the pin switches it to the filled image.
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_TRUE(pin->isChecked());
    EXPECT_TRUE(showsImage(pin, ":/image/our/pushpin-2-fill.png"));
    QTest::mouseClick(pin, Qt::LeftButton);
    ASSERT_EQ(topSpy.count(), 2);
    EXPECT_EQ(topSpy.at(0).at(0).toBool(), true);
    EXPECT_EQ(topSpy.at(1).at(0).toBool(), false);
    EXPECT_FALSE(pin->isChecked());
    EXPECT_TRUE(showsImage(pin, ":/image/our/pushpin-line.png"));
    EXPECT_EQ(pin->iconSize(), QSize(32, 32));
}

TEST_F(TitleBar, CloseEmitsOncePerClick)
{
    QSignalSpy closeSpy(bar, &CTitleBar::sig_close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closeSpy.count(), 1);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closeSpy.count(), 2);
}

TEST_F(TitleBar, MinimiseActsOnTheWindowWithoutASignal)
{
    QSignalSpy closeSpy(bar, &CTitleBar::sig_close);
    QSignalSpy maxSpy(bar, &CTitleBar::sig_max);
    QSignalSpy topSpy(bar, &CTitleBar::sig_top);
    // Minimising acts on the window directly; none of the three signals fires.
    QTest::mouseClick(min, Qt::LeftButton);
    EXPECT_TRUE(host.isMinimized());
    EXPECT_EQ(closeSpy.count() + maxSpy.count() + topSpy.count(), 0);
    host.showNormal();
    // After restoring, the max button again shows the normal icon at 32x32.
    EXPECT_EQ(max->iconSize(), QSize(32, 32));
    EXPECT_TRUE(showsImage(max, ":/image/titlebar/normal.svg"));
}

TEST_F(TitleBar, DoubleClickOnTheTitleMaximisesAndOnAButtonDoesNot)
{
    QSignalSpy maxSpy(bar, &CTitleBar::sig_max);
    // The label passes the double-click on to the bar, which asks for maximised while the host is
    // normal.
    mouse::doubleClick(label("label"), { 5, 5 });
    ASSERT_EQ(maxSpy.count(), 1);
    EXPECT_EQ(maxSpy.at(0).at(0).toBool(), true);

    host.showMaximized();
    // (400, 25) lies on the bar itself, away from its labels and buttons.
    mouse::doubleClick(bar, { 400, 25 });
    ASSERT_EQ(maxSpy.count(), 2);
    EXPECT_EQ(maxSpy.at(1).at(0).toBool(), false);

    for (QPushButton* b : { pin, min, max, close }) {
        mouse::doubleClick(b, { 5, 5 });
        // QWidget's default double-click handling runs the press handler and no release follows,
        // so the button is set back up by hand.
        b->setDown(false);
    }
    EXPECT_EQ(maxSpy.count(), 2);

    // With the maximise button hidden the bar ignores double-clicks.
    max->hide();
    mouse::doubleClick(bar, { 400, 25 });
    EXPECT_EQ(maxSpy.count(), 2);
}

// Counts the events of one type that reach a widget.
class EventCount : public QObject {
public:
    // Installs itself as an event filter on the watched widget when constructed.
    EventCount(QWidget* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds one for each event of the watched type and never blocks an event.
        count += event->type() == type_;
        return false;
    }

private:
    QEvent::Type type_;
};

TEST_F(TitleBar, DoubleClickIsTakenByTheBarAndStartsNoMove)
{
    QSignalSpy maxSpy(bar, &CTitleBar::sig_max);
    // Counts the double-clicks that reach the host after the bar has had its chance at them.
    EventCount reachingWindow(&host, QEvent::MouseButtonDblClick);
    const QPoint start = host.pos();
    const struct {
        QWidget* target;
        QPoint at;
    } places[] = { { label("label"), { 5, 5 } }, { bar, { 400, 25 } } };
    for (const auto& place : places) {
        SCOPED_TRACE(place.target->objectName().toStdString());
        // Accepted means the bar kept the event, so it never climbs to the host.
        EXPECT_TRUE(mouse::doubleClick(place.target, place.at)) << "taken, not left to the window";
        // Had the window seen it, it would have begun a move from there.
        const QPoint global = place.target->mapToGlobal(place.at);
        // A left-held move 40, 30 away would shift the host if a drag had begun.
        mouse::move(&host, host.mapFromGlobal(global + QPoint(40, 30)));
        EXPECT_EQ(host.pos(), start);
        mouse::release(&host, host.mapFromGlobal(global + QPoint(40, 30)));
    }
    EXPECT_EQ(reachingWindow.count, 0);
    // Each of the two double-clicks made exactly one request.
    EXPECT_EQ(maxSpy.count(), 2);
}

TEST_F(TitleBar, PressesOnTheBarAreLeftToTheWindowWhichMovesItself)
{
    // A bar with no window around it shows that the bar itself leaves the press unaccepted.
    CTitleBar alone;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&alone, &press);
    EXPECT_FALSE(press.isAccepted());

    const QPoint start = host.pos();
    // The press on the label climbs past the bar to the host, which starts a move. Moving the
    // pointer (40, 30) in global terms then moves the host by the same amount.
    mouse::press(label("label"), { 5, 5 });
    mouse::move(&host, host.mapFromGlobal(label("label")->mapToGlobal(QPoint(5, 5)) + QPoint(40, 30)));
    EXPECT_EQ(host.pos(), start + QPoint(40, 30));
    // The release position does not matter here; the release only ends the drag.
    mouse::release(&host, { 0, 0 });
}

} // namespace
