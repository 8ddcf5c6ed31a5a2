#pragma once

#include <string>

// One device as a receive handler heard it; becomes a row of the device table.
struct DeviceReport {
    static constexpr int kSearchChannel = 0;
    static constexpr int kTextChannel = 1;

    std::string mac;
    std::string ip; // the datagram's sender, never a value from the payload
    std::string submask;
    std::string gateway;
    std::string name;
    int channel = kSearchChannel;

    bool operator==(const DeviceReport& other) const
    {
        return mac == other.mac && ip == other.ip && submask == other.submask && gateway == other.gateway
            && name == other.name && channel == other.channel;
    }
    bool operator!=(const DeviceReport& other) const { return !(*this == other); }
};
