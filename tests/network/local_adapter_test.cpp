/*
 * Checks which adapters the address enumeration picks and what it leaves behind.
 * getBroadcastAddresses returns a map that pairs each broadcast address with its mask, and as a
 * side effect writes the IP, gateway, netmask and MAC globals under g_localNetMutex. getSenderId
 * and getLocalNetInfo read those globals and enumerate adapters only while g_localIp is empty; the
 * tests count this through the fake's adapterEnumerations. Each test installs a FakePlatform
 * through ScopedPlatform before any call and captures stderr to compare the exact error line. The
 * mask and UTF-16 helpers come last, then concurrent enumerations and the rule that no platform
 * call runs while the mutex is held.
 */
#include "console_writes.h"
#include "network/local_adapter.h"

#include "discovery/search_frames.h"

#include "fake_platform.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using fake::FakePlatform;
using platform::OperStatus;

namespace {
using Mac = std::array<std::uint8_t, 6>;
// Bytes 2 to 5 are all nonzero, so a sender id made from this MAC is cached; see the 0x55443322
// tests.
constexpr Mac kMacA { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 };
// Differs from kMacA in every byte, so the expected globals show which adapter's MAC was written.
constexpr Mac kMacB { 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F };
// Our own copy: the case table below is built during static initialisation,
// when fake::kEthernetWord of another file may not be built yet.
const std::u16string kEthernetWord = u"\u4EE5\u592A\u7F51";

// A snapshot of the four shared values. operator== and PrintTo let EXPECT_EQ compare whole
// snapshots and print them readably when they differ.
struct Globals {
    std::string ip, gateway, netmask;
    // Zero-initialised, so a default Globals equals the state left when no adapter was chosen.
    Mac mac {};
    bool operator==(const Globals& other) const
    {
        return ip == other.ip && gateway == other.gateway && netmask == other.netmask && mac == other.mac;
    }
};

Globals readGlobals()
{
    // Taken because enumerations on other threads write these globals (see
    // ConcurrentEnumerations).
    std::lock_guard lock(g_localNetMutex);
    return { g_localIp, g_localGateway, g_localNetmask, g_localMac };
}

void PrintTo(const Globals& g, std::ostream* out)
{
    *out << "{ip " << g.ip << ", gateway " << g.gateway << ", netmask " << g.netmask << ", mac";
    // Streamed as int so each byte prints as a number rather than as a char.
    for (auto byte : g.mac)
        *out << ' ' << int { byte };
    *out << '}';
}

// One adapter list given to the fake, with the subnet map and the globals expected after a single
// getBroadcastAddresses call.
struct ChoiceCase {
    const char* name;
    std::vector<platform::Adapter> adapters;
    SubnetMap subnets;
    Globals globals;
};

// Prints only the name, so a failing parameter shows up short.
void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class AdapterChoice : public testing::TestWithParam<ChoiceCase> { };

// An adapter whose name equals the word exactly is chosen in the first pass. The second pass,
// which takes every name containing the word, runs only when no exact adapter gave a non-loopback
// address. Loopback addresses and their gateways are skipped. A down adapter's address counts, but
// its gateway does not. The map keeps the first mask for a broadcast address, while the globals
// take the last address and its mask. The first gateway of an adapter is taken. With no matching
// name, the map and globals stay empty and nothing is written to stderr.
const std::vector<ChoiceCase> kChoiceCases = {
    { "ExactNameWinsAndPassTwoDoesNotRun",
        { fake::adapter(u"eth0", OperStatus::Up, kMacB, { { "10.7.0.1", 16 } }, { "10.7.0.254" }),
            fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "192.168.1.20", 24 } }, { "192.168.1.1" }),
            fake::adapter(kEthernetWord + u" 2", OperStatus::Up, kMacB, { { "10.0.0.5", 8 } }, { "10.0.0.1" }) },
        { { "192.168.1.255", "255.255.255.0" } }, { "192.168.1.20", "192.168.1.1", "255.255.255.0", kMacA } },
    { "PassTwoTakesEveryNameThatContainsTheWord",
        { fake::adapter(u"Wi-Fi", OperStatus::Up, kMacB, { { "10.8.0.1", 16 } }),
            fake::adapter(kEthernetWord + u" 2", OperStatus::Up, kMacB, { { "172.16.5.5", 16 } }, { "172.16.0.1" }),
            fake::adapter(u"vEthernet " + kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.5", 8 } }),
            fake::adapter(u"\u4EE5\u592A", OperStatus::Up, kMacB, { { "10.9.0.1", 16 } }) },
        { { "10.255.255.255", "255.0.0.0" }, { "172.16.255.255", "255.255.0.0" } },
        // the last address wins; the gateway is the last one an up adapter listed
        { "10.0.0.5", "172.16.0.1", "255.0.0.0", kMacA } },
    { "LoopbackOnlyExactAdapterLeavesItToPassTwo",
        { fake::adapter(kEthernetWord, OperStatus::Up, kMacB, { { "127.0.0.1", 8 } }, { "127.0.0.254" }),
            fake::adapter(kEthernetWord + u"3", OperStatus::Up, kMacA, { { "10.0.0.5", 8 } }) },
        { { "10.255.255.255", "255.0.0.0" } }, { "10.0.0.5", "", "255.0.0.0", kMacA } },
    { "AdapterThatIsDownGivesNoGateway",
        { fake::adapter(kEthernetWord, OperStatus::Down, kMacA, { { "192.168.1.20", 24 } }, { "192.168.1.1" }) },
        { { "192.168.1.255", "255.255.255.0" } }, { "192.168.1.20", "", "255.255.255.0", kMacA } },
    { "LinkLocalAddressCounts", { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "169.254.10.20", 16 } }) },
        { { "169.254.255.255", "255.255.0.0" } }, { "169.254.10.20", "", "255.255.0.0", kMacA } },
    { "PrefixLength32", { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.7", 32 } }) },
        { { "10.0.0.7", "255.255.255.255" } }, { "10.0.0.7", "", "255.255.255.255", kMacA } },
    { "PrefixLength0", { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.7", 0 } }) },
        { { "255.255.255.255", "0.0.0.0" } }, { "10.0.0.7", "", "0.0.0.0", kMacA } },
    { "TwoAddressesOfOneSubnetKeepTheFirstMask",
        { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.5", 24 }, { "10.0.0.200", 25 } }) },
        { { "10.0.0.255", "255.255.255.0" } }, { "10.0.0.200", "", "255.255.255.128", kMacA } },
    { "FirstOfTwoGateways",
        { fake::adapter(
            kEthernetWord, OperStatus::Up, kMacA, { { "192.168.1.20", 24 } }, { "192.168.1.1", "192.168.1.254" }) },
        { { "192.168.1.255", "255.255.255.0" } }, { "192.168.1.20", "192.168.1.1", "255.255.255.0", kMacA } },
    { "NoAdapterNamedWithTheWord",
        { fake::adapter(u"eth0", OperStatus::Up, kMacA, { { "10.0.0.5", 24 } }, { "10.0.0.1" }) }, {}, {} },
};

// The case name becomes the test name suffix, so names must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AdapterChoice, testing::ValuesIn(kChoiceCases),
    [](const testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });
} // namespace

