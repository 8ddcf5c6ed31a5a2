/*
 * Tests the network validation functions through their return values, the message they write back
 * and the report they print. ConsoleCapture collects std::cout and std::cerr for a single call and
 * splits the output into lines. One table drives validateNetworkConfig, and the printed report is
 * checked against lines that must and must not appear. A second table calls the building blocks
 * directly, with the message preset to a sentinel so that a kept message can be told from an
 * overwritten one. A final test feeds random and huge texts to every function: none may throw, and
 * the format check must accept exactly the texts that match a four-group digit pattern.
 */
#include "console_writes.h"
#include "dialogs/network_validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ConsoleCapture {
    // Capture starts at construction and lasts until finish().
    ConsoleCapture()
    {
        stdoutWrites.emplace(std::cout);
        stderrWrites.emplace(std::cerr);
    }
    // Copies both captured texts, then destroys the ConsoleWrites objects. Output written after
    // finish() is not in out or err.
    void finish()
    {
        out = stdoutWrites->text();
        err = stderrWrites->text();
        stdoutWrites.reset();
        stderrWrites.reset();
    }
    // Splits out at each '\n'. A final '\n' does not add an empty line, so "a\n\n" gives {"a",
    // ""}.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);)
            result.push_back(line);
        return result;
    }
    std::optional<testsupport::ConsoleWrites> stdoutWrites;
    std::optional<testsupport::ConsoleWrites> stderrWrites;
    std::string out;
    std::string err;
};

// Matches whole lines only, not substrings.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// linesShown may appear in any order among the report lines. Every line in linesNotShown must be
// absent.
struct ConfigCase {
    std::string ip;
    std::string mask;
    std::string gateway;
    bool valid;
    std::string message;
    std::vector<std::string> linesShown;
    std::vector<std::string> linesNotShown;
};

// Appended to both network and broadcast warnings.
const std::string kWarningTail = ", typically should not be assigned to hosts";

