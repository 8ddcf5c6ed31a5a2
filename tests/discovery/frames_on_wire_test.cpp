// The search request and the text enquiry over real sockets: a scripted
// device on a segment where this namespace holds two addresses hears each
// request once per address, and its answers come back on 21089 and 52380.

#include "console_writes.h"
#include "discovery/search_frames.h"
#include "discovery/text_frames.h"
#include "netlab.h"
#include "plain_udp_socket.h"
#include "scripted_device.h"
#include "wait_for.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using netlab::PlainUdpSocket;
using netlab::ScriptedDevice;

namespace {

constexpr std::uint16_t kSearchPort = 21088;
constexpr std::uint16_t kSearchReplyPort = 21089;
constexpr std::uint16_t kTextPort = 52380;
// The two addresses the test namespace holds on the segment, written in sorted order so that
// sortedSenders can compare against them directly.
const std::vector<std::string> kLocalAddresses { "10.62.0.1", "10.62.0.2" };

class FramesOnWire : public testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        lab.emplace();
        const std::string bridge = lab->addSegment(kLocalAddresses[0] + "/24");
        // An ASSERT here returns from SetUp before deviceHost is set, so the test body never runs
        // against a half-built segment.
        ASSERT_EQ(netlab::sh("ip addr add " + kLocalAddresses[1] + "/24 dev " + bridge), 0);
        deviceHost = lab->addHostOn(bridge, "10.62.0.10/24");
    }

    // Records can arrive in either order, so the sender addresses are sorted before being compared
    // with kLocalAddresses.
    static std::vector<std::string> sortedSenders(const std::vector<netlab::DeviceRecord>& records)
    {
        std::vector<std::string> senders;
        for (const auto& record : records)
            senders.push_back(record.from);
        std::sort(senders.begin(), senders.end());
        return senders;
    }

    // Held in an optional so the lab is built only after NETLAB_REQUIRE_ISOLATION has run.
    std::optional<netlab::Lab> lab;
    netlab::Host deviceHost;
};

TEST_F(FramesOnWire, SearchRequestReachesTheDeviceFromEveryLocalAddress)
{
    ScriptedDevice::Options options;
    options.mac = "AA:BB:CC:DD:EE:10";
    options.type = "NVR";
    ScriptedDevice device(deviceHost, options);
    ASSERT_TRUE(device.started()) << device.startError();
    // The reply socket is bound on every address before the request goes out, so a reply that
    // arrives quickly is not lost.
    PlainUdpSocket replies("0.0.0.0", kSearchReplyPort);
    ASSERT_EQ(replies.error(), "");

    search_devicethread();

    // Only records to the search port count, and the wait ends after two such records or after
    // kHangTimeout, whichever comes first.
    const auto records = device.waitForRecords(
        2, testsupport::kHangTimeout, [](const netlab::DeviceRecord& r) { return r.port == kSearchPort; });
    ASSERT_EQ(records.size(), 2u) << "the device heard the search request fewer times than there are local addresses";
    EXPECT_EQ(sortedSenders(records), kLocalAddresses);
    for (const auto& record : records) {
        EXPECT_EQ(record.to, "255.255.255.255");
        // 23 bytes is exactly the frame header, so the search request carries no payload.
        ASSERT_EQ(record.bytes.size(), 23u);
        EXPECT_EQ(FrameHeader::readFrom(record.bytes.data()).command, FrameHeader::kCommandSearch);
        // Each copy must match the first byte for byte, so the frame does not depend on which
        // local address sends it.
        EXPECT_EQ(record.bytes, records[0].bytes) << "both copies are the same frame";
    }

    // Only datagrams from the device's address count, and two are expected: one reply to each copy
    // of the request.
    const auto got = replies.receiveFrom(deviceHost.address, 2, testsupport::kHangTimeout);
    ASSERT_EQ(got.size(), 2u) << "the device's search replies did not arrive on 21089";
    for (const auto& datagram : got) {
        ASSERT_GT(datagram.bytes.size(), FrameHeader::kSize);
        // The reply's JSON starts right after the fixed-size header.
        const auto json = nlohmann::json::parse(datagram.bytes.begin() + FrameHeader::kSize, datagram.bytes.end());
        EXPECT_EQ(json.at("mac"), "AA:BB:CC:DD:EE:10");
        EXPECT_EQ(json.at("typeID"), "NVR");
    }
}

