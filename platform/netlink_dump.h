#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::netlink {

// One message of a dump reply, copied out of the receive buffer.
class Message {
public:
    // `length` bytes from `bytes`, a whole message: its header's nlmsg_len.
    Message(const unsigned char* bytes, std::size_t length);
    const nlmsghdr& header() const { return *reinterpret_cast<const nlmsghdr*>(bytes_.data()); }
    // The fixed family header (ifinfomsg, ifaddrmsg, ...) after the netlink header,
    // or nullptr when the message is too short for it.
    template <typename Fixed> const Fixed* body() const
    {
        return header().nlmsg_len >= NLMSG_LENGTH(sizeof(Fixed))
            ? reinterpret_cast<const Fixed*>(bytes_.data() + NLMSG_HDRLEN)
            : nullptr;
    }
    // Calls f(type, payload, length) for every attribute after the fixed header.
    template <typename Fixed, typename F> void forEachAttribute(F&& f) const
    {
        forEachAttributeIn(NLMSG_SPACE(sizeof(Fixed)), header().nlmsg_len, f);
    }

private:
    template <typename F> void forEachAttributeIn(std::size_t offset, std::size_t end, F& f) const;

    std::vector<unsigned char> bytes_;
};

// Reads the datagrams of one dump reply, each as it was received, and keeps
// the messages that answer request `sequence`.
class ReplyReader {
public:
    enum class Status { More, Complete, Interrupted, Failed };

    explicit ReplyReader(std::uint32_t sequence) : sequence_(sequence) { }
    // One datagram: Status::More while the dump goes on. A message whose length
    // does not fit in what is left of the datagram ends it. An error code in
    // NLMSG_ERROR or NLMSG_DONE fails the dump, or interrupts it where the
    // kernel was busy or interrupted.
    Status read(const unsigned char* data, std::size_t length);
    std::vector<Message>& messages() { return messages_; }

private:
    std::uint32_t sequence_;
    bool interrupted_ = false;
    std::vector<Message> messages_;
};

// Sends one rtnetlink dump request (message type plus its fixed family header)
// on a socket of the calling thread's network namespace and collects every
// reply. A dump the kernel marks as interrupted by a change is run again.
// nullopt when the socket, the request or the kernel fails.
std::optional<std::vector<Message>> dump(std::uint16_t type, const void* body, std::size_t bodyLength);

// An attribute's payload as a string, cut at its terminating zero.
std::string_view attributeText(const unsigned char* payload, std::size_t length);

// An attribute's payload as a fixed-size value; false when the length differs.
template <typename T> bool attributeValue(const unsigned char* payload, std::size_t length, T& value)
{
    if (length < sizeof(T))
        return false;
    std::memcpy(&value, payload, sizeof(T));
    return true;
}

template <typename F> void Message::forEachAttributeIn(std::size_t offset, std::size_t end, F& f) const
{
    struct Attribute {
        std::uint16_t length;
        std::uint16_t type;
    };
    constexpr std::size_t kAlign = 4;
    while (offset + sizeof(Attribute) <= end) {
        Attribute attribute {};
        std::memcpy(&attribute, bytes_.data() + offset, sizeof attribute);
        if (attribute.length < sizeof attribute || offset + attribute.length > end)
            break;
        f(static_cast<std::uint16_t>(attribute.type & NLA_TYPE_MASK), bytes_.data() + offset + sizeof attribute,
            static_cast<std::size_t>(attribute.length - sizeof attribute));
        offset += (attribute.length + kAlign - 1) & ~(kAlign - 1);
    }
}

} // namespace platform::netlink
