/*
 * Checks an IP address, subnet mask and gateway given as texts. The strict form goes through
 * platform::parseDottedQuad and wants four groups of one to three digits; the numeric value comes
 * from ipToUint32, which reads four dot-separated numbers loosely. validateNetworkConfig runs the
 * single tests in a fixed order, writes each finding to standard output and builds the user's
 * message. The subnet and network tests run only once all three texts are well-formed.
 */
#include "network_validation.h"

#include "platform/console_line.h"
#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <iostream>
#include <limits>
#include <optional>

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    // The six characters that the C locale counts as white space.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A part read as the standard string-to-int conversion reads it (leading
// blanks, a sign, digits up to the first other character), except that a part
// it would reject with an exception gives no value instead.
std::optional<int> partToInt(const std::string& text, std::size_t begin, std::size_t end)
{
    std::size_t pos = begin;
    while (pos < end && isBlank(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // One above INT_MAX, so that the magnitude of INT_MIN still fits; a longer digit run is
    // rejected as soon as it passes this limit.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    std::size_t digits = 0;
    // Digits stop at the first other character: " 12abc" gives 12, while "abc" and "-" give no
    // value.
    for (; pos < end && isAsciiDigit(text[pos]); ++pos, ++digits) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > kLimit)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    // Example: "2147483648" passes the loop because it equals kLimit, but fails the range test;
    // "-2147483648" gives INT_MIN.
    const long long value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

void writeLine(const std::string& line)
{
    writeConsoleLine(std::cout, line);
}

void appendJoined(std::string& message, const std::string& piece)
{
    // Pieces are separated by "; ", with no separator before the first piece.
    if (!message.empty())
        message += "; ";
    message += piece;
}

bool isPrivateAddress(std::uint32_t value)
{
    // The 10/8, 172.16/12 and 192.168/16 ranges, matched by their prefixes.
    return (value >> 24) == 0x0Au || (value >> 20) == 0xAC1u || (value >> 16) == 0xC0A8u;
}

} // namespace

std::uint32_t ipToUint32(const std::string& ip)
{
    // Parts end at "." or at the end; a "." at the very end adds no empty part.
    std::array<int, 4> parts {};
    std::size_t count = 0;
    std::size_t begin = 0;
    while (begin < ip.size()) {
        std::size_t end = ip.find('.', begin);
        if (end == std::string::npos)
            end = ip.size();
        // A fifth part makes the whole text invalid.
        if (count == parts.size())
            return 0;
        // An empty part fails, so "1..2.3" yields 0.
        const std::optional<int> part = partToInt(ip, begin, end);
        if (!part)
            return 0;
        parts[count++] = *part;
        begin = end + 1;
    }
    if (count != parts.size())
        return 0;
    return (static_cast<std::uint32_t>(parts[0]) << 24) | (static_cast<std::uint32_t>(parts[1]) << 16)
        | (static_cast<std::uint32_t>(parts[2]) << 8) | static_cast<std::uint32_t>(parts[3]);
}

bool validateIpFormat(const std::string& ip, std::string& message)
{
    const std::optional<platform::DottedQuad> groups = platform::parseDottedQuad(ip);
    if (!groups) {
        message = "Invalid IP address format";
        return false;
    }
    for (int group : *groups) {
        if (group > 255) {
            message = "IP address parts must be between 0 and 255";
            return false;
        }
    }
    return true;
}

bool validateHostIp(const std::string& ip, std::string& message)
{
    const std::optional<platform::DottedQuad> groups = platform::parseDottedQuad(ip);
    if (!groups) {
        message = "Invalid IP address format";
        return false;
    }
    // Only the host part is tested here; the other groups are validateIpFormat's business.
    const int last = (*groups)[3];
    if (last < 1 || last > 254) {
        message = "IP address last parts must be between 1 and 254";
        return false;
    }
    return true;
}

bool validateSubnetMask(const std::string& mask, std::string& message)
{
    if (!validateIpFormat(mask, message)) {
        // The format test's own message is kept after the prefix.
        message = "Invalid subnet mask format: " + message;
        return false;
    }
    std::uint32_t bits = ipToUint32(mask);
    while (bits & 0x80000000u)
        bits <<= 1;
    if (bits != 0) {
        message = "Invalid subnet mask: must have continuous 1s followed by continuous 0s";
        return false;
    }
    return true;
}

bool isGatewayInSubnet(const std::string& ip, const std::string& mask, const std::string& gateway, std::string& message)
{
    std::string ipMessage;
    std::string maskMessage;
    std::string gatewayMessage;
    // Each test fills only its own message. Because && stops at the first failure, the messages of
    // the later inputs stay empty even when those inputs are also bad.
    if (validateIpFormat(ip, ipMessage) && validateSubnetMask(mask, maskMessage)
        && validateIpFormat(gateway, gatewayMessage)) {
        const std::uint32_t maskValue = ipToUint32(mask);
        if ((ipToUint32(ip) & maskValue) == (ipToUint32(gateway) & maskValue))
            return true;
        message = "Gateway is not in the same subnet as the IP address";
        return false;
    }
    message = "Cannot validate subnet: ";
    if (!ipMessage.empty())
        message += "IP: " + ipMessage + " ";
    if (!maskMessage.empty())
        message += "Mask: " + maskMessage + " ";
    if (!gatewayMessage.empty())
        message += "Gateway: " + gatewayMessage;
    return false;
}

bool isNetworkOrBroadcastAddress(const std::string& ip, const std::string& mask, std::string& message)
{
    std::string ipMessage;
    std::string maskMessage;
    if (validateIpFormat(ip, ipMessage) && validateSubnetMask(mask, maskMessage)) {
        const std::uint32_t value = ipToUint32(ip);
        const std::uint32_t maskValue = ipToUint32(mask);
        const std::uint32_t network = value & maskValue;
        if (value == network) {
            message = "IP address is the network address";
            return true;
        }
        if (value == (~maskValue | network)) {
            message = "IP address is the broadcast address";
            return true;
        }
        // A host address returns false and leaves message untouched.
        return false;
    }
    message = "Cannot validate network/broadcast: ";
    if (!ipMessage.empty())
        message += ipMessage + " ";
    if (!maskMessage.empty())
        message += maskMessage;
    return false;
}

bool validateNetworkConfig(
    const std::string& ip, const std::string& mask, const std::string& gateway, std::string& message)
{
    writeLine("=== Network Configuration Validation ===");
    writeLine("IP Address: " + ip);
    writeLine("Subnet Mask: " + mask);
    writeLine("Gateway: " + gateway);
    writeLine("");

    std::string scratch;
    // Cleared first, so that a passing run returns an empty message whatever text the caller
    // passed in.
    message.clear();
    bool valid = true;

    // The format tests all run, so that the user sees every fault at once.
    if (!validateHostIp(ip, scratch)) {
        message = scratch;
        valid = false;
    }
    // A failing gateway replaces the IP's host message instead of adding to it; the mask and
    // gateway format messages below are appended with "; ".
    if (!validateHostIp(gateway, scratch)) {
        message = scratch;
        valid = false;
    }
    if (validateIpFormat(ip, scratch)) {
        writeLine("[OK] Valid IP address format");
    } else {
        writeLine("[ERROR] " + scratch);
        message = scratch;
        valid = false;
    }
    if (validateSubnetMask(mask, scratch)) {
        writeLine("[OK] Valid subnet mask");
    } else {
        writeLine("[ERROR] " + scratch);
        appendJoined(message, scratch);
        valid = false;
    }
    // A malformed gateway ends the checks at once, because the subnet tests need all three values.
    if (!validateIpFormat(gateway, scratch)) {
        writeLine("[ERROR] Gateway " + scratch);
        appendJoined(message, "Gateway " + scratch);
        writeLine("");
        return false;
    }
    writeLine("[OK] Valid gateway address format");
    // Earlier host-range or format faults also stop here, before the consistency tests.
    if (!valid) {
        writeLine("");
        return false;
    }

    // From here on the three texts are well-formed addresses.
    if (isGatewayInSubnet(ip, mask, gateway, scratch)) {
        writeLine("[OK] Gateway is in the same subnet");
    } else {
        writeLine("[ERROR] " + scratch);
        // A subnet mismatch replaces all earlier text, so the message holds only this reason.
        message = scratch;
        valid = false;
    }
    // A network or broadcast address is only reported; it does not fail the validation.
    if (isNetworkOrBroadcastAddress(ip, mask, scratch))
        writeLine("[WARNING] " + scratch + ", typically should not be assigned to hosts");

    std::string privateScratch;
    // Only the three private ranges pass; a public address fails the whole validation.
    if (validateIpFormat(ip, privateScratch) && isPrivateAddress(ipToUint32(ip))) {
        writeLine("[INFO] Using private IP address");
    } else {
        writeLine("[INFO] Using public IP address");
        message = "Using private IP address";
        valid = false;
    }

    writeLine("");
    return valid;
}
