#include "netlink_dump.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace platform::netlink {
namespace {

constexpr int kAttempts = 5;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) { }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::atomic<std::uint32_t> g_sequence { 1 };

using Status = ReplyReader::Status;

// What a kernel error code in a reply means for the dump: a busy or
// interrupted kernel is asked again, anything else fails it.
Status errorStatus(int error)
{
    return error == -EINTR || error == -EBUSY ? Status::Interrupted : Status::Failed;
}

Status dumpOnce(std::uint16_t type, const void* body, std::size_t bodyLength, std::vector<Message>& messages)
{
    // A fresh socket per dump: it belongs to the namespace of the calling thread.
    Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0)
        return Status::Failed;

    std::vector<unsigned char> request(NLMSG_SPACE(bodyLength), 0);
    nlmsghdr header {};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(bodyLength));
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = g_sequence.fetch_add(1);
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + NLMSG_HDRLEN, body, bodyLength);

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(
            fd.get(), request.data(), header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        < 0)
        return Status::Failed;

    ReplyReader reader(header.nlmsg_seq);
    std::vector<unsigned char> buffer;
    for (;;) {
        // Peek at the length first, so that no reply is ever truncated.
        const ssize_t pending = ::recv(fd.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (pending < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOBUFS ? Status::Interrupted : Status::Failed;
        }
        buffer.resize(static_cast<std::size_t>(pending) + 1);
        const ssize_t received = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOBUFS ? Status::Interrupted : Status::Failed;
        }
        const Status status = reader.read(buffer.data(), static_cast<std::size_t>(received));
        if (status == Status::More)
            continue;
        messages = std::move(reader.messages());
        return status;
    }
}

} // namespace

Message::Message(const unsigned char* bytes, std::size_t length) : bytes_(bytes, bytes + length) { }

ReplyReader::Status ReplyReader::read(const unsigned char* data, std::size_t length)
{
    // Sizes stay within what is left of the datagram: a length that is no
    // multiple of 4 must not step the walk past its end.
    std::size_t offset = 0;
    while (length - offset >= NLMSG_HDRLEN) {
        nlmsghdr header {};
        std::memcpy(&header, data + offset, sizeof header);
        const std::size_t left = length - offset;
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > left)
            break;
        const unsigned char* const message = data + offset;
        offset += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), left);
        if (header.nlmsg_seq != sequence_)
            continue;
        if (header.nlmsg_flags & NLM_F_DUMP_INTR)
            interrupted_ = true;
        if (header.nlmsg_type == NLMSG_DONE) {
            // A dump that failed partway still ends with DONE, its payload the
            // negative errno: what came before it is no whole table.
            int error = 0;
            if (header.nlmsg_len >= NLMSG_LENGTH(sizeof error))
                std::memcpy(&error, message + NLMSG_HDRLEN, sizeof error);
            if (error < 0)
                return errorStatus(error);
            return interrupted_ ? Status::Interrupted : Status::Complete;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr error {};
            if (header.nlmsg_len >= NLMSG_LENGTH(sizeof error))
                std::memcpy(&error, message + NLMSG_HDRLEN, sizeof error);
            if (error.error == 0)
                continue;
            return errorStatus(error.error);
        }
        messages_.emplace_back(message, header.nlmsg_len);
    }
    return Status::More;
}

std::optional<std::vector<Message>> dump(std::uint16_t type, const void* body, std::size_t bodyLength)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::vector<Message> messages;
        switch (dumpOnce(type, body, bodyLength, messages)) {
        case Status::Complete:
            return messages;
        case Status::Interrupted:
            continue;
        case Status::Failed:
        case Status::More:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string_view attributeText(const unsigned char* payload, std::size_t length)
{
    std::string_view text(reinterpret_cast<const char*>(payload), length);
    const auto end = text.find('\0');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

} // namespace platform::netlink
