#include "frame/window_frame.h"

#include <QWidget>
#include <QWindow>

namespace frame {

void extendFrameIntoClientArea(QWidget* window, int left, int right, int top, int bottom)
{
    // No compositor on Linux draws a frame into the client area. The native
    // window is not made here either: made now, it would get a visual without
    // alpha before the window asks for a translucent background.
    Q_UNUSED(window)
    Q_UNUSED(left)
    Q_UNUSED(right)
    Q_UNUSED(top)
    Q_UNUSED(bottom)
}

void setStayOnTop(QWidget* window, bool top)
{
    if (!window)
        return;
    window->winId();
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    // QWidget::setWindowFlags would hide the window; the native window takes
    // the flag while mapped. The widget's own record of its flags follows
    // without telling the window system a second time.
    handle->setFlag(Qt::WindowStaysOnTopHint, top);
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, top);
    window->overrideWindowFlags(flags);
}

} // namespace frame
