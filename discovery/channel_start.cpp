/*
 * Brings one UDP channel up in a fixed order: init, then the receive callback, then start. Each
 * failure is reported on standard error and returned as false instead of thrown.
 */
#include "discovery/channel_start.h"

#include "platform/console_line.h"

#include <iostream>
#include <string>
#include <system_error>
#include <utility>

bool startChannel(UdpBroadcaster& channel, UdpBroadcaster::ReceiveCallback onReceive)
{
    // After a failed init the callback is never installed and start() is never called.
    if (!channel.init()) {
        writeConsoleLine(std::cerr, "Failed to initialize UDP broadcaster");
        return false;
    }
    channel.setReceiveCallback(std::move(onReceive));
    try {
        channel.start();
    } catch (const std::system_error& e) {
        // No receive thread: the window still opens, without this channel's replies.
        writeConsoleLine(std::cerr, std::string("Failed to start UDP broadcaster: ") + e.what());
        return false;
    }
    return true;
}
