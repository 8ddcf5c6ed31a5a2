/*
 * Holds the process-wide choice of Platform and the address conversions that every back end
 * shares. current() hands out the platform a test installed through installForProcess or a
 * ScopedPlatform, and otherwise a LinuxPlatform made on first use. The conversions keep IPv4
 * addresses in network byte order through the C library's inet_* calls and htonl, and one parser
 * template serves both narrow and UTF-16 dotted-quad text.
 */
#include "platform.h"

#include "linux_platform.h"

#include <arpa/inet.h>

namespace platform {
namespace {
// Null while no replacement is installed, so current() falls back to the Linux back end.
Platform* g_installed = nullptr;
}

Platform& current()
{
    // Never destroyed: the global channels stop during static destruction and
    // detached worker threads may still call in while the process exits.
    static auto* const linuxPlatform = new LinuxPlatform();
    return g_installed ? *g_installed : *linuxPlatform;
}

void installForProcess(Platform& replacement)
{
    g_installed = &replacement;
}

// Saving the pointer that was installed before lets nested scopes unwind in reverse order; an
// installForProcess made inside the scope is undone when it ends.
ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(g_installed)
{
    g_installed = &replacement;
}
ScopedPlatform::~ScopedPlatform()
{
    g_installed = previous_;
}

std::uint32_t adapterRecordSize(const Adapter& adapter)
{
    // The sizes the enumeration's Windows records would take: adapter, unicast
    // and gateway entries. The size a caller is asked for follows them.
    constexpr std::uint32_t kAdapterRecord = 448, kUnicastRecord = 64, kGatewayRecord = 32;
    // For "eth0" with one unicast address and one gateway: 448 + 2 * 5 + 64 + 32 = 554 bytes, the
    // name counted as UTF-16 units plus its terminating zero.
    return kAdapterRecord + 2 * static_cast<std::uint32_t>(adapter.friendlyName.size() + 1)
        + kUnicastRecord * static_cast<std::uint32_t>(adapter.unicast.size())
        + kGatewayRecord * static_cast<std::uint32_t>(adapter.gateways.size());
}

bool convertLengthToIpv4Mask(unsigned prefixLength, Ipv4& mask)
{
    if (prefixLength > 32) {
        mask = kInetNone;
        return false;
    }
    // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined; for 24 the
    // shift gives 0xFFFFFF00, which htonl turns into 255.255.255.0.
    const std::uint32_t hostOrder = prefixLength == 0 ? 0u : ~std::uint32_t { 0 } << (32 - prefixLength);
    mask = htonl(hostOrder);
    return true;
}

std::string ipv4ToText(Ipv4 address)
{
    char text[22] = {};
    in_addr in {};
    in.s_addr = address;
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

bool textToIpv4(const std::string& text, Ipv4& address)
{
    in_addr in {};
    if (::inet_pton(AF_INET, text.c_str(), &in) != 1)
        return false;
    address = in.s_addr;
    return true;
}

Ipv4 inetAddr(const char* text)
{
    return ::inet_addr(text);
}

Ipv4 ipv4FromHostOrder(std::uint32_t value)
{
    return htonl(value);
}

namespace {

template <typename Char> std::optional<DottedQuad> parseDottedQuadText(std::basic_string_view<Char> text)
{
    constexpr std::size_t kMaxDigits = 3;
    DottedQuad numbers {};
    std::size_t pos = 0;
    for (std::size_t group = 0; group < numbers.size(); ++group) {
        // Each group after the first must follow exactly one "." that is still in the text.
        if (group > 0 && (pos == text.size() || text[pos++] != Char('.')))
            return std::nullopt;
        const std::size_t begin = pos;
        int number = 0;
        // At most three digits are read per group, so "1234.0.0.0" stops before the "4", which is
        // not a "." and makes no dotted quad.
        while (pos < text.size() && pos - begin < kMaxDigits && text[pos] >= Char('0') && text[pos] <= Char('9'))
            number = number * 10 + (text[pos++] - Char('0'));
        if (pos == begin)
            return std::nullopt;
        numbers[group] = number;
    }
    // Anything left after the fourth group, such as a trailing "." or a blank, makes no dotted
    // quad.
    if (pos != text.size())
        return std::nullopt;
    return numbers;
}

} // namespace

std::optional<DottedQuad> parseDottedQuad(std::string_view text)
{
    return parseDottedQuadText(text);
}

std::optional<DottedQuad> parseDottedQuad(std::u16string_view text)
{
    return parseDottedQuadText(text);
}

} // namespace platform
