#include "discovery/search_reply.h"

#include "discovery/log.h"
#include "discovery/search_frames.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>

namespace {

// The reply's members, read in this order; the first that fails ends the reading.
struct DeviceReply {
    std::string sn;
    std::string mac;
    std::string version;
    std::string typeID;
    std::string submask;
    std::string gateway;
};

DeviceReply readReply(const nlohmann::json& object)
{
    DeviceReply reply;
    reply.sn = object.at("sn").get<std::string>();
    reply.mac = object.at("mac").get<std::string>();
    reply.version = object.at("version").get<std::string>();
    reply.typeID = object.at("typeID").get<std::string>();
    reply.submask = object.at("submask").get<std::string>();
    reply.gateway = object.at("gateway").get<std::string>();
    return reply;
}

// The parser takes a 0x00 byte for the end of its input, so a complete value
// followed by one parses although data follows it; a JSON text holds no raw
// 0x00, so any left after a good parse is data after the value.
void refuseDataAfterNul(const char* payload, const char* payloadEnd)
{
    const void* nul = std::memchr(payload, '\0', static_cast<std::size_t>(payloadEnd - payload));
    if (nul == nullptr)
        return;
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - payload);
    throw nlohmann::json::parse_error::create(101, offset + 1,
        "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end of input", nullptr);
}

} // namespace

void handleSearchReply(
    const std::string& ip, const char* data, int len, const std::function<void(const DeviceReport&)>& deliver)
{
    if (!data || len < static_cast<int>(FrameHeader::kSize))
        return;
    // Only the command and the payload length are read; magic, checksum and
    // the addresses of the header are not checked on receipt.
    const FrameHeader header = FrameHeader::readFrom(reinterpret_cast<const std::uint8_t*>(data));
    if (len < static_cast<int>(FrameHeader::kSize) + header.payloadLength)
        return;
    if (header.command != FrameHeader::kCommandSearch || header.payloadLength == 0)
        return;

    const char* payload = data + FrameHeader::kSize;
    const char* payloadEnd = payload + header.payloadLength;
    try {
        const nlohmann::json object = nlohmann::json::parse(payload, payloadEnd, nullptr, true, false);
        refuseDataAfterNul(payload, payloadEnd);
        const DeviceReply reply = readReply(object);
        CORVANEL_LOG_IN("udpReceiveFun", spdlog::level::info,
            "rceive MAC:{} SN:{}  devtype:{} version:{} submask:{} gateway:{} ", reply.mac, reply.sn, reply.typeID,
            reply.version, reply.submask, reply.gateway);
        deliver(
            DeviceReport { reply.mac, ip, reply.submask, reply.gateway, reply.typeID, DeviceReport::kSearchChannel });
    } catch (const nlohmann::json::parse_error& e) {
        CORVANEL_LOG_IN("udpReceiveFun", spdlog::level::err, "JSON Parse error: {}. JSON String: {}", e.what(),
            std::string(payload, payloadEnd));
    } catch (const nlohmann::json::type_error& e) {
        CORVANEL_LOG_IN("udpReceiveFun", spdlog::level::err, "Type error: {}. JSON String: {}", e.what(),
            std::string(payload, payloadEnd));
    } catch (const std::exception& e) {
        CORVANEL_LOG_IN("udpReceiveFun", spdlog::level::err, "Exception error: {}. JSON String: {}", e.what(),
            std::string(payload, payloadEnd));
    }
}