// Every case must enumerate without writing to stderr, including the one where no name matches.
TEST_P(AdapterChoice, MapAndGlobals)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = GetParam().adapters;
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_EQ(getBroadcastAddresses(), GetParam().subnets);
    EXPECT_EQ(stderrWrites.take(), "");
    EXPECT_EQ(readGlobals(), GetParam().globals);
}

// An empty adapter list is reported as a failed enumeration, unlike a list with no matching name.
// getLocalNetInfo then gives a zero MAC and an empty IP.
TEST(LocalAdapter, NoAdapterAtAll)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_TRUE(getBroadcastAddresses().empty());
    EXPECT_EQ(stderrWrites.take(), "Failed to get adapters addresses\n");
    EXPECT_EQ(readGlobals(), Globals {});
    const LocalNetInfo info = getLocalNetInfo();
    EXPECT_EQ(info.mac, Mac {});
    EXPECT_EQ(info.ip, "");
}

// No adapter matches, so g_localIp stays empty and nothing is cached: three calls make three
// enumerations.
TEST(LocalAdapter, SenderIdWithoutAdapterIsZeroAndRecomputedEveryTime)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(u"eth0", OperStatus::Up, kMacA, { { "10.0.0.5", 24 } }) };
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(getSenderId(), 0u);
    EXPECT_EQ(os.adapterEnumerations(), 3);
}

// Worked example: kMacA bytes 2 to 5 are 22 33 44 55, with byte 2 as the lowest, giving
// 0x55443322. The second call uses the cached id without enumerating.
TEST(LocalAdapter, SenderIdIsMacBytesTwoToFiveAndComputedOnce)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.5", 24 } }) };
    EXPECT_EQ(getSenderId(), 0x55443322u);
    EXPECT_EQ(getSenderId(), 0x55443322u);
    EXPECT_EQ(os.adapterEnumerations(), 1);
}

