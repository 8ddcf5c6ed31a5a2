/*
 * Tests the text-channel frame helpers. buildTextFrame turns an ordered key/value list into a
 * frame, parseTextFrame turns a frame back into a map, and dumpFrame prints a frame as one escaped
 * line. Each helper is driven by a parameterized table whose what label names the generated test.
 * The TextSenders fixture installs a FakePlatform with one Ethernet adapter holding two addresses.
 * It then checks that the enquiry and modify senders put the expected frames on the text port once
 * per local address, and what they print to standard output.
 */
#include "console_writes.h"
#include "discovery/text_frames.h"
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Datagrams sent to this port are the ones textDatagrams() treats as text frames.
constexpr std::uint16_t kTextPort = 52380;
// Equal to what buildTextFrame makes for the single field ENQ:network, as the Enquiry build and
// parse rows check.
const std::string kEnquiryBytes = "\x02\x45\x4E\x51\x3A\x6E\x65\x74\x77\x6F\x72\x6B\xFF\x03"s;

// Every built field ends with one 0xFF byte, so this count equals the number of fields written.
std::size_t countFieldEnds(const std::string& frame)
{
    return static_cast<std::size_t>(std::count(frame.begin(), frame.end(), '\xFF'));
}

// The five modify fields in the order sendTextModify is expected to write them; only the name
// varies.
TextFieldList modifyFields(const std::string& name)
{
    return { { "MAC", "AA:BB:CC:DD:EE:FF" }, { "IPADR", "192.168.1.20" }, { "MASK", "255.255.255.0" },
        { "GATEWAY", "192.168.1.1" }, { "NAME", name } };
}

// ---- buildTextFrame

struct BuildCase {
    const char* what;
    TextFieldList fields;
    std::string frame;
};

// Lets gtest print a row by its label instead of its raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os)
{
    *os << c.what;
}

class BuildTextFrame : public testing::TestWithParam<BuildCase> { };

TEST_P(BuildTextFrame, WritesEveryFieldInOrder)
{
    const std::string frame = buildTextFrame(GetParam().fields);
    EXPECT_EQ(frame, GetParam().frame);
    // The 0xFF count must match the field count, so no field, even one with an empty key or value,
    // is merged or lost.
    EXPECT_EQ(countFieldEnds(frame), GetParam().fields.size());
}

// A frame is 0x02, then key, colon, value and 0xFF for each field, then 0x03; an empty list gives
// just the two framing bytes, and repeated keys are written as given.
INSTANTIATE_TEST_SUITE_P(Cases, BuildTextFrame,
    testing::Values(BuildCase { "EmptyList", {}, "\x02\x03"s },
        BuildCase { "Enquiry", { { "ENQ", "network" } }, kEnquiryBytes },
        BuildCase { "Modify", modifyFields("cam1"),
            "\x02MAC:AA:BB:CC:DD:EE:FF\xFFIPADR:192.168.1.20\xFFMASK:255.255.255.0\xFFGATEWAY:192.168.1.1\xFF"
            "NAME:cam1\xFF\x03"s },
        BuildCase { "ModifyWithEmptyName", modifyFields(""),
            "\x02MAC:AA:BB:CC:DD:EE:FF\xFFIPADR:192.168.1.20\xFFMASK:255.255.255.0\xFFGATEWAY:192.168.1.1\xFF"
            "NAME:\xFF\x03"s },
        BuildCase { "RepeatedKeyAndEmptyValues", { { "A", "" }, { "A", "x" }, { "", "" } },
            "\x02"
            "A:\xFF"
            "A:x\xFF:\xFF\x03"s }),
    [](const testing::TestParamInfo<BuildCase>& testInfo) { return std::string(testInfo.param.what); });

TEST(BuildTextFrameLength, ModifyFrameIs35BytesPlusItsValues)
{
    // Three non-ASCII bytes as the name show that the length counts bytes, not characters.
    const TextFieldList fields = modifyFields("\xE4\xBB\xA5");
    std::size_t values = 0;
    for (const auto& field : fields)
        values += field.second.size();
    // 35 is the fixed part: the keys MAC, IPADR, MASK, GATEWAY and NAME add 3+5+4+7+4 = 23 bytes,
    // five colons and five 0xFF add 10, and the start and end bytes add 2.
    EXPECT_EQ(buildTextFrame(fields).size(), 35 + values);
}

// ---- parseTextFrame

struct ParseCase {
    const char* what;
    std::string frame;
    ParsedTextFrame parsed;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.what;
}

class ParseTextFrame : public testing::TestWithParam<ParseCase> { };

TEST_P(ParseTextFrame, GivesTheExpectedMap)
{
    EXPECT_EQ(parseTextFrame(GetParam().frame), GetParam().parsed);
}

