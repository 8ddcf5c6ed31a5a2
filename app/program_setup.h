#pragma once

// The program entry's settings, in the order main() applies them.

// Keeps freed window-sized buffers in the heap for the next repaint. Every
// repaint of the window draws the container's drop shadow through several
// images the size of the window (about 5 MB each at 1632x756). By default
// glibc gives blocks that large back to the system when they are freed, and
// each repaint would fault in some 20 MB of fresh pages, most of its time.
// So blocks up to 32 MiB come from the heap, and up to 64 MiB of free heap is
// kept.
void keepPaintBuffersForReuse();

// Qt's high-DPI scaling with high-DPI pixmaps, and scale factors used as the
// screen gives them, unrounded. Only takes effect before the application
// object exists.
void setHighDpiBehaviour();

// The application font: a default font of the family "黑体". Where that Windows
// family is not installed, an installed Hei face draws it, so that texts keep
// the widths the widgets were laid out for. Call it once the application
// object exists and before the first widget.
void setApplicationFont();
