#pragma once

#include <map>
#include <string>

// MAC text -> IP text of every host that answered an ICMP echo in the local
// subnets, plus the computer's own MAC and the fixed key "bb:bb:bb:bb:bb:bb"
// with the first local IPv4 address. The first address met for a MAC stays.
using ConflictMap = std::map<std::string, std::string>;

// Pings every host of each local subnet and reads the ARP table; blocks for
// the whole scan (about 600 ms per /24 subnet).
ConflictMap scanIpConflicts();