const std::vector<ConfigCase> kConfigCases = {
    { "192.168.1.100", "255.255.255.0", "192.168.1.1", true, "", { "[INFO] Using private IP address" }, {} },
    { "8.8.8.8", "255.0.0.0", "8.0.0.1", false, "Using private IP address", { "[INFO] Using public IP address" }, {} },
    // The private ranges, at their edges.
    { "172.31.255.254", "255.240.0.0", "172.16.0.1", true, "", { "[INFO] Using private IP address" }, {} },
    { "172.16.0.1", "255.255.0.0", "172.16.0.254", true, "", { "[INFO] Using private IP address" }, {} },
    { "172.32.0.1", "255.255.0.0", "172.32.0.254", false, "Using private IP address",
        { "[INFO] Using public IP address" }, {} },
    { "172.15.255.1", "255.255.255.0", "172.15.255.254", false, "Using private IP address",
        { "[INFO] Using public IP address" }, {} },
    { "10.255.255.1", "255.0.0.0", "10.0.0.1", true, "", { "[INFO] Using private IP address" }, {} },
    { "11.0.0.1", "255.0.0.0", "11.0.0.2", false, "Using private IP address", { "[INFO] Using public IP address" },
        {} },
    { "192.169.0.1", "255.255.0.0", "192.169.0.2", false, "Using private IP address",
        { "[INFO] Using public IP address" }, {} },
    // Network and broadcast host numbers stop after the format tests.
    { "192.168.1.0", "255.255.255.0", "192.168.1.1", false, "IP address last parts must be between 1 and 254",
        { "[OK] Valid IP address format", "[OK] Valid subnet mask", "[OK] Valid gateway address format" },
        { "[INFO] Using private IP address", "[INFO] Using public IP address", "[OK] Gateway is in the same subnet" } },
    { "192.168.1.255", "255.255.255.0", "192.168.1.1", false, "IP address last parts must be between 1 and 254",
        { "[OK] Valid IP address format" }, { "[INFO] Using private IP address" } },
    { "192.168.256.1", "255.255.255.0", "192.168.1.1", false, "IP address parts must be between 0 and 255",
        { "[ERROR] IP address parts must be between 0 and 255" }, { "[OK] Valid IP address format" } },
    { " 192.168.1.10", "255.255.255.0", "192.168.1.1", false, "Invalid IP address format",
        { "[ERROR] Invalid IP address format" }, {} },
    { "192.168.1", "255.255.255.0", "192.168.1.1", false, "Invalid IP address format",
        { "[ERROR] Invalid IP address format" }, {} },
    { "192.168.001.010", "255.255.255.0", "192.168.1.1", true, "", { "[INFO] Using private IP address" }, {} },
    // Masks.
    { "192.168.1.10", "255.0.255.0", "192.168.1.1", false,
        "Invalid subnet mask: must have continuous 1s followed by continuous 0s",
        { "[ERROR] Invalid subnet mask: must have continuous 1s followed by continuous 0s" }, {} },
    { "192.168.1.10", "abc", "192.168.1.1", false, "Invalid subnet mask format: Invalid IP address format",
        { "[ERROR] Invalid subnet mask format: Invalid IP address format" }, {} },
    { "192.168.1.10", "0.0.0.0", "10.20.30.40", true, "", { "[OK] Gateway is in the same subnet" }, {} },
    { "192.168.1.10", "255.255.255.255", "192.168.1.1", false, "Gateway is not in the same subnet as the IP address",
        { "[WARNING] IP address is the network address" + kWarningTail }, {} },
    { "192.168.1.10", "255.255.255.255", "192.168.1.10", true, "",
        { "[WARNING] IP address is the network address" + kWarningTail, "[OK] Gateway is in the same subnet" }, {} },
    // Gateways.
    { "192.168.1.10", "255.255.255.0", "", false, "Invalid IP address format; Gateway Invalid IP address format",
        { "[ERROR] Gateway Invalid IP address format" }, { "[OK] Valid gateway address format" } },
    { "192.168.1.10", "255.255.255.0", "192.168.1.256", false,
        "IP address last parts must be between 1 and 254; Gateway IP address parts must be between 0 and 255",
        { "[ERROR] Gateway IP address parts must be between 0 and 255" }, {} },
    // The gateway's host test replaces the message of the IP's, it does not join it.
    { "192.168.1.0", "255.255.255.0", "gw", false, "Invalid IP address format; Gateway Invalid IP address format",
        { "[OK] Valid IP address format", "[ERROR] Gateway Invalid IP address format" }, {} },
    { "x", "y", "192.168.1.1", false,
        "Invalid IP address format; Invalid subnet mask format: Invalid IP address format",
        { "[ERROR] Invalid IP address format", "[ERROR] Invalid subnet mask format: Invalid IP address format",
            "[OK] Valid gateway address format" },
        {} },
    { "192.168.1.10", "255.255.255.0", "192.168.2.1", false, "Gateway is not in the same subnet as the IP address",
        { "[ERROR] Gateway is not in the same subnet as the IP address", "[INFO] Using private IP address" }, {} },
    { "8.8.8.8", "255.255.255.0", "8.8.9.1", false, "Using private IP address",
        { "[ERROR] Gateway is not in the same subnet as the IP address", "[INFO] Using public IP address" }, {} },
    // Warnings only.
    { "192.168.1.128", "255.255.255.128", "192.168.1.129", true, "",
        { "[WARNING] IP address is the network address" + kWarningTail }, {} },
    { "192.168.1.127", "255.255.255.128", "192.168.1.1", true, "",
        { "[WARNING] IP address is the broadcast address" + kWarningTail }, {} },
    // A text far longer than an address.
    { std::string(100000, '1'), "255.255.255.0", "192.168.1.1", false, "Invalid IP address format",
        { "[ERROR] Invalid IP address format" }, {} },
};

TEST(ValidateNetworkConfig, CaseTable)
{
    for (const ConfigCase& c : kConfigCases) {
        // The IP is cut to 40 characters, so the 100000-character case does not flood the trace.
        SCOPED_TRACE("ip=\"" + c.ip.substr(0, 40) + "\" mask=\"" + c.mask + "\" gateway=\"" + c.gateway + "\"");
        // Preset to a non-empty text, so that the expected "" for valid cases shows the function
        // clears the message.
        std::string message = "left over from before";
        ConsoleCapture console;
        const bool valid = validateNetworkConfig(c.ip, c.mask, c.gateway, message);
        console.finish();
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(console.err, "");
        const std::vector<std::string> lines = console.lines();
        // Four header lines, a blank line and a closing blank line need at least six lines.
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "=== Network Configuration Validation ===");
        EXPECT_EQ(lines[1], "IP Address: " + c.ip);
        EXPECT_EQ(lines[2], "Subnet Mask: " + c.mask);
        EXPECT_EQ(lines[3], "Gateway: " + c.gateway);
        EXPECT_EQ(lines[4], "");
        // lines() drops the final '\n', so an empty last line means the report ends with "\n\n".
        EXPECT_EQ(lines.back(), "");
        for (const std::string& line : c.linesShown)
            EXPECT_TRUE(contains(lines, line)) << "missing line: " << line;
        for (const std::string& line : c.linesNotShown)
            EXPECT_FALSE(contains(lines, line)) << "unexpected line: " << line;
        // Only the cases that expect a warning may show one.
        bool warningExpected = false;
        for (const std::string& line : c.linesShown)
            warningExpected = warningExpected || line.rfind("[WARNING]", 0) == 0;
        if (!warningExpected) {
            for (const std::string& line : lines) {
                EXPECT_NE(line.rfind("[WARNING]", 0), 0u) << line;
            }
        }
    }
}

