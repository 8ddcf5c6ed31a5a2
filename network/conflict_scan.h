#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// MAC text -> IP text of every host that answered an ICMP echo in the local
// subnets, plus the computer's own MAC and the fixed key "bb:bb:bb:bb:bb:bb"
// with the first local IPv4 address. The first address met for a MAC stays.
using ConflictMap = std::map<std::string, std::string>;

// Pings every host of each local subnet and reads the ARP table; blocks for
// the whole scan (about 600 ms per /24 subnet).
ConflictMap scanIpConflicts();

// One ping: written only by its own thread, read once that thread has ended.
struct PingTask {
    std::string ip; // the host to ping
    std::string resultIp; // the pinged address, set on every path
    bool alive = false; // the host answered the echo
};

// (broadcast address, mask), one entry of the subnet map.
using Subnet = std::pair<std::string, std::string>;

// One accepted row of the ARP table.
struct ArpPair {
    std::string ip; // dotted decimal
    std::string mac; // "%02X:%02X:%02X:%02X:%02X:%02X"
};

// The host addresses of the subnet, ascending; none for a /31, a /32 or a text
// that is not a dotted-decimal address. Builds the whole list: for small
// subnets. The scan itself walks SubnetHosts one address at a time.
std::vector<std::string> enumerateSubnetHosts(const std::string& ip, const std::string& mask);
// The body of one ping thread: one echo with a 10 ms time-out.
void pingHost(PingTask& task);
// The dynamic and static rows of the ARP table, in table order; empty on failure.
std::vector<ArpPair> readArpTable();
std::string macToString(const std::array<std::uint8_t, 6>& mac);
// Scan order: masks in descending text order, then broadcast addresses ascending.
bool conflictEntryLess(const Subnet& a, const Subnet& b);

// At most this many ping threads, and tasks, are held at once: a /24 (254
// hosts) still pings all its hosts in parallel, a /8 cannot exhaust the process.
inline constexpr std::size_t kMaxPingsInFlight = 256;
