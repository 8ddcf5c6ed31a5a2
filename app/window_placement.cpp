/*
 * Derives the window's first size and its centred position from the screen size alone.
 */
#include "app/window_placement.h"

namespace {
constexpr int kNarrowScreenWidth = 1400;
}

WindowPlacement windowPlacementFor(QSize screen)
{
    const int W = screen.width();
    const int H = screen.height();
    // Example: 1366x768 counts as narrow, so the window is 1161x537 at (103,116).
    const double widthFactor = W < kNarrowScreenWidth ? 0.85 : 0.75;
    const int w = static_cast<int>(static_cast<double>(W) * widthFactor);
    const int h = static_cast<int>(static_cast<double>(H) * 0.7);
    return { QSize(w, h), QPoint(W / 2 - w / 2, H / 2 - h / 2) };
}
