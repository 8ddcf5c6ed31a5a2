/*
 * Tests the frameless base window's pointer handling. They cover which pixels form the resize
 * band, which cursor each edge mask gets, and how left-button press, move and release start, run
 * and end a resize or a window move. ProbeWindow exposes the protected state, so tests can read
 * the resize and drag flags, the edge mask and the geometry captured at press. The fixture shows a
 * 1000x800 window at (100, 50), and every expected value is derived from that. Events go through
 * the mouse helpers, so an unaccepted press on a child climbs to the window.
 */
#include "frame/cframelesswidgetbase.h"
#include "mouse_events.h"

#include <QComboBox>
#include <QCommandLinkButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Opens the pointer state to the tests.
class ProbeWindow : public CFrameLessWidgetBase {
public:
    using CFrameLessWidgetBase::borderWidth;
    using CFrameLessWidgetBase::dragging;
    using CFrameLessWidgetBase::edgeMask;
    using CFrameLessWidgetBase::resizing;
    using CFrameLessWidgetBase::startGeometry;
};

// Single-edge bits of the edge mask; a corner is the OR of two of them, as in L | T.
constexpr int L = CFrameLessWidgetBase::LeftEdge;
constexpr int R = CFrameLessWidgetBase::RightEdge;
constexpr int T = CFrameLessWidgetBase::TopEdge;
constexpr int B = CFrameLessWidgetBase::BottomEdge;

