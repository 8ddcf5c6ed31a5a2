/*
 * Checks LinuxPlatform's neighbour-table query against a network lab in an isolated namespace.
 * readTable follows the two-call size protocol: it asks first with no buffer to learn the size,
 * then allocates and asks again, and rowFor picks one address's row from the result. The
 * LinuxArpLab fixture gives each test a lab with one peer link. Its tests create neighbour entries
 * by pinging or with `ip neigh`, then check the row type, the MAC and the size reported for a
 * buffer that is too small.
 */
#include "linux_test_helpers.h"
#include "platform/linux_platform.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace platform;
using namespace linuxtest;

// Any first answer other than kInsufficientBuffer, kNoData included, yields an empty table rather
// than a failure.
std::vector<ArpRow> readTable(LinuxPlatform& os)
{
    // Starts at 0 so the first call only reports, through this reference, the size it needs.
    std::uint32_t size = 0;
    if (os.getIpNetTable(nullptr, size) != result::kInsufficientBuffer)
        return {};
    ArpBuffer buffer;
    EXPECT_TRUE(os.allocateTable(buffer, size));
    EXPECT_EQ(os.getIpNetTable(&buffer, size), result::kSuccess);
    return buffer.rows;
}

std::optional<ArpRow> rowFor(const std::vector<ArpRow>& rows, const char* address)
{
    for (const auto& row : rows)
        if (row.address == ip(address))
            return row;
    return std::nullopt;
}

TEST(LinuxArp, EmptyTableIsNoData)
{
    NETLAB_REQUIRE_ISOLATION(); // a fresh namespace: only loopback, no neighbours
    LinuxPlatform os;
    std::uint32_t size = 0;
    // With no neighbours the first call answers kNoData instead of a size to allocate.
    EXPECT_EQ(os.getIpNetTable(nullptr, size), result::kNoData);
}

class LinuxArpLab : public testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        // Built only after the isolation check has passed, which is why it is held in an optional.
        lab.emplace();
        peer = lab->addPeer("10.2.0.1/24", "10.2.0.2/24");
    }

    LinuxPlatform os;
    std::optional<netlab::Lab> lab;
    netlab::Host peer;
};

TEST_F(LinuxArpLab, PingedPeerAppearsAsDynamicWithItsMac)
{
    const IcmpHandle icmp = os.icmpCreateFile();
    ASSERT_NE(icmp, kInvalidIcmpHandle);
    EchoReply reply;
    const char data[32] = {};
    // Exactly one reply is expected, with a 100-byte reply buffer and a 2000 ms time-out; the echo
    // makes the kernel resolve the peer's MAC first.
    ASSERT_EQ(os.icmpSendEcho(icmp, ip("10.2.0.2"), data, sizeof data, 100, reply, 2000), 1u);
    os.icmpCloseHandle(icmp);

    const auto row = rowFor(readTable(os), "10.2.0.2");
    ASSERT_TRUE(row) << "no neighbour row for the pinged peer";
    EXPECT_EQ(row->type, ArpType::Dynamic);
    // An Ethernet address is 6 bytes, compared as text with the MAC the lab reports for the peer.
    EXPECT_EQ(row->physicalAddressLength, 6u);
    EXPECT_EQ(macText(row->physicalAddress, 6), peer.mac);
}

TEST_F(LinuxArpLab, NeighbourStatesMapToRowTypes)
{
    const struct {
        const char* address;
        const char* nud;
        bool withMac;
        ArpType type;
    } cases[] = {
        { "10.2.0.51", "permanent", true, ArpType::Static },
        { "10.2.0.52", "noarp", true, ArpType::Static },
        { "10.2.0.53", "stale", true, ArpType::Dynamic },
        { "10.2.0.54", "reachable", true, ArpType::Dynamic },
        { "10.2.0.55", "failed", false, ArpType::Invalid },
        { "10.2.0.56", "incomplete", false, ArpType::Invalid },
    };
    // The kernel's neighbour table and its limits are shared by every
    // namespace. While tests beside this one fill it, it evicts noarp and
    // failed entries first, or refuses new ones; entries marked as learned
    // externally keep their state but are exempt from both.
    for (const auto& c : cases)
        ASSERT_EQ(netlab::sh(std::string("ip neigh add ") + c.address + (c.withMac ? " lladdr 02:00:00:00:00:51" : "")
                      + " dev " + peer.localIf + " nud " + c.nud + " extern_learn"),
            0)
            << c.nud;
    // One read after all the additions, so every case is looked up in the same snapshot.
    const auto rows = readTable(os);
    for (const auto& c : cases) {
        const auto row = rowFor(rows, c.address);
        ASSERT_TRUE(row) << c.nud;
        EXPECT_EQ(row->type, c.type) << c.nud;
        if (c.withMac) {
            EXPECT_EQ(macText(row->physicalAddress, row->physicalAddressLength), "02:00:00:00:00:51") << c.nud;
        }
    }
}

TEST_F(LinuxArpLab, SizeProtocol)
{
    // The lab's own entries for the peer's link are there already.
    const std::size_t before = readTable(os).size();
    for (const char* address : { "10.2.0.61", "10.2.0.62" })
        ASSERT_EQ(netlab::sh(std::string("ip neigh add ") + address + " lladdr 02:00:00:00:00:61 dev " + peer.localIf
                      + " nud permanent"),
            0);
    // For example, with 3 rows before, 5 are expected, and the size reported below must be the
    // header plus 5 row sizes.
    const std::size_t rows = before + 2;
    std::uint32_t size = kArpHeaderSize + kArpRowSize; // room for one row, as callers start
    ArpBuffer buffer;
    ASSERT_TRUE(os.allocateTable(buffer, size));
    // Room for one row is short of the table, so the call answers kInsufficientBuffer and
    // overwrites size with what the whole table needs.
    ASSERT_EQ(os.getIpNetTable(&buffer, size), result::kInsufficientBuffer);
    EXPECT_EQ(size, kArpHeaderSize + static_cast<std::uint32_t>(rows) * kArpRowSize);
    // Reallocated to the reported size, the second call is expected to fill every row.
    ASSERT_TRUE(os.allocateTable(buffer, size));
    ASSERT_EQ(os.getIpNetTable(&buffer, size), result::kSuccess);
    EXPECT_EQ(buffer.rows.size(), rows);
}

} // namespace
