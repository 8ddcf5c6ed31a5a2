#pragma once

#include "discovery/device_report.h"

#include <functional>
#include <string>

// The device behind one text-channel datagram from `ip`. Enquiries and
// acknowledgements (any "ENQ", "ACK" or "ack" in the text before the first
// zero byte) and frames with exactly five 0xFF bytes (the shape of the
// program's own modify frame, which it hears on this port) are dropped, and so
// is everything while `windowPresent` says there is no one to report to.
// Every other datagram runs `deliver` once with MAC, MASK, GATEWAY and NAME
// (empty when missing).
void handleTextReply(const std::string& ip, const char* data, int len, const std::function<bool()>& windowPresent,
    const std::function<void(const DeviceReport&)>& deliver);
