#pragma once

// The window-manager services of the frameless top-level window. They live
// with the widgets (corvanel_gui), not with the core, because they need QtGui.

class QWidget;

namespace platform {

// Extends the window frame into the client area of a frameless window by the
// given margins, where the desktop composes frames that way (Windows' DWM);
// there it creates the native window first. Elsewhere it does nothing and
// leaves the native window uncreated: on X11 a window's visual is chosen when
// it is created, so a translucent background that a subclass asks for after
// this call must still find the window unmade.
void extendFrameIntoClientArea(QWidget* window, int left, int right, int top, int bottom);

// Keeps the window above all others (top true) or stops doing so. The window
// is neither hidden, moved nor resized. A window that has no native window yet
// gets one.
void setStayOnTop(QWidget* window, bool top);

} // namespace platform
