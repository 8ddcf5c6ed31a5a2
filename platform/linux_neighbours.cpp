// The ARP table of the Linux back end: the kernel's IPv4 neighbour table from
// rtnetlink, which (unlike /proc/net/arp of the opener) follows the calling
// thread's network namespace.
#include "linux_platform.h"
#include "netlink_dump.h"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

namespace platform {
namespace {

// The tests run in order, so a state carrying both NUD_PERMANENT and NUD_REACHABLE bits counts as
// Static. A state with none of the tested bits, such as zero, counts as Other.
ArpType arpTypeOf(std::uint16_t state)
{
    if (state & (NUD_PERMANENT | NUD_NOARP))
        return ArpType::Static;
    if (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE))
        return ArpType::Dynamic;
    if (state & (NUD_INCOMPLETE | NUD_FAILED))
        return ArpType::Invalid;
    return ArpType::Other;
}

} // namespace

// Each call dumps the table afresh and keeps only IPv4 rows that are not proxy entries and that
// carry a destination address. When the buffer is too small, the caller receives the needed size,
// prepares the buffer with allocateTable and calls again. The retry dumps again, so the row count
// can differ between the two calls.
std::uint32_t LinuxPlatform::getIpNetTable(ArpBuffer* buffer, std::uint32_t& size)
{
    ndmsg request {};
    request.ndm_family = AF_INET;
    const auto messages = netlink::dump(RTM_GETNEIGH, &request, sizeof request);
    if (!messages)
        return result::kGenFailure;

    std::vector<ArpRow> rows;
    for (const auto& message : *messages) {
        // The body can be null for a message too short to hold an ndmsg, so it is tested before
        // any field is read.
        const auto* neighbour = message.body<ndmsg>();
        if (message.header().nlmsg_type != RTM_NEWNEIGH || neighbour == nullptr || neighbour->ndm_family != AF_INET
            || (neighbour->ndm_flags & NTF_PROXY))
            continue;
        ArpRow row;
        row.interfaceIndex = static_cast<std::uint32_t>(neighbour->ndm_ifindex);
        row.type = arpTypeOf(neighbour->ndm_state);
        bool hasAddress = false;
        message.forEachAttribute<ndmsg>([&](std::uint16_t type, const unsigned char* payload, std::size_t length) {
            if (type == NDA_DST) {
                // The row is kept only if NDA_DST parses as an address; a neighbour without one is
                // dropped.
                hasAddress = netlink::attributeValue(payload, length, row.address);
            } else if (type == NDA_LLADDR) {
                // A link-layer address longer than physicalAddress is cut to its capacity, and the
                // stored length records the cut size.
                const std::size_t count = std::min(length, row.physicalAddress.size());
                std::copy_n(payload, count, row.physicalAddress.begin());
                row.physicalAddressLength = static_cast<std::uint32_t>(count);
            }
        });
        if (hasAddress)
            rows.push_back(row);
    }
    // An empty result returns kNoData before the size check, so size is left unchanged.
    if (rows.empty())
        return result::kNoData;

    // For example, 3 rows need kArpHeaderSize + 3 * kArpRowSize bytes.
    const std::uint32_t needed = kArpHeaderSize + kArpRowSize * static_cast<std::uint32_t>(rows.size());
    // Both the caller's size and the capacity recorded by allocateTable must cover the rows.
    if (buffer == nullptr || size < needed || buffer->capacity < needed) {
        size = needed;
        return result::kInsufficientBuffer;
    }
    buffer->rows = std::move(rows);
    return result::kSuccess;
}

// This records the capacity that getIpNetTable checks and empties any old rows. It returns true
// unconditionally.
bool LinuxPlatform::allocateTable(ArpBuffer& buffer, std::uint32_t size)
{
    buffer.capacity = size;
    buffer.rows.clear();
    return true;
}

} // namespace platform