// The parser drops a leading 0x02 and a final 0x03 when present but keeps them elsewhere. It
// splits fields at 0xFF and each field at its first colon, and skips empty fields and fields
// without a colon. A later duplicate key wins, and bytes stay undecoded and untrimmed.
INSTANTIATE_TEST_SUITE_P(Cases, ParseTextFrame,
    testing::Values(ParseCase { "Empty", "", {} }, ParseCase { "OnlyStart", "\x02", {} },
        ParseCase { "OnlyEnd", "\x03", {} }, ParseCase { "StartAndEnd", "\x02\x03", {} },
        ParseCase { "Reply",
            "\x02MAC:AA:BB:CC:DD:EE:FF\xFFMASK:255.255.255.0\xFFGATEWAY:192.168.1.1\xFFNAME:cam1\xFF\x03"s,
            { { "MAC", "AA:BB:CC:DD:EE:FF" }, { "MASK", "255.255.255.0" }, { "GATEWAY", "192.168.1.1" },
                { "NAME", "cam1" } } },
        ParseCase { "NoLeadingStart", "MAC:m\xFFNAME:n\xFF\x03"s, { { "MAC", "m" }, { "NAME", "n" } } },
        ParseCase { "LastByteNotEnd", "\x02MAC:m\xFFNAME:cam1"s, { { "MAC", "m" }, { "NAME", "cam1" } } },
        ParseCase { "LastFieldRunsIntoTheEnd", "\x02MAC:m\xFFNAME:cam1\x03"s, { { "MAC", "m" }, { "NAME", "cam1" } } },
        ParseCase { "NeitherStartNorEnd", "NAME:cam1", { { "NAME", "cam1" } } },
        ParseCase { "StartAndEndInsideAreFieldBytes", "\x02NAME:a\x02\x03z\xFF\x03"s, { { "NAME", "a\x02\x03z" } } },
        ParseCase { "LaterDuplicateWins", "\x02NAME:a\xFFNAME:b\xFF\x03"s, { { "NAME", "b" } } },
        ParseCase { "ColonFirstGivesEmptyKey", "\x02:v\xFF\x03"s, { { "", "v" } } },
        ParseCase { "KeyWithEmptyValue", "\x02MAC:\xFF\x03"s, { { "MAC", "" } } },
        ParseCase { "FieldWithoutColonIsSkipped", "\x02MAC\xFFNAME:n\xFF\x03"s, { { "NAME", "n" } } },
        ParseCase { "EmptyFieldsAreSkipped", "\x02\xFF\xFFNAME:n\xFF\xFF\x03"s, { { "NAME", "n" } } },
        ParseCase { "KeysAreCaseSensitive", "\x02mac:x\xFFMAC:y\xFF\x03"s, { { "mac", "x" }, { "MAC", "y" } } },
        ParseCase { "BlanksAndLineEndsAreKept", "\x02 MAC:x\r\n\xFF\x03"s, { { " MAC", "x\r\n" } } },
        ParseCase {
            "ValueKeepsFurtherColons", "\x02MAC:AA:BB:CC:DD:EE:FF\xFF\x03"s, { { "MAC", "AA:BB:CC:DD:EE:FF" } } },
        ParseCase {
            "NonAsciiBytesAreNotDecoded", "\x02NAME:\xE4\xBB\xA5\x80\xFF\x03"s, { { "NAME", "\xE4\xBB\xA5\x80" } } },
        ParseCase { "Enquiry", kEnquiryBytes, { { "ENQ", "network" } } }),
    [](const testing::TestParamInfo<ParseCase>& testInfo) { return std::string(testInfo.param.what); });

TEST(ParseTextFrameRoundTrip, ModifyFrameParsesBackToItsFields)
{
    const TextFieldList fields = modifyFields("cam1");
    // Round trip through both helpers; the keys here are unique, so the map must hold one entry
    // per field.
    const ParsedTextFrame parsed = parseTextFrame(buildTextFrame(fields));
    ASSERT_EQ(parsed.size(), fields.size());
    for (const auto& [key, value] : fields)
        EXPECT_EQ(parsed.at(key), value) << key;
}

// ---- dumpFrame

struct DumpCase {
    const char* what;
    std::string frame;
    std::string line;
};

void PrintTo(const DumpCase& c, std::ostream* os)
{
    *os << c.what;
}

class DumpFrame : public testing::TestWithParam<DumpCase> { };

TEST_P(DumpFrame, WritesOneReadableLine)
{
    // Captures what dumpFrame writes to std::cout so the test can compare it.
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    dumpFrame(GetParam().frame);
    EXPECT_EQ(stdoutWrites.take(), GetParam().line + "\n");
}

