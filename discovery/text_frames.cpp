/*
 * Builds, parses and sends the text channel's frames. sendTextModify builds a frame from five
 * fields with buildTextFrame, prints it through dumpFrame and broadcasts it on g_textChannel;
 * sendTextEnquiry broadcasts a fixed enquiry on the same channel.
 */
#include "discovery/text_frames.h"

#include "network/udp_broadcaster.h"
#include "platform/console_line.h"

#include <cstdio>
#include <iostream>

namespace {

constexpr char kStart = '\x02';
constexpr char kEnd = '\x03';
constexpr char kFieldEnd = '\xFF';
constexpr char kKeyEnd = ':';

// The enquiry to which the devices answer: the frame of "ENQ:network".
constexpr char kEnquiryFrame[] = { '\x02', 'E', 'N', 'Q', ':', 'n', 'e', 't', 'w', 'o', 'r', 'k', '\xFF', '\x03' };

// Splits at the first colon, so a value may hold colons; a field without one is skipped, and a
// repeated key keeps the later value.
void storeField(ParsedTextFrame& parsed, const std::string& field)
{
    const std::size_t colon = field.find(kKeyEnd);
    if (colon == std::string::npos)
        return;
    parsed[field.substr(0, colon)] = field.substr(colon + 1);
}

} // namespace

std::string buildTextFrame(const TextFieldList& fields)
{
    std::string frame(1, kStart);
    for (const auto& [key, value] : fields) {
        frame += key;
        frame += kKeyEnd;
        frame += value;
        frame += kFieldEnd;
    }
    frame += kEnd;
    return frame;
}

ParsedTextFrame parseTextFrame(const std::string& frame)
{
    ParsedTextFrame parsed;
    // Both markers are optional; a lone 0x02 gives begin and end of 1, so the loop below does
    // nothing.
    const std::size_t begin = !frame.empty() && frame.front() == kStart ? 1 : 0;
    std::size_t end = frame.size();
    if (end > begin && frame.back() == kEnd)
        --end;

    std::size_t fieldBegin = begin;
    while (fieldBegin < end) {
        std::size_t fieldEnd = frame.find(kFieldEnd, fieldBegin);
        // A last field without 0xFF ends at the end marker: \x02A:1\xFFB:2\x03 yields A=1 on the
        // first pass and B=2 on the second.
        if (fieldEnd == std::string::npos || fieldEnd > end)
            fieldEnd = end;
        if (fieldEnd > fieldBegin)
            storeField(parsed, frame.substr(fieldBegin, fieldEnd - fieldBegin));
        fieldBegin = fieldEnd + 1;
    }
    return parsed;
}

void dumpFrame(std::string frame)
{
    std::string line;
    line.reserve(frame.size() * 4);
    for (const char c : frame) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            line += c;
        } else {
            char escape[8];
            // %x writes no leading zero, so 0x02 shows as \x2 and 0xFF as \xff.
            std::snprintf(escape, sizeof escape, "\\x%x", byte);
            line += escape;
        }
    }
    writeConsoleLine(std::cout, line);
}

bool sendTextEnquiry()
{
    return g_textChannel.broadcast(kEnquiryFrame, static_cast<int>(sizeof kEnquiryFrame));
}

void sendTextModify(std::string mac, std::string ip, std::string submask, std::string gateway, std::string name)
{
    // This order gives exactly five 0xFF separators, the count by which handleTextReply drops the
    // program's own frame when it hears it back.
    const TextFieldList fields { { "MAC", std::move(mac) }, { "IPADR", std::move(ip) }, { "MASK", std::move(submask) },
        { "GATEWAY", std::move(gateway) }, { "NAME", std::move(name) } };
    const std::string frame = buildTextFrame(fields);
    dumpFrame(frame);
    g_textChannel.broadcast(frame.data(), static_cast<int>(frame.size()));
}