// Bytes 2 to 5 are all zero, so the id is 0 and g_senderId is left at 0 rather than cached.
TEST(LocalAdapter, SenderIdOfZeroBytesIsNotCached)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(kEthernetWord, OperStatus::Up, { 0xAA, 0xBB, 0, 0, 0, 0 }, { { "10.0.0.5", 24 } }) };
    EXPECT_EQ(getSenderId(), 0u);
    // g_localIp is known now, so the next call reads the globals without enumerating
    EXPECT_EQ(getSenderId(), 0u);
    EXPECT_EQ(os.adapterEnumerations(), 1);
    EXPECT_EQ(g_senderId, 0u);
}

// The first call enumerates and fills g_localIp, and the second is served from the globals.
// getBroadcastAddresses enumerates regardless.
TEST(LocalAdapter, LocalNetInfoEnumeratesOnlyWhileTheAddressIsUnknown)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(kEthernetWord, OperStatus::Up, kMacB, { { "10.0.0.5", 24 } }) };
    for (int call = 0; call < 2; ++call) {
        const LocalNetInfo info = getLocalNetInfo();
        EXPECT_EQ(info.ip, "10.0.0.5");
        EXPECT_EQ(info.mac, kMacB);
    }
    EXPECT_EQ(os.adapterEnumerations(), 1);
    getBroadcastAddresses();
    EXPECT_EQ(os.adapterEnumerations(), 2) << "the subnet map is never cached";
}

// A prefix of 33 cannot form a mask: the address writes an error line and gets no map entry, while
// the valid /24 address before it stays in the map.
TEST(LocalAdapter, PrefixThatGivesNoMaskIsReportedAndSkipped)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(
        kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.5", 24 }, { "10.1.0.9", 33 } }, { "10.0.0.1" }) };
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_EQ(getBroadcastAddresses(), (SubnetMap { { "10.0.0.255", "255.255.255.0" } }));
    EXPECT_EQ(stderrWrites.take(), "Failed to get netmask\n");
    // ip, gateway and MAC already hold the failed address's values; the mask keeps the earlier one
    EXPECT_EQ(readGlobals(), (Globals { "10.1.0.9", "10.0.0.1", "255.255.255.0", kMacA }));
}

TEST(LocalAdapter, AddressWithoutMaskStillKeepsPassTwoFromRunning)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "10.1.0.9", 33 } }),
        fake::adapter(kEthernetWord + u" 2", OperStatus::Up, kMacB, { { "10.0.0.5", 8 } }, { "10.0.0.1" }) };
    testsupport::ConsoleWrites stderrWrites(std::cerr);
    EXPECT_EQ(getBroadcastAddresses(), SubnetMap {});
    EXPECT_EQ(stderrWrites.take(), "Failed to get netmask\n");
    EXPECT_EQ(readGlobals(), (Globals { "10.1.0.9", "", "", kMacA }));
}

// The first enumeration succeeds and sets the globals. After that, a fill returning 31 and then a
// failed allocation must each give an empty map and the error line, and leave the globals
// unchanged.
TEST(LocalAdapter, FailedEnumerationKeepsTheEarlierValues)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.5", 24 } }, { "10.0.0.1" }) };
    getBroadcastAddresses();
    const Globals before = readGlobals();

    os.adapters = { fake::adapter(kEthernetWord, OperStatus::Up, kMacB, { { "10.9.0.5", 16 } }) };
    for (int attempt = 0; attempt < 2; ++attempt) {
        os.adapterFillResult = attempt == 0 ? 31 : 0;
        os.adapterAllocationFails = attempt == 1;
        // A fresh capture for each attempt, so each failure's line is checked on its own.
        testsupport::ConsoleWrites stderrWrites(std::cerr);
        EXPECT_TRUE(getBroadcastAddresses().empty());
        EXPECT_EQ(stderrWrites.take(), "Failed to get adapters addresses\n");
        EXPECT_EQ(readGlobals(), before);
    }
}