TEST(ValidateNetworkConfig, ValidPrivateConfigWritesTheWholeReport)
{
    std::string message;
    ConsoleCapture console;
    EXPECT_TRUE(validateNetworkConfig("192.168.1.100", "255.255.255.0", "192.168.1.1", message));
    console.finish();
    EXPECT_EQ(message, "");
    EXPECT_EQ(console.out,
        "=== Network Configuration Validation ===\n"
        "IP Address: 192.168.1.100\n"
        "Subnet Mask: 255.255.255.0\n"
        "Gateway: 192.168.1.1\n"
        "\n"
        "[OK] Valid IP address format\n"
        "[OK] Valid subnet mask\n"
        "[OK] Valid gateway address format\n"
        "[OK] Gateway is in the same subnet\n"
        "[INFO] Using private IP address\n"
        "\n");
    EXPECT_EQ(console.err, "");
}

TEST(ValidateNetworkConfig, FormatFailuresEndBeforeTheSubnetTest)
{
    std::string message;
    ConsoleCapture console;
    // The gateway is outside the IP's subnet, but no subnet line is printed, because the failed
    // host test on .0 ends the report first.
    EXPECT_FALSE(validateNetworkConfig("192.168.1.0", "255.255.255.0", "10.0.0.1", message));
    console.finish();
    EXPECT_EQ(message, "IP address last parts must be between 1 and 254");
    EXPECT_EQ(console.out,
        "=== Network Configuration Validation ===\n"
        "IP Address: 192.168.1.0\n"
        "Subnet Mask: 255.255.255.0\n"
        "Gateway: 10.0.0.1\n"
        "\n"
        "[OK] Valid IP address format\n"
        "[OK] Valid subnet mask\n"
        "[OK] Valid gateway address format\n"
        "\n");
}

TEST(IpToUint32, Values)
{
    const struct {
        std::string text;
        std::uint32_t value;
    } cases[] = {
        { "192.168.1.10", 0xC0A8010Au },
        { "1.2.3", 0u },
        { "0.0.0.0", 0u },
        { "255.255.255.255", 0xFFFFFFFFu },
        { "010.001.000.255", 0x0A0100FFu },
        { "1.2.3.4.", 0x01020304u }, // a final "." adds no part
        { "1.2.3.4.5", 0u },
        { "", 0u },
        { ".", 0u },
        // Parts that a plain conversion would throw on give 0 instead.
        { "a.b.c.d", 0u },
        { "1..2.3", 0u },
        { "1.2.3.99999999999", 0u },
        { "1.2.3." + std::string(5000, '9'), 0u },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ipToUint32(c.text), c.value) << '"' << c.text.substr(0, 40) << '"';
}

// run calls one building block on the message; result is its expected return value.
struct BlockCase {
    const char* name;
    bool (*run)(std::string&);
    bool result;
    std::string message; // expected; "<kept>" when the message must be left alone
};

// The message is preset to this sentinel, so finding it unchanged shows the function did not
// write.
const std::string kKept = "<kept>";

