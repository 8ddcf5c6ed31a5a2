// The pretend device itself, driven over plain sockets: what later end-to-end
// tests rely on.

#include "netlab.h"
#include "plain_udp_socket.h"
#include "scripted_device.h"
#include "test_text.h"
#include "wait_for.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using netlab::PlainUdpSocket;
using netlab::ScriptedDevice;
using Bytes = std::vector<std::uint8_t>;
using testsupport::bytesOf;

namespace {

// The device listens for searches on kSearchPort and sends its search replies to kSearchReplyPort,
// where the tests bind a socket to catch them. Text enquiries and their replies both use
// kTextPort.
constexpr std::uint16_t kSearchPort = 21088;
constexpr std::uint16_t kSearchReplyPort = 21089;
constexpr std::uint16_t kTextPort = 52380;

// The search request is sent byte for byte. The recording test compares what the device recorded
// against this exact vector, and the last test changes one byte of a copy to get a request the
// device does not answer.
const Bytes kSearchRequest { 'q', 'i', 'v', 1, 0, 0, 0, 0, 0, 0x3B, 0x06, 0, 0, 7, 0, 0x22, 0x33, 0x44, 0x55, 0xFF,
    0xFF, 0xFF, 0xFF };
// An enquiry is framed by 0x02 and 0x03, and each field ends in 0xFF. The device's text reply in
// the second test uses the same framing.
const std::string kEnquiry = std::string("\x02"
                                         "ENQ:network\xFF\x03");

// Reads two bytes as little-endian: the low byte is at `at` and the high byte at `at + 1`. For
// example, bytes {0x34, 0x12} give 0x1234. The caller must ensure that `at + 1` is inside the
// vector.
std::uint16_t u16At(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

class ScriptedDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        // The lab is held in an optional, so it is built here, after the check above, and not when
        // the fixture is constructed.
        lab.emplace();
        const std::string bridge = lab->addSegment("10.61.0.1/24");
        device = lab->addHostOn(bridge, "10.61.0.10/24");
    }

    std::optional<netlab::Lab> lab;
    netlab::Host device;
};

// The tests below pin down the search reply frame: a 23-byte header followed by a JSON payload.
TEST_F(ScriptedDeviceTest, AnswersASearchWithTheSixMembers)
{
    ScriptedDevice::Options options;
    options.mac = "AA:BB:CC:DD:EE:FF";
    options.gateway = "10.61.0.254";
    ScriptedDevice scripted(device, options);
    ASSERT_TRUE(scripted.started()) << scripted.startError();

    PlainUdpSocket replies("0.0.0.0", kSearchReplyPort);
    PlainUdpSocket sender("10.61.0.1", 0);
    // The two error texts are joined, so the result is empty only when both sockets opened
    // cleanly.
    ASSERT_EQ(replies.error() + sender.error(), "");
    ASSERT_TRUE(sender.sendTo(kSearchRequest, "255.255.255.255", kSearchPort));

    // Asks for one datagram from the device's address and waits no longer than kHangTimeout.
    const auto got = replies.receiveFrom(device.address, 1, testsupport::kHangTimeout);
    ASSERT_EQ(got.size(), 1u) << "no search reply from the device";
    const Bytes& frame = got[0].bytes;
    ASSERT_GE(frame.size(), 23u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 7), (Bytes { 'q', 'i', 'v', 1, 0, 0, 0 }));
    // The length field at offset 7 counts only the payload. A 100-byte frame must carry 77 there.
    EXPECT_EQ(u16At(frame, 7), frame.size() - 23);
    EXPECT_EQ(u16At(frame, 13), 7) << "the reply repeats the request's sequence";
    EXPECT_EQ(
        Bytes(frame.begin() + 15, frame.begin() + 23), (Bytes { 0xCC, 0xDD, 0xEE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }));
    // The checksum at offsets 9–10 is the sum of every other byte, cut to 16 bits. If the other
    // bytes add up to 70000, the field holds 70000 − 65536 = 4464.
    unsigned sum = 0;
    for (std::size_t i = 0; i < frame.size(); ++i)
        sum += i == 9 || i == 10 ? 0 : frame[i];
    EXPECT_EQ(u16At(frame, 9), static_cast<std::uint16_t>(sum));
    // Everything after the header must be JSON with exactly these six keys. The mac and gateway
    // come from the options; the other four come from the device's defaults.
    const auto json = nlohmann::json::parse(frame.begin() + 23, frame.end());
    EXPECT_EQ(json,
        (nlohmann::json { { "sn", "SN0001" }, { "mac", "AA:BB:CC:DD:EE:FF" }, { "version", "1.0.0" },
            { "typeID", "CAM" }, { "submask", "255.255.255.0" }, { "gateway", "10.61.0.254" } }));

    // The device also records the request it received: the port, the source, the broadcast
    // destination and the unchanged bytes.
    const auto records = scripted.waitForRecords(1, testsupport::kHangTimeout);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].port, kSearchPort);
    EXPECT_EQ(records[0].from, "10.61.0.1");
    EXPECT_EQ(records[0].to, "255.255.255.255");
    EXPECT_EQ(records[0].bytes, kSearchRequest);
}

