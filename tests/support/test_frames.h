#pragma once

// Frames as a device would send them, for feeding the receive handlers.

#include "discovery/search_frames.h"

#include <cstdint>
#include <string>

namespace testsupport {

// A search reply: the header for a search command and `json` as its payload.
inline std::string searchReplyFrame(const std::string& json)
{
    FrameHeader header;
    header.command = FrameHeader::kCommandSearch;
    header.payloadLength = static_cast<std::uint16_t>(json.size());
    std::string bytes(FrameHeader::kSize, '\0');
    header.writeTo(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes + json;
}

} // namespace testsupport
