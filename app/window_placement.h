#pragma once

#include <QPoint>
#include <QSize>

// The first size and position of the top-level window, from the primary
// screen's size in device-independent pixels.
struct WindowPlacement {
    QSize size;
    QPoint topLeft;
};

// Three quarters of the screen's width (0.85 below 1400 pixels) by 0.7 of its
// height, both truncated, centred on the screen's size; the screen's own
// origin is not added.
WindowPlacement windowPlacementFor(QSize screen);
