/*
 * Builds a bridged segment with three hosts inside an isolated network namespace, then runs
 * scanIpConflicts on it. The result is compared with the kernel's neighbour table, which the
 * scan's pings fill. The expected map holds the bridge's own MAC and the fixed key, both on the
 * bridge address, plus each host's MAC on its own address, with MACs compared in upper case.
 */
#include "network/conflict_scan.h"

#include "netlab.h"

#include <gtest/gtest.h>

#include <QString>

#include <sstream>

namespace {

std::string upper(const std::string& mac)
{
    return QString::fromStdString(mac).toUpper().toStdString();
}

// The lladdr of every resolved entry of the kernel's neighbour table on `dev`.
std::map<std::string, std::string> neighbours(const std::string& dev)
{
    std::map<std::string, std::string> byAddress;
    std::istringstream lines(netlab::shOutput("ip -4 neigh show dev " + dev));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, word, mac;
        fields >> address;
        // The first word of a line is the address, and the MAC is the word after lladdr. A line
        // without lladdr leaves mac empty and is skipped.
        while (fields >> word)
            if (word == "lladdr")
                fields >> mac;
        if (!mac.empty())
            byAddress[address] = upper(mac);
    }
    return byAddress;
}

TEST(ConflictScanNetns, PingSweepFindsTheHostsOfTheSegment)
{
    NETLAB_REQUIRE_ISOLATION();
    netlab::Lab lab;
    const std::string bridge = lab.addSegment("10.61.7.1/24");
    // The scan picks its adapter by name, so the bridge gets this alias.
    ASSERT_EQ(netlab::sh("ip link set dev " + bridge + " alias 以太网"), 0);
    std::vector<netlab::Host> hosts;
    for (const char* cidr : { "10.61.7.10/24", "10.61.7.20/24", "10.61.7.200/24" })
        hosts.push_back(lab.addHostOn(bridge, cidr));
    const std::string bridgeMac
        = upper(netlab::shOutput("ip -br link show dev " + bridge + " | awk '{printf \"%s\", $3}'"));

    const ConflictMap map = scanIpConflicts();

    ConflictMap expected { { bridgeMac, "10.61.7.1" }, { "bb:bb:bb:bb:bb:bb", "10.61.7.1" } };
    const auto table = neighbours(bridge);
    for (const netlab::Host& host : hosts) {
        const auto entry = table.find(host.address);
        ASSERT_NE(entry, table.end()) << "no neighbour entry for " << host.address;
        EXPECT_EQ(entry->second, upper(host.mac)) << host.address;
        expected.emplace(entry->second, host.address);
    }
    EXPECT_EQ(map, expected);
}

} // namespace
