#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The search channel's frame: a 23-byte little-endian header and an optional
// JSON payload. The header is written and read by offsets, never by laying a
// struct over the bytes.
struct FrameHeader {
    static constexpr std::size_t kSize = 23;
    static constexpr std::size_t kMaxFrame = 2048; // a sender's buffer
    static constexpr std::size_t kMaxPayload = kMaxFrame - kSize;
    static constexpr std::uint32_t kCommandSearch = 1;
    static constexpr std::uint32_t kCommandModify = 2;

    std::array<char, 3> magic { { 'q', 'i', 'v' } };
    std::uint32_t command = 0;
    std::uint16_t payloadLength = 0;
    std::uint16_t checksum = 0;
    std::array<std::uint8_t, 2> reserved {};
    std::uint16_t sequence = 0;
    std::uint32_t senderId = 0;
    std::uint32_t target = 0xFFFFFFFFu;

    void writeTo(std::uint8_t* out) const; // kSize bytes
    static FrameHeader readFrom(const std::uint8_t* in);
};

// Sum of the bytes modulo 65536; 0 for a count of 0 or less.
std::uint16_t frameChecksum(const void* data, int count);

// Sequence number of the next frame sent; guarded by g_localNetMutex.
extern std::uint16_t g_frameSequence;

// A change of IP settings for one device.
struct NetParam {
    std::string mac;
    std::string ip;
    std::string submask;
    std::string gateway;
};

void netParamToJson(nlohmann::json& j, const NetParam& p);
inline void to_json(nlohmann::json& j, const NetParam& p)
{
    netParamToJson(j, p);
}

// Thread entry: broadcasts one search request on the search channel.
void search_devicethread();
// Broadcasts one modify request; nothing is sent when its JSON exceeds the frame.
void Send_allloc_IP_To_Device(NetParam param);
