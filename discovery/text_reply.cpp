/*
 * Turns one text-channel datagram into a device report after dropping enquiries, acknowledgements,
 * the program's own modify frames and anything that arrives while no window is present; the field
 * values come from parseTextFrame.
 */
#include "discovery/text_reply.h"

#include "discovery/text_frames.h"

#include <algorithm>

namespace {

constexpr int kOwnModifyFrameSeparators = 5;

bool contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

std::string valueOf(const ParsedTextFrame& frame, const char* key)
{
    const auto it = frame.find(key);
    return it == frame.end() ? std::string() : it->second;
}

} // namespace

void handleTextReply(const std::string& ip, const char* data, int len, const std::function<bool()>& windowPresent,
    const std::function<void(const DeviceReport&)>& deliver)
{
    if (!data || len <= 0)
        return;
    const char* end = data + len;
    // The text stops at the first zero byte, so the word tests and the parsing see nothing behind
    // it.
    const std::string text(data, std::find(data, end, '\0'));

    if (contains(text, "ENQ"))
        return;
    if (contains(text, "ACK") || contains(text, "ack"))
        return;
    // Asked only after the word tests, so enquiries and acknowledgements never call windowPresent.
    if (!windowPresent())
        return;
    // All bytes count here, also those behind a zero byte.
    if (std::count(data, end, '\xFF') == kOwnModifyFrameSeparators)
        return;

    const ParsedTextFrame frame = parseTextFrame(text);
    deliver(DeviceReport { valueOf(frame, "MAC"), ip, valueOf(frame, "MASK"), valueOf(frame, "GATEWAY"),
        valueOf(frame, "NAME"), DeviceReport::kTextChannel });
}
