/*
 * Exercises LinuxPlatform's echo API (icmpCreateFile, icmpSendEcho and icmpCloseHandle) in an
 * isolated namespace, once with raw ICMP sockets and once with datagram ping sockets. SetUp picks
 * the kind by writing net.ipv4.ping_group_range, checks with a probe socket that the setting
 * holds, then builds the lab. ping wraps one create, send and close round around 32 bytes of 0x45.
 * The tests cover a live peer, absent and unroutable addresses, invalid handles and short reply
 * buffers, 254 handles pinging a subnet at once, replies that answer some other request, and pings
 * still running while the process exits.
 */
#include "linux_test_helpers.h"
#include "platform/linux_platform.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using namespace linuxtest;

// The echo's payload length; SetUp sets every byte of the payload to 0x45.
constexpr std::uint16_t kDataSize = 32;
// One reply record, the echoed 32 bytes and 8 more; a buffer of the record alone is expected to be
// refused.
constexpr std::uint32_t kReplySize = kEchoReplyRecordSize + kDataSize + 8;

// A raw ICMP socket of another namespace, made on a thread of its own so
// that the test's threads stay in theirs.
int rawIcmpSocketIn(const std::string& ns)
{
    // Stays -1 if opening the namespace file, joining it or creating the socket fails.
    int fd = -1;
    // setns changes only the calling thread's namespace, so it runs on a thread that is joined and
    // discarded; the socket keeps the namespace it was made in.
    std::thread([&] {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0)
            fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (nsFd >= 0)
            ::close(nsFd);
    }).join();
    return fd;
}

// Sums big-endian 16-bit words, pads an odd last byte with zero, folds carries back into the low
// 16 bits and complements the result; for example, bytes 00 00 00 01 sum to 0x0001 and give
// 0xFFFE.
std::uint16_t internetChecksum(const std::vector<unsigned char>& bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0));
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

struct EchoAnswer {
    unsigned char code;
    std::uint16_t identifier;
    std::uint16_t sequence;
    std::vector<unsigned char> data;
};

// Builds an echo reply (type 0) with the given code, then the big-endian identifier and sequence,
// then the data; on this raw socket the kernel adds the IP header.
void sendEchoReply(int fd, const sockaddr_in& to, const EchoAnswer& answer)
{
    std::vector<unsigned char> message { 0, answer.code, 0, 0 };
    for (const std::uint16_t field : { answer.identifier, answer.sequence }) {
        message.push_back(static_cast<unsigned char>(field >> 8));
        message.push_back(static_cast<unsigned char>(field));
    }
    message.insert(message.end(), answer.data.begin(), answer.data.end());
    // Computed while the checksum field is still zero, as the ICMP checksum requires, then stored
    // big-endian.
    const std::uint16_t sum = internetChecksum(message);
    message[2] = static_cast<unsigned char>(sum >> 8);
    message[3] = static_cast<unsigned char>(sum);
    ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Both kinds of ICMP socket: raw (ping sockets refused, the namespace's
// default) and datagram (ping sockets allowed for every group).
enum class SocketKind { Raw, Datagram };

// Lets GoogleTest print the parameter; the instantiation at the end of the file also uses it to
// name the instances Raw and Datagram.
void PrintTo(SocketKind kind, std::ostream* out)
{
    *out << (kind == SocketKind::Raw ? "Raw" : "Datagram");
}

class LinuxIcmp : public testing::TestWithParam<SocketKind> {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        // "0 2147483647" lets every group open ping sockets; "1 0" is an empty range that lets
        // none.
        const char* range = GetParam() == SocketKind::Datagram ? "0 2147483647" : "1 0";
        ASSERT_EQ(netlab::sh(std::string("sysctl -q -w net.ipv4.ping_group_range='") + range + "'"), 0);
        // Checks whether a datagram ICMP socket can now be opened, so a sysctl that had no effect
        // stops the test instead of testing the wrong kind.
        const int probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        if (probe >= 0)
            ::close(probe);
        ASSERT_EQ(probe >= 0, GetParam() == SocketKind::Datagram) << "ping_group_range did not take effect";
        lab.emplace();
        std::fill(std::begin(data), std::end(data), 0x45);
    }

    // One whole create, send and close round; the checks use EXPECT, so a failed create does not
    // cut the round short.
    std::uint32_t ping(const char* address, EchoReply& reply, std::uint32_t timeoutMs)
    {
        const IcmpHandle handle = os.icmpCreateFile();
        EXPECT_NE(handle, kInvalidIcmpHandle);
        const std::uint32_t replies
            = os.icmpSendEcho(handle, ip(address), data, kDataSize, kReplySize, reply, timeoutMs);
        EXPECT_TRUE(os.icmpCloseHandle(handle));
        return replies;
    }

    LinuxPlatform os;
    std::optional<netlab::Lab> lab;
    unsigned char data[kDataSize];
};

TEST_P(LinuxIcmp, LivePeerAnswers)
{
    lab->addPeer("10.4.0.1/24", "10.4.0.2/24");
    EchoReply reply;
    ASSERT_EQ(ping("10.4.0.2", reply, 2000), 1u); // the first echo also waits for ARP
    EXPECT_EQ(reply.status, kIpSuccess);
    EXPECT_EQ(reply.address, ip("10.4.0.2"));
    EXPECT_EQ(reply.dataSize, kDataSize);
    EXPECT_LT(reply.roundTripMs, 2000u);
    ASSERT_EQ(ping("10.4.0.2", reply, 10), 1u) << "neighbour known: a 10 ms time-out is enough";
}

TEST_P(LinuxIcmp, AbsentAddressTimesOutPromptly)
{
    lab->addPeer("10.4.0.1/24", "10.4.0.2/24");
    EchoReply reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ping("10.4.0.77", reply, 10), 0u);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(reply.status, kIpSuccess);
    EXPECT_LT(elapsed, std::chrono::seconds(1)) << "the time-out is 10 ms";
}