TEST_F(FramesOnWire, TextEnquiryReachesTheDeviceFromEveryLocalAddress)
{
    ScriptedDevice::Options options;
    options.mac = "AA:BB:CC:DD:EE:11";
    options.name = "cam7";
    ScriptedDevice device(deviceHost, options);
    ASSERT_TRUE(device.started()) << device.startError();
    PlainUdpSocket replies("0.0.0.0", kTextPort);
    ASSERT_EQ(replies.error(), "");

    EXPECT_TRUE(sendTextEnquiry());

    const auto records = device.waitForRecords(
        2, testsupport::kHangTimeout, [](const netlab::DeviceRecord& r) { return r.port == kTextPort; });
    ASSERT_EQ(records.size(), 2u) << "the device heard the enquiry fewer times than there are local addresses";
    EXPECT_EQ(sortedSenders(records), kLocalAddresses);
    // The whole enquiry is compared as a byte string, and both copies must equal it.
    const std::string enquiry("\x02"
                              "ENQ:network\xFF\x03");
    for (const auto& record : records) {
        EXPECT_EQ(record.to, "255.255.255.255");
        EXPECT_EQ(std::string(record.bytes.begin(), record.bytes.end()), enquiry);
    }

    // Our own enquiries come back to this port too; only the device's count here.
    const auto got = replies.receiveFrom(deviceHost.address, 2, testsupport::kHangTimeout);
    ASSERT_EQ(got.size(), 2u) << "the device's text replies did not arrive on 52380";
    // Only the first reply is parsed. The device is expected to report the /24 mask of its host
    // address and an empty gateway.
    const auto parsed = parseTextFrame(std::string(got[0].bytes.begin(), got[0].bytes.end()));
    EXPECT_EQ(parsed,
        (ParsedTextFrame {
            { "MAC", "AA:BB:CC:DD:EE:11" }, { "MASK", "255.255.255.0" }, { "GATEWAY", "" }, { "NAME", "cam7" } }));
}

// sendTextModify goes to the text port and Send_allloc_IP_To_Device to the search port, each once
// from every local address. That gives four records in total, two on each channel.
TEST_F(FramesOnWire, ModifyRequestsReachTheDeviceOnBothChannels)
{
    ScriptedDevice device(deviceHost);
    ASSERT_TRUE(device.started()) << device.startError();

    {
        // The inner block keeps the ConsoleWrites object on std::cout alive only around the
        // sendTextModify call.
        const testsupport::ConsoleWrites dumpedFrame(std::cout);
        sendTextModify("AA:BB:CC:DD:EE:12", "10.62.0.20", "255.255.255.0", "10.62.0.254", "cam1");
    }
    Send_allloc_IP_To_Device({ "AA:BB:CC:DD:EE:12", "10.62.0.20", "255.255.255.0", "10.62.0.254" });

    // No port filter here, so all four requests are collected together and then told apart by
    // port.
    const auto records = device.waitForRecords(4, testsupport::kHangTimeout);
    ASSERT_EQ(records.size(), 4u);
    std::size_t textFrames = 0;
    for (const auto& record : records) {
        const std::string bytes(record.bytes.begin(), record.bytes.end());
        if (record.port == kTextPort) {
            ++textFrames;
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\xFF'), 5);
            // parseTextFrame must find the IP address that was sent under the IPADR key.
            EXPECT_EQ(parseTextFrame(bytes).at("IPADR"), "10.62.0.20");
        } else {
            EXPECT_EQ(FrameHeader::readFrom(record.bytes.data()).command, FrameHeader::kCommandModify);
            // The modify payload is compact JSON with its keys in name order.
            EXPECT_EQ(bytes.substr(FrameHeader::kSize),
                R"({"gateway":"10.62.0.254","ip":"10.62.0.20","mac":"AA:BB:CC:DD:EE:12","submask":"255.255.255.0"})");
        }
    }
    // The other two records went through the FrameHeader branch.
    EXPECT_EQ(textFrames, 2u);
}

} // namespace
