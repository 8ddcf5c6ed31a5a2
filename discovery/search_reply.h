#pragma once

#include "discovery/device_report.h"

#include <functional>
#include <string>

// The device behind one search-channel datagram from `ip`: a frame of command
// 1 whose JSON payload is an object with the string members "sn", "mac",
// "version", "typeID", "submask" and "gateway". Anything else is dropped, the
// JSON errors with a log statement. `deliver` runs at most once, inside the
// same exception guard as the parsing.
void handleSearchReply(
    const std::string& ip, const char* data, int len, const std::function<void(const DeviceReport&)>& deliver);
