/*
 * Builds and broadcasts the two request frames on the search channel: a search request that is
 * only a header, and a modify request that carries the new IP settings as JSON. Each frame takes a
 * sequence number from a counter guarded by g_localNetMutex. Its header is written little-endian
 * at fixed offsets and sealed with a 16-bit byte sum over the whole frame, taken while the
 * checksum field is zero. readFrom reads a header back from the same offsets that writeTo uses.
 */
#include "discovery/search_frames.h"

#include "discovery/log.h"
#include "network/local_adapter.h"
#include "network/udp_broadcaster.h"

#include <QString>

#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>

// takeSequenceNumber increments it under g_localNetMutex; it wraps from 65535 to 0.
std::uint16_t g_frameSequence = 0;

namespace {

// Little-endian: 0x1234 is written as 0x34 then 0x12.
void putU16(std::uint8_t* out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t getU16(const std::uint8_t* in)
{
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

std::uint32_t getU32(const std::uint8_t* in)
{
    return std::uint32_t { in[0] } | std::uint32_t { in[1] } << 8 | std::uint32_t { in[2] } << 16
        | std::uint32_t { in[3] } << 24;
}

// Offsets of the header fields on the wire.
constexpr std::size_t kMagicAt = 0;
// The offsets are packed without alignment, so the header is written field by field instead of
// being copied as a struct.
constexpr std::size_t kCommandAt = 3;
constexpr std::size_t kPayloadLengthAt = 7;
constexpr std::size_t kChecksumAt = 9;
constexpr std::size_t kReservedAt = 11;
constexpr std::size_t kSequenceAt = 13;
constexpr std::size_t kSenderIdAt = 15;
constexpr std::size_t kTargetAt = 19;

std::uint16_t takeSequenceNumber()
{
    const std::lock_guard<std::mutex> lock(g_localNetMutex);
    // Post-increment: the first frame carries sequence 0.
    return g_frameSequence++;
}

FrameHeader makeHeader(std::uint32_t command, std::size_t payloadLength, std::uint16_t sequence, std::uint32_t senderId)
{
    FrameHeader header;
    header.command = command;
    // Cut to 16 bits; Send_allloc_IP_To_Device limits the payload to kMaxPayload before calling
    // this, and the search request passes 0.
    header.payloadLength = static_cast<std::uint16_t>(payloadLength);
    header.sequence = sequence;
    header.senderId = senderId;
    return header;
}

// Writes the header with its checksum over the whole frame in `frame`.
void sealFrame(FrameHeader header, std::uint8_t* frame, std::size_t frameLength)
{
    // The checksum covers its own field, so the field is zero while the sum is taken and the sum
    // is written over it afterwards.
    header.checksum = 0;
    header.writeTo(frame);
    header.checksum = frameChecksum(frame, static_cast<int>(frameLength));
    putU16(frame + kChecksumAt, header.checksum);
}

} // namespace

void FrameHeader::writeTo(std::uint8_t* out) const
{
    std::memcpy(out + kMagicAt, magic.data(), magic.size());
    putU32(out + kCommandAt, command);
    putU16(out + kPayloadLengthAt, payloadLength);
    putU16(out + kChecksumAt, checksum);
    out[kReservedAt] = reserved[0];
    out[kReservedAt + 1] = reserved[1];
    putU16(out + kSequenceAt, sequence);
    putU32(out + kSenderIdAt, senderId);
    putU32(out + kTargetAt, target);
}

FrameHeader FrameHeader::readFrom(const std::uint8_t* in)
{
    FrameHeader header;
    std::memcpy(header.magic.data(), in + kMagicAt, header.magic.size());
    header.command = getU32(in + kCommandAt);
    header.payloadLength = getU16(in + kPayloadLengthAt);
    header.checksum = getU16(in + kChecksumAt);
    header.reserved = { in[kReservedAt], in[kReservedAt + 1] };
    header.sequence = getU16(in + kSequenceAt);
    header.senderId = getU32(in + kSenderIdAt);
    header.target = getU32(in + kTargetAt);
    return header;
}

std::uint16_t frameChecksum(const void* data, int count)
{
    // Empty or null input sums to 0.
    if (count <= 0 || data == nullptr)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Unsigned wrap-around keeps the low 16 bits of the sum exact at any length.
    return static_cast<std::uint16_t>(std::accumulate(bytes, bytes + count, std::uint32_t { 0 }));
}

void netParamToJson(nlohmann::json& j, const NetParam& p)
{
    // Reset to null so that any earlier content of j is discarded; the assignments below then make
    // it an object with these four keys.
    j = nlohmann::json(nullptr);
    j["mac"] = p.mac;
    j["ip"] = p.ip;
    j["submask"] = p.submask;
    j["gateway"] = p.gateway;
}

void search_devicethread()
{
    const std::uint32_t senderId = getSenderId();
    const std::uint16_t sequence = takeSequenceNumber();

    std::uint8_t frame[FrameHeader::kSize];
    // A search request has no payload, so the frame is the header alone.
    sealFrame(makeHeader(FrameHeader::kCommandSearch, 0, sequence, senderId), frame, sizeof frame);

    // The result is only logged; the caller gets nothing back.
    const bool ret = g_searchChannel.broadcast(reinterpret_cast<const char*>(frame), static_cast<int>(sizeof frame));
    LOG_INFO("ret ={}", ret);
}

void Send_allloc_IP_To_Device(NetParam param)
{
    // The MAC text ends at its first NUL and is re-encoded, so that malformed
    // UTF-8 travels as U+FFFD instead of stopping the serialiser.
    const std::size_t macLength = std::strlen(param.mac.c_str());
    // Example: a MAC held as "AA:BB\0xx" becomes "AA:BB". The other fields are copied unchanged
    // and checked by the strict dump.
    NetParam local { QString::fromUtf8(param.mac.data(), static_cast<int>(macLength)).toStdString(), param.ip,
        param.submask, param.gateway };

    std::optional<std::string> payload;
    try {
        // Compact output with non-ASCII kept as UTF-8; strict mode throws type_error on malformed
        // UTF-8.
        payload = nlohmann::json(local).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error&) {
        // Malformed UTF-8 in one of the other texts: such a request cannot be
        // sent, and an exception must not unwind into the caller's event loop.
    }

    // A sequence number is used up even when the request is dropped below.
    const std::uint32_t senderId = getSenderId();
    const std::uint16_t sequence = takeSequenceNumber();

    // A payload that cannot be serialised or is too large is dropped with a log line, and that
    // line writes nothing while g_logger is empty.
    if (!payload || payload->size() > FrameHeader::kMaxPayload) {
        LOG_ERROR("....");
        return;
    }

    std::uint8_t frame[FrameHeader::kMaxFrame];
    const std::size_t frameLength = FrameHeader::kSize + payload->size();
    // The payload is placed behind the header before sealing, because the checksum covers it too.
    std::memcpy(frame + FrameHeader::kSize, payload->data(), payload->size());
    sealFrame(makeHeader(FrameHeader::kCommandModify, payload->size(), sequence, senderId), frame, frameLength);

    // The broadcast result is not checked.
    g_searchChannel.broadcast(reinterpret_cast<const char*>(frame), static_cast<int>(frameLength));
}