TEST_F(ScriptedDeviceTest, AnswersTheEnquiryWithFourFields)
{
    ScriptedDevice::Options options;
    options.mac = "AA:BB:CC:DD:EE:01";
    options.gateway = "10.61.0.254";
    options.name = "cam1";
    ScriptedDevice scripted(device, options);
    ASSERT_TRUE(scripted.started()) << scripted.startError();

    PlainUdpSocket socket("0.0.0.0", kTextPort);
    // A broadcast needs a bound source address where there is no default route.
    PlainUdpSocket sender("10.61.0.1", 0);
    ASSERT_EQ(socket.error() + sender.error(), "");
    ASSERT_TRUE(sender.sendTo(bytesOf(kEnquiry), "255.255.255.255", kTextPort));
    const auto got = socket.receiveFrom(device.address, 1, testsupport::kHangTimeout);
    ASSERT_EQ(got.size(), 1u) << "no text reply from the device";
    EXPECT_EQ(got[0].bytes,
        bytesOf("\x02MAC:AA:BB:CC:DD:EE:01\xFFMASK:255.255.255.0\xFFGATEWAY:10.61.0.254\xFF"
                "NAME:cam1\xFF\x03"));
}

TEST_F(ScriptedDeviceTest, RepeatsLateBrokenRepliesFromAnotherAddressWhenAsked)
{
    // A second address on the device's interface, so that replyFrom has a local address to send
    // from.
    netlab::sh(device.exec("ip addr add 10.61.0.11/24 dev " + device.peerIf));
    ScriptedDevice::Options options;
    options.delayMs = 300;
    options.repeat = 3;
    options.brokenJson = true;
    options.replyFrom = "10.61.0.11";
    options.channels = ScriptedDevice::Channels::SearchOnly;
    ScriptedDevice scripted(device, options);
    ASSERT_TRUE(scripted.started()) << scripted.startError();

    PlainUdpSocket replies("0.0.0.0", kSearchReplyPort);
    PlainUdpSocket text("0.0.0.0", kTextPort);
    ASSERT_EQ(replies.error() + text.error(), "");
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(replies.sendTo(kSearchRequest, device.address, kSearchPort));
    ASSERT_TRUE(text.sendTo(bytesOf(kEnquiry), device.address, kTextPort));

    // With repeat = 3, three broken replies must arrive, and all of them from the added address
    // rather than device.address.
    const auto got = replies.receiveFrom("10.61.0.11", 3, testsupport::kHangTimeout);
    // No earlier than the delay after the request, however slow the machine.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms) << "the reply should come late";
    ASSERT_EQ(got.size(), 3u);
    for (const auto& datagram : got)
        EXPECT_TRUE(
            nlohmann::json::parse(datagram.bytes.begin() + 23, datagram.bytes.end(), nullptr, false).is_discarded());
    // An empty source matches any sender. With Channels::SearchOnly, nothing may answer the
    // enquiry sent above.
    EXPECT_TRUE(text.receiveFrom("", 1, 500ms).empty()) << "a search-only device answers no enquiry";
}

// The device is built with its default options.
TEST_F(ScriptedDeviceTest, RecordsEveryDatagramButAnswersOnlySearchesAndEnquiries)
{
    ScriptedDevice scripted(device);
    ASSERT_TRUE(scripted.started()) << scripted.startError();
    PlainUdpSocket replies("0.0.0.0", kSearchReplyPort);
    PlainUdpSocket text("0.0.0.0", kTextPort);
    ASSERT_EQ(replies.error() + text.error(), "");

    Bytes modify = kSearchRequest;
    // The device records this copy, with byte 3 changed, but does not reply to it.
    modify[3] = 2;
    ASSERT_TRUE(replies.sendTo(modify, device.address, kSearchPort));
    ASSERT_TRUE(text.sendTo(bytesOf("\x02MAC:x\xFF\x03"), device.address, kTextPort));
    // A single byte is far shorter than a header, so the device records it but does not answer it.
    ASSERT_TRUE(replies.sendTo({ 0x01 }, device.address, kSearchPort));

    // Datagrams of the two ports are read in no fixed order against each other.
    const auto records = scripted.waitForRecords(3, testsupport::kHangTimeout);
    ASSERT_EQ(records.size(), 3u);
    std::vector<Bytes> onSearchPort;
    std::vector<Bytes> onTextPort;
    for (const auto& record : records)
        (record.port == kSearchPort ? onSearchPort : onTextPort).push_back(record.bytes);
    EXPECT_EQ(onSearchPort, (std::vector<Bytes> { modify, Bytes { 0x01 } }));
    EXPECT_EQ(onTextPort, (std::vector<Bytes> { bytesOf("\x02MAC:x\xFF\x03") }));
    // The 300 ms windows show that none of the three datagrams drew a reply.
    EXPECT_TRUE(replies.receiveFrom(device.address, 1, 300ms).empty());
    EXPECT_TRUE(text.receiveFrom(device.address, 1, 300ms).empty());
}

TEST_F(ScriptedDeviceTest, StopsWithinItsLifetime)
{
    ScriptedDevice::Options options;
    // With a one-second lifetime, the test expects stop() to return 0.
    options.lifetimeS = 1;
    ScriptedDevice scripted(device, options);
    ASSERT_TRUE(scripted.started()) << scripted.startError();
    EXPECT_EQ(scripted.stop(), 0);
}

} // namespace