TEST(LocalAdapter, BroadcastAddressOf)
{
    const struct {
        const char *ip, *mask, *broadcast;
    } cases[] = {
        { "192.168.1.20", "255.255.255.0", "192.168.1.255" },
        { "10.1.2.3", "255.0.0.0", "10.255.255.255" },
        { "172.16.5.4", "255.255.240.0", "172.16.15.255" },
        { "10.0.0.7", "255.255.255.255", "10.0.0.7" },
        { "10.0.0.7", "0.0.0.0", "255.255.255.255" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(broadcastAddressOf(c.ip, c.mask), c.broadcast) << c.ip << " / " << c.mask;
}

// Cases cover one-, two-, three- and four-byte UTF-8 output. A leading surrogate with no trailing
// one, or a lone trailing one, becomes EF BF BD, and the unit after it is still converted.
TEST(LocalAdapter, WideToUtf8)
{
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        { u"", "" },
        { u"eth0", "eth0" },
        { kEthernetWord, "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91" },
        { u"\u00E9", "\xC3\xA9" },
        { u"a\u00E9", "a\xC3\xA9" },
        // Surrogate pairs, and unpaired surrogates, which become U+FFFD.
        { u"\U0001F600", "\xF0\x9F\x98\x80" },
        { u"\U0001F600x\U00010348", "\xF0\x9F\x98\x80x\xF0\x90\x8D\x88" },
        { std::u16string(1, u'\xD83D') + u"z", "\xEF\xBF\xBDz" },
        { std::u16string(1, char16_t { 0xD800 }) + u"x", "\xEF\xBF\xBDx" },
        { std::u16string(1, char16_t { 0xDC00 }), "\xEF\xBF\xBD" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
}

// Two enumerations at once, as the scan and a frame builder may run them (for the thread sanitizer).
TEST(LocalAdapter, ConcurrentEnumerations)
{
    FakePlatform os;
    platform::ScopedPlatform scoped(os);
    os.adapters = { fake::adapter(kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.5", 24 } }, { "10.0.0.1" }) };
    // Both threads re-enumerate for the map in each round while getSenderId reads the shared
    // values, so writes and reads of the globals overlap.
    auto work = [] {
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(getBroadcastAddresses().size(), 1u);
            EXPECT_EQ(getSenderId(), 0x55443322u);
        }
    };
    std::thread other(work);
    work();
    other.join();
    // After the race, the globals must equal what a single enumeration writes.
    EXPECT_EQ(readGlobals(), (Globals { "10.0.0.5", "10.0.0.1", "255.255.255.0", kMacA }));
}

// Notes every platform call made while the calling thread holds g_localNetMutex.
// Another thread tries the lock: nobody else uses it here, so a failed try
// means the caller holds it.
class LockProbePlatform : public FakePlatform {
public:
    int callsUnderLock() const { return underLock_; }
    int calls() const { return calls_; }

    // Each override probes first and then forwards to FakePlatform, so the fake's behaviour is
    // unchanged.
    std::uint32_t getAdaptersAddresses(
        std::uint32_t flags, platform::AdapterBuffer* buffer, std::uint32_t& size) override
    {
        probe();
        return FakePlatform::getAdaptersAddresses(flags, buffer, size);
    }
    bool allocateTable(platform::AdapterBuffer& buffer, std::uint32_t size) override
    {
        probe();
        return FakePlatform::allocateTable(buffer, size);
    }
    platform::SocketHandle udpSocket() override
    {
        probe();
        return FakePlatform::udpSocket();
    }
    int sendTo(platform::SocketHandle socket, const void* data, int length, platform::Ipv4 address,
        std::uint16_t port) override
    {
        probe();
        return FakePlatform::sendTo(socket, data, length, address, port);
    }

private:
    void probe()
    {
        ++calls_;
        // Trying a std::mutex from the thread that already owns it is undefined, so the try runs
        // on a separate thread. get() blocks, so the result reflects the lock state at the moment
        // of the call.
        const bool free = std::async(std::launch::async, [] {
            if (!g_localNetMutex.try_lock())
                return false;
            g_localNetMutex.unlock();
            return true;
        }).get();
        underLock_ += free ? 0 : 1;
    }
    int calls_ = 0;
    int underLock_ = 0;
};

TEST(LocalAdapter, LockIsNeverHeldAcrossAPlatformCall)
{
    LockProbePlatform os;
    platform::ScopedPlatform scoped(os);
    // Two addresses give two subnets, so the enumeration makes several probed calls.
    os.adapters = { fake::adapter(
        kEthernetWord, OperStatus::Up, kMacA, { { "10.0.0.5", 24 }, { "10.1.0.9", 16 } }, { "10.0.0.1" }) };
    getBroadcastAddresses();
    {
        std::lock_guard lock(g_localNetMutex);
        // Clearing g_localIp forces getLocalNetInfo to enumerate again, so that path is probed
        // too.
        g_localIp.clear();
    }
    getLocalNetInfo();
    getSenderId();
    search_devicethread();
    Send_allloc_IP_To_Device({ "AA:BB:CC:DD:EE:FF", "10.0.0.20", "255.255.255.0", "10.0.0.1" });
    // More than eight probed calls show that the probe covered enumeration, allocation and
    // sending, and none of them ran under the lock.
    EXPECT_GT(os.calls(), 8);
    EXPECT_EQ(os.callsUnderLock(), 0);
    EXPECT_EQ(os.sent().size(), 4u);
}
