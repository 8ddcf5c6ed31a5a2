#pragma once

#include <string>

// Initialises and starts the text channel with textReceiveFun; 0 on success,
// -1 (with a line on standard error) when it could not.
int initTextChannel();
// Receive handler of the text channel: every device reply becomes a report to
// the device list window (channel 1).
void textReceiveFun(std::string ip, const char* data, int len);
