#pragma once

#include <string>

// Receive handler of the search channel: every device reply becomes a report
// to the device list window (channel 0).
void udpReceiveFun(std::string ip, const char* data, int len);
