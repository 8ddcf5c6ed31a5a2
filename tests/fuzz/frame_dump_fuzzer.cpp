// The console dump of a text frame.
#include "discovery/text_frames.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ostringstream out;
    // dumpFrame prints to std::cout, which isolate() pointed at a discarding buffer. For this one
    // call it is swapped for a string buffer, and then put back.
    std::streambuf* const quiet = std::cout.rdbuf(out.rdbuf());
    dumpFrame(std::string(reinterpret_cast<const char*>(data), size));
    std::cout.rdbuf(quiet);

    const std::string line = out.str();
    fuzzsupport::require(!line.empty() && line.back() == '\n', "one line, ended");
    std::size_t expected = 1;
    for (std::size_t i = 0; i < size; ++i)
        expected += data[i] >= 0x20 && data[i] <= 0x7E ? 1 : data[i] < 0x10 ? 3 : 4;
    fuzzsupport::require(line.size() == expected, "every byte as itself or as its \\x escape");
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        fuzzsupport::require(line[i] >= 0x20 && line[i] <= 0x7E, "printable text only");
    return 0;
}
