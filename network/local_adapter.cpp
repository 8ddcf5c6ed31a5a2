/*
 * Finds the computer's own adapter in the platform's adapter list and stores its address, gateway,
 * mask and MAC in globals guarded by g_localNetMutex, returning one broadcast-address-to-mask
 * entry per address it takes. getBroadcastAddresses enumerates afresh on each call.
 * getLocalNetInfo and getSenderId read the globals and enumerate only when no address is stored
 * yet, and getSenderId caches the id it derives. Adapters are matched first on an exact friendly
 * name, and by containment only when no address of an exact match counted. wideToUtf8 turns the
 * platform's UTF-16 friendly names into UTF-8 for that comparison.
 */
#include "local_adapter.h"

#include "platform/console_line.h"
#include "platform/platform.h"
#include "platform/table_fill.h"

#include <QString>

#include <iostream>

// Never destroyed: detached worker threads (a conflict scan, a search) may
// still take the lock and read the globals while the process exits.
std::mutex& g_localNetMutex = *new std::mutex;
// Like the mutex, these are reached through references to leaked objects, so they stay valid for
// threads still running at exit.
std::string& g_localIp = *new std::string;
std::string& g_localGateway = *new std::string;
std::string& g_localNetmask = *new std::string;
// Zero until takeAddress stores the chosen adapter's MAC; getSenderId derives its id from bytes
// 2..5.
std::array<std::uint8_t, 6> g_localMac {};
std::uint32_t g_senderId = 0;

namespace {
// The word for Ethernet, U+4EE5 U+592A U+7F51, as UTF-8 bytes.
const char kEthernetWordUtf8[] = "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91";

enum class NameMatch { Equal, Contains };

// The comparison runs on decoded characters through QString, case-insensitively, not on raw bytes.
bool nameMatches(const platform::Adapter& adapter, NameMatch match)
{
    const QString name = QString::fromStdString(wideToUtf8(adapter.friendlyName));
    const QString word = QString::fromUtf8(kEthernetWordUtf8);
    return match == NameMatch::Equal ? name.compare(word, Qt::CaseInsensitive) == 0
                                     : name.contains(word, Qt::CaseInsensitive);
}

// Stores one address of the chosen adapter; false when it does not count (loopback).
bool takeAddress(const platform::Adapter& adapter, const platform::UnicastAddress& unicast, SubnetMap& subnets)
{
    const std::string address = platform::ipv4ToText(unicast.address);
    if (address == "127.0.0.1")
        return false;

    // A gateway is taken only from an adapter that is up and reports one; otherwise g_localGateway
    // keeps whatever it held before.
    const bool hasGateway = !adapter.gateways.empty() && adapter.operStatus == platform::OperStatus::Up;
    const std::string gateway = hasGateway ? platform::ipv4ToText(adapter.gateways.front()) : std::string();
    std::array<std::uint8_t, 6> mac {};
    std::copy(adapter.physicalAddress.begin(), adapter.physicalAddress.begin() + mac.size(), mac.begin());
    {
        // Every counted address overwrites the globals, so with several matching addresses the
        // last one taken wins.
        std::lock_guard lock(g_localNetMutex);
        g_localIp = address;
        if (hasGateway)
            g_localGateway = gateway;
        g_localMac = mac;
    }

    platform::Ipv4 maskValue = 0;
    // An address whose prefix length cannot be converted still counts (true) but adds no subnet
    // and leaves g_localNetmask unchanged.
    if (!platform::convertLengthToIpv4Mask(unicast.prefixLength, maskValue)) {
        writeConsoleLine(std::cerr, "Failed to get netmask");
        return true;
    }
    const std::string mask = platform::ipv4ToText(maskValue);
    {
        std::lock_guard lock(g_localNetMutex);
        g_localNetmask = mask;
    }
    subnets.emplace(broadcastAddressOf(address, mask), mask);
    return true;
}

// Runs the address steps for every adapter whose name matches; true when any address counted.
bool takeAdapters(const std::vector<platform::Adapter>& adapters, NameMatch match, SubnetMap& subnets)
{
    bool anyAddress = false;
    for (const platform::Adapter& adapter : adapters) {
        if (!nameMatches(adapter, match))
            continue;
        // takeAddress runs before the ||, so every address is stored even after one has already
        // counted.
        for (const platform::UnicastAddress& unicast : adapter.unicast)
            anyAddress = takeAddress(adapter, unicast, subnets) || anyAddress;
    }
    return anyAddress;
}
} // namespace

