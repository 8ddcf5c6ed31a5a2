#include "frame/cframelesswidgetbase.h"

#include "frame/window_frame.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>

namespace {
constexpr int kNormalBorderWidth = 5;

// Widgets that take a left press themselves: no move starts over them, even
// when they are disabled and the press reaches the window.
bool takesPressItself(const QWidget* widget)
{
    return widget->inherits("QPushButton") || widget->inherits("QLineEdit") || widget->inherits("QComboBox");
}
} // namespace

CFrameLessWidgetBase::CFrameLessWidgetBase(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_Hover);
    frame::extendFrameIntoClientArea(this, 1, 1, 1, 1);
}

CFrameLessWidgetBase::~CFrameLessWidgetBase() = default;

int CFrameLessWidgetBase::edgeMaskAt(int x, int y) const
{
    const int b = borderWidth;
    if (b == 0)
        return 0;
    int mask = 0;
    if (x <= b)
        mask |= LeftEdge;
    if (x >= width() - b)
        mask |= RightEdge;
    if (y <= b)
        mask |= TopEdge;
    if (y >= height() - b)
        mask |= BottomEdge;
    return mask;
}

void CFrameLessWidgetBase::updateCursorShape(int mask)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (mask) {
    case LeftEdge:
    case RightEdge:
        shape = Qt::SizeHorCursor;
        break;
    case TopEdge:
    case BottomEdge:
        shape = Qt::SizeVerCursor;
        break;
    case LeftEdge | TopEdge:
    case RightEdge | BottomEdge:
        shape = Qt::SizeFDiagCursor;
        break;
    case RightEdge | TopEdge:
    case LeftEdge | BottomEdge:
        shape = Qt::SizeBDiagCursor;
        break;
    default:
        break;
    }
    setCursor(QCursor(shape));
}

bool CFrameLessWidgetBase::event(QEvent* e)
{
    if (e->type() == QEvent::HoverMove && resizable) {
        const QPoint pos = static_cast<QHoverEvent*>(e)->pos();
        updateCursorShape(edgeMaskAt(pos.x(), pos.y()));
    }
    return QWidget::event(e);
}

void CFrameLessWidgetBase::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        edgeMask = edgeMaskAt(e->pos().x(), e->pos().y());
        if (edgeMask != 0 && resizable) {
            resizing = true;
            pressGlobalPos = e->globalPos();
            startGeometry = geometry();
        } else {
            const QWidget* child = childAt(e->pos());
            if (!child || !takesPressItself(child)) {
                dragging = true;
                dragOffset = e->globalPos() - frameGeometry().topLeft();
            }
        }
    }
    QWidget::mousePressEvent(e);
}

void CFrameLessWidgetBase::mouseMoveEvent(QMouseEvent* e)
{
    if (resizing && resizable) {
        const QPoint d = e->globalPos() - pressGlobalPos;
        QRect r = startGeometry;
        if (edgeMask & LeftEdge)
            r.setLeft(r.left() + d.x());
        if (edgeMask & RightEdge)
            r.setRight(r.right() + d.x());
        if (edgeMask & TopEdge)
            r.setTop(r.top() + d.y());
        if (edgeMask & BottomEdge)
            r.setBottom(r.bottom() + d.y());
        // The edge opposite the dragged one stays; a clamped side ends one
        // pixel beyond the minimum.
        if (r.width() < minimumWidth()) {
            if (edgeMask & LeftEdge)
                r.setLeft(r.right() - minimumWidth());
            else
                r.setRight(r.left() + minimumWidth());
        }
        if (r.height() < minimumHeight()) {
            if (edgeMask & TopEdge)
                r.setTop(r.bottom() - minimumHeight());
            else
                r.setBottom(r.top() + minimumHeight());
        }
        setGeometry(r);
    } else if (dragging) {
        moveKeepingWindowState(e->globalPos() - dragOffset);
    } else if (resizable) {
        updateCursorShape(edgeMaskAt(e->pos().x(), e->pos().y()));
    }
    QWidget::mouseMoveEvent(e);
}

void CFrameLessWidgetBase::moveKeepingWindowState(QPoint topLeft)
{
    // QWidget::move forgets at once that the window is maximised or full
    // screen, before the window system has answered, and an X window manager
    // refuses to move such a window and leaves it as it is. The widget keeps
    // the state that it had; when the window system does change the state, it
    // reports so and the widget follows.
    const Qt::WindowStates kept = windowState();
    move(topLeft);
    if (windowState() != kept)
        overrideWindowState(kept);
}

void CFrameLessWidgetBase::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        dragging = false;
        resizing = false;
        edgeMask = 0;
        setCursor(QCursor(Qt::ArrowCursor));
    }
    QWidget::mouseReleaseEvent(e);
}

void CFrameLessWidgetBase::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange)
        borderWidth = isMaximized() ? 0 : kNormalBorderWidth;
    QWidget::changeEvent(e);
}
