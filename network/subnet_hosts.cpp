#include "subnet_hosts.h"

#include "platform/platform.h"

#include <optional>

namespace {

// The address as a number, first group in the top byte; only groups of 0..255 make one.
std::optional<std::uint32_t> addressValue(const std::string& text)
{
    const std::optional<platform::DottedQuad> numbers = platform::parseDottedQuad(text);
    if (!numbers)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const int number : *numbers) {
        if (number > 255)
            return std::nullopt;
        value = (value << 8) | static_cast<std::uint32_t>(number);
    }
    return value;
}

} // namespace

SubnetHosts::SubnetHosts(const std::string& ip, const std::string& mask)
{
    const std::optional<std::uint32_t> address = addressValue(ip);
    const std::optional<std::uint32_t> netmask = addressValue(mask);
    if (!address || !netmask)
        return;
    const std::uint32_t network = *address & *netmask;
    const std::uint32_t last = network | ~*netmask;
    if (last - network < 2)
        return; // /31 and /32 have no host between network and broadcast
    first_ = network + 1;
    count_ = std::uint64_t { last } - network - 1;
}

std::string SubnetHosts::at(std::uint64_t index) const
{
    const std::uint32_t host = first_ + static_cast<std::uint32_t>(index);
    return platform::ipv4ToText(platform::ipv4FromHostOrder(host));
}