TEST_P(LinuxIcmp, RejectsBadHandleAndSmallReplyBuffer)
{
    EchoReply reply;
    // The invalid handle is refused with 0 replies.
    EXPECT_EQ(os.icmpSendEcho(kInvalidIcmpHandle, ip("127.0.0.1"), data, kDataSize, kReplySize, reply, 10), 0u);
    EXPECT_FALSE(os.icmpCloseHandle(kInvalidIcmpHandle));
    const IcmpHandle handle = os.icmpCreateFile();
    ASSERT_NE(handle, kInvalidIcmpHandle);
    // Room for the record alone leaves none for the echoed data, so 0 replies are expected even
    // though loopback would answer.
    EXPECT_EQ(os.icmpSendEcho(handle, ip("127.0.0.1"), data, kDataSize, kEchoReplyRecordSize, reply, 10), 0u);
    EXPECT_EQ(os.icmpSendEcho(handle, ip("127.0.0.1"), data, kDataSize, kReplySize, reply, 1000), 1u);
    EXPECT_TRUE(os.icmpCloseHandle(handle));
    EXPECT_FALSE(os.icmpCloseHandle(handle)) << "a handle closes once";
}

TEST_P(LinuxIcmp, UnroutableAddressFailsWithoutWaiting)
{
    EchoReply reply;
    EXPECT_EQ(ping("192.0.2.1", reply, 10000), 0u); // this namespace has no route there
    EXPECT_EQ(reply.status, 11002u); // IP_DEST_NET_UNREACHABLE
}

