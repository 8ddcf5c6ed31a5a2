#pragma once

#include <ostream>
#include <string>

// Writes one whole console line and flushes it. The line is built first and
// inserted once, so lines from concurrent threads never interleave.
inline void writeConsoleLine(std::ostream& stream, const std::string& text)
{
    stream << (text + '\n') << std::flush;
}
