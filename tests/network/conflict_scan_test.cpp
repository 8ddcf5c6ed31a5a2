/*
 * Tests the conflict scan against a fake platform, from the small helpers up to a full
 * scanIpConflicts run. The fixture installs a fresh fake for each test and swaps the 50 ms pause
 * after every twentieth ping start for a counter, so scans run fast and their pauses can be
 * counted. Its destructor restores the real pause and thread starter. Tests that need another fake
 * install one over the fixture's with an inner ScopedPlatform. A scan's result maps MAC text to
 * one address, plus a fixed key that holds a local address.
 */
#include "console_writes.h"
#include "network/conflict_scan.h"
#include "network/conflict_scan_testing.h"

#include "fake_platform.h"
#include "platform/platform.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace {

using platform::ArpType;
using platform::OperStatus;

// The text constants below are the uppercase, colon-joined hex that macToString gives for these
// bytes.
const std::array<std::uint8_t, 6> kLocalMac { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 };
const std::array<std::uint8_t, 6> kDeviceMac { 0x02, 0xAA, 0x0B, 0xCC, 0x0D, 0xEE };
const std::array<std::uint8_t, 6> kOtherMac { 0x02, 0x01, 0x02, 0x03, 0x04, 0x05 };
const std::string kDeviceMacText = "02:AA:0B:CC:0D:EE";
const std::string kOtherMacText = "02:01:02:03:04:05";
const std::string kLocalMacText = "00:11:22:33:44:55";
// scanIpConflicts adds this key only when some adapter that is up has a local address, and the key
// holds that address.
const std::string kFixedKey = "bb:bb:bb:bb:bb:bb";

// Counts the lines exactly equal to line, so a message that is printed twice, or run into another,
// shows.
int countLines(const std::string& text, const std::string& line)
{
    std::istringstream in(text);
    int count = 0;
    for (std::string l; std::getline(in, l);)
        count += l == line;
    return count;
}

// Each test gets its own fake platform, installed for the test's lifetime, and a pause hook that
// counts instead of sleeping.
class ConflictScanTest : public testing::Test {
protected:
    ConflictScanTest()
    {
        // Every pause the scan asks for must be 50 ms. Here it is only counted, and no sleep
        // happens.
        setScanPause([this](std::chrono::milliseconds duration) {
            EXPECT_EQ(duration, std::chrono::milliseconds(50));
            ++pauses;
        });
    }
    ~ConflictScanTest() override
    {
        // Empty functions bring back the real pause and thread starter, so a test that replaced
        // either leaves nothing behind for the next.
        setScanPause({});
        setPingThreadStarter({});
    }

    // The program's adapter with the given (address, prefix length) pairs.
    void ethernet(std::vector<std::pair<std::string, int>> addresses)
    {
        // The adapter's name carries fake::kEthernetWord, which is how the scan finds the adapter
        // whose MAC and subnets it uses (see NoAdapterNamedForEthernet).
        fake.adapters.push_back(fake::adapter(fake::kEthernetWord, OperStatus::Up, kLocalMac, std::move(addresses)));
    }
    void answering(std::set<std::string> hosts)
    {
        std::set<platform::Ipv4> values;
        for (const auto& host : hosts)
            values.insert(fake::ip(host));
        // A host answers only if its address is in the set. The set is captured by value, so it
        // lives on after this call.
        fake.hostAnswers = [values](platform::Ipv4 address) { return values.count(address) > 0; };
    }

    fake::FakePlatform fake;
    // Declared after fake, so it is built after the fake it installs and destroyed before it.
    platform::ScopedPlatform scoped { fake };
    std::atomic<int> pauses { 0 };
};

// ---- pure helpers

