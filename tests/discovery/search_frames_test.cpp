/*
 * Unit tests for the search-channel frames built by search_devicethread and
 * Send_allloc_IP_To_Device, run against a fake platform that records every datagram instead of
 * sending it. A frame is a 23-byte little-endian header followed by an optional JSON payload. The
 * header holds three magic bytes, a 32-bit command, a payload length at offset 7, a checksum at 9,
 * two reserved bytes, a sequence number at 13, a sender id at 15 and a target at 19. Both requests
 * take their sequence numbers from the one g_frameSequence guarded by g_localNetMutex. Further
 * tests cover the log lines the requests write, the FrameHeader codec and frameChecksum on their
 * own.
 */
#include "discovery/log.h"
#include "discovery/search_frames.h"
#include "fake_platform.h"
#include "network/local_adapter.h"
#include "test_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::bytesOf;

constexpr std::uint16_t kSearchPort = 21088;
// The fake adapter's MAC. Its last four bytes, 22 33 44 55, become the sender id in the header.
const std::array<std::uint8_t, 6> kLocalMac { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 };

std::uint16_t u16At(const Bytes& b, std::size_t at)
{
    // Reads little-endian, so the bytes 0x3B 0x06 at offset 9 give 0x063B.
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The checksum rule written out on its own: every byte but 9 and 10, summed.
std::uint16_t sumWithoutChecksumField(const Bytes& frame)
{
    // Bytes 9 and 10 are left out so the rule can be checked against a finished frame whose
    // checksum field is already filled in.
    unsigned sum = 0;
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (i != 9 && i != 10)
            sum += frame[i];
    return static_cast<std::uint16_t>(sum);
}

class SearchFrames : public testing::Test {
protected:
    void useAdapter(
        std::vector<std::pair<std::string, int>> addresses, const std::u16string& name = fake::kEthernetWord)
    {
        // Replaces every adapter with a single adapter that is up. The default name is
        // fake::kEthernetWord, and each address given becomes one sender.
        fake.adapters = { fake::adapter(name, platform::OperStatus::Up, kLocalMac, std::move(addresses)) };
    }

    std::vector<fake::FakePlatform::Datagram> searchDatagrams() const
    {
        std::vector<fake::FakePlatform::Datagram> found;
        for (const auto& datagram : fake.sent())
            if (datagram.toPort == kSearchPort)
                found.push_back(datagram);
        return found;
    }

    // The one frame sent from the single local address.
    Bytes onlyFrame() const
    {
        const auto datagrams = searchDatagrams();
        EXPECT_EQ(datagrams.size(), 1u);
        return datagrams.empty() ? Bytes {} : datagrams.front().bytes;
    }

    Bytes lastFrame() const
    {
        const auto datagrams = searchDatagrams();
        return datagrams.empty() ? Bytes {} : datagrams.back().bytes;
    }

    static std::string payloadOf(const Bytes& frame)
    {
        // Everything after the 23-byte header; a frame shorter than the header gives an empty
        // payload.
        return frame.size() < FrameHeader::kSize ? std::string() : std::string(frame.begin() + 23, frame.end());
    }

    fake::FakePlatform fake;
    // Declared after fake, so the fake is built first and is still alive while scoped is
    // destroyed.
    platform::ScopedPlatform scoped { fake };
};

NetParam exampleParam()
{
    // Fields in the order mac, ip, mask, gateway, as the JSON checks further down confirm.
    return { "AA:BB:CC:DD:EE:FF", "192.168.1.20", "255.255.255.0", "192.168.1.1" };
}

TEST_F(SearchFrames, SearchRequestIsTheBare23ByteHeader)
{
    useAdapter({ { "10.1.1.5", 24 } });
    search_devicethread();

    const auto datagrams = searchDatagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].from, fake::ip("10.1.1.5"));
    EXPECT_EQ(datagrams[0].to, fake::ip("255.255.255.255"));
    const Bytes expected { 'q', 'i', 'v', // magic
        0x01, 0x00, 0x00, 0x00, // command 1
        0x00, 0x00, // no payload
        0x3B, 0x06, // checksum 0x063B
        0x00, 0x00, // reserved
        0x00, 0x00, // sequence 0
        0x22, 0x33, 0x44, 0x55, // MAC bytes 2..5
        0xFF, 0xFF, 0xFF, 0xFF }; // target
    EXPECT_EQ(datagrams[0].bytes, expected);
    EXPECT_EQ(u16At(datagrams[0].bytes, 9), sumWithoutChecksumField(datagrams[0].bytes));
}