// A whole /24 at once, as the conflict scan pings it: every reply must reach
// the handle that asked, from the address it pinged.
TEST_P(LinuxIcmp, AWholeSubnetConcurrently)
{
    const std::string bridge = lab->addSegment("10.5.0.1/24");
    const std::set<int> peers = { 7, 100, 254 };
    for (int host : peers)
        lab->addHostOn(bridge, "10.5.0." + std::to_string(host) + "/24");

    constexpr int kHosts = 254;
    // Indexed by host number from 1 to 254, with slot 0 unused; each thread writes only its own
    // slot, so these vectors need no lock.
    std::vector<std::uint32_t> replies(kHosts + 1, 0);
    std::vector<EchoReply> records(kHosts + 1);
    std::mutex mutex;
    std::condition_variable allOpen;
    int open = 0;
    std::atomic<int> createFailures { 0 };
    std::vector<std::thread> threads;
    for (int host = 1; host <= kHosts; ++host)
        threads.emplace_back([&, host] {
            // Created before the barrier, so all 254 handles are open at the same time.
            const IcmpHandle handle = os.icmpCreateFile();
            {
                // Hold every handle open before any echo goes out.
                std::unique_lock lock(mutex);
                ++open;
                allOpen.notify_all();
                // Waits until every thread has counted itself; the time-out keeps one stuck thread
                // from hanging the rest.
                allOpen.wait_for(lock, testsupport::kHangTimeout, [&] { return open == kHosts; });
            }
            // A failed create is counted only after the barrier, so that thread still adds to
            // `open` and does not hold the others back.
            if (handle == kInvalidIcmpHandle) {
                ++createFailures;
                return;
            }
            const std::string address = "10.5.0." + std::to_string(host);
            replies[static_cast<std::size_t>(host)] = os.icmpSendEcho(handle, ip(address.c_str()), data, kDataSize,
                kReplySize, records[static_cast<std::size_t>(host)], 1500);
            os.icmpCloseHandle(handle);
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(createFailures.load(), 0);
    for (int host = 1; host <= kHosts; ++host) {
        // Answers are expected only from .1 and the three hosts; every other address must give 0
        // replies within 1500 ms.
        const bool shouldAnswer = host == 1 || peers.count(host) > 0; // .1 is this namespace
        EXPECT_EQ(replies[static_cast<std::size_t>(host)], shouldAnswer ? 1u : 0u) << "10.5.0." << host;
        if (shouldAnswer) {
            EXPECT_EQ(records[static_cast<std::size_t>(host)].address, ip(("10.5.0." + std::to_string(host)).c_str()));
        }
    }
}

// Only the pinged address's answer to this very request counts. The peer
// does not answer by itself; its stand-in answers the request first with
// replies of another sequence number, identifier and code, each with 4 data
// bytes, and last with the true reply, which echoes all 32.
TEST_P(LinuxIcmp, RepliesThatAnswerAnotherRequestArePassedOver)
{
    const netlab::Host peer = lab->addPeer("10.4.0.1/24", "10.4.0.2/24");
    // The peer's kernel stops answering echoes, so only the thread below replies.
    ASSERT_EQ(netlab::sh(peer.exec("sysctl -q -w net.ipv4.icmp_echo_ignore_all=1")), 0);
    // A raw ICMP socket inside the peer's namespace; each packet it receives starts with the IPv4
    // header.
    const int peerSocket = rawIcmpSocketIn(peer.ns);
    ASSERT_GE(peerSocket, 0);
    std::thread standIn([peerSocket] {
        unsigned char packet[1500];
        pollfd waiting { peerSocket, POLLIN, 0 };
        // Stops if no packet arrives for 10 s or if poll fails.
        while (::poll(&waiting, 1, 10000) > 0) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t received
                = ::recvfrom(peerSocket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Shorter than a minimal IPv4 header.
            if (received < 20)
                continue;
            // The IPv4 header length, in 4-byte words, sits in the low nibble of the first byte:
            // 0x45 gives 20.
            const std::size_t offset = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
            const unsigned char* request = packet + offset;
            if (static_cast<std::size_t>(received) < offset + 8 || request[0] != 8) // an echo request
                continue;
            const auto identifier = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
            const auto sequence = static_cast<std::uint16_t>(request[6] << 8 | request[7]);
            const unsigned char* const end = packet + received;
            // The request's data after its 8-byte ICMP header, which is 32 bytes for the test's
            // ping.
            const std::vector<unsigned char> echoed(request + 8, end);
            const std::vector<unsigned char> shortData(echoed.begin(), echoed.begin() + 4);
            // Three decoys, each wrong in one respect (the sequence, then the identifier, then the
            // code), and each carrying only 4 of the 32 bytes.
            sendEchoReply(peerSocket, from, { 0, identifier, static_cast<std::uint16_t>(sequence + 1), shortData });
            sendEchoReply(peerSocket, from, { 0, static_cast<std::uint16_t>(identifier + 1), sequence, shortData });
            sendEchoReply(peerSocket, from, { 1, identifier, sequence, shortData });
            // The matching reply comes last with all the data; only it gives a dataSize of 32.
            sendEchoReply(peerSocket, from, { 0, identifier, sequence, echoed });
            // Answers a single request, then lets the thread end.
            return;
        }
    });

    EchoReply reply;
    EXPECT_EQ(ping("10.4.0.2", reply, 10000), 1u);
    EXPECT_EQ(reply.dataSize, kDataSize) << "a reply to another request was taken";
    standIn.join();
    ::close(peerSocket);
}

// The conflict scan runs on a detached thread; the process may end while its
// pings are under way, and their handles must stay usable through exit.
TEST_P(LinuxIcmp, PingsGoOnWhileTheProcessExits)
{
    // Death tests run the statement in a child under this style, which re-runs the binary and
    // suits a process that has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child pings loopback in an endless detached loop and calls exit after 50 ms; the test
    // passes only on exit code 0, with no crash or hang during exit.
    EXPECT_EXIT(
        {
            std::thread([this] {
                for (;;) {
                    EchoReply reply;
                    const IcmpHandle handle = os.icmpCreateFile();
                    os.icmpSendEcho(handle, ip("127.0.0.1"), data, kDataSize, kReplySize, reply, 10);
                    os.icmpCloseHandle(handle);
                }
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// One instance for each socket kind, named through PrintTo.
INSTANTIATE_TEST_SUITE_P(SocketKinds, LinuxIcmp, testing::Values(SocketKind::Raw, SocketKind::Datagram),
    [](const testing::TestParamInfo<SocketKind>& kind) { return testing::PrintToString(kind.param); });

} // namespace
