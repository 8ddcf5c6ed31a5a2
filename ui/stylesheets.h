#pragma once

#include <QString>

// The built-in look of the device list window.

// The per-row Modify and Access Web buttons.
extern const QString g_buttonStyleSheet;
// The device table's lasting sheet, set once the window has settled.
extern const QString g_tableStyleDark;

namespace stylesheets {
// The window itself; reaches every descendant without a sheet of its own.
QString window();
// The bar that holds the counters and the Search button.
QString bar();
// The frame around the device table.
QString tableFrame();
// The device and conflict counters.
QString counterButton();
// The Search button.
QString searchButton();
// The device table's sheet until the lasting one replaces it.
QString firstTable();
} // namespace stylesheets
