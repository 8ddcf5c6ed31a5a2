/*
 * Tests platform::netlink::ReplyReader, which is given one datagram at a time for a request's
 * sequence number, keeps that request's data messages and answers More, Complete, Interrupted or
 * Failed. message, errorMessage and doneMessage write raw netlink messages whose claimed lengths
 * may be wrong, and joined puts several of them into one buffer. Each ReplyCase passes only its
 * first `received` bytes, so bytes placed after that point show whether the reader reads past the
 * datagram. The last test feeds one reader three datagrams in turn, because its status and
 * messages build up over a whole dump.
 */
#include "platform/netlink_dump.h"

#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::netlink::ReplyReader;
using Status = ReplyReader::Status;

// The sequence number of the request under test; messages carrying kOurs + 1 belong to another
// request.
constexpr std::uint32_t kOurs = 7;

// One message: a netlink header with `length` in nlmsg_len, then `payload`,
// padded to `length` (unless that is absurd) and then to 4 bytes.
std::vector<unsigned char> message(std::uint32_t length, std::uint16_t type, std::uint32_t sequence = kOurs,
    std::uint16_t flags = 0, std::vector<unsigned char> payload = {})
{
    nlmsghdr header {};
    header.nlmsg_len = length;
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    // Header plus payload only; padding comes next, so `length` may claim more or fewer bytes than
    // are really present.
    std::vector<unsigned char> bytes(sizeof header + payload.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    std::copy(payload.begin(), payload.end(), bytes.begin() + sizeof header);
    constexpr std::uint32_t kLongest = 4096; // longer lengths are only claimed, never padded to
    // For example, a length of 64 with no payload grows the bytes to 64, but 0xFFFFFFFF leaves
    // them at 16.
    if (length <= kLongest && bytes.size() < length)
        bytes.resize(length);
    // Aligned to 4 bytes: a length of 17 gives 20 bytes.
    bytes.resize(NLMSG_ALIGN(bytes.size()));
    return bytes;
}

// The default length is the header plus nlmsgerr, which is 36 bytes.
std::vector<unsigned char> errorMessage(int error, std::uint32_t length = NLMSG_LENGTH(sizeof(nlmsgerr)))
{
    nlmsgerr body {};
    body.error = error;
    std::vector<unsigned char> payload(sizeof body);
    std::memcpy(payload.data(), &body, sizeof body);
    // Cut or grown to fit the length: a length of 18 keeps 2 payload bytes, too few for the 4-byte
    // error code.
    payload.resize(length > NLMSG_HDRLEN ? length - NLMSG_HDRLEN : 0);
    return message(length, NLMSG_ERROR, kOurs, 0, payload);
}

// A DONE whose payload is `error`; with a `length` below 20 the code's bytes
// still follow the header, behind the message's own end.
std::vector<unsigned char> doneMessage(int error, std::uint32_t length = NLMSG_LENGTH(sizeof(int)))
{
    std::vector<unsigned char> payload(sizeof error);
    std::memcpy(payload.data(), &error, sizeof error);
    auto bytes = message(length, NLMSG_DONE, kOurs, 0, payload);
    // Keeps the code's 4 bytes after the header even when `length` claims fewer, so the tests can
    // show that the reader ignores them.
    bytes.resize(std::max<std::size_t>(bytes.size(), NLMSG_LENGTH(sizeof error)));
    return bytes;
}

std::vector<unsigned char> joined(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

struct ReplyCase {
    const char* what;
    std::vector<unsigned char> bytes;
    std::size_t received; // the datagram's length; bytes behind it are not the datagram's
    Status status;
    std::vector<std::size_t> kept; // lengths of the messages kept
};

std::vector<ReplyCase> replyCases()
{
    const auto link17 = message(17, RTM_NEWLINK); // 20 bytes with its padding
    // An empty DONE of 20 bytes whose code bytes are zero.
    const auto done = message(NLMSG_HDRLEN + 4, NLMSG_DONE);
    // Each case gives the reader only `received` bytes of `bytes`; for example, a 24-byte message
    // followed by 30 bytes of a 40-byte one keeps just the 24.
    return {
        { "a last message of 17 bytes ends the datagram", link17, 17, Status::More, { 17 } },
        // With an unsigned remainder the walk stepped 20 bytes and read the DONE behind the datagram.
        { "nothing behind the datagram is read", joined({ link17, done }), 17, Status::More, { 17 } },
        { "shorter than a header", link17, 10, Status::More, {} },
        { "a length below the header's", message(8, RTM_NEWLINK), 16, Status::More, {} },
        { "a length beyond the datagram", message(64, RTM_NEWLINK), 40, Status::More, {} },
        { "a length of 0", message(0, RTM_NEWLINK), 16, Status::More, {} },
        { "the largest length", message(0xFFFFFFFFu, RTM_NEWLINK), 16, Status::More, {} },
        { "a whole message, then a cut one", joined({ message(24, RTM_NEWLINK), message(40, RTM_NEWLINK) }), 24 + 30,
            Status::More, { 24 } },
        { "another request's messages are skipped",
            joined({ message(20, RTM_NEWLINK, kOurs + 1), message(20, NLMSG_DONE, kOurs + 1), message(20, RTM_NEWLINK),
                done }),
            80, Status::Complete, { 20 } },
        { "a dump marked as interrupted", joined({ message(20, RTM_NEWLINK, kOurs, NLM_F_DUMP_INTR), done }), 40,
            Status::Interrupted, { 20 } },
        { "an acknowledgement goes on", joined({ errorMessage(0), done }), 36 + 20, Status::Complete, {} },
        { "a busy kernel", errorMessage(-EBUSY), 36, Status::Interrupted, {} },
        { "an interrupted kernel call", errorMessage(-EINTR), 36, Status::Interrupted, {} },
        { "a refusal", errorMessage(-EPERM), 36, Status::Failed, {} },
        { "an error message too short for its code counts as an acknowledgement",
            joined({ errorMessage(-EPERM, 18), done }), 20 + 20, Status::Complete, {} },
        // A dump that fails partway ends with DONE all the same, its payload the error.
        { "a dump that ends well", joined({ message(20, RTM_NEWLINK), doneMessage(0) }), 40, Status::Complete, { 20 } },
        { "a dump that ran out of buffers partway", joined({ message(20, RTM_NEWLINK), doneMessage(-ENOBUFS) }), 40,
            Status::Failed, { 20 } },
        { "a dump refused partway", joined({ message(20, RTM_NEWLINK), doneMessage(-EPERM) }), 40, Status::Failed,
            { 20 } },
        { "a dump interrupted partway", joined({ message(20, RTM_NEWLINK), doneMessage(-EINTR) }), 40,
            Status::Interrupted, { 20 } },
        { "a dump that met a busy kernel partway", doneMessage(-EBUSY), 20, Status::Interrupted, {} },
        { "a DONE without a payload", doneMessage(-ENOBUFS, NLMSG_HDRLEN), 16, Status::Complete, {} },
        { "a DONE too short for its code: the bytes behind it are not read", doneMessage(-ENOBUFS, NLMSG_HDRLEN + 2),
            NLMSG_HDRLEN + 2, Status::Complete, {} },
        { "another request's failed dump is skipped",
            joined(
                { message(20, NLMSG_DONE, kOurs + 1, 0, { 0x97, 0xFF, 0xFF, 0xFF }), message(20, RTM_NEWLINK), done }),
            60, Status::Complete, { 20 } },
    };
}

TEST(NetlinkReplyReader, MalformedAndOrdinaryAnswers)
{
    for (const ReplyCase& c : replyCases()) {
        SCOPED_TRACE(c.what);
        // received may not exceed the bytes that were built.
        ASSERT_LE(c.received, c.bytes.size());
        // A new reader for each case, since a reader's state carries over from one read to the
        // next.
        ReplyReader reader(kOurs);
        EXPECT_EQ(reader.read(c.bytes.data(), c.received), c.status);
        std::vector<std::size_t> kept;
        // Records each kept message's own claimed length, which is what `kept` lists.
        for (const auto& m : reader.messages())
            kept.push_back(m.header().nlmsg_len);
        EXPECT_EQ(kept, c.kept);
    }
}

// The reader gets exactly the datagram: a walk past its end is a heap overread
// that the address sanitizer build reports.
TEST(NetlinkReplyReader, ReadsNoByteBehindAnExactBuffer)
{
    // Lengths 16 to 23, each one the whole datagram, with no padding.
    for (std::uint32_t length = NLMSG_HDRLEN; length < NLMSG_HDRLEN + 8; ++length) {
        SCOPED_TRACE(length);
        auto bytes = message(length, RTM_NEWLINK);
        // Cut to the claimed length; shrink_to_fit asks for the heap block to end there too.
        bytes.resize(length);
        bytes.shrink_to_fit();
        ReplyReader reader(kOurs);
        // No DONE has come, so the dump is still open.
        EXPECT_EQ(reader.read(bytes.data(), bytes.size()), Status::More);
        // One message is kept even when its length is not a multiple of 4.
        ASSERT_EQ(reader.messages().size(), 1u);
        EXPECT_EQ(reader.messages()[0].header().nlmsg_len, length);
    }
}

TEST(NetlinkReplyReader, DumpSpreadOverDatagramsEndsAtDone)
{
    ReplyReader reader(kOurs);
    const auto first = joined({ message(20, RTM_NEWADDR), message(24, RTM_NEWADDR) });
    // Only this datagram's message carries NLM_F_DUMP_INTR.
    const auto second = joined({ message(20, RTM_NEWADDR, kOurs, NLM_F_DUMP_INTR) });
    const auto last = message(20, NLMSG_DONE);
    EXPECT_EQ(reader.read(first.data(), first.size()), Status::More);
    EXPECT_EQ(reader.read(second.data(), second.size()), Status::More);
    EXPECT_EQ(reader.read(last.data(), last.size()), Status::Interrupted) << "the mark holds for the whole dump";
    // Three data messages are kept from two datagrams; the DONE is not among them.
    EXPECT_EQ(reader.messages().size(), 3u);
}

} // namespace
