#pragma once

#include <cstdint>
#include <string>

// Local tests of a change of IP settings before it is sent to a device. A test
// that fails returns false and replaces `message` with an English text for the
// user; a test that passes leaves `message` alone. None of them throws.

// The address value, first group in the top byte; 0 when the text does not
// split at "." into exactly four numbers.
std::uint32_t ipToUint32(const std::string& ip);

// Four groups of 1 to 3 digits joined by ".", each at most 255.
bool validateIpFormat(const std::string& ip, std::string& message);
// Four groups of 1 to 3 digits joined by ".", the last one in 1..254.
bool validateHostIp(const std::string& ip, std::string& message);
// A valid address whose bits are a run of ones followed by a run of zeros.
bool validateSubnetMask(const std::string& mask, std::string& message);
// True when gateway and ip lie in the same subnet of mask.
bool isGatewayInSubnet(
    const std::string& ip, const std::string& mask, const std::string& gateway, std::string& message);
// True when ip is the network or the broadcast address of its subnet (a finding, the message names which).
bool isNetworkOrBroadcastAddress(const std::string& ip, const std::string& mask, std::string& message);
// True when the three values may be sent to a device: valid, consistent and private.
// Writes a report of every step to standard output; on true, `message` is empty.
bool validateNetworkConfig(
    const std::string& ip, const std::string& mask, const std::string& gateway, std::string& message);
