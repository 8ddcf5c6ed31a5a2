// The validation of the IP address, mask and gateway a user types.
#include "dialogs/network_validation.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::isolate();
    return 0;
}

// The input is the three texts separated by 0x00 bytes; a missing one is empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string texts[3];
    std::size_t start = 0;
    for (std::string& text : texts) {
        if (start > input.size())
            break;
        const std::size_t end = std::min(input.find('\0', start), input.size());
        text = input.substr(start, end - start);
        start = end + 1;
    }
    const std::string& ip = texts[0];
    const std::string& mask = texts[1];
    const std::string& gateway = texts[2];

    std::string message;
    if (validateNetworkConfig(ip, mask, gateway, message))
        fuzzsupport::require(message.empty(), "a passed validation has no message");
    ipToUint32(ip);
    validateIpFormat(ip, message);
    validateHostIp(ip, message);
    validateSubnetMask(mask, message);
    isGatewayInSubnet(ip, mask, gateway, message);
    isNetworkOrBroadcastAddress(ip, mask, message);
    return 0;
}