// Bytes outside space to tilde print as \x with lowercase hex and no leading zeros, the rest print
// as themselves, and the line ends with one newline even for an empty frame.
INSTANTIATE_TEST_SUITE_P(Cases, DumpFrame,
    testing::Values(DumpCase { "Enquiry", kEnquiryBytes, R"(\x2ENQ:network\xff\x3)" },
        DumpCase { "Modify", buildTextFrame(modifyFields("cam1")),
            R"(\x2MAC:AA:BB:CC:DD:EE:FF\xffIPADR:192.168.1.20\xffMASK:255.255.255.0\xffGATEWAY:192.168.1.1\xffNAME:cam1\xff\x3)" },
        DumpCase { "NonAsciiNameByteByByte", "NAME:\xE4\xBB\xA5"s, R"(NAME:\xe4\xbb\xa5)" },
        DumpCase { "ControlBytesWithoutLeadingZeros", "\x00\x0A\x1F\x7F ~"s, R"(\x0\xa\x1f\x7f ~)" },
        DumpCase { "Empty", "", "" }),
    [](const testing::TestParamInfo<DumpCase>& testInfo) { return std::string(testInfo.param.what); });

// ---- senders

class TextSenders : public testing::Test {
protected:
    TextSenders()
    {
        // One Ethernet adapter that is up, with two IPv4 addresses, so each sender is expected to
        // send twice.
        fake.adapters = { fake::adapter(fake::kEthernetWord, platform::OperStatus::Up,
            { 0, 0x11, 0x22, 0x33, 0x44, 0x55 }, { { "10.1.1.5", 24 }, { "10.2.2.7", 16 } }) };
    }

    // Keeps only datagrams sent to the text port, in send order, so other traffic through the fake
    // does not count.
    std::vector<fake::FakePlatform::Datagram> textDatagrams() const
    {
        std::vector<fake::FakePlatform::Datagram> found;
        for (const auto& datagram : fake.sent())
            if (datagram.toPort == kTextPort)
                found.push_back(datagram);
        return found;
    }

    fake::FakePlatform fake;
    // Members initialize in declaration order, so fake exists before scoped is built from it and
    // outlives it.
    platform::ScopedPlatform scoped { fake };
};

TEST_F(TextSenders, EnquiryGoesOutFromEveryLocalAddress)
{
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    // The enquiry reports success and prints nothing.
    EXPECT_TRUE(sendTextEnquiry());
    EXPECT_EQ(stdoutWrites.take(), "");

    const auto datagrams = textDatagrams();
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0].from, fake::ip("10.1.1.5"));
    EXPECT_EQ(datagrams[1].from, fake::ip("10.2.2.7"));
    for (const auto& datagram : datagrams) {
        EXPECT_EQ(datagram.to, fake::ip("255.255.255.255"));
        EXPECT_EQ(std::string(datagram.bytes.begin(), datagram.bytes.end()), kEnquiryBytes);
    }
}

TEST_F(TextSenders, ModifyFrameIsDumpedAndSentAsItIs)
{
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    sendTextModify("AA:BB:CC:DD:EE:FF", "192.168.1.20", "255.255.255.0", "192.168.1.1", "cam1");
    // Unlike the enquiry, the modify frame is dumped to standard output before it is sent.
    EXPECT_EQ(stdoutWrites.take(),
        R"(\x2MAC:AA:BB:CC:DD:EE:FF\xffIPADR:192.168.1.20\xffMASK:255.255.255.0\xffGATEWAY:192.168.1.1\xffNAME:cam1\xff\x3)"
        "\n");

    const auto datagrams = textDatagrams();
    ASSERT_EQ(datagrams.size(), 2u);
    for (const auto& datagram : datagrams)
        EXPECT_EQ(std::string(datagram.bytes.begin(), datagram.bytes.end()), buildTextFrame(modifyFields("cam1")));
}

TEST_F(TextSenders, ModifyFrameKeepsEmptyAndLongValues)
{
    testsupport::ConsoleWrites stdoutWrites(std::cout);
    // Empty values and a long name are written unchanged, still with one 0xFF per field.
    sendTextModify("", "", "", "", "a much longer name than eight");
    const auto datagrams = textDatagrams();
    ASSERT_FALSE(datagrams.empty());
    const std::string frame(datagrams[0].bytes.begin(), datagrams[0].bytes.end());
    EXPECT_EQ(frame, "\x02MAC:\xFFIPADR:\xFFMASK:\xFFGATEWAY:\xFFNAME:a much longer name than eight\xFF\x03"s);
    EXPECT_EQ(countFieldEnds(frame), 5u);
}

} // namespace
