#pragma once

#include "network/udp_broadcaster.h"

// Initialises `channel` and, only when that works, installs `onReceive` and
// starts its receive thread. False, with a line on standard error, when the
// channel could not be set up; the other channel is not affected.
bool startChannel(UdpBroadcaster& channel, UdpBroadcaster::ReceiveCallback onReceive);
