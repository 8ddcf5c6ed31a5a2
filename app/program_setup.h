#pragma once

// The program entry's settings, in the order main() applies them.

// Qt's high-DPI scaling with high-DPI pixmaps, and scale factors used as the
// screen gives them, unrounded. Only takes effect before the application
// object exists.
void setHighDpiBehaviour();

// The application font: a default font of the family "黑体". Where that Windows
// family is not installed, an installed Hei face draws it, so that texts keep
// the widths the widgets were laid out for. Call it once the application
// object exists and before the first widget.
void setApplicationFont();