class FramelessBase : public testing::Test {
protected:
    void SetUp() override
    {
        // Every expected position and size below counts from this geometry: left 100, top 50,
        // width 1000, height 800.
        window.setGeometry(100, 50, 1000, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Checked after exposure because every expected value in the tests depends on the window
        // still being exactly here after show.
        ASSERT_EQ(window.geometry(), QRect(100, 50, 1000, 800));
    }

    // Reads the shape the window last set on itself.
    Qt::CursorShape cursorShape() const { return window.cursor().shape(); }

    ProbeWindow window;
};

TEST_F(FramelessBase, IsAFramelessWindowThatReceivesHoverMoves)
{
    // Compares the flags as one raw integer, so any extra or missing flag fails the check.
    EXPECT_EQ(int(window.windowFlags()), 0x801);
    EXPECT_TRUE(window.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(window.isWindow());
    // The band is 5 pixels wide while the window is not maximised.
    EXPECT_EQ(window.borderWidth, 5);
    EXPECT_STREQ(window.metaObject()->className(), "CFrameLessWidgetBase");
    // Equal method counts mean the class adds no signals, slots or invokable methods to those of
    // QWidget.
    EXPECT_EQ(window.metaObject()->methodCount(), QWidget::staticMetaObject.methodCount());
}

TEST(FramelessBaseConstruction, LeavesTheNativeWindowForTheSubclassToMake)
{
    // A translucent background set by a subclass after the base constructor
    // must still choose the native window's visual (alpha) when it is made.
    class Translucent : public CFrameLessWidgetBase {
    public:
        Translucent()
        {
            // Recorded in the subclass constructor, after the base constructor has run; true here
            // would mean the base had already created the native window.
            created = testAttribute(Qt::WA_WState_Created);
            setAttribute(Qt::WA_TranslucentBackground);
        }
        bool created = true;
    } window;
    // Before show, neither the created flag nor a window handle exists, so the attribute set in
    // the subclass can still take effect.
    EXPECT_FALSE(window.created);
    EXPECT_EQ(window.windowHandle(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(window.windowHandle(), nullptr);
    // An 8-bit alpha buffer in the requested format shows the translucency set after the base
    // constructor reached the native window.
    EXPECT_EQ(window.windowHandle()->requestedFormat().alphaBufferSize(), 8);
}

struct EdgeCase {
    QPoint pos;
    int mask;
};

TEST_F(FramelessBase, EdgeTestCoversSixColumnsOnTheLeftAndTopAndFiveOnTheRightAndBottom)
{
    // The left and top tests use <= 5 while the right and bottom use >= 995 and >= 795. At width
    // 1000 that is six columns 0..5 on the left but five columns 995..999 on the right, and
    // likewise for rows 0..5 and 795..799. Corners combine two bits.
    const EdgeCase cases[] = {
        { { 5, 400 }, L },
        { { 6, 400 }, 0 },
        { { 0, 400 }, L },
        { { 995, 400 }, R },
        { { 994, 400 }, 0 },
        { { 999, 400 }, R },
        { { 500, 5 }, T },
        { { 500, 6 }, 0 },
        { { 500, 795 }, B },
        { { 500, 794 }, 0 },
        { { 3, 3 }, L | T },
        { { 996, 3 }, R | T },
        { { 3, 797 }, L | B },
        { { 996, 797 }, R | B },
        { { 500, 400 }, 0 },
    };
    // edgeMaskAt takes widget-local coordinates.
    for (const EdgeCase& c : cases)
        EXPECT_EQ(window.edgeMaskAt(c.pos.x(), c.pos.y()), c.mask) << "at " << c.pos.x() << "," << c.pos.y();
}

TEST_F(FramelessBase, CursorFollowsTheMaskTable)
{
    // Expected cursor shape for each mask value from 0 to 15. Values 0, 3, 7 and 11 through 15
    // expect the arrow; single edges get horizontal or vertical shapes, and corners get the
    // diagonals.
    const Qt::CursorShape expected[16] = {
        Qt::ArrowCursor,
        Qt::SizeHorCursor,
        Qt::SizeHorCursor,
        Qt::ArrowCursor,
        Qt::SizeVerCursor,
        Qt::SizeFDiagCursor,
        Qt::SizeBDiagCursor,
        Qt::ArrowCursor,
        Qt::SizeVerCursor,
        Qt::SizeBDiagCursor,
        Qt::SizeFDiagCursor,
        Qt::ArrowCursor,
        Qt::ArrowCursor,
        Qt::ArrowCursor,
        Qt::ArrowCursor,
        Qt::ArrowCursor,
    };
    for (int mask = 0; mask < 16; ++mask) {
        window.updateCursorShape(mask);
        EXPECT_EQ(cursorShape(), expected[mask]) << "mask " << mask;
    }
    // A negative mask lies outside the table and also gives the arrow.
    window.updateCursorShape(-1);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
}

TEST_F(FramelessBase, HoverShowsTheResizeCursorOfTheBand)
{
    // Hover events alone update the cursor, with no button down; (3, 3) is in both the left and
    // top band.
    mouse::hover(&window, { 3, 3 });
    EXPECT_EQ(cursorShape(), Qt::SizeFDiagCursor);
    mouse::hover(&window, { 996, 3 });
    EXPECT_EQ(cursorShape(), Qt::SizeBDiagCursor);
    mouse::hover(&window, { 500, 797 });
    EXPECT_EQ(cursorShape(), Qt::SizeVerCursor);
    mouse::hover(&window, { 500, 400 });
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
}

TEST_F(FramelessBase, LeftPressOnTheBandStartsAResize)
{
    // A left press in the band records the mask and the geometry at that moment; later moves are
    // applied against this start geometry.
    mouse::press(&window, { 3, 3 });
    EXPECT_TRUE(window.resizing);
    EXPECT_FALSE(window.dragging);
    EXPECT_EQ(window.edgeMask, L | T);
    EXPECT_EQ(window.startGeometry, QRect(100, 50, 1000, 800));
}

struct ResizeCase {
    const char* name;
    QPoint pressPos;
    QPoint delta;
    QRect expected;
};

TEST_F(FramelessBase, EdgeResizeMovesTheNamedEdgesAndClampsOnePixelBeyondTheMinimum)
{
    // Start: left 100, top 50, right 1099, bottom 849.
    const ResizeCase cases[] = {
        { "right edge out", { 997, 400 }, { 30, 0 }, QRect(QPoint(100, 50), QPoint(1129, 849)) },
        { "left edge out", { 2, 400 }, { -40, 0 }, QRect(QPoint(60, 50), QPoint(1099, 849)) },
        { "top edge only keeps the width", { 500, 1 }, { 25, -20 }, QRect(QPoint(100, 30), QPoint(1099, 849)) },
        { "bottom-right corner", { 998, 798 }, { 10, 20 }, QRect(QPoint(100, 50), QPoint(1109, 869)) },
        { "left edge in, below the minimum", { 2, 400 }, { 50, 0 }, QRect(QPoint(99, 50), QPoint(1099, 849)) },
        { "right edge in, below the minimum", { 997, 400 }, { -50, 0 }, QRect(QPoint(100, 50), QPoint(1100, 849)) },
        { "top edge in, below the minimum", { 500, 1 }, { 0, 60 }, QRect(QPoint(100, 49), QPoint(1099, 849)) },
        { "bottom edge in, below the minimum", { 500, 798 }, { 0, -60 }, QRect(QPoint(100, 50), QPoint(1099, 850)) },
    };
    // Each case restores the minimum and the geometry first. The inward cases land one pixel past
    // the minimum. Dragging the left edge in by 50 would give left 150 and width 950, below 1000,
    // but the result is left 99 and width 1001. The right, top and bottom cases likewise end at
    // 1100, 49 and 850.
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The minimum is what the inward cases clamp against, so it is set again on every pass.
        window.setMinimumSize(1000, 800);
        window.setGeometry(100, 50, 1000, 800);
        mouse::press(&window, c.pressPos);
        ASSERT_TRUE(window.resizing);
        // The move event's local position does not matter; its global one does.
        const QPoint global = window.mapToGlobal(c.pressPos) + c.delta;
        mouse::move(&window, window.mapFromGlobal(global));
        EXPECT_EQ(window.geometry(), c.expected);
        // The release ends the resize, so the next case's press starts with no resize running.
        mouse::release(&window, window.mapFromGlobal(global));
    }
}

TEST_F(FramelessBase, ClampExampleWidensTheWindowByOnePixelOnTheDraggedSide)
{
    window.setMinimumWidth(1000);
    mouse::press(&window, { 2, 400 });
    mouse::move(&window, { 52, 400 });
    // Left 100 dragged right by 50 stops at 99, so the width is 1099 - 99 + 1 = 1001.
    EXPECT_EQ(window.geometry().left(), 99);
    EXPECT_EQ(window.geometry().right(), 1099);
    EXPECT_EQ(window.width(), 1001);
}

TEST_F(FramelessBase, PressAwayFromTheBandDragsTheWindow)
{
    // A press at (500, 400) is away from every edge, so it starts a drag instead of a resize.
    mouse::press(&window, { 500, 400 });
    EXPECT_TRUE(window.dragging);
    EXPECT_FALSE(window.resizing);
    mouse::move(&window, { 530, 380 });
    // The move shifts the pointer by (30, -20) from the press, so the window moves from (100, 50)
    // to (130, 30).
    EXPECT_EQ(window.pos(), QPoint(130, 30));
    // Positions after the first move are measured from the press, not from the last move.
    mouse::move(&window, window.mapFromGlobal(QPoint(100 + 500 - 70, 50 + 400 + 10)));
    // The press was at global (600, 450) and the pointer is now at (530, 460). That is a shift of
    // (-70, 10), so the window is at (30, 60) and its size is unchanged.
    EXPECT_EQ(window.pos(), QPoint(30, 60));
    EXPECT_EQ(window.size(), QSize(1000, 800));
}

TEST_F(FramelessBase, MaximisedWindowHasNoBandAndPressesMoveIt)
{
    window.showMaximized();
    ASSERT_TRUE(window.isMaximized());
    // Maximising drops the band width to 0, so edgeMaskAt gives 0 everywhere.
    EXPECT_EQ(window.borderWidth, 0);
    const int w = window.width();
    const int h = window.height();
    // The four corners and (3, 3), which lies inside the normal band, all give mask 0 and the
    // arrow cursor.
    for (const QPoint p : { QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(3, 3) }) {
        EXPECT_EQ(window.edgeMaskAt(p.x(), p.y()), 0);
        mouse::hover(&window, p);
        EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
    }
    // With no edge under (1, 1), the press starts a drag.
    mouse::press(&window, { 1, 1 });
    EXPECT_FALSE(window.resizing);
    EXPECT_TRUE(window.dragging);
    EXPECT_EQ(window.edgeMask, 0);
    mouse::release(&window, { 1, 1 });

    window.showNormal();
    // Restoring the window brings the 5-pixel band back.
    EXPECT_EQ(window.borderWidth, 5);
}

TEST_F(FramelessBase, ADragOnAMaximisedWindowLeavesItMaximisedWithoutBand)
{
    window.showMaximized();
    ASSERT_TRUE(window.isMaximized());
    // A hand's click: the pointer moves a pixel or two while the button is down.
    mouse::press(&window, { 500, 300 });
    mouse::move(&window, { 502, 301 });
    mouse::release(&window, { 502, 301 });
    // A small drag must leave the window maximised, both in the widget and in the native window's
    // states, and still without a band.
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.windowHandle()->windowStates().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(window.borderWidth, 0);
    EXPECT_EQ(window.edgeMaskAt(0, 0), 0);

    // Restore still ends the state, and the band returns.
    window.showNormal();
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.borderWidth, 5);
}

TEST_F(FramelessBase, OtherButtonsStartNothingAndMovesOnlyUpdateTheCursor)
{
    // Right and middle presses set no flag and no mask, even on the band.
    mouse::press(&window, { 3, 3 }, Qt::RightButton);
    mouse::press(&window, { 500, 400 }, Qt::MiddleButton);
    EXPECT_FALSE(window.resizing);
    EXPECT_FALSE(window.dragging);
    EXPECT_EQ(window.edgeMask, 0);

    // With only the right button held, a move over the band updates the cursor but moves no edge.
    mouse::move(&window, { 2, 400 }, Qt::RightButton);
    EXPECT_EQ(cursorShape(), Qt::SizeHorCursor);
    EXPECT_EQ(window.geometry(), QRect(100, 50, 1000, 800));
    mouse::move(&window, { 500, 400 }, Qt::RightButton);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);

    // A release of another button clears nothing.
    mouse::press(&window, { 500, 400 });
    mouse::release(&window, { 500, 400 }, Qt::RightButton);
    // Only a left release ends the drag that the left press started.
    EXPECT_TRUE(window.dragging);
}

TEST_F(FramelessBase, PressesOverWidgetsThatTakePressesStartNoMove)
{
    auto* button = new QPushButton(QStringLiteral("x"), &window);
    button->setGeometry(400, 300, 80, 30);
    auto* label = new QLabel(QStringLiteral("label"), &window);
    label->setGeometry(400, 500, 80, 30);
    button->show();
    label->show();

    // An enabled button takes the press itself.
    EXPECT_TRUE(mouse::press(button, { 10, 10 }));
    // The accepted press never reaches the window, so no drag begins.
    EXPECT_FALSE(window.dragging);
    mouse::release(button, { 10, 10 });

    // A disabled one passes it up to the window, which still starts nothing.
    button->setEnabled(false);
    // The disabled button's press reaches the window, which still starts no move or resize.
    mouse::press(button, { 10, 10 });
    EXPECT_FALSE(window.dragging);
    EXPECT_FALSE(window.resizing);
    EXPECT_EQ(window.edgeMask, 0);

    // A label does not take presses: the press that reaches the window moves it.
    mouse::press(label, { 10, 10 });
    EXPECT_TRUE(window.dragging);
    mouse::move(&window, { 420, 520 });
    // The label's (10, 10) is window point (410, 510); moving to (420, 520) shifts the window by
    // (10, 10) from (100, 50).
    EXPECT_EQ(window.pos(), QPoint(110, 60));
}

TEST_F(FramelessBase, NoMoveStartsOverAnyButtonLineEditOrComboBoxOrTheirSubclasses)
{
    // A press reaches the window over such a widget when the widget passes it
    // on (a disabled line edit or combo box does) or when it is sent to the
    // window itself; both come here.
    QWidget* const widgets[]
        = { new QPushButton(&window), new QLineEdit(&window), new QComboBox(&window), new QCommandLinkButton(&window) };
    // Each widget is tried twice: with a press sent to the widget itself, and with one sent
    // straight to the window at the same spot.
    for (QWidget* widget : widgets) {
        SCOPED_TRACE(widget->metaObject()->className());
        widget->setGeometry(400, 300, 120, 30);
        widget->setEnabled(false);
        widget->show();
        // This confirms the widget is what lies under the window point the second press uses.
        ASSERT_EQ(window.childAt(410, 310), widget);
        mouse::press(widget, { 10, 10 });
        EXPECT_FALSE(window.dragging);
        mouse::press(&window, { 410, 310 });
        EXPECT_FALSE(window.dragging);
        EXPECT_FALSE(window.resizing);
        // The release clears any state before the next widget.
        mouse::release(&window, { 410, 310 });
        // Hidden so that the next widget is the one childAt finds at the shared spot.
        widget->hide();
    }
}

TEST_F(FramelessBase, LeftReleaseEndsEverythingWithTheArrowEvenOnTheBand)
{
    mouse::hover(&window, { 2, 400 });
    mouse::press(&window, { 2, 400 });
    ASSERT_EQ(cursorShape(), Qt::SizeHorCursor);
    // The release resets the cursor to the arrow even though the pointer is still on the band;
    // only the next hover brings the resize shape back.
    mouse::release(&window, { 2, 400 });
    EXPECT_FALSE(window.resizing);
    EXPECT_FALSE(window.dragging);
    EXPECT_EQ(window.edgeMask, 0);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);

    mouse::hover(&window, { 2, 400 });
    EXPECT_EQ(cursorShape(), Qt::SizeHorCursor);

    // After the release a move without a button changes no geometry.
    mouse::move(&window, { 300, 300 }, Qt::NoButton);
    EXPECT_EQ(window.geometry(), QRect(100, 50, 1000, 800));
}

} // namespace
