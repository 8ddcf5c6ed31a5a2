/*
 * Checks the platform layer's pure conversions, which touch no sockets and no system state: errno
 * to error number, prefix length to IPv4 mask, text to Ipv4 and back, inetAddr, host-order values,
 * and parseDottedQuad. Most tests walk a table of cases and tag each failure with its input, so
 * one run reports every bad row. Results are compared through ipv4ToText, which keeps most checks
 * independent of how Ipv4 stores its bytes.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace platform;

TEST(WsaErrorFromErrno, MapsTheTable)
{
    // Each row pairs an errno value with the number wsaErrorFromErrno must return; EAGAIN and
    // EWOULDBLOCK expect the same number, so the rows agree on systems where the two macros are
    // equal.
    const struct {
        int errnoValue;
        int wsaNumber;
    } cases[] = {
        { EINTR, 10004 },
        { EBADF, 10009 },
        { EACCES, 10013 },
        { EINVAL, 10022 },
        { EAGAIN, 10035 },
        { EWOULDBLOCK, 10035 },
        { ENOTSOCK, 10038 },
        { EMSGSIZE, 10040 },
        { EADDRINUSE, 10048 },
        { EADDRNOTAVAIL, 10049 },
        { ENETUNREACH, 10051 },
        { ECONNRESET, 10054 },
        { ECONNREFUSED, 10061 },
        { EHOSTUNREACH, 10065 },
    };
    // The streamed errno names the failing row, since EXPECT_EQ keeps going after a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(wsaErrorFromErrno(c.errnoValue), c.wsaNumber) << "errno " << c.errnoValue;
}

TEST(WsaErrorFromErrno, UnknownErrnoGivesTenThousandPlusIt)
{
    // An errno outside the table falls back to 10000 plus its value, so an errno of 2 gives 10002.
    EXPECT_EQ(wsaErrorFromErrno(ENOENT), 10000 + ENOENT);
    // Zero takes the same fallback and gives exactly 10000; it is not treated as "no error".
    EXPECT_EQ(wsaErrorFromErrno(0), 10000);
}

TEST(ConvertLengthToIpv4Mask, Lengths)
{
    // When ok is false the function must refuse the length, and mask is then never inspected,
    // hence nullptr.
    const struct {
        unsigned length;
        bool ok;
        const char* mask;
    } cases[] = { { 0, true, "0.0.0.0" }, { 24, true, "255.255.255.0" }, { 32, true, "255.255.255.255" },
        { 33, false, nullptr } };
    for (const auto& c : cases) {
        Ipv4 mask = 0;
        EXPECT_EQ(convertLengthToIpv4Mask(c.length, mask), c.ok) << c.length;
        // After a refusal the output is not checked, so the test promises nothing about what mask
        // holds for length 33.
        if (c.ok) {
            EXPECT_EQ(ipv4ToText(mask), c.mask) << c.length;
        }
    }
}

TEST(Ipv4Text, RoundTripAndRejects)
{
    Ipv4 address = 0;
    ASSERT_TRUE(textToIpv4("192.168.1.20", address));
    // Reading the raw bytes checks storage order directly, which a text round trip alone could not
    // show.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address);
    EXPECT_EQ(bytes[0], 192); // network byte order: first byte first
    EXPECT_EQ(bytes[3], 20);
    EXPECT_EQ(ipv4ToText(address), "192.168.1.20");
    // The rejects cover empty text, three groups, a group over 255, trailing space and letters;
    // what address holds after a rejection is not checked.
    for (const char* bad : { "", "1.2.3", "256.1.1.1", "1.2.3.4 ", "a.b.c.d" })
        EXPECT_FALSE(textToIpv4(bad, address)) << bad;
}

TEST(InetAddr, ParsesAndFails)
{
    // inetAddr also takes short forms that textToIpv4 refuses: in "10.1" the last number fills the
    // remaining three bytes, so 1 ends up in the lowest byte.
    EXPECT_EQ(ipv4ToText(inetAddr("10.0.0.1")), "10.0.0.1");
    EXPECT_EQ(ipv4ToText(inetAddr("10.1")), "10.0.0.1"); // the short form
    // Failure is the kInetNone value rather than a flag, so a group of 256 gives the same result
    // as text that is no address at all.
    EXPECT_EQ(inetAddr("not an address"), kInetNone);
    EXPECT_EQ(inetAddr("1.2.3.256"), kInetNone);
}

TEST(Ipv4FromHostOrder, TopByteComesFirst)
{
    EXPECT_EQ(ipv4ToText(ipv4FromHostOrder(0xC0A8010Au)), "192.168.1.10");
    EXPECT_EQ(ipv4ToText(ipv4FromHostOrder(0)), "0.0.0.0");
    EXPECT_EQ(ipv4ToText(ipv4FromHostOrder(0xFFFFFFFFu)), "255.255.255.255");
}

TEST(ParseDottedQuad, AcceptsFourGroupsOfOneToThreeDigitsOnly)
{
    // numbers is nullopt where the parser must refuse; otherwise it holds the four groups as read,
    // with no limit of 255.
    const struct {
        const char* text;
        std::optional<DottedQuad> numbers;
    } cases[] = {
        { "192.168.1.10", DottedQuad { 192, 168, 1, 10 } },
        { "0.0.0.0", DottedQuad { 0, 0, 0, 0 } },
        { "192.168.001.010", DottedQuad { 192, 168, 1, 10 } }, // leading zeros change nothing
        { "000.00.0.255", DottedQuad { 0, 0, 0, 255 } },
        { "999.256.300.1", DottedQuad { 999, 256, 300, 1 } }, // the range is the caller's rule
        { "", std::nullopt },
        { "1.2.3", std::nullopt },
        { "1.2.3.4.5", std::nullopt },
        { "1.2.3.", std::nullopt },
        { "1.2.3.4.", std::nullopt },
        { ".1.2.3", std::nullopt },
        { "1..2.3", std::nullopt },
        { "1000.0.0.1", std::nullopt },
        { "1.2.3.0001", std::nullopt },
        { " 1.2.3.4", std::nullopt },
        { "1.2.3.4 ", std::nullopt },
        { "1. 2.3.4", std::nullopt },
        { "+1.2.3.4", std::nullopt },
        { "1.2.3.-4", std::nullopt },
        { "a.b.c.d", std::nullopt },
        { "1.2.3.4x", std::nullopt },
        { "1,2,3,4", std::nullopt },
        { "0x1.2.3.4", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseDottedQuad(std::string_view(c.text)), c.numbers) << "'" << c.text << "'";
        // Each char is widened unchanged to one UTF-16 unit, which is exact for these ASCII cases,
        // so the narrow and wide overloads must agree on every row.
        const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        EXPECT_EQ(parseDottedQuad(std::u16string_view(wide)), c.numbers) << "'" << c.text << "' as UTF-16";
    }
}

TEST(ParseDottedQuad, DigitsBeyondAsciiAreNoNumbers)
{
    // Only ASCII digits and '.' count. A parser that used a Unicode digit test, or cut each UTF-16
    // unit to its low byte, would accept these inputs.
    EXPECT_EQ(parseDottedQuad(std::u16string_view(u"1.2.3.\u0664")), std::nullopt); // ARABIC-INDIC DIGIT FOUR
    EXPECT_EQ(parseDottedQuad(std::u16string_view(u"1.2.3.\uFF14")), std::nullopt); // FULLWIDTH DIGIT FOUR
    EXPECT_EQ(parseDottedQuad(std::u16string_view(u"1.2.3\u30024")), std::nullopt); // IDEOGRAPHIC FULL STOP
    EXPECT_EQ(parseDottedQuad(std::u16string_view(u"1.2.3.\u0134")), std::nullopt); // low byte '4'
}

} // namespace