const std::vector<BlockCase> kBlockCases = {
    { "format ok", [](std::string& m) { return validateIpFormat("192.168.1.10", m); }, true, kKept },
    { "format 256", [](std::string& m) { return validateIpFormat("192.168.1.256", m); }, false,
        "IP address parts must be between 0 and 255" },
    { "format 999 first", [](std::string& m) { return validateIpFormat("999.1.1.1", m); }, false,
        "IP address parts must be between 0 and 255" },
    { "format four digits", [](std::string& m) { return validateIpFormat("1.2.3.0004", m); }, false,
        "Invalid IP address format" },
    { "format trailing blank", [](std::string& m) { return validateIpFormat("1.2.3.4 ", m); }, false,
        "Invalid IP address format" },
    { "format trailing newline", [](std::string& m) { return validateIpFormat("1.2.3.4\n", m); }, false,
        "Invalid IP address format" },
    { "format sign", [](std::string& m) { return validateIpFormat("1.2.+3.4", m); }, false,
        "Invalid IP address format" },
    { "format arabic-indic digit", [](std::string& m) { return validateIpFormat("1.2.3.\xd9\xa1", m); }, false,
        "Invalid IP address format" },
    { "host first groups untested", [](std::string& m) { return validateHostIp("192.300.1.10", m); }, true, kKept },
    { "host .0", [](std::string& m) { return validateHostIp("10.0.0.0", m); }, false,
        "IP address last parts must be between 1 and 254" },
    { "host .255", [](std::string& m) { return validateHostIp("10.0.0.255", m); }, false,
        "IP address last parts must be between 1 and 254" },
    { "host .1 and .254",
        [](std::string& m) { return validateHostIp("10.0.0.1", m) && validateHostIp("10.0.0.254", m); }, true, kKept },
    { "host empty", [](std::string& m) { return validateHostIp("", m); }, false, "Invalid IP address format" },
    { "mask 255.0.255.0", [](std::string& m) { return validateSubnetMask("255.0.255.0", m); }, false,
        "Invalid subnet mask: must have continuous 1s followed by continuous 0s" },
    { "mask 0.0.0.1", [](std::string& m) { return validateSubnetMask("0.0.0.1", m); }, false,
        "Invalid subnet mask: must have continuous 1s followed by continuous 0s" },
    { "mask abc", [](std::string& m) { return validateSubnetMask("abc", m); }, false,
        "Invalid subnet mask format: Invalid IP address format" },
    { "mask 256", [](std::string& m) { return validateSubnetMask("256.0.0.0", m); }, false,
        "Invalid subnet mask format: IP address parts must be between 0 and 255" },
    { "mask 0.0.0.0", [](std::string& m) { return validateSubnetMask("0.0.0.0", m); }, true, kKept },
    { "mask 255.255.255.255", [](std::string& m) { return validateSubnetMask("255.255.255.255", m); }, true, kKept },
    { "mask /25", [](std::string& m) { return validateSubnetMask("255.255.255.128", m); }, true, kKept },
    { "subnet same",
        [](std::string& m) { return isGatewayInSubnet("192.168.1.10", "255.255.255.0", "192.168.1.1", m); }, true,
        kKept },
    { "subnet other",
        [](std::string& m) { return isGatewayInSubnet("192.168.1.10", "255.255.255.0", "192.168.2.1", m); }, false,
        "Gateway is not in the same subnet as the IP address" },
    { "subnet bad ip", [](std::string& m) { return isGatewayInSubnet("x", "255.255.255.0", "192.168.1.1", m); }, false,
        "Cannot validate subnet: IP: Invalid IP address format " },
    { "subnet bad mask",
        [](std::string& m) { return isGatewayInSubnet("192.168.1.10", "255.0.255.0", "192.168.1.1", m); }, false,
        "Cannot validate subnet: Mask: Invalid subnet mask: must have continuous 1s followed by continuous 0s " },
    { "subnet bad gateway",
        [](std::string& m) { return isGatewayInSubnet("192.168.1.10", "255.255.255.0", "192.168.1", m); }, false,
        "Cannot validate subnet: Gateway: Invalid IP address format" },
    { "netbcast network",
        [](std::string& m) { return isNetworkOrBroadcastAddress("192.168.1.128", "255.255.255.128", m); }, true,
        "IP address is the network address" },
    { "netbcast broadcast",
        [](std::string& m) { return isNetworkOrBroadcastAddress("192.168.1.127", "255.255.255.128", m); }, true,
        "IP address is the broadcast address" },
    { "netbcast host", [](std::string& m) { return isNetworkOrBroadcastAddress("192.168.1.10", "255.255.255.0", m); },
        false, kKept },
    { "netbcast /32", [](std::string& m) { return isNetworkOrBroadcastAddress("192.168.1.10", "255.255.255.255", m); },
        true, "IP address is the network address" },
    { "netbcast bad mask", [](std::string& m) { return isNetworkOrBroadcastAddress("192.168.1.10", "255.0.255.0", m); },
        false,
        "Cannot validate network/broadcast: Invalid subnet mask: must have continuous 1s followed by continuous 0s" },
    { "netbcast bad ip", [](std::string& m) { return isNetworkOrBroadcastAddress("1.2.3.256", "255.255.255.0", m); },
        false, "Cannot validate network/broadcast: IP address parts must be between 0 and 255 " },
};

