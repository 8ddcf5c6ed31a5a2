#pragma once

#include "discovery/device_report.h"

// The receive handlers' way to the device list window, which defines both
// (ui/report_to_window.cpp) so that nothing here includes the window.

// Whether the device list window is there to take reports; any thread.
bool windowPresent();
// Hands the report to the device list window through its queued signal, or
// drops it when there is no window; any thread.
void reportToWindow(const DeviceReport& report);
