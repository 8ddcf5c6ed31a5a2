#pragma once

// Distinct pretend devices for the table benchmarks: one MAC and one dotted
// quad each, in an order shuffled by `seed`, so that rows go in anywhere.

#include <QString>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace bench {

struct Device {
    QString mac, ip;
};

inline std::vector<Device> shuffledDevices(int count, unsigned seed)
{
    std::vector<Device> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.push_back({ QStringLiteral("AA:BB:%1:%2:%3:01")
                               .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg(i & 0xFF, 2, 16, QLatin1Char('0')),
            QStringLiteral("10.%1.%2.%3").arg(i / 65536 + 1).arg((i / 256) % 256).arg(i % 256 + 1) });
    std::shuffle(result.begin(), result.end(), std::mt19937(seed));
    return result;
}

} // namespace bench
