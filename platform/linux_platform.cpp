// Placeholder until the Linux back end lands: every call fails.
#include "linux_platform.h"

namespace platform {
// Every errno is offset by 10000, with no table lookup.
int wsaErrorFromErrno(int errnoValue) { return 10000 + errnoValue; }
// Startup reports success even though no socket can be created.
int LinuxPlatform::socketStartup() { return 0; }
void LinuxPlatform::socketCleanup() {}
// No socket is ever created, so every handle-taking call below fails regardless of its argument.
SocketHandle LinuxPlatform::udpSocket() { return kInvalidSocket; }
int LinuxPlatform::setSocketOption(SocketHandle, SocketOption, int) { return kSocketError; }
int LinuxPlatform::getSocketOption(SocketHandle, SocketOption, int&) { return kSocketError; }
int LinuxPlatform::bind(SocketHandle, Ipv4, std::uint16_t) { return kSocketError; }
int LinuxPlatform::sendTo(SocketHandle, const void*, int, Ipv4, std::uint16_t) { return kSocketError; }
int LinuxPlatform::receiveFrom(SocketHandle, void*, int, Ipv4&) { return kSocketError; }
int LinuxPlatform::closeSocket(SocketHandle) { return kSocketError; }
// The error code is fixed at wsa::kNotSocket, whichever call failed.
int LinuxPlatform::lastSocketError() { return wsa::kNotSocket; }
// Both table queries return kNoData without touching size, so a size probe ends at once.
std::uint32_t LinuxPlatform::getAdaptersAddresses(std::uint32_t, AdapterBuffer*, std::uint32_t&) { return result::kNoData; }
std::uint32_t LinuxPlatform::getIpNetTable(ArpBuffer*, std::uint32_t&) { return result::kNoData; }
// Both allocations refuse, so no table buffer is ever prepared.
bool LinuxPlatform::allocateTable(AdapterBuffer&, std::uint32_t) { return false; }
bool LinuxPlatform::allocateTable(ArpBuffer&, std::uint32_t) { return false; }
IcmpHandle LinuxPlatform::icmpCreateFile() { return kInvalidIcmpHandle; }
// The result is zero replies, and reply is left as the caller passed it.
std::uint32_t LinuxPlatform::icmpSendEcho(IcmpHandle, Ipv4, const void*, std::uint16_t, std::uint32_t, EchoReply&, std::uint32_t) { return 0; }
bool LinuxPlatform::icmpCloseHandle(IcmpHandle) { return false; }
} // namespace platform
