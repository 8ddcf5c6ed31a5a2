#include "device_report_printer.h"
#include "discovery/search_reply.h"

#include "discovery/log.h"
#include "discovery/search_frames.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <optional>
#include <sstream>
#include <vector>

namespace {

// The six string members a reply must carry; wrapped in braces it is the complete payload, and
// rows append members or text to it.
const std::string kSix
    = R"("sn":"SN1","mac":"AA:BB:CC:DD:EE:01","version":"1.2","typeID":"CAM","submask":"255.255.255.0","gateway":"10.0.0.1")";

// A search-channel frame; `promisedExtra` makes the length field promise more
// bytes than are sent, `trailing` follows the payload.
std::string datagram(std::uint32_t command, const std::string& payload, int promisedExtra = 0,
    const std::string& trailing = {}, bool wrongMagicAndChecksum = false)
{
    FrameHeader header;
    header.command = command;
    // The length field is the payload size plus promisedExtra, truncated to 16 bits; a positive
    // extra makes the frame claim bytes it does not carry, which the table expects to be dropped.
    header.payloadLength = static_cast<std::uint16_t>(payload.size() + promisedExtra);
    // These header values differ from the defaults, yet the table expects the reply to be
    // accepted, so the handler must not reject on magic, checksum or target.
    if (wrongMagicAndChecksum) {
        header.magic = { { 'x', 'y', 'z' } };
        header.checksum = 0x1234;
        header.target = 7;
    }
    // The header is written into a zero-filled buffer of exactly FrameHeader::kSize bytes, so the
    // payload starts right behind it.
    std::string bytes(FrameHeader::kSize, '\0');
    header.writeTo(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes + payload + trailing;
}

// Runs one datagram through handleSearchReply and collects each report it delivers; the default
// sender address is the one report() puts into its expected reports.
std::vector<DeviceReport> handle(const std::string& bytes, const std::string& ip = "10.0.0.7")
{
    std::vector<DeviceReport> reports;
    handleSearchReply(
        ip, bytes.data(), static_cast<int>(bytes.size()), [&](const DeviceReport& r) { reports.push_back(r); });
    return reports;
}

// One table row: a label printed on failure, the raw datagram, and the single report it must
// produce, if any.
struct Case {
    const char* what;
    std::string bytes;
    std::optional<DeviceReport> expected; // nothing: dropped
};

DeviceReport report(std::string mac = "AA:BB:CC:DD:EE:01", std::string mask = "255.255.255.0",
    std::string gateway = "10.0.0.1", std::string name = "CAM")
{
    return DeviceReport { mac, "10.0.0.7", mask, gateway, name, DeviceReport::kSearchChannel };
}

std::vector<Case> cases()
{
    // The truncation rows take prefixes of this frame, so each of them lacks bytes that the header
    // or its length field promises.
    const std::string good = datagram(1, "{" + kSix + "}");
    return {
        { "a complete reply", good, report() },
        { "22 bytes", good.substr(0, 22), std::nullopt },
        { "header only", good.substr(0, 23), std::nullopt },
        { "payload shorter than its length field", datagram(1, "{" + kSix + "}", 1), std::nullopt },
        { "one byte missing at the end", good.substr(0, good.size() - 1), std::nullopt },
        { "trailing bytes behind the payload", datagram(1, "{" + kSix + "}", 0, "garbage}{"), report() },
        { "wrong magic, checksum and target", datagram(1, "{" + kSix + "}", 0, "", true), report() },
        { "command 2", datagram(2, "{" + kSix + "}"), std::nullopt },
        { "command 0x101", datagram(0x101, "{" + kSix + "}"), std::nullopt },
        { "payload length 0", datagram(1, ""), std::nullopt },
        { "payload length 0 with bytes behind", datagram(1, "", 0, "{" + kSix + "}"), std::nullopt },
        { "members in another order beside others",
            datagram(1, R"({"gateway":"g","x":5,"typeID":"T","submask":"m","version":"v","mac":"M","sn":"s","y":[]})"),
            report("M", "m", "g", "T") },
        { "whitespace around the object", datagram(1, " \n{" + kSix + "}\r\n "), report() },
        { "an array", datagram(1, "[{" + kSix + "}]"), std::nullopt },
        { "a string", datagram(1, R"("sn")"), std::nullopt },
        { "trailing text after the object", datagram(1, "{" + kSix + "} x"), std::nullopt },
        { "two objects", datagram(1, "{" + kSix + "}{}"), std::nullopt },
        { "a raw NUL and text after the object", datagram(1, "{" + kSix + std::string("}\0GARBAGE ]]]", 13)),
            std::nullopt },
        { "a single raw NUL after the object", datagram(1, "{" + kSix + std::string("}\0", 2)), std::nullopt },
        { "a raw NUL before the object", datagram(1, std::string("\0{", 2) + kSix + "}"), std::nullopt },
        { "a raw NUL between members", datagram(1, "{" + kSix + std::string(",\0\"x\":1}", 9)), std::nullopt },
        { "bad syntax", datagram(1, "{" + kSix), std::nullopt },
        { "a comment", datagram(1, "{" + kSix + "} // c"), std::nullopt },
        { "version missing", datagram(1, R"({"sn":"1","mac":"M","typeID":"T","submask":"m","gateway":"g"})"),
            std::nullopt },
        { "sn missing", datagram(1, R"({"version":"1","mac":"M","typeID":"T","submask":"m","gateway":"g"})"),
            std::nullopt },
        { "sn a number", datagram(1, R"({"sn":1,"version":"1","mac":"M","typeID":"T","submask":"m","gateway":"g"})"),
            std::nullopt },
        { "gateway null",
            datagram(1, R"({"sn":"1","version":"1","mac":"M","typeID":"T","submask":"m","gateway":null})"),
            std::nullopt },
        { "a huge number beside the members", datagram(1, "{" + kSix + R"(,"n":1e999})"), std::nullopt },
        { "a member given twice counts with its last value",
            datagram(1, "{" + kSix + R"(,"mac":"AA:BB:CC:DD:EE:02","typeID":"NVR"})"),
            report("AA:BB:CC:DD:EE:02", "255.255.255.0", "10.0.0.1", "NVR") },
        { "a NUL inside a value",
            datagram(1, R"({"sn":"1","version":"1","mac":"AA\u0000BB","typeID":"T","submask":"m","gateway":"g"})"),
            report(std::string("AA\0BB", 5), "m", "g", "T") },
        { "malformed UTF-8", datagram(1, "{" + kSix + ",\"z\":\"\xC3\"}"), std::nullopt },
        { "a raw control character in a string",
            datagram(1,
                R"({"sn":"a)"
                "\n"
                R"(b"})"),
            std::nullopt },
    };
}

