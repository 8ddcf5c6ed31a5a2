// Adapter enumeration of the Linux back end, from rtnetlink: links, their IPv4
// addresses and the default routes of the main table.
#include "linux_platform.h"
#include "netlink_dump.h"

#include <QString>

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The kernel interface index is kept beside the adapter so that addresses and gateways, which are
// keyed by index, can be attached to it later.
struct Link {
    int index = 0;
    Adapter adapter;
};

std::optional<std::vector<Link>> readLinks()
{
    ifinfomsg request {};
    request.ifi_family = AF_UNSPEC;
    // Dumps links of every family; messages of another type or without an ifinfomsg body are
    // skipped.
    const auto messages = netlink::dump(RTM_GETLINK, &request, sizeof request);
    if (!messages)
        return std::nullopt;
    std::vector<Link> links;
    for (const auto& message : *messages) {
        const auto* info = message.body<ifinfomsg>();
        if (message.header().nlmsg_type != RTM_NEWLINK || info == nullptr)
            continue;
        Link link;
        link.index = info->ifi_index;
        // Up needs both IFF_UP and IFF_RUNNING, so an interface set up but not running counts as
        // Down.
        const bool up = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
        link.adapter.operStatus = up ? OperStatus::Up : OperStatus::Down;
        std::string_view name, alias;
        message.forEachAttribute<ifinfomsg>([&](std::uint16_t type, const unsigned char* payload, std::size_t length) {
            switch (type) {
            case IFLA_IFNAME:
                name = netlink::attributeText(payload, length);
                break;
            case IFLA_IFALIAS:
                alias = netlink::attributeText(payload, length);
                break;
            case IFLA_ADDRESS: {
                auto& mac = link.adapter.physicalAddress;
                // At most physicalAddress.size() bytes are copied, and physicalAddressLength
                // records how many were.
                const std::size_t count = std::min(length, mac.size());
                std::copy_n(payload, count, mac.begin());
                link.adapter.physicalAddressLength = static_cast<std::uint32_t>(count);
                break;
            }
            default:
                break;
            }
        });
        // The alias is what an administrator names the interface, as a friendly name is.
        const std::string_view friendly = alias.empty() ? name : alias;
        // The chosen name is decoded as UTF-8 into the UTF-16 form friendlyName holds.
        link.adapter.friendlyName
            = QString::fromUtf8(friendly.data(), static_cast<int>(friendly.size())).toStdU16String();
        links.push_back(std::move(link));
    }
    // Adapters come out in ascending interface index; stable_sort keeps dump order for equal
    // indices.
    std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.index < b.index; });
    return links;
}

// IPv4 unicast addresses per interface index, in the kernel's order.
std::optional<std::map<int, std::vector<UnicastAddress>>> readAddresses()
{
    ifaddrmsg request {};
    // Only IPv4 is requested, and each reply is still checked for AF_INET below.
    request.ifa_family = AF_INET;
    const auto messages = netlink::dump(RTM_GETADDR, &request, sizeof request);
    if (!messages)
        return std::nullopt;
    std::map<int, std::vector<UnicastAddress>> addresses;
    for (const auto& message : *messages) {
        const auto* info = message.body<ifaddrmsg>();
        if (message.header().nlmsg_type != RTM_NEWADDR || info == nullptr || info->ifa_family != AF_INET)
            continue;
        std::optional<Ipv4> local, address;
        message.forEachAttribute<ifaddrmsg>([&](std::uint16_t type, const unsigned char* payload, std::size_t length) {
            Ipv4 value = 0;
            // A value is stored only when attributeValue accepts the payload, so a malformed
            // attribute leaves that optional empty.
            if ((type == IFA_LOCAL || type == IFA_ADDRESS) && netlink::attributeValue(payload, length, value))
                (type == IFA_LOCAL ? local : address) = value;
        });
        // On point-to-point links IFA_ADDRESS is the far end; IFA_LOCAL is ours.
        const std::optional<Ipv4> own = local ? local : address;
        if (own)
            addresses[static_cast<int>(info->ifa_index)].push_back({ *own, info->ifa_prefixlen });
    }
    return addresses;
}

