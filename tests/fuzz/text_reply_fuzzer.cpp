// Text-channel replies, as the receive thread hands them to the handler.
#include "discovery/text_reply.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs over 1499 bytes are skipped, as a receive thread never hands such a datagram over.
    const auto received = fuzzsupport::receivedDatagram(data, size);
    if (!received)
        return 0;
    const std::vector<char>& datagram = *received;
    // This is the input size, not the vector's, so the 0 byte appended after the data is not
    // counted in the length handed over.
    const int len = static_cast<int>(size);
    int reports = 0;
    // The third argument says whether a window exists; here it always does.
    handleTextReply(
        "10.1.2.3", datagram.data(), len, [] { return true; },
        [&](const DeviceReport& report) {
            ++reports;
            fuzzsupport::require(report.ip == "10.1.2.3", "the report's IP is the sender's");
            fuzzsupport::require(report.channel == DeviceReport::kTextChannel, "text replies report channel 1");
        });
    fuzzsupport::require(reports <= 1, "one report per datagram at most");
    if (reports == 1) {
        // Only the text up to the first 0 byte is checked for enquiry and acknowledgement words.
        const std::string text(datagram.data(), std::find(datagram.data(), datagram.data() + len, '\0'));
        fuzzsupport::require(text.find("ENQ") == std::string::npos && text.find("ACK") == std::string::npos
                && text.find("ack") == std::string::npos,
            "enquiries and acknowledgements are never reports");
        fuzzsupport::require(std::count(datagram.data(), datagram.data() + len, '\xFF') != 5,
            "a frame of five separators is never a report");
    }
    // The same datagram is handled again with the window callback returning false, which must give
    // no report at all.
    int withoutWindow = 0;
    handleTextReply(
        "10.1.2.3", datagram.data(), len, [] { return false; }, [&](const DeviceReport&) { ++withoutWindow; });
    fuzzsupport::require(withoutWindow == 0, "nothing is reported while there is no window");
    return 0;
}
