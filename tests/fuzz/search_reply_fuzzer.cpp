// Search-channel replies, as the receive thread hands them to the handler.
#include "discovery/search_frames.h"
#include "discovery/search_reply.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto datagram = fuzzsupport::receivedDatagram(data, size);
    if (!datagram)
        return 0;
    int reports = 0;
    handleSearchReply("10.1.2.3", datagram->data(), static_cast<int>(size), [&](const DeviceReport& report) {
        ++reports;
        fuzzsupport::require(report.ip == "10.1.2.3", "the report's IP is the sender's");
        fuzzsupport::require(report.channel == DeviceReport::kSearchChannel, "search replies report channel 0");
    });
    fuzzsupport::require(reports <= 1, "one report per datagram at most");
    // A JSON text holds no raw 0x00 byte: a payload with one is never a reply.
    if (reports == 1) {
        const FrameHeader header = FrameHeader::readFrom(data);
        fuzzsupport::require(std::memchr(data + FrameHeader::kSize, 0, header.payloadLength) == nullptr,
            "a payload with a raw 0x00 byte yields no report");
    }
    return 0;
}