using GatewayMap = std::map<int, std::vector<Ipv4>>;

// What a default route says about its gateways: its table, its output
// interface and gateway, and the (interface, gateway) of each next hop of a
// multipath route.
struct DefaultRoute {
    // Starts as rtm_table and is replaced by RTA_TABLE when that attribute is present.
    std::uint32_t table = 0;
    std::optional<std::uint32_t> outputInterface;
    std::optional<Ipv4> gateway;
    std::vector<std::pair<int, Ipv4>> nextHops;
};

// An IPv4 unicast route to 0.0.0.0/0: the only routes whose gateways count.
bool isIpv4DefaultRoute(const netlink::Message& message)
{
    const auto* route = message.body<rtmsg>();
    return message.header().nlmsg_type == RTM_NEWROUTE && route != nullptr && route->rtm_family == AF_INET
        && route->rtm_dst_len == 0 && route->rtm_type == RTN_UNICAST;
}

// The RTA_GATEWAY values among the attributes that follow one rtnexthop record.
std::vector<Ipv4> nextHopGateways(const unsigned char* attributes, std::size_t length)
{
    std::vector<Ipv4> gateways;
    // Each header is copied out with memcpy, so the walk does not rely on the buffer's alignment.
    // A length shorter than the header, or one that runs past the end, stops the walk.
    for (std::size_t at = 0; at + sizeof(rtattr) <= length;) {
        rtattr attribute {};
        std::memcpy(&attribute, attributes + at, sizeof attribute);
        if (attribute.rta_len < sizeof attribute || at + attribute.rta_len > length)
            break;
        Ipv4 gateway = 0;
        if (attribute.rta_type == RTA_GATEWAY
            && netlink::attributeValue(attributes + at + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0), gateway))
            gateways.push_back(gateway);
        // Steps by the aligned length; when the padding runs past length, the loop condition ends
        // the walk.
        at += RTA_ALIGN(attribute.rta_len);
    }
    return gateways;
}

// Appends the next hops of an RTA_MULTIPATH payload: rtnexthop records, each
// followed by its own attributes. A record that does not fit ends the walk.
void appendNextHops(const unsigned char* payload, std::size_t length, std::vector<std::pair<int, Ipv4>>& nextHops)
{
    for (std::size_t offset = 0; offset + sizeof(rtnexthop) <= length;) {
        rtnexthop hop {};
        std::memcpy(&hop, payload + offset, sizeof hop);
        // Same bounds rule as for attributes: a record shorter than its header, or one that runs
        // past the payload, ends the walk.
        if (hop.rtnh_len < sizeof hop || offset + hop.rtnh_len > length)
            break;
        // The record's own attributes start after the aligned rtnexthop header and end at
        // rtnh_len.
        const std::size_t attributesAt = RTNH_ALIGN(sizeof hop);
        for (const Ipv4 gateway : nextHopGateways(payload + offset + attributesAt, hop.rtnh_len - attributesAt))
            nextHops.emplace_back(hop.rtnh_ifindex, gateway);
        offset += RTNH_ALIGN(hop.rtnh_len);
    }
}

DefaultRoute readDefaultRoute(const netlink::Message& message)
{
    DefaultRoute route;
    // body is not checked for null here; callers pass only messages that isIpv4DefaultRoute
    // accepted, and that function checks it.
    route.table = message.body<rtmsg>()->rtm_table;
    message.forEachAttribute<rtmsg>([&route](std::uint16_t type, const unsigned char* payload, std::size_t length) {
        std::uint32_t value = 0;
        switch (type) {
        case RTA_TABLE:
            // Tables above 255 are named only here; rtm_table then says RT_TABLE_COMPAT.
            netlink::attributeValue(payload, length, route.table);
            break;
        case RTA_OIF:
            if (netlink::attributeValue(payload, length, value))
                route.outputInterface = value;
            break;
        case RTA_GATEWAY:
            if (netlink::attributeValue(payload, length, value))
                route.gateway = value;
            break;
        case RTA_MULTIPATH:
            appendNextHops(payload, length, route.nextHops);
            break;
        default:
            break;
        }
    });
    return route;
}

