#pragma once

// The window-manager services of the frameless top-level window. They live
// with the widgets (corvanel_gui), not with the core, because they need QtGui.

class QWidget;

namespace frame {

// Does nothing: no Linux window manager draws a window frame into the client
// area, so the frameless window draws all of its own. It leaves the native
// window uncreated on purpose: on X11 a window's visual is chosen when it is
// created, so a translucent background that a subclass asks for after this
// call must still find the window unmade.
void extendFrameIntoClientArea(QWidget* window, int left, int right, int top, int bottom);

// Asks the window manager, through the native window's stay-on-top flag, to
// keep the window above all others (top true) or to stop doing so; a window
// manager may ignore it. The window is neither hidden, moved nor resized. A
// window that has no native window yet gets one.
void setStayOnTop(QWidget* window, bool top);

} // namespace frame
