#pragma once

// What a channel's receive handler saw, shared with the receive thread.

#include "network/udp_broadcaster.h"

#include <mutex>
#include <string>
#include <vector>

struct ReceivedDatagrams {
    struct Datagram {
        std::string sender;
        std::string bytes;
        bool zeroAfter = false; // the byte behind the datagram is 0
    };

    UdpBroadcaster::ReceiveCallback handler()
    {
        return [this](std::string sender, const char* data, int len) {
            std::lock_guard lock(mutex);
            datagrams.push_back(
                { std::move(sender), std::string(data, static_cast<std::size_t>(len)), data[len] == 0 });
        };
    }
    std::vector<Datagram> snapshot()
    {
        std::lock_guard lock(mutex);
        return datagrams;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return datagrams.size();
    }

    std::mutex mutex;
    std::vector<Datagram> datagrams;
};