TEST(MacToString, UpperCaseHexPairsJoinedByColons)
{
    EXPECT_EQ(macToString({ 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E }), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(macToString({ 0xFF, 0xab, 0x01, 0x00, 0x10, 0x0f }), "FF:AB:01:00:10:0F");
    // A value-initialized address gives six zero bytes.
    EXPECT_EQ(macToString({}), "00:00:00:00:00:00");
}

TEST(ConflictEntryLess, LongerPrefixFirstThenBroadcastAscending)
{
    std::vector<Subnet> subnets { { "10.1.255.255", "255.255.0.0" }, { "192.168.1.255", "255.255.255.0" },
        { "10.9.1.255", "255.255.254.0" }, { "10.0.0.255", "255.255.255.0" }, { "10.0.0.3", "255.255.255.252" } };
    std::sort(subnets.begin(), subnets.end(), conflictEntryLess);
    EXPECT_EQ(subnets,
        (std::vector<Subnet> { { "10.0.0.3", "255.255.255.252" }, { "10.0.0.255", "255.255.255.0" },
            { "192.168.1.255", "255.255.255.0" }, { "10.9.1.255", "255.255.254.0" },
            { "10.1.255.255", "255.255.0.0" } }));
    const Subnet a { "10.0.0.255", "255.255.255.0" };
    // An entry is never less than itself, as the strict weak ordering that std::sort needs
    // requires.
    EXPECT_FALSE(conflictEntryLess(a, a));
}

// ---- pingHost

TEST_F(ConflictScanTest, PingSendsOneEchoOf32BytesWithATenMillisecondTimeOut)
{
    answering({ "10.0.0.7" });
    // The fields are the address to ping, the result address and the alive flag. Alive starts
    // false here and true in the failure tests, so each outcome must set it itself.
    PingTask task { "10.0.0.7", {}, false };
    pingHost(task);
    EXPECT_TRUE(task.alive);
    EXPECT_EQ(task.resultIp, "10.0.0.7");

    const auto echo = fake.lastEchoRequest();
    EXPECT_EQ(echo.destination, fake::ip("10.0.0.7"));
    // The payload is 32 bytes of 0x45, and the reply buffer holds one reply record, the payload
    // and 8 more bytes.
    EXPECT_EQ(echo.data, std::vector<std::uint8_t>(32, 0x45));
    EXPECT_EQ(echo.replySize, platform::kEchoReplyRecordSize + 32 + 8);
    EXPECT_EQ(echo.timeoutMs, 10u);
    // The handle is closed after an answer, and again after silence.
    EXPECT_EQ(fake.openIcmpHandles(), 0);

    PingTask silent { "10.0.0.8", {}, false };
    pingHost(silent);
    EXPECT_FALSE(silent.alive);
    EXPECT_EQ(silent.resultIp, "10.0.0.8");
    EXPECT_EQ(fake.openIcmpHandles(), 0);
}

TEST_F(ConflictScanTest, AnswerWithAnErrorStatusIsNotAlive)
{
    fake.hostAnswers = [](platform::Ipv4) { return true; };
    // The host replies, but with a non-success status; pingHost treats this as not alive and
    // prints nothing.
    fake.answerStatus = [](platform::Ipv4) { return 11003u; }; // destination host unreachable
    PingTask task { "10.0.0.7", {}, true };
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    pingHost(task);
    EXPECT_EQ(stderrWrites.take(), "");
    EXPECT_FALSE(task.alive);
    EXPECT_EQ(task.resultIp, "10.0.0.7");
    EXPECT_EQ(fake.pings(), 1);
    EXPECT_EQ(fake.openIcmpHandles(), 0);
}

TEST_F(ConflictScanTest, PingWithoutIcmpHandleReportsTheAddress)
{
    answering({ "10.0.0.7" });
    // With no ICMP handle, no echo is sent, and the one error line names the address.
    fake.icmpCreateFails = true;
    PingTask task { "10.0.0.7", {}, true };
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    pingHost(task);
    EXPECT_EQ(stderrWrites.take(), "IcmpCreateFile failed for IP: 10.0.0.7\n");
    EXPECT_FALSE(task.alive);
    EXPECT_EQ(task.resultIp, "10.0.0.7");
    EXPECT_EQ(fake.pings(), 0);
}

TEST_F(ConflictScanTest, PingOfAnInvalidAddressClosesItsHandle)
{
    fake.hostAnswers = [](platform::Ipv4) { return true; };
    // Each text fails to parse as an address, the empty one included. No echo goes out, and no
    // handle stays open.
    for (const char* text : { "999.1.1.1", "not an address", "" }) {
        PingTask task { text, {}, true };
        testsupport::ConsoleWrites stderrWrites(std::cerr);
        pingHost(task);
        EXPECT_EQ(stderrWrites.take(), std::string("Invalid IP address: ") + text + "\n");
        EXPECT_FALSE(task.alive);
        EXPECT_EQ(task.resultIp, text);
    }
    EXPECT_EQ(fake.pings(), 0);
    EXPECT_EQ(fake.openIcmpHandles(), 0);
}

// ---- readArpTable

TEST_F(ConflictScanTest, ArpTableKeepsDynamicAndStaticRowsInTableOrder)
{
    auto shortAddress = fake::arpRow("10.0.0.5", { 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F }, ArpType::Static);
    shortAddress.physicalAddressLength = 0; // the six bytes are read whatever the length says
    fake.arpRows = { fake::arpRow("10.0.0.9", kDeviceMac, ArpType::Dynamic),
        fake::arpRow("10.0.0.2", kOtherMac, ArpType::Other), fake::arpRow("10.0.0.3", kOtherMac, ArpType::Invalid),
        shortAddress, fake::arpRow("192.168.200.1", kOtherMac, ArpType::Dynamic) };
    const std::vector<ArpPair> pairs = readArpTable();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].ip, "10.0.0.9");
    EXPECT_EQ(pairs[0].mac, kDeviceMacText);
    EXPECT_EQ(pairs[1].ip, "10.0.0.5");
    EXPECT_EQ(pairs[1].mac, "0A:0B:0C:0D:0E:0F");
    EXPECT_EQ(pairs[2].ip, "192.168.200.1");
    EXPECT_EQ(pairs[2].mac, kOtherMacText);
}

