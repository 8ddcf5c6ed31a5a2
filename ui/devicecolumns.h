#pragma once

#include <QtGlobal>

// The columns of the device table.
namespace devicecolumns {
inline constexpr int kName = 0;
inline constexpr int kMac = 1;
inline constexpr int kIp = 2; // also holds the row key in Qt::UserRole
inline constexpr int kMask = 3;
inline constexpr int kGateway = 4;
inline constexpr int kModify = 5;
inline constexpr int kWeb = 6;
inline constexpr int kCount = 7;

// The IP item also holds the address its row was made with.
inline constexpr int kMadeWithIpRole = Qt::UserRole + 1;
} // namespace devicecolumns