// Each interface's gateways once, in the order the routes give them.
void addGateway(GatewayMap& gateways, int index, Ipv4 gateway)
{
    // operator[] creates the interface's list even before a gateway is checked. A gateway given by
    // several routes is kept once, at its first position.
    auto& list = gateways[index];
    if (std::find(list.begin(), list.end(), gateway) == list.end())
        list.push_back(gateway);
}

// Gateways of the default routes of the main table, per output interface.
std::optional<GatewayMap> readGateways()
{
    rtmsg request {};
    request.rtm_family = AF_INET;
    const auto messages = netlink::dump(RTM_GETROUTE, &request, sizeof request);
    if (!messages)
        return std::nullopt;
    GatewayMap gateways;
    for (const auto& message : *messages) {
        if (!isIpv4DefaultRoute(message))
            continue;
        const DefaultRoute route = readDefaultRoute(message);
        // Routes of every table except the main one are skipped, whatever their gateways.
        if (route.table != RT_TABLE_MAIN)
            continue;
        // A single-path route counts only when it has both an output interface and a gateway; a
        // multipath route adds one gateway per next hop, under that hop's interface.
        if (route.gateway && route.outputInterface)
            addGateway(gateways, static_cast<int>(*route.outputInterface), *route.gateway);
        for (const auto& [index, gateway] : route.nextHops)
            addGateway(gateways, index, gateway);
    }
    return gateways;
}

} // namespace

std::uint32_t LinuxPlatform::getAdaptersAddresses(std::uint32_t flags, AdapterBuffer* buffer, std::uint32_t& size)
{
    // Links, addresses and, when asked, routes are dumped afresh on every call, the size query
    // included, and any failed dump gives kGenFailure.
    auto links = readLinks();
    const auto addresses = readAddresses();
    if (!links || !addresses)
        return result::kGenFailure;
    std::optional<GatewayMap> gateways;
    if (flags & kIncludeGateways) {
        gateways = readGateways();
        if (!gateways)
            return result::kGenFailure;
    }
    // No links gives kNoData before any size is reported.
    if (links->empty())
        return result::kNoData;

    std::uint32_t needed = 0;
    for (auto& link : *links) {
        if (const auto it = addresses->find(link.index); it != addresses->end())
            link.adapter.unicast = it->second;
        // Gateways are attached only when kIncludeGateways was requested; otherwise every
        // adapter's list stays as built.
        if (gateways)
            if (const auto it = gateways->find(link.index); it != gateways->end())
                link.adapter.gateways = it->second;
        // needed is the sum of adapterRecordSize over all adapters. With a null buffer or a
        // smaller capacity, size receives this sum and kBufferOverflow is returned; this is the
        // size query callers start with.
        needed += adapterRecordSize(link.adapter);
    }
    if (buffer == nullptr || buffer->capacity < needed) {
        size = needed;
        return result::kBufferOverflow;
    }
    // Rows are replaced, not appended, so a buffer filled again holds only this dump.
    buffer->rows.clear();
    buffer->rows.reserve(links->size());
    for (auto& link : *links)
        buffer->rows.push_back(std::move(link.adapter));
    return result::kSuccess;
}

bool LinuxPlatform::allocateTable(AdapterBuffer& buffer, std::uint32_t size)
{
    // Allocation only records the capacity for the check in getAdaptersAddresses and always
    // succeeds.
    buffer.capacity = size;
    buffer.rows.clear();
    return true;
}

} // namespace platform