SubnetMap getBroadcastAddresses()
{
    SubnetMap subnets;
    platform::Platform& os = platform::current();

    // Only the size matters here; its result code does not.
    std::uint32_t size = 0;
    os.getAdaptersAddresses(platform::kIncludeGateways, nullptr, size);
    platform::AdapterBuffer buffer;
    const auto fill = [&] { return os.getAdaptersAddresses(platform::kIncludeGateways, &buffer, size); };
    // Any final result other than kSuccess, including a failed allocation, ends with an empty map
    // and no globals written.
    if (!os.allocateTable(buffer, size)
        || platform::fillGrowingTable(os, buffer, size, platform::result::kBufferOverflow, fill)
            != platform::result::kSuccess) {
        writeConsoleLine(std::cerr, "Failed to get adapters addresses");
        return subnets;
    }

    // The containment match runs only when no address of an exactly named adapter counted.
    if (!takeAdapters(buffer.rows, NameMatch::Equal, subnets))
        takeAdapters(buffer.rows, NameMatch::Contains, subnets);
    return subnets;
}

LocalNetInfo getLocalNetInfo()
{
    bool known = false;
    {
        std::lock_guard lock(g_localNetMutex);
        known = !g_localIp.empty();
    }
    // The lock is released before enumerating because takeAddress takes the same non-recursive
    // mutex itself.
    if (!known)
        getBroadcastAddresses();

    std::lock_guard lock(g_localNetMutex);
    LocalNetInfo info;
    info.mac = g_localMac;
    info.ip = g_localIp;
    return info;
}

std::uint32_t getSenderId()
{
    {
        std::lock_guard lock(g_localNetMutex);
        if (g_senderId != 0)
            return g_senderId;
    }
    const LocalNetInfo info = getLocalNetInfo();
    // Example: MAC 00:11:22:33:44:55 gives 0x55443322.
    const std::uint32_t senderId = std::uint32_t { info.mac[2] } | std::uint32_t { info.mac[3] } << 8
        | std::uint32_t { info.mac[4] } << 16 | std::uint32_t { info.mac[5] } << 24;
    // A zero id is not stored, so a later call made once an adapter is found computes it again.
    if (senderId != 0) {
        std::lock_guard lock(g_localNetMutex);
        g_senderId = senderId;
    }
    return senderId;
}

std::string broadcastAddressOf(const std::string& ip, const std::string& mask)
{
    platform::Ipv4 address = 0;
    platform::Ipv4 maskValue = 0;
    platform::textToIpv4(ip, address);
    platform::textToIpv4(mask, maskValue);
    return platform::ipv4ToText(address | ~maskValue);
}

namespace {

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t c)
{
    // Picks the UTF-8 length by range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4;
    // U+00E9 gives C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string wideToUtf8(const std::u16string& text)
{
    std::string utf8;
    // Three bytes per unit covers the worst case: a BMP unit needs at most three, and a pair of
    // units needs four.
    utf8.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Example: D83D DE00 gives high 0x3D and low 0x200, so 0x10000 + 0xF400 + 0x200 = U+1F600,
        // written as four bytes.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t high = unit - 0xD800u;
            const char32_t low = text[++i] - 0xDC00u;
            appendUtf8(utf8, 0x10000 + (high << 10) + low);
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(utf8, 0xFFFD); // an unpaired surrogate
        } else {
            appendUtf8(utf8, unit);
        }
    }
    return utf8;
}
