/*
 * Checks SubnetHosts, which turns address and mask texts into a host count and the i-th host of
 * that subnet, and enumerateSubnetHosts, which lists every host as text in ascending order. The
 * network and broadcast addresses are never hosts, and any malformed text gives no hosts.
 */
#include "network/conflict_scan.h"
#include "network/subnet_hosts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct HostCase {
    const char* ip;
    const char* mask;
    std::uint64_t count;
    // Also empty in last when count is 0.
    const char* first; // "" when there is none
    const char* last;
};

void PrintTo(const HostCase& c, std::ostream* out)
{
    *out << c.ip << " " << c.mask;
}

class SubnetHostsTest : public testing::TestWithParam<HostCase> { };

TEST_P(SubnetHostsTest, CountsAndBoundsOfTheHostRange)
{
    const HostCase& c = GetParam();
    const SubnetHosts hosts(c.ip, c.mask);
    ASSERT_EQ(hosts.size(), c.count);
    // Hosts are read only when there are some, since at() has nothing to return for an empty
    // range.
    if (c.count > 0) {
        EXPECT_EQ(hosts.at(0), c.first);
        EXPECT_EQ(hosts.at(c.count - 1), c.last);
    }
}

// Any address inside the subnet gives the same range (the .255 and .77 cases). A /30 leaves 2
// hosts, and /31 and /32 leave none. A /8 gives 2^24 - 2 = 16777214.
INSTANTIATE_TEST_SUITE_P(Subnets, SubnetHostsTest,
    testing::Values(HostCase { "192.168.1.255", "255.255.255.0", 254, "192.168.1.1", "192.168.1.254" },
        HostCase { "192.168.1.77", "255.255.255.0", 254, "192.168.1.1", "192.168.1.254" },
        HostCase { "10.1.255.255", "255.255.0.0", 65534, "10.1.0.1", "10.1.255.254" },
        HostCase { "10.0.0.3", "255.255.255.252", 2, "10.0.0.1", "10.0.0.2" },
        HostCase { "10.0.0.1", "255.255.255.254", 0, "", "" }, HostCase { "10.0.0.1", "255.255.255.255", 0, "", "" },
        HostCase { "10.255.255.255", "255.0.0.0", 16777214, "10.0.0.1", "10.255.255.254" },
        // The whole address space: counted, never listed.
        HostCase { "255.255.255.255", "0.0.0.0", 4294967294u, "0.0.0.1", "255.255.255.254" }),
    [](const testing::TestParamInfo<HostCase>& param) {
        std::string name = std::string(param.param.ip) + "_" + param.param.mask;
        // Test names allow only letters, digits and underscores, so the dots are replaced.
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(SubnetHosts, MalformedTextsGiveNoHosts)
{
    // Each text is rejected both as an address and as a mask. Parsing needs exactly four decimal
    // parts from 0 to 255, with no spaces, signs, leading zeros, empty parts, trailing characters
    // or overflowing digits.
    const char* const malformed[] = { "", "255.255.255", "255.255.255.0.0", "a.b.c.d", "256.255.255.0", "-1.0.0.0",
        "255.255.255.0 ", " 255.255.255.0", "1..2.3", "0255.255.255.0", "1.2.3.4x", "+1.2.3.4", "255.255.255.",
        "1.2.3.-4", "99999999999.0.0.0" };
    for (const char* text : malformed) {
        EXPECT_EQ(SubnetHosts(text, "255.255.255.0").size(), 0u) << "address '" << text << "'";
        EXPECT_EQ(SubnetHosts("192.168.1.255", text).size(), 0u) << "mask '" << text << "'";
        EXPECT_TRUE(enumerateSubnetHosts("192.168.1.255", text).empty()) << "mask '" << text << "'";
    }
}

TEST(EnumerateSubnetHosts, ListsEveryHostAscending)
{
    const std::vector<std::string> hosts = enumerateSubnetHosts("192.168.1.255", "255.255.255.0");
    ASSERT_EQ(hosts.size(), 254u);
    for (int i = 0; i < 254; ++i)
        EXPECT_EQ(hosts[static_cast<std::size_t>(i)], "192.168.1." + std::to_string(i + 1));

    EXPECT_EQ(enumerateSubnetHosts("10.1.255.255", "255.255.0.0").size(), 65534u);
    // The network address itself is accepted as input and still gives hosts .1 to .6.
    EXPECT_EQ(enumerateSubnetHosts("172.16.0.0", "255.255.255.248"),
        (std::vector<std::string> {
            "172.16.0.1", "172.16.0.2", "172.16.0.3", "172.16.0.4", "172.16.0.5", "172.16.0.6" }));
    EXPECT_TRUE(enumerateSubnetHosts("10.0.0.1", "255.255.255.254").empty());
    EXPECT_TRUE(enumerateSubnetHosts("10.0.0.1", "255.255.255.255").empty());
}

} // namespace
