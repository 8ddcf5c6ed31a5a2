#include "netlink_dump.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::netlink {
namespace {

constexpr int kAttempts = 5;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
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

std::atomic<std::uint32_t> g_sequence{1};

enum class Outcome { Complete, Interrupted, Failed };

Outcome dumpOnce(std::uint16_t type, const void* body, std::size_t bodyLength, std::vector<Message>& messages)
{
    // A fresh socket per dump: it belongs to the namespace of the calling thread.
    Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0)
        return Outcome::Failed;

    std::vector<unsigned char> request(NLMSG_SPACE(bodyLength), 0);
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(bodyLength));
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = g_sequence.fetch_add(1);
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + NLMSG_HDRLEN, body, bodyLength);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), request.data(), header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return Outcome::Failed;

    bool interrupted = false;
    std::vector<unsigned char> buffer;
    for (;;) {
        // Peek at the length first, so that no reply is ever truncated.
        const ssize_t pending = ::recv(fd.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (pending < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOBUFS ? Outcome::Interrupted : Outcome::Failed;
        }
        buffer.resize(static_cast<std::size_t>(pending) + 1);
        const ssize_t received = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOBUFS ? Outcome::Interrupted : Outcome::Failed;
        }
        auto left = static_cast<unsigned>(received);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != header.nlmsg_seq)
                continue;
            if (h->nlmsg_flags & NLM_F_DUMP_INTR)
                interrupted = true;
            if (h->nlmsg_type == NLMSG_DONE)
                return interrupted ? Outcome::Interrupted : Outcome::Complete;
            if (h->nlmsg_type == NLMSG_ERROR) {
                nlmsgerr error{};
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof error))
                    std::memcpy(&error, NLMSG_DATA(h), sizeof error);
                if (error.error == 0)
                    continue;
                return error.error == -EINTR || error.error == -EBUSY ? Outcome::Interrupted : Outcome::Failed;
            }
            messages.emplace_back(h);
        }
    }
}

} // namespace

Message::Message(const nlmsghdr* header)
    : bytes_(reinterpret_cast<const unsigned char*>(header), reinterpret_cast<const unsigned char*>(header) + header->nlmsg_len)
{
}

std::optional<std::vector<Message>> dump(std::uint16_t type, const void* body, std::size_t bodyLength)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::vector<Message> messages;
        switch (dumpOnce(type, body, bodyLength, messages)) {
        case Outcome::Complete:
            return messages;
        case Outcome::Interrupted:
            continue;
        case Outcome::Failed:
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