TEST(SearchReply, DatagramTable)
{
    // Each row is checked on its own; an expected drop must give zero reports, and ASSERT_EQ ends
    // the test on a wrong count before front() could touch an empty vector.
    for (const Case& c : cases()) {
        const std::vector<DeviceReport> reports = handle(c.bytes);
        if (!c.expected) {
            EXPECT_TRUE(reports.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(reports.size(), 1u) << c.what;
        // report() gives the sender 10.0.0.7 and the search channel.
        EXPECT_EQ(reports.front(), *c.expected) << c.what;
    }
}

TEST(SearchReply, NullDataIsDropped)
{
    int calls = 0;
    // A null buffer with a nonzero length must be dropped without calling the callback.
    handleSearchReply("10.0.0.7", nullptr, 100, [&](const DeviceReport&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(SearchReply, SameDeviceTwiceGivesTwoReports)
{
    const std::string bytes = datagram(1, "{" + kSix + "}");
    // The handler keeps no memory of earlier replies: the same bytes handled twice are reported
    // both times.
    EXPECT_EQ(handle(bytes).size(), 1u);
    EXPECT_EQ(handle(bytes).size(), 1u);
}

TEST(SearchReply, ExceptionFromTheDeliveryIsCaught)
{
    const std::string bytes = datagram(1, "{" + kSix + "}");
    // The callback throws; handleSearchReply must catch the exception so it does not leave the
    // call.
    EXPECT_NO_THROW(handleSearchReply(
        "10.0.0.7", bytes.data(), static_cast<int>(bytes.size()), [](const DeviceReport&) { throw std::bad_alloc(); }));
}

// A logger that keeps the bare messages with their levels.
struct TestLogger {
    // Receives the log output; each LogStatements row builds a fresh TestLogger, so this holds
    // only that row's lines.
    std::ostringstream out;
    TestLogger()
    {
        g_logger = std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
        // The pattern reduces each line to the level name, a space and the message, which the test
        // then matches by prefix.
        g_logger->set_pattern("%l %v");
        g_logger->set_level(spdlog::level::trace);
    }
    // Resets the global logger to empty when the row ends, so nothing keeps writing into this
    // object's stream after it is gone.
    ~TestLogger() { g_logger.reset(); }
};

TEST(SearchReply, LogStatements)
{
    // Each row pairs a payload with its level and the expected start of the message: missing
    // members give Exception error, a wrong JSON type gives Type error, and broken syntax or a
    // trailing NUL gives a parse error.
    const struct {
        std::string payload;
        std::string expected; // after "[search_reply.cpp:<line>] udpReceiveFun - "
        const char* level;
    } cases[] = {
        { "{" + kSix + "}",
            "rceive MAC:AA:BB:CC:DD:EE:01 SN:SN1  devtype:CAM version:1.2 submask:255.255.255.0 gateway:10.0.0.1 ",
            "info" },
        { "{\"sn\":", "JSON Parse error: ", "error" },
        { "[1]", "Type error: ", "error" },
        { R"({"sn":2})", "Type error: ", "error" },
        { R"({"sn":"x"})", "Exception error: ", "error" },
        { "{" + kSix + std::string("}\0x", 3), "JSON Parse error: ", "error" },
    };
    for (const auto& c : cases) {
        TestLogger logger;
        handle(datagram(1, c.payload));
        const std::string line = logger.out.str();
        // rfind from position 0 matches only at the start, so this checks that the line begins
        // with the level and the source-file tag.
        EXPECT_EQ(line.rfind(std::string(c.level) + " [search_reply.cpp:", 0), 0u) << line;
        // 18 is the length of the marker string, so afterDash begins at the message text.
        const std::string afterDash = line.substr(line.find("] udpReceiveFun - ") + 18);
        EXPECT_EQ(afterDash.rfind(c.expected, 0), 0u) << line;
        if (std::string(c.level) == "error") {
            // Error lines must quote the whole payload, including any NUL, followed by a newline.
            EXPECT_NE(line.find(". JSON String: " + c.payload + "\n"), std::string::npos) << line;
        }
    }
}

} // namespace