TEST_F(ConflictScanTest, ArpTableWithOneRowFitsTheFirstBuffer)
{
    // A single row fits the first buffer that readArpTable sizes.
    fake.arpRows = { fake::arpRow("10.0.0.9", kDeviceMac) };
    const std::vector<ArpPair> pairs = readArpTable();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].mac, kDeviceMacText);
}

TEST_F(ConflictScanTest, ArpTableFailuresGiveAnEmptyListAndOneLine)
{
    struct Case {
        const char* name;
        std::function<void(fake::FakePlatform&)> arrange;
        std::string line;
    };
    // Every failure gives an empty list and exactly one stderr line. Codes print as unsigned, so
    // 0xFFFFFFFE shows as 4294967294, and an empty table is reported as a failure too.
    const Case cases[] = {
        { "allocation", [](fake::FakePlatform& f) { f.arpAllocationFails = true; },
            "Error allocating memory for GetIpNetTable" },
        { "fill error", [](fake::FakePlatform& f) { f.arpFillResult = platform::result::kNotSupported; },
            "GetIpNetTable failed with error: 50" },
        { "second allocation", [](fake::FakePlatform& f) { f.arpAllocationsBeforeFailure = 1; },
            "Error allocating memory for GetIpNetTable" },
        { "empty table", [](fake::FakePlatform& f) { f.arpRows.clear(); }, "GetIpNetTable failed with error: 232" },
        { "unsigned code", [](fake::FakePlatform& f) { f.arpFillResult = 0xFFFFFFFEu; },
            "GetIpNetTable failed with error: 4294967294" },
    };
    for (const Case& c : cases) {
        // Each case builds a two-row fake of its own and installs it over the fixture's for that
        // iteration only.
        fake::FakePlatform local;
        local.arpRows = { fake::arpRow("10.0.0.9", kDeviceMac), fake::arpRow("10.0.0.10", kOtherMac) };
        c.arrange(local);
        platform::ScopedPlatform inner(local);
        testsupport::ConsoleWrites stderrWrites(std::cerr);
        EXPECT_TRUE(readArpTable().empty()) << c.name;
        EXPECT_EQ(stderrWrites.take(), c.line + "\n") << c.name;
    }
}

