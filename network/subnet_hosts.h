#pragma once

#include <cstdint>
#include <string>

// The host addresses of one subnet (network < h < broadcast), produced one at
// a time: a /8, or a mask of 0.0.0.0, must never become a list of millions of
// texts.
class SubnetHosts {
public:
    // Any address of the subnet and its mask, both dotted decimal. A text that
    // is not four numbers 0..255 separated by "." gives no hosts.
    SubnetHosts(const std::string& ip, const std::string& mask);

    std::uint64_t size() const { return count_; }
    // The dotted-decimal text of host `index` (0 <= index < size()), ascending.
    std::string at(std::uint64_t index) const;

private:
    std::uint32_t first_ = 0;
    std::uint64_t count_ = 0;
};
