// Text-channel frames: the parser, and the builder on what the parser found.
#include "discovery/text_frames.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string frame(reinterpret_cast<const char*>(data), size);
    const ParsedTextFrame parsed = parseTextFrame(frame);
    TextFieldList fields;
    for (const auto& [key, value] : parsed) {
        fuzzsupport::require(key.find(':') == std::string::npos, "a key ends at the field's first ':'");
        fuzzsupport::require((key + value).find('\xFF') == std::string::npos, "0xFF only separates fields");
        fields.emplace_back(key, value);
    }
    // Whatever a frame held, the frame built from its fields reads back the same.
    fuzzsupport::require(parseTextFrame(buildTextFrame(fields)) == parsed, "build and parse agree");
    // The builder ends every field with 0xFF; a device's last field may run
    // straight into the 0x03 instead, and must end there just the same.
    if (!frame.empty() && frame.back() == '\x03' && (frame.size() < 2 || frame[frame.size() - 2] != '\xFF')) {
        std::string ended = frame;
        ended.insert(ended.size() - 1, 1, '\xFF');
        fuzzsupport::require(parseTextFrame(ended) == parsed, "a last field ends at 0x03 as at 0xFF");
    }
    return 0;
}