// ---- scanIpConflicts

TEST_F(ConflictScanTest, AnsweringHostsAreMatchedWithTheArpTable)
{
    // One /24 means hosts .1 to .254, so 254 pings, with a pause after hosts 20, 40, up to 240:
    // twelve pauses.
    ethernet({ { "192.168.1.20", 24 } });
    answering({ "192.168.1.30", "192.168.1.40", "192.168.1.50" });
    fake.arpRows = { fake::arpRow("192.168.1.30", kDeviceMac),
        fake::arpRow("192.168.1.60", kOtherMac), // in the table but silent
        fake::arpRow("192.168.1.50", kOtherMac, ArpType::Other),
        fake::arpRow("192.168.1.40", kOtherMac, ArpType::Invalid) };
    // 192.168.1.40 and .50 answer but have no usable row.
    const ConflictMap map = scanIpConflicts();
    // Only .30 both answers and has a usable row; .60 has a row but is silent. The own MAC and the
    // fixed key both hold the adapter's address.
    EXPECT_EQ(map,
        (ConflictMap {
            { kDeviceMacText, "192.168.1.30" }, { kLocalMacText, "192.168.1.20" }, { kFixedKey, "192.168.1.20" } }));
    EXPECT_EQ(fake.pings(), 254);
    EXPECT_EQ(pauses, 12);
    EXPECT_EQ(fake.openIcmpHandles(), 0);
}

TEST_F(ConflictScanTest, PausesFollowEveryTwentiethHostOfTheSubnet)
{
    struct Case {
        int prefix;
        int hosts;
    };
    // Hosts number 2^(32 − prefix) − 2, with network and broadcast left out. For example, /27
    // gives 32 − 2 = 30.
    for (const Case c : { Case { 30, 2 }, Case { 27, 30 }, Case { 26, 62 }, Case { 24, 254 }, Case { 23, 510 } }) {
        fake::FakePlatform local;
        local.adapters.push_back(
            fake::adapter(fake::kEthernetWord, OperStatus::Up, kLocalMac, { { "10.20.0.1", c.prefix } }));
        platform::ScopedPlatform inner(local);
        // Each pause comes right after the start of host 20, 40, ...: 21, 41, ... threads started.
        std::atomic<int> starts { 0 };
        std::vector<int> startsAtPause;
        // The starter counts each thread it starts, so each pause records how many had started
        // when it came.
        setPingThreadStarter([&starts](std::function<void()> body) {
            ++starts;
            return std::thread(std::move(body));
        });
        setScanPause([&](std::chrono::milliseconds) { startsAtPause.push_back(starts); });
        scanIpConflicts();
        EXPECT_EQ(local.pings(), c.hosts) << "/" << c.prefix;
        std::vector<int> expected;
        // Pauses follow starts 20, 40 and so on, below the host count, giving (hosts − 1) / 20 of
        // them: none for 2, one for 30, three for 62, twelve for 254 and twenty-five for 510.
        for (int host = 20; host < c.hosts; host += 20)
            expected.push_back(host + 1);
        EXPECT_EQ(startsAtPause, expected) << "/" << c.prefix;
        EXPECT_EQ(startsAtPause.size(), static_cast<std::size_t>((c.hosts - 1) / 20)) << "/" << c.prefix;
    }
}

TEST_F(ConflictScanTest, LongerPrefixIsScannedFirst)
{
    // The map order would put 10.1.1.255 first; the scan order puts the /24 first.
    ethernet({ { "10.1.0.5", 23 }, { "192.168.1.20", 24 } });
    answering({ "10.1.0.9", "192.168.1.77" });
    fake.arpRows = { fake::arpRow("10.1.0.9", kDeviceMac), fake::arpRow("192.168.1.77", kDeviceMac) };
    // Both addresses carry one MAC. The /24, scanned first, claims it, and the /23's later answer
    // does not replace it.
    const ConflictMap map = scanIpConflicts();
    EXPECT_EQ(map.at(kDeviceMacText), "192.168.1.77");
    // A /24 has 254 hosts and a /23 has 510, and both are scanned.
    EXPECT_EQ(fake.pings(), 254 + 510);
}

