/*
 * Exercises LinuxPlatform's adapter enumeration against real interfaces. SetUp builds a lab peer
 * and gives its local interface an alias, a second address and a main-table default route. It also
 * adds two veth pairs kept in this namespace, one brought up and one left down. Each test
 * enumerates through the size protocol: a call without a buffer reports overflow and the needed
 * size, allocateTable sizes the buffer, and a second call fills the rows. Adapters are then picked
 * by friendly name, and their addresses, prefix lengths, MAC, state and gateways are checked;
 * gateways are filled only under kIncludeGateways.
 */
#include "linux_test_helpers.h"
#include "platform/linux_platform.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace platform;
using namespace linuxtest;

// The tests find the lab interface, whose alias SetUp sets, by this friendly name.
const std::u16string kEthernetWord = u"\u4EE5\u592A\u7F51";

// The whole enumeration, through the size protocol as callers use it.
std::vector<Adapter> enumerate(LinuxPlatform& os, std::uint32_t flags)
{
    // EXPECT rather than ASSERT, because googletest's fatal assertions only work in functions that
    // return void.
    std::uint32_t size = 0;
    // Without a buffer the call reports overflow and writes the needed size into size.
    EXPECT_EQ(os.getAdaptersAddresses(flags, nullptr, size), result::kBufferOverflow);
    AdapterBuffer buffer;
    EXPECT_TRUE(os.allocateTable(buffer, size));
    EXPECT_EQ(os.getAdaptersAddresses(flags, &buffer, size), result::kSuccess);
    return buffer.rows;
}

// Returns the first adapter with that friendly name, or nullopt when none has it.
std::optional<Adapter> named(const std::vector<Adapter>& adapters, const std::u16string& name)
{
    for (const auto& a : adapters)
        if (a.friendlyName == name)
            return a;
    return std::nullopt;
}

class LinuxAdapters : public testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        // Emplaced in SetUp, after the isolation check, rather than built together with the
        // fixture.
        lab.emplace();
        peer = lab->addPeer("10.1.0.1/24", "10.1.0.2/24");
        // Gives the lab interface the alias that kEthernetWord finds it by.
        ASSERT_EQ(netlab::sh("ip link set dev " + peer.localIf + " alias \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91"), 0);
        // A second address on the same subnet, expected after the primary 10.1.0.1.
        ASSERT_EQ(netlab::sh("ip addr add 10.1.0.9/24 dev " + peer.localIf), 0);
        ASSERT_EQ(netlab::sh("ip route add default via 10.1.0.2 dev " + peer.localIf), 0);
        // Both ends of these pairs stay in this namespace; cvdown0 is never brought up.
        ASSERT_EQ(
            netlab::sh("ip link add cvplain0 type veth peer name cvplain1 && ip addr add 10.9.0.1/16 dev cvplain0 && "
                       "ip link set cvplain0 up && ip link set cvplain1 up"),
            0);
        // cvdown0 has an address but is never set up, so it enumerates as Down.
        ASSERT_EQ(
            netlab::sh("ip link add cvdown0 type veth peer name cvdown1 && ip addr add 10.8.0.1/30 dev cvdown0"), 0);
    }

    LinuxPlatform os;
    std::optional<netlab::Lab> lab;
    netlab::Host peer;
};

TEST_F(LinuxAdapters, AliasedVethWithAddressesMacAndGateway)
{
    std::optional<Adapter> ethernet;
    // The link's operational state follows the carrier a moment later.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            // Enumerated afresh on every poll, every 20 ms, until the aliased adapter reports Up.
            ethernet = named(enumerate(os, kIncludeGateways), kEthernetWord);
            return ethernet && ethernet->operStatus == OperStatus::Up;
        },
        testsupport::kHangTimeout, std::chrono::milliseconds(20)))
        << "no adapter named with the alias that is up";
    ASSERT_EQ(ethernet->unicast.size(), 2u);
    EXPECT_EQ(ethernet->unicast[0].address, ip("10.1.0.1")); // the kernel's order: primary first
    EXPECT_EQ(ethernet->unicast[0].prefixLength, 24);
    EXPECT_EQ(ethernet->unicast[1].address, ip("10.1.0.9"));
    EXPECT_EQ(ethernet->physicalAddressLength, 6u);
    // The MAC from the enumeration must match what the system reports for the interface.
    EXPECT_EQ(macText(ethernet->physicalAddress, 6), localMac(peer.localIf));
    ASSERT_EQ(ethernet->gateways.size(), 1u);
    EXPECT_EQ(ethernet->gateways[0], ip("10.1.0.2"));
}

TEST_F(LinuxAdapters, SwitchedOnWithoutCarrierIsNotUp)
{
    // Its other end stays down: nothing can leave through it.
    ASSERT_EQ(netlab::sh("ip link add cvnocar0 type veth peer name cvnocar1 && ip link set cvnocar0 up"), 0);
    // The kernel settles the operational state a moment later; until then it counts as up.
    ASSERT_TRUE(testsupport::waitFor([] {
        const std::string state = netlab::shOutput("ip -br link show dev cvnocar0 | awk '{print $2}'");
        return state == "LOWERLAYERDOWN\n" || state == "DOWN\n";
    })) << "the kernel never settled the link's state";
    // With no alias set, the interface's own name serves as its friendly name.
    const auto adapter = named(enumerate(os, 0), u"cvnocar0");
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->operStatus, OperStatus::Down);
}

