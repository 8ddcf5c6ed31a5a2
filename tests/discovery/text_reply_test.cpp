/*
 * Tests handleTextReply, which takes a sender address, raw bytes, a window check and a delivery
 * callback. handle() counts how often the window check runs and collects the reports. The table
 * shows which frames are dropped before delivery: those containing ENQ, ACK or ack before any zero
 * byte, and those holding exactly five 0xFF bytes, as the own modify frame does. Other frames give
 * one report from the MAC, MASK, GATEWAY and NAME keys, blank where a key is absent.
 */
#include "device_report_printer.h"
#include "discovery/text_reply.h"

#include "discovery/text_frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct Result {
    // How many times the window check ran; the enquiry test reads it to prove the order of the
    // checks.
    int windowTests = 0;
    std::vector<DeviceReport> reports;
};

Result handle(const std::string& bytes, bool window = true, const std::string& ip = "10.0.0.9")
{
    Result result;
    handleTextReply(
        ip, bytes.data(), static_cast<int>(bytes.size()),
        [&] {
            ++result.windowTests;
            // The window check answers with the handle() argument, so a test can simulate having
            // no window.
            return window;
        },
        [&](const DeviceReport& r) { result.reports.push_back(r); });
    return result;
}

struct Expected {
    std::string mac, mask, gateway, name;
};

struct Case {
    const char* what;
    std::string bytes;
    std::optional<Expected> expected;
};

// A lone 0xFF, used to write field ends by hand.
const std::string kFF = "\xFF";

std::vector<Case> cases()
{
    const TextFieldList reply { { "MAC", "AA:BB:CC:DD:EE:01" }, { "MASK", "255.255.255.0" }, { "GATEWAY", "10.0.0.1" },
        { "NAME", "cam1" } };
    const Expected replied { "AA:BB:CC:DD:EE:01", "255.255.255.0", "10.0.0.1", "cam1" };
    TextFieldList withIp = reply;
    // Inserting IPADR after MAC gives five fields and so five 0xFF, the shape of the own modify
    // frame.
    withIp.insert(withIp.begin() + 1, { "IPADR", "10.0.0.99" });
    TextFieldList sixFields = withIp;
    // A sixth field moves the count past five, so this frame is reported.
    sixFields.push_back({ "SN", "1" });
    // Builds the reply with only NAME changed, to test the ENQ/ACK substring checks inside a
    // value.
    auto named = [&](const std::string& name) {
        TextFieldList fields = reply;
        fields.back().second = name;
        return buildTextFrame(fields);
    };
    // Keys are case-sensitive, and IPADR is ignored in favour of the sender address. After a zero
    // byte no fields are read and no ENQ or ACK is searched for, yet 0xFF bytes behind it still
    // count toward five.
    return {
        { "a device reply", buildTextFrame(reply), replied },
        { "the enquiry", buildTextFrame({ { "ENQ", "network" } }), std::nullopt },
        { "ENQ inside a value", named("xENQx"), std::nullopt },
        { "ACK", buildTextFrame({ { "ACK", "ok" } }), std::nullopt },
        { "ack inside a name (Tracker)", named("Tracker"), std::nullopt },
        { "Ack passes", named("Ack"), Expected { "AA:BB:CC:DD:EE:01", "255.255.255.0", "10.0.0.1", "Ack" } },
        { "enq in lower case passes", named("enq"),
            Expected { "AA:BB:CC:DD:EE:01", "255.255.255.0", "10.0.0.1", "enq" } },
        { "the own modify frame (five 0xFF)", buildTextFrame(withIp), std::nullopt },
        { "any five 0xFF", "a" + kFF + kFF + "b" + kFF + kFF + kFF, std::nullopt },
        { "four 0xFF", buildTextFrame(reply), replied },
        { "six 0xFF", buildTextFrame(sixFields), replied },
        { "IPADR differs from the sender", buildTextFrame({ { "IPADR", "1.2.3.4" }, { "MAC", "M" } }),
            Expected { "M", "", "", "" } },
        { "no NAME", buildTextFrame({ { "MAC", "M" }, { "MASK", "m" } }), Expected { "M", "m", "", "" } },
        { "none of the keys, no colon", "hello", Expected { "", "", "", "" } },
        { "keys are case-sensitive", buildTextFrame({ { "mac", "M" }, { "Name", "n" } }), Expected { "", "", "", "" } },
        { "a zero byte: ENQ behind it does not drop",
            std::string("\x02MAC:M\xFF", 7) + std::string("\0ENQ ACK ack\xFF\x03", 14), Expected { "M", "", "", "" } },
        { "a zero byte: fields behind it are not read", std::string("\x02MAC:M\xFF\0NAME:n\xFF\x03", 16),
            Expected { "M", "", "", "" } },
        { "a zero byte: 0xFF behind it count toward five", std::string("\x02MAC:M\xFF\0", 8) + kFF + kFF + kFF + kFF,
            std::nullopt },
        { "a zero byte first", std::string("\0MAC:M", 6), Expected { "", "", "", "" } },
    };
}

TEST(TextReply, DatagramTable)
{
    for (const Case& c : cases()) {
        const Result result = handle(c.bytes);
        if (!c.expected) {
            EXPECT_TRUE(result.reports.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(result.reports.size(), 1u) << c.what;
        const Expected& e = *c.expected;
        // Every report carries the sender address that handle() passed and the text channel.
        const DeviceReport expected { e.mac, "10.0.0.9", e.mask, e.gateway, e.name, DeviceReport::kTextChannel };
        EXPECT_EQ(result.reports.front(), expected) << c.what;
    }
}

TEST(TextReply, EnquiriesAreDroppedBeforeTheWindowIsAsked)
{
    // ENQ and ACK frames are dropped without asking the window; an ordinary frame asks it once.
    EXPECT_EQ(handle(buildTextFrame({ { "ENQ", "network" } })).windowTests, 0);
    EXPECT_EQ(handle(buildTextFrame({ { "ACK", "1" } })).windowTests, 0);
    EXPECT_EQ(handle(buildTextFrame({ { "MAC", "M" } })).windowTests, 1);
}

TEST(TextReply, NothingWithoutAWindow)
{
    // With no window the check runs once and nothing is delivered.
    const Result result = handle(buildTextFrame({ { "MAC", "M" } }), false);
    EXPECT_EQ(result.windowTests, 1);
    EXPECT_TRUE(result.reports.empty());
}

TEST(TextReply, EmptyOrNullDataIsDropped)
{
    int calls = 0;
    // A null buffer and a zero length both return without delivering.
    handleTextReply(
        "1.2.3.4", nullptr, 5, [] { return true; }, [&](const DeviceReport&) { ++calls; });
    handleTextReply(
        "1.2.3.4", "x", 0, [] { return true; }, [&](const DeviceReport&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

} // namespace
