// The adapter list and the ARP table are read in two steps, the size they need
// and then a fill; the kernel's tables can grow in between. Each reader asks
// again while its table keeps growing, and reports a failure only when the
// table still outgrows its buffer after a few fills.

#include "console_writes.h"
#include "network/conflict_scan.h"
#include "network/local_adapter.h"
#include "network/udp_broadcaster.h"

#include "fake_platform.h"
#include "platform/platform.h"
#include "platform/table_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

using platform::OperStatus;

namespace {

struct Reader {
    const char* name;
    // Adds the n-th extra row to the table that `read` reads.
    std::function<void(fake::FakePlatform&, int n)> grow;
    // Reads the table; the number of entries it gives.
    std::function<std::size_t()> read;
    // The line it writes when the fill fails.
    std::string failureLine;
};

platform::Adapter ethernetAdapter(int n)
{
    const auto byte = static_cast<std::uint8_t>(n);
    return fake::adapter(fake::kEthernetWord, OperStatus::Up, { 0x02, 0, 0, 0, 0, byte },
        { { "10.1." + std::to_string(n) + ".5", 24 } });
}

std::vector<Reader> readers()
{
    return {
        { "ARP table",
            [](fake::FakePlatform& os, int n) {
                const auto byte = static_cast<std::uint8_t>(n);
                os.arpRows.push_back(fake::arpRow("10.1.0." + std::to_string(n), { 0x02, 0, 0, 0, 1, byte }));
            },
            [] { return readArpTable().size(); }, "GetIpNetTable failed with error: 122\n" },
        { "local addresses", [](fake::FakePlatform& os, int n) { os.adapters.push_back(ethernetAdapter(n)); },
            [] { return getLocalIPv4Addresses().size(); }, "GetAdaptersAddresses  111\n" },
        { "broadcast addresses", [](fake::FakePlatform& os, int n) { os.adapters.push_back(ethernetAdapter(n)); },
            [] { return getBroadcastAddresses().size(); }, "Failed to get adapters addresses\n" },
    };
}

// Runs `reader` on a table of one row that grows by one row at each of its
// first `growths` calls (-1: at every call); counts the calls.
struct TableRead {
    std::size_t entries = 0;
    std::string errors;
    int calls = 0;
};

TableRead runGrowing(const Reader& reader, int growths)
{
    fake::FakePlatform os;
    reader.grow(os, 1);
    TableRead run;
    os.beforeTableCall = [&] {
        ++run.calls;
        if (growths < 0 || run.calls <= growths)
            reader.grow(os, 1 + run.calls);
    };
    platform::ScopedPlatform scoped(os);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    run.entries = reader.read();
    run.errors = stderrWrites.take();
    return run;
}

TEST(GrowingTables, AFillThatFindsTheTableGrownAsksAgain)
{
    // The first call is the size question (the ARP table's first fill has
    // room for one row); every later call is a fill. Four growths in a row
    // are survived: the last at the third fill.
    for (const Reader& reader : readers()) {
        for (int growths = 0; growths <= 4; ++growths) {
            const TableRead run = runGrowing(reader, growths);
            EXPECT_EQ(run.entries, 1u + growths) << reader.name << ", " << growths << " growths";
            EXPECT_EQ(run.errors, "") << reader.name << ", " << growths << " growths";
        }
    }
}

TEST(GrowingTables, ATableThatKeepsGrowingFailsWithItsLineAfterAFewFills)
{
    for (const Reader& reader : readers()) {
        const TableRead run = runGrowing(reader, -1);
        EXPECT_EQ(run.entries, 0u) << reader.name;
        EXPECT_EQ(run.errors, reader.failureLine) << reader.name;
        EXPECT_EQ(run.calls, 1 + platform::kTableFillAttempts) << reader.name;
    }
}

TEST(GrowingTables, ABufferThatCannotBeAllocatedAgainEndsTheAsking)
{
    fake::FakePlatform os;
    os.arpRows.push_back(fake::arpRow("10.1.0.1", { 0x02, 0, 0, 0, 1, 1 }));
    int calls = 0;
    os.beforeTableCall = [&] {
        ++calls;
        os.arpRows.push_back(fake::arpRow("10.1.0." + std::to_string(1 + calls), { 0x02, 0, 0, 0, 1, 2 }));
    };
    os.arpAllocationsBeforeFailure = 2; // the first buffer and the one for the size asked
    platform::ScopedPlatform scoped(os);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_TRUE(readArpTable().empty());
    EXPECT_EQ(stderrWrites.take(), "GetIpNetTable failed with error: 122\n");
    EXPECT_EQ(calls, 2);
}

} // namespace