TEST_F(LinuxAdapters, DefaultRoutesOfOtherTablesAreNoGateways)
{
    ASSERT_EQ(netlab::sh("ip route add default via 10.1.0.3 dev " + peer.localIf + " table 100"), 0);
    const auto ethernet = named(enumerate(os, kIncludeGateways), kEthernetWord);
    ASSERT_TRUE(ethernet);
    ASSERT_EQ(ethernet->gateways.size(), 1u);
    EXPECT_EQ(ethernet->gateways[0], ip("10.1.0.2"));
}

TEST_F(LinuxAdapters, EachNextHopOfAMultipathDefaultRouteIsAGatewayOfItsInterface)
{
    // Beside the plain default route: one hop through each interface, and one
    // that repeats the plain route's gateway, which is listed once.
    ASSERT_EQ(netlab::sh("ip route add default metric 50 nexthop via 10.1.0.3 dev " + peer.localIf
                  + " nexthop via 10.1.0.2 dev " + peer.localIf + " nexthop via 10.9.0.2 dev cvplain0"),
        0);
    const auto adapters = enumerate(os, kIncludeGateways);
    const auto ethernet = named(adapters, kEthernetWord);
    ASSERT_TRUE(ethernet);
    // In the order of the kernel's dump, which need not be the order of the metrics.
    std::vector<Ipv4> ethernetGateways = ethernet->gateways;
    std::vector<Ipv4> expected { ip("10.1.0.2"), ip("10.1.0.3") };
    std::sort(ethernetGateways.begin(), ethernetGateways.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ethernetGateways, expected);
    const auto plain = named(adapters, u"cvplain0");
    ASSERT_TRUE(plain);
    // The third hop leaves through cvplain0, so its gateway belongs to that adapter alone.
    EXPECT_EQ(plain->gateways, std::vector<Ipv4> { ip("10.9.0.2") });
}

TEST_F(LinuxAdapters, GatewaysOnlyWhenAskedFor)
{
    // Without kIncludeGateways no gateways are filled, even for the interface that carries the
    // default route.
    const auto ethernet = named(enumerate(os, 0), kEthernetWord);
    ASSERT_TRUE(ethernet);
    EXPECT_TRUE(ethernet->gateways.empty());
    const auto plain = named(enumerate(os, kIncludeGateways), u"cvplain0");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->gateways.empty()) << "the default route leaves through another interface";
}

TEST_F(LinuxAdapters, InterfacesWithoutAliasUseTheirNameAndReportTheirState)
{
    const auto adapters = enumerate(os, kIncludeGateways);
    const auto plain = named(adapters, u"cvplain0");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->unicast.size(), 1u);
    EXPECT_EQ(plain->unicast[0].address, ip("10.9.0.1"));
    EXPECT_EQ(plain->unicast[0].prefixLength, 16);
    const auto down = named(adapters, u"cvdown0");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->operStatus, OperStatus::Down);
    ASSERT_EQ(down->unicast.size(), 1u);
    EXPECT_EQ(down->unicast[0].prefixLength, 30);
    const auto loopbackAdapter = named(adapters, u"lo");
    ASSERT_TRUE(loopbackAdapter);
    EXPECT_EQ(loopbackAdapter->operStatus, OperStatus::Up);
    ASSERT_FALSE(loopbackAdapter->unicast.empty());
    EXPECT_EQ(loopbackAdapter->unicast[0].address, ip("127.0.0.1"));
    // lo comes first because interfaces come in index order.
    EXPECT_EQ(adapters.front().friendlyName, u"lo") << "interfaces come in index order";
}

TEST_F(LinuxAdapters, SizeProtocol)
{
    std::uint32_t size = 0;
    ASSERT_EQ(os.getAdaptersAddresses(kIncludeGateways, nullptr, size), result::kBufferOverflow);
    ASSERT_GT(size, 0u);
    const std::uint32_t needed = size;

    AdapterBuffer small;
    ASSERT_TRUE(os.allocateTable(small, needed - 1));
    std::uint32_t reported = needed - 1;
    // One byte short still gives overflow: the needed size is written back and no rows are filled.
    EXPECT_EQ(os.getAdaptersAddresses(kIncludeGateways, &small, reported), result::kBufferOverflow);
    EXPECT_EQ(reported, needed);
    EXPECT_TRUE(small.rows.empty());

    AdapterBuffer exact;
    ASSERT_TRUE(os.allocateTable(exact, needed));
    ASSERT_EQ(os.getAdaptersAddresses(kIncludeGateways, &exact, size), result::kSuccess);
    std::uint32_t total = 0;
    for (const auto& a : exact.rows)
        total += adapterRecordSize(a);
    // The needed size equals the sum of every adapter's record size, so a buffer of exactly that
    // size holds them all.
    EXPECT_EQ(total, needed);
    EXPECT_EQ(exact.rows.size(), 6u); // lo, the lab's veth and both ends of the two local pairs
}

} // namespace
