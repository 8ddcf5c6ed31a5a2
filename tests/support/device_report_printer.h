#pragma once

// How gtest shows a DeviceReport in a failed comparison: every field.

#include "discovery/device_report.h"

#include <ostream>

inline void PrintTo(const DeviceReport& r, std::ostream* out)
{
    *out << "{ mac \"" << r.mac << "\", ip \"" << r.ip << "\", submask \"" << r.submask << "\", gateway \"" << r.gateway
         << "\", name \"" << r.name << "\", channel " << r.channel << " }";
}