TEST(ValidationBuildingBlocks, CaseTable)
{
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.name);
        std::string message = kKept;
        // Messages are compared exactly, character for character.
        EXPECT_EQ(c.run(message), c.result);
        EXPECT_EQ(message, c.message);
    }
}

// Silences std::cout while the many calls below run.
struct QuietStdout {
    QuietStdout() : saved(std::cout.rdbuf(sink.rdbuf())) { }
    ~QuietStdout() { std::cout.rdbuf(saved); }
    std::ostringstream sink;
    std::streambuf* saved;
};

TEST(NetworkValidationRobustness, RandomAndLongTextsNeverThrowAndFollowTheAddressPattern)
{
    // Exactly four groups of one to three digits and nothing else, compared against the whole
    // text.
    const std::regex pattern(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)", std::regex::ECMAScript);
    // The NUL is appended separately because a string literal would end at it. Tab, newline, 0xFF,
    // signs and blanks probe the edges of the format check.
    const std::string alphabet = std::string("0123456789....  -+x\xff\t\n") + std::string(1, '\0');
    // A fixed seed produces the same texts on every run.
    std::mt19937 random(20240611u);
    // These include texts of 1 MiB, numbers past 32-bit range and a text with an embedded NUL.
    std::vector<std::string> texts = {
        std::string(1 << 20, '1'),
        std::string(1 << 20, '.'),
        std::string(1 << 16, ' ') + "1.2.3.4",
        "1.2.3." + std::string(4096, '9'),
        "2147483648.0.0.0",
        "-2147483648.0.0.0",
        "4294967296.1.1.1",
        "-1.-1.-1.-1",
        "1.2.3.4" + std::string(1, '\0'),
    };
    {
        // "1." repeated 100000 times, 200000 characters in all.
        std::string repeated;
        for (int i = 0; i < 100000; ++i)
            repeated += "1.";
        texts.push_back(repeated);
    }
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // Random texts of 0 to 20 characters from the alphabet above.
        const int length = std::uniform_int_distribution<int>(0, 20)(random);
        for (int k = 0; k < length; ++k)
            text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        texts.push_back(text);
    }
    // Shapes near the address form: four groups of 0 to 4 digits.
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int group = 0; group < 4; ++group) {
            if (group > 0)
                text += '.';
            // Zero digits gives an empty group, and four digits gives a group the pattern rejects.
            const int digits = std::uniform_int_distribution<int>(0, 4)(random);
            for (int k = 0; k < digits; ++k)
                text += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random));
        }
        texts.push_back(text);
    }

    // validateNetworkConfig prints a report for every text, so std::cout is silenced for the whole
    // loop.
    QuietStdout quiet;
    std::string message;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_NO_THROW(ipToUint32(text));
        bool formatOk = false;
        // The result is kept for the pattern check below.
        EXPECT_NO_THROW(formatOk = validateIpFormat(text, message));
        EXPECT_NO_THROW(validateHostIp(text, message));
        EXPECT_NO_THROW(validateSubnetMask(text, message));
        EXPECT_NO_THROW(isGatewayInSubnet(text, "255.255.255.0", "192.168.1.1", message));
        EXPECT_NO_THROW(isGatewayInSubnet("192.168.1.10", text, text, message));
        EXPECT_NO_THROW(isNetworkOrBroadcastAddress(text, text, message));
        EXPECT_NO_THROW(validateNetworkConfig(text, "255.255.255.0", "192.168.1.1", message));
        EXPECT_NO_THROW(validateNetworkConfig("192.168.1.10", text, text, message));

        // A text is an address exactly when the pattern matches it as a whole.
        if (text.size() <= 64) {
            validateIpFormat(text, message);
            const bool matches = std::regex_match(text, pattern);
            const bool parsed = formatOk || message != "Invalid IP address format";
            EXPECT_EQ(parsed, matches);
            if (formatOk) {
                unsigned a = 0, b = 0, c = 0, d = 0;
                // For an accepted text, sscanf reads the four parts, and ipToUint32 must pack them
                // with the first part in the top byte.
                ASSERT_EQ(std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4);
                EXPECT_EQ(ipToUint32(text), (a << 24) | (b << 16) | (c << 8) | d);
            }
        }
    }
}

} // namespace