TEST_F(SearchFrames, EveryLocalAddressSendsTheSameFrame)
{
    useAdapter({ { "10.1.1.5", 24 }, { "10.2.2.7", 16 } });
    search_devicethread();

    const auto datagrams = searchDatagrams();
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0].from, fake::ip("10.1.1.5"));
    EXPECT_EQ(datagrams[1].from, fake::ip("10.2.2.7"));
    EXPECT_EQ(datagrams[0].bytes, datagrams[1].bytes);
}

TEST_F(SearchFrames, ModifyRequestCarriesTheCompactJsonInNameOrder)
{
    useAdapter({ { "10.1.1.5", 24 } });
    Send_allloc_IP_To_Device(exampleParam());

    const Bytes frame = onlyFrame();
    // The JSON text is 97 bytes (0x61), so the frame is 23 + 97 = 120 bytes. Bytes 3 to 8 hold
    // command 2 and that length.
    ASSERT_EQ(frame.size(), 120u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 9), (Bytes { 'q', 'i', 'v', 0x02, 0x00, 0x00, 0x00, 0x61, 0x00 }));
    EXPECT_EQ(Bytes(frame.begin() + 11, frame.begin() + 23),
        (Bytes { 0x00, 0x00, 0x00, 0x00, 0x22, 0x33, 0x44, 0x55, 0xFF, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(u16At(frame, 9), sumWithoutChecksumField(frame));
    EXPECT_EQ(payloadOf(frame),
        R"({"gateway":"192.168.1.1","ip":"192.168.1.20","mac":"AA:BB:CC:DD:EE:FF","submask":"255.255.255.0"})");
}

TEST_F(SearchFrames, OneSequenceCounterForBothRequests)
{
    useAdapter({ { "10.1.1.5", 24 } });
    std::vector<std::uint16_t> sequences;
    search_devicethread();
    sequences.push_back(u16At(lastFrame(), 13));
    Send_allloc_IP_To_Device(exampleParam());
    sequences.push_back(u16At(lastFrame(), 13));
    search_devicethread();
    sequences.push_back(u16At(lastFrame(), 13));
    // Search, modify and search take 0, 1 and 2 in turn from the one shared counter.
    EXPECT_EQ(sequences, (std::vector<std::uint16_t> { 0, 1, 2 }));
}

TEST_F(SearchFrames, SequenceWrapsFrom65535ToZero)
{
    useAdapter({ { "10.1.1.5", 24 } });
    {
        std::lock_guard lock(g_localNetMutex);
        // Set under the same mutex the senders use. The search takes 65535 and the next request
        // wraps to 0 in the 16-bit field.
        g_frameSequence = 65535;
    }
    search_devicethread();
    EXPECT_EQ(u16At(lastFrame(), 13), 65535);
    Send_allloc_IP_To_Device(exampleParam());
    EXPECT_EQ(u16At(lastFrame(), 13), 0);
}

TEST_F(SearchFrames, ConcurrentSendersNeverShareASequenceNumber)
{
    useAdapter({ { "10.1.1.5", 24 } });
    // Eight threads of 25 frames each give 200 frames. Even threads send modify requests and odd
    // threads send searches.
    constexpr int kThreads = 8;
    constexpr int kFramesEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kFramesEach; ++i)
                t % 2 ? search_devicethread() : Send_allloc_IP_To_Device(exampleParam());
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<int> seen(kThreads * kFramesEach, 0);
    const auto datagrams = searchDatagrams();
    ASSERT_EQ(datagrams.size(), seen.size());
    for (const auto& datagram : datagrams) {
        const std::uint16_t sequence = u16At(datagram.bytes, 13);
        // Expects the counter to start at zero in this test, so all 200 sequence numbers fall in
        // 0..199. Each must then be seen exactly once.
        ASSERT_LT(sequence, seen.size());
        ++seen[sequence];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
}

// A JSON text of exactly `length` bytes: the gateway takes the padding.
NetParam paramWithJsonLength(std::size_t length)
{
    // The JSON with four empty values is 44 bytes long, and the gateway gets the rest. For 2025
    // that is 1981 bytes of 'x'. The length must be at least 44.
    const std::size_t emptyLength = std::string(R"({"gateway":"","ip":"","mac":"","submask":""})").size();
    return { "", "", "", std::string(length - emptyLength, 'x') };
}

TEST_F(SearchFrames, LongestPayloadFillsTheFrameBuffer)
{
    useAdapter({ { "10.1.1.5", 24 } });
    // 23 + 2025 = 2048 bytes, the largest frame that is still sent.
    Send_allloc_IP_To_Device(paramWithJsonLength(2025));
    const Bytes frame = onlyFrame();
    ASSERT_EQ(frame.size(), 2048u);
    EXPECT_EQ(u16At(frame, 7), 2025);
    EXPECT_EQ(u16At(frame, 9), sumWithoutChecksumField(frame));
}

TEST_F(SearchFrames, TooLongPayloadIsNotSentButUsesItsSequenceNumber)
{
    useAdapter({ { "10.1.1.5", 24 } });
    search_devicethread();
    const std::uint16_t before = u16At(lastFrame(), 13);
    // 2026 bytes would make a 2049-byte frame, which is not sent. It still takes a sequence
    // number, so the next search gets before + 2.
    Send_allloc_IP_To_Device(paramWithJsonLength(2026));
    EXPECT_EQ(searchDatagrams().size(), 1u);
    search_devicethread();
    EXPECT_EQ(searchDatagrams().size(), 2u);
    EXPECT_EQ(u16At(lastFrame(), 13), before + 2);
}

struct PayloadCase {
    const char* what;
    NetParam param;
    std::string payload;
};

// Gives gtest the case's label instead of a byte dump when it prints the parameter.
void PrintTo(const PayloadCase& c, std::ostream* os)
{
    *os << c.what;
}

class ModifyPayload : public SearchFrames, public testing::WithParamInterface<PayloadCase> { };

TEST_P(ModifyPayload, IsSentAsExpected)
{
    useAdapter({ { "10.1.1.5", 24 } });
    Send_allloc_IP_To_Device(GetParam().param);
    const Bytes frame = onlyFrame();
    EXPECT_EQ(payloadOf(frame), GetParam().payload);
    EXPECT_EQ(u16At(frame, 7), GetParam().payload.size());
    EXPECT_EQ(u16At(frame, 9), sumWithoutChecksumField(frame));
}

INSTANTIATE_TEST_SUITE_P(Texts, ModifyPayload,
    testing::Values(PayloadCase { "EmptyTexts", { "", "", "", "" }, R"({"gateway":"","ip":"","mac":"","submask":""})" },
        PayloadCase { "MacCutAtNul", { std::string("AA:BB\0CC:DD", 11), "1", "2", "3" },
            R"({"gateway":"3","ip":"1","mac":"AA:BB","submask":"2"})" },
        PayloadCase { "MalformedMacByteBecomesReplacementCharacter",
            { "A\xFF"
              "B",
                "1", "2", "3" },
            "{\"gateway\":\"3\",\"ip\":\"1\",\"mac\":\"A\xEF\xBF\xBD"
            "B\",\"submask\":\"2\"}" },
        PayloadCase { "NonAsciiIsNotEscaped", { "\xE4\xBB\xA5", "1", "2", "3" },
            "{\"gateway\":\"3\",\"ip\":\"1\",\"mac\":\"\xE4\xBB\xA5\",\"submask\":\"2\"}" },
        PayloadCase { "QuoteBackslashAndControlCharactersAreEscaped", { "q\"", "b\\", "c\x01", "n\n" },
            R"({"gateway":"n\n","ip":"b\\","mac":"q\"","submask":"c\u0001"})" }),
    [](const testing::TestParamInfo<PayloadCase>& testInfo) { return std::string(testInfo.param.what); });

TEST_F(SearchFrames, MalformedTextBesideTheMacIsDroppedWithoutThrowing)
{
    useAdapter({ { "10.1.1.5", 24 } });
    // The malformed byte is in the ip, not the mac. The request is dropped without an exception,
    // and its sequence number 0 is spent, so the next search gets 1.
    EXPECT_NO_THROW(Send_allloc_IP_To_Device({ "AA", "192.168.1.\xFF", "255.255.255.0", "192.168.1.1" }));
    EXPECT_TRUE(searchDatagrams().empty());
    // Like a request that is too long, it uses up its sequence number.
    search_devicethread();
    EXPECT_EQ(u16At(lastFrame(), 13), 1);
}

TEST_F(SearchFrames, SenderIdIsZeroWithoutTheProgramsAdapter)
{
    // An adapter that is up sends, but only the Ethernet adapter gives a MAC.
    useAdapter({ { "10.1.1.5", 24 } }, u"eth0");
    search_devicethread();
    const Bytes frame = onlyFrame();
    ASSERT_EQ(frame.size(), 23u);
    EXPECT_EQ(Bytes(frame.begin() + 15, frame.begin() + 19), (Bytes { 0, 0, 0, 0 }));
    EXPECT_EQ(u16At(frame, 9), sumWithoutChecksumField(frame));
}

TEST_F(SearchFrames, NothingIsSentWithoutAnyAdapter)
{
    search_devicethread();
    Send_allloc_IP_To_Device(exampleParam());
    // Checks every recorded datagram, not only those for the search port.
    EXPECT_TRUE(fake.sent().empty());
}

// ---- log statements

class CapturedLog {
public:
    // The pattern is set on the sink, so each captured line is the level name followed by the
    // message.
    CapturedLog()
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink->set_pattern("%l %v");
        g_logger = std::make_shared<spdlog::logger>("test", sink);
    }
    ~CapturedLog() { g_logger.reset(); }
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
};

TEST_F(SearchFrames, SearchRequestLogsTheBroadcastResult)
{
    useAdapter({ { "10.1.1.5", 24 } });
    CapturedLog log;
    search_devicethread();
    // A search logs a single info line ending in "ret =true".
    EXPECT_THAT(log.text(),
        testing::MatchesRegex(R"(info \[search_frames\.cpp:[0-9]+\] search_devicethread - ret =true)"
                              "\n"));
}

TEST_F(SearchFrames, TooLongModifyRequestLogsAnError)
{
    useAdapter({ { "10.1.1.5", 24 } });
    CapturedLog log;
    Send_allloc_IP_To_Device(exampleParam());
    // An ordinary modify request logs nothing. Only the too-long one writes an error line.
    EXPECT_EQ(log.text(), "");
    Send_allloc_IP_To_Device(paramWithJsonLength(2026));
    EXPECT_THAT(log.text(),
        testing::MatchesRegex(R"(error \[search_frames\.cpp:[0-9]+\] Send_allloc_IP_To_Device - \.\.\.\.)"
                              "\n"));
}

// ---- header and checksum

TEST(FrameHeaderCodec, WritesEveryFieldAtItsOffsetLittleEndian)
{
    // Each field gets distinct byte values, so the expected bytes 1..20 after the magic show both
    // each field's offset and its little-endian order.
    FrameHeader header;
    header.command = 0x04030201;
    header.payloadLength = 0x0605;
    header.checksum = 0x0807;
    header.reserved = { 0x09, 0x0A };
    header.sequence = 0x0C0B;
    header.senderId = 0x100F0E0D;
    header.target = 0x14131211;
    Bytes out(FrameHeader::kSize);
    header.writeTo(out.data());
    EXPECT_EQ(out, (Bytes { 'q', 'i', 'v', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 }));

    const FrameHeader read = FrameHeader::readFrom(out.data());
    EXPECT_EQ(read.magic, header.magic);
    EXPECT_EQ(read.command, header.command);
    EXPECT_EQ(read.payloadLength, header.payloadLength);
    EXPECT_EQ(read.checksum, header.checksum);
    EXPECT_EQ(read.reserved, header.reserved);
    EXPECT_EQ(read.sequence, header.sequence);
    EXPECT_EQ(read.senderId, header.senderId);
    EXPECT_EQ(read.target, header.target);
}

TEST(FrameHeaderCodec, ReadsForeignMagicAsItIs)
{
    const Bytes in = bytesOf(std::string("xyz") + std::string(20, '\xEE'));
    // readFrom does not check the magic; it copies it and reads the other fields anyway.
    const FrameHeader read = FrameHeader::readFrom(in.data());
    EXPECT_EQ(std::string(read.magic.begin(), read.magic.end()), "xyz");
    EXPECT_EQ(read.command, 0xEEEEEEEEu);
}

TEST(FrameChecksum, CountOfZeroOrLessGivesZero)
{
    const Bytes data(16, 0xFF);
    EXPECT_EQ(frameChecksum(data.data(), 0), 0);
    // Both zero and negative counts give a checksum of 0.
    EXPECT_EQ(frameChecksum(data.data(), -5), 0);
}

TEST(FrameChecksum, WrapsModulo65536WithoutFolding)
{
    // 5000 x 255 = 1275000 = 19 x 65536 + 29816: the sum wraps many times.
    const Bytes data(5000, 0xFF);
    EXPECT_EQ(frameChecksum(data.data(), static_cast<int>(data.size())), 29816);
    // A plain sum of bytes: 1 + 2 = 3.
    EXPECT_EQ(frameChecksum("\x01\x02", 2), 3);
}

TEST(FrameChecksum, EqualsTheByteWiseSumOnRandomInput)
{
    // The fixed seed makes every run repeat the same data. The 8 spare bytes let offsets up to 7
    // read a full 9000 bytes.
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes buffer(9000 + 8);
    for (auto& b : buffer)
        b = static_cast<std::uint8_t>(byte(random));
    std::uniform_int_distribution<int> length(0, 9000);
    for (int round = 0; round < 300; ++round) {
        const std::size_t offset = static_cast<std::size_t>(round % 8); // unaligned starts too
        // The first 40 rounds cover the counts 0..39 one by one, and the rest use random lengths.
        const int count = round < 40 ? round : length(random);
        unsigned expected = 0;
        for (int i = 0; i < count; ++i)
            expected += buffer[offset + static_cast<std::size_t>(i)];
        ASSERT_EQ(frameChecksum(buffer.data() + offset, count), static_cast<std::uint16_t>(expected))
            << "offset " << offset << " count " << count;
    }
}

} // namespace
