#include "subnet_hosts.h"

#include <cstdio>

SubnetHosts::SubnetHosts(const std::string& ip, const std::string& mask)
{
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    if (!parse(ip, address) || !parse(mask, netmask))
        return;
    const std::uint32_t network = address & netmask;
    const std::uint32_t last = network | ~netmask;
    if (last - network < 2)
        return; // /31 and /32 have no host between network and broadcast
    first_ = network + 1;
    count_ = std::uint64_t { last } - network - 1;
}

std::string SubnetHosts::at(std::uint64_t index) const
{
    const std::uint32_t host = first_ + static_cast<std::uint32_t>(index);
    char text[16];
    std::snprintf(
        text, sizeof text, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFFu, (host >> 8) & 0xFFu, host & 0xFFu);
    return text;
}

bool SubnetHosts::parse(const std::string& text, std::uint32_t& value)
{
    // sscanf("%d.%d.%d.%d") would leave fields unset on a short text and fold
    // numbers above 255 into the neighbouring bytes; accept only the plain form.
    std::uint32_t result = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        std::uint32_t number = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            number = number * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || number > 255)
            return false;
        result = (result << 8) | number;
    }
    if (pos != text.size())
        return false;
    value = result;
    return true;
}
