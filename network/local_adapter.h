#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The computer's own adapter: the one whose friendly name is the word for
// Ethernet (or, failing that, contains it).

// Guards the globals below and the frame sequence counter. Held only for a
// few reads or writes, never across a platform call.
extern std::mutex& g_localNetMutex;
extern std::string& g_localIp;
extern std::string& g_localGateway;
extern std::string& g_localNetmask;
extern std::array<std::uint8_t, 6> g_localMac;
extern std::uint32_t g_senderId; // 0 while not computed

struct LocalNetInfo {
    std::array<std::uint8_t, 6> mac {};
    std::string ip;
};

// Broadcast address -> mask, one entry per subnet of the chosen adapter.
using SubnetMap = std::map<std::string, std::string>;

// Enumerates the adapters afresh and stores the local-network globals on the way.
SubnetMap getBroadcastAddresses();
// The local MAC and address; enumerates only while g_localIp is empty.
LocalNetInfo getLocalNetInfo();
// MAC bytes 2..5, least significant first; 0 (not cached) with no adapter.
std::uint32_t getSenderId();
std::string broadcastAddressOf(const std::string& ip, const std::string& mask);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string wideToUtf8(const std::u16string& text);