TEST_F(ConflictScanTest, ColdNeighbourTableIsReadAfterEachSubnetsPings)
{
    // Nothing is known before the scan: each subnet's devices enter the table
    // through that subnet's own pings.
    fake.arpLearnsFromPings = true;
    ethernet({ { "10.1.0.5", 24 }, { "192.168.1.20", 24 } });
    answering({ "10.1.0.9", "192.168.1.77" });
    fake.arpRows = { fake::arpRow("10.1.0.9", kDeviceMac), fake::arpRow("192.168.1.77", kOtherMac) };
    // Each device is found under the subnet whose own pings made it known.
    const ConflictMap map = scanIpConflicts();
    EXPECT_EQ(map.count(kDeviceMacText) ? map.at(kDeviceMacText) : "none", "10.1.0.9");
    EXPECT_EQ(map.count(kOtherMacText) ? map.at(kOtherMacText) : "none", "192.168.1.77");
}

TEST_F(ConflictScanTest, RealPauseSleepsFiftyMillisecondsAfterEveryTwentiethHost)
{
    // The empty function brings back the real 50 ms sleep, which this test measures instead of
    // counting.
    setScanPause({});
    ethernet({ { "192.168.1.20", 24 } });
    // The pause lies between the start of host 20 and that of host 21, and so on.
    std::vector<std::chrono::steady_clock::time_point> startedAt;
    setPingThreadStarter([&startedAt](std::function<void()> body) {
        startedAt.push_back(std::chrono::steady_clock::now());
        return std::thread(std::move(body));
    });
    scanIpConflicts();
    ASSERT_EQ(startedAt.size(), 254u);
    // Indices are zero-based, so at host = 20 the gap measured is the one between the 21st and
    // 22nd starts, where the pause falls. The last gap checked is at host 240.
    for (std::size_t host = 20; host < startedAt.size(); host += 20) {
        const auto gap = startedAt[host + 1] - startedAt[host];
        EXPECT_GE(gap, std::chrono::milliseconds(50))
            << "after host " << host << ": " << std::chrono::duration_cast<std::chrono::microseconds>(gap).count()
            << " us";
    }
    // The real pause does not go through the fixture's counter.
    EXPECT_EQ(pauses, 0);
}

TEST_F(ConflictScanTest, FirstAddressOfAMacWinsWithinASubnet)
{
    ethernet({ { "192.168.1.20", 24 } });
    // The lower host answers last; host order, not completion order, decides.
    const platform::Ipv4 lower = fake::ip("192.168.1.10");
    const platform::Ipv4 higher = fake::ip("192.168.1.30");
    // The lower host sleeps 50 ms before it answers, so its ping ends after the higher one's.
    fake.hostAnswers = [=](platform::Ipv4 address) {
        if (address == lower)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return address == lower || address == higher;
    };
    fake.arpRows = { fake::arpRow("192.168.1.30", kDeviceMac), fake::arpRow("192.168.1.10", kDeviceMac),
        // a second row for .30: the first row in table order wins
        fake::arpRow("192.168.1.30", kOtherMac) };
    const ConflictMap map = scanIpConflicts();
    // .10 comes first in host order and takes the MAC. kOtherMac's row for .30 comes after .30's
    // first row and adds nothing.
    EXPECT_EQ(map.at(kDeviceMacText), "192.168.1.10");
    EXPECT_EQ(map.count(kOtherMacText), 0u);
}

TEST_F(ConflictScanTest, LinkLocalBroadcastTextsAreSkipped)
{
    // None of these gives a subnet to ping. Address texts containing 169.254 are skipped, and /31
    // and /32 leave no host between network and broadcast.
    ethernet({ { "169.254.3.4", 16 }, { "10.169.254.7", 24 }, { "10.0.0.1", 31 }, { "10.0.0.9", 32 } });
    fake.hostAnswers = [](platform::Ipv4) { return true; };
    fake.arpRows = { fake::arpRow("169.254.3.9", kDeviceMac), fake::arpRow("10.169.254.8", kOtherMac) };
    const ConflictMap map = scanIpConflicts();
    EXPECT_EQ(fake.pings(), 0);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(map.count(kDeviceMacText), 0u);
    EXPECT_EQ(map.count(kOtherMacText), 0u);
    EXPECT_EQ(map.at(kLocalMacText), "10.0.0.9"); // the last address of the adapter
}

