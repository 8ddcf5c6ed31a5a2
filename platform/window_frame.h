#pragma once

// The window-manager services of the frameless top-level window. They live
// with the widgets (corvanel_gui), not with the core, because they need QtGui.

class QWidget;

namespace platform {

// Extends the window frame into the client area of a frameless window by the
// given margins, where the desktop composes frames that way (Windows' DWM).
// Elsewhere it does nothing: the window works the same without it.
void extendFrameIntoClientArea(QWidget* window, int left, int right, int top, int bottom);

// Keeps the window above all others (top true) or stops doing so. The window
// is neither hidden, moved nor resized. A window that has no native window yet
// gets one.
void setStayOnTop(QWidget* window, bool top);

} // namespace platform
