#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace platform {

// How many fills a table read makes in all while the table keeps growing.
inline constexpr int kTableFillAttempts = 4;

// Fills `buffer`, allocated for `size` bytes, by calling `fill`. The size was
// asked in a call of its own, so the table can have grown since: the fill then
// answers `tooSmall` with the size it needs now, and the buffer is allocated
// afresh for that size and filled again, up to kTableFillAttempts fills. The
// result is that of the last fill; a buffer that cannot be allocated ends the
// asking with the "too small" answer that called for it.
template <typename Row, typename Fill>
std::uint32_t fillGrowingTable(
    Platform& os, TableBuffer<Row>& buffer, std::uint32_t& size, std::uint32_t tooSmall, Fill&& fill)
{
    std::uint32_t result = fill();
    for (int fills = 1; result == tooSmall && fills < kTableFillAttempts; ++fills) {
        if (!os.allocateTable(buffer, size))
            break;
        result = fill();
    }
    return result;
}

} // namespace platform
