// Datagrams of an rtnetlink dump reply, and the walk over their messages'
// attributes that the adapter and neighbour tables make.
#include "fuzz_support.h"
#include "platform/netlink_dump.h"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

template <typename Fixed> void walk(const platform::netlink::Message& message)
{
    if (message.body<Fixed>() == nullptr)
        return;
    message.forEachAttribute<Fixed>([](std::uint16_t, const unsigned char* payload, std::size_t length) {
        platform::netlink::attributeText(payload, length);
        std::uint32_t value = 0;
        platform::netlink::attributeValue(payload, length, value);
        // Touch every byte, so that a payload reaching past the message shows.
        volatile unsigned char sum = 0;
        for (std::size_t i = 0; i < length; ++i)
            sum = static_cast<unsigned char>(sum + payload[i]);
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::isolate();
    return 0;
}

// The first byte splits the input into two datagrams; the request's sequence is 1.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t split = std::min<std::size_t>(data[0] * 4u, size - 1);
    // Each datagram in a buffer of its own exact size, so an overread shows.
    const std::vector<unsigned char> first(data + 1, data + 1 + split);
    const std::vector<unsigned char> second(data + 1 + split, data + size);
    platform::netlink::ReplyReader reader(1);
    if (reader.read(first.data(), first.size()) == platform::netlink::ReplyReader::Status::More)
        reader.read(second.data(), second.size());
    for (const auto& message : reader.messages()) {
        walk<ifinfomsg>(message);
        walk<ifaddrmsg>(message);
        walk<rtmsg>(message);
        walk<ndmsg>(message);
    }
    return 0;
}