TEST_F(ConflictScanTest, OwnMacFoundInTheArpTableKeepsThatEntry)
{
    ethernet({ { "192.168.1.20", 24 } });
    answering({ "192.168.1.99" });
    // The own MAC, found in the table at .99, keeps that address instead of the adapter's.
    fake.arpRows = { fake::arpRow("192.168.1.99", kLocalMac) };
    EXPECT_EQ(scanIpConflicts().at(kLocalMacText), "192.168.1.99");
}

TEST_F(ConflictScanTest, FixedEntryHoldsTheFirstLocalAddress)
{
    // Any adapter that is up provides local addresses, named with the word or not.
    fake.adapters.push_back(fake::adapter(u"eth9", OperStatus::Up, kOtherMac, { { "10.9.9.9", 24 } }));
    ethernet({ { "127.0.0.1", 8 }, { "192.168.1.20", 30 } });
    const ConflictMap map = scanIpConflicts();
    EXPECT_EQ(map, (ConflictMap { { kLocalMacText, "192.168.1.20" }, { kFixedKey, "10.9.9.9" } }));
}

TEST_F(ConflictScanTest, NoAdapterNamedForEthernet)
{
    fake.adapters.push_back(fake::adapter(u"eth0", OperStatus::Up, kOtherMac, { { "10.9.9.9", 24 } }));
    fake.hostAnswers = [](platform::Ipv4) { return true; };
    // Without the ethernet adapter, nothing is pinged and the own MAC entry is all zeros with an
    // empty address. The fixed key still comes from eth0.
    const ConflictMap map = scanIpConflicts();
    EXPECT_EQ(map, (ConflictMap { { "00:00:00:00:00:00", "" }, { kFixedKey, "10.9.9.9" } }));
    EXPECT_EQ(fake.pings(), 0);
}

TEST_F(ConflictScanTest, NoLocalAddressMeansNoFixedEntry)
{
    testsupport::ConsoleWrites stderrWrites(std::cerr); // the adapter enumeration complains about no adapters
    // With no adapter at all, only the all-zero entry is left.
    const ConflictMap map = scanIpConflicts();
    EXPECT_EQ(map, (ConflictMap { { "00:00:00:00:00:00", "" } }));
}

TEST_F(ConflictScanTest, FailedPingsAndArpReadsAddNothingAndAreReported)
{
    ethernet({ { "10.0.0.1", 30 } });
    answering({ "10.0.0.2" });
    fake.arpRows = { fake::arpRow("10.0.0.2", kDeviceMac) };
    fake.icmpCreateFails = true;
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    // Both hosts of the /30 fail to get an ICMP handle, each reported once, so .2 is not matched
    // even though its row exists.
    ConflictMap map = scanIpConflicts();
    std::string err = stderrWrites.take();
    EXPECT_EQ(countLines(err, "IcmpCreateFile failed for IP: 10.0.0.1"), 1) << err;
    EXPECT_EQ(countLines(err, "IcmpCreateFile failed for IP: 10.0.0.2"), 1) << err;
    EXPECT_EQ(map.count(kDeviceMacText), 0u);

    fake.icmpCreateFails = false;
    fake.arpFillResult = platform::result::kNotSupported;
    // A failed ARP read prints its line once and leaves only the own MAC and fixed entries.
    map = scanIpConflicts();
    err = stderrWrites.take();
    EXPECT_EQ(err, "GetIpNetTable failed with error: 50\n");
    EXPECT_EQ(map, (ConflictMap { { kLocalMacText, "10.0.0.1" }, { kFixedKey, "10.0.0.1" } }));
}

TEST_F(ConflictScanTest, HostWhoseThreadCannotStartCountsAsSilent)
{
    ethernet({ { "192.168.1.20", 24 } });
    fake.hostAnswers = [](platform::Ipv4) { return true; };
    fake.arpRows = { fake::arpRow("192.168.1.10", kDeviceMac), fake::arpRow("192.168.1.11", kOtherMac) };
    std::atomic<int> starts { 0 };
    // Starts 0, 2, 4 and so on throw, so only the 127 odd-indexed hosts are pinged. Pauses still
    // follow every twentieth start attempt, twelve in all.
    setPingThreadStarter([&starts](std::function<void()> body) {
        // Every even start fails, as std::thread does when the system has no thread left.
        if (starts++ % 2 == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    const ConflictMap map = scanIpConflicts();
    EXPECT_EQ(starts, 254);
    EXPECT_EQ(fake.pings(), 127);
    EXPECT_EQ(pauses, 12);
    // Host index 9 (.10) pinged; index 10 (.11) had no thread.
    EXPECT_EQ(map.at(kDeviceMacText), "192.168.1.10");
    EXPECT_EQ(map.count(kOtherMacText), 0u);
}

TEST_F(ConflictScanTest, SlowPingsOfASlash24AllRunAtOnce)
{
    ethernet({ { "192.168.1.20", 24 } });
    // Every ping waits until all 254 are under way, however long starting them
    // takes. One deadline for all, far beyond any machine's time for the starts,
    // only ends the hang of a scan that runs them in batches: its first batch
    // waits that once, the later ones not at all, and the peaks below fail.
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    const auto hang = std::chrono::steady_clock::now() + testsupport::kHangTimeout;
    fake.hostAnswers = [&](platform::Ipv4) {
        std::unique_lock lock(mutex);
        // The 254th ping to arrive wakes all the others, and every ping returns false, so no host
        // is alive.
        if (++started == 254)
            allStarted.notify_all();
        allStarted.wait_until(lock, hang, [&] { return started >= 254; });
        return false;
    };
    scanIpConflicts();
    EXPECT_EQ(fake.pings(), 254);
    // All 254 pings must wait at the same time, and the scan's load record must show the same peak
    // for threads and tasks.
    EXPECT_EQ(fake.peakConcurrentPings(), 254);
    EXPECT_EQ(lastScanLoad().peakThreads, 254u);
    EXPECT_EQ(lastScanLoad().peakTasks, 254u);
}

TEST_F(ConflictScanTest, LargeSubnetNeverExceedsTheBound)
{
    // A /20 holds 16 times the bound; the benchmark covers a /16.
    ethernet({ { "10.7.0.1", 20 } });
    // Each ping lasts at least 1 ms, so pings overlap and the number in flight can reach the
    // bound.
    fake.pingDelayMs = 1;
    answering({ "10.7.0.2", "10.7.15.254" });
    fake.arpRows = { fake::arpRow("10.7.15.254", kDeviceMac), fake::arpRow("10.7.0.2", kOtherMac) };
    const ConflictMap map = scanIpConflicts();
    // A /20 has 4096 addresses, so 4094 hosts and 4093 / 20 = 204 pauses.
    EXPECT_EQ(fake.pings(), 4094);
    EXPECT_EQ(pauses, 4093 / 20);
    EXPECT_LE(fake.peakConcurrentPings(), static_cast<int>(kMaxPingsInFlight));
    EXPECT_LE(lastScanLoad().peakThreads, kMaxPingsInFlight);
    // Tasks reach the bound exactly, while threads and concurrent pings stay at or below it.
    EXPECT_EQ(lastScanLoad().peakTasks, kMaxPingsInFlight);
    EXPECT_EQ(map.at(kDeviceMacText), "10.7.15.254");
    EXPECT_EQ(map.at(kOtherMacText), "10.7.0.2");
    std::printf("peak concurrent pings over a /20: %d (bound %zu), peak threads held %zu\n", fake.peakConcurrentPings(),
        kMaxPingsInFlight, lastScanLoad().peakThreads);
}

} // namespace
