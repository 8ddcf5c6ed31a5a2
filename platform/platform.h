#pragma once

// The operating-system services the network code stands on: sockets, the
// adapter enumeration, the ARP table and ICMP echo. Their contracts keep the
// shape of the Windows calls the program was designed around (result codes,
// error numbers, the ask-for-the-size-then-fill protocol): the console lines
// print those numbers. The only back end is Linux's, in linux_*.cpp; tests
// install a fake with ScopedPlatform.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------
// Sockets

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

// Windows Sockets error numbers, the numbers the console lines print.
namespace wsa {
inline constexpr int kInterrupted = 10004; // WSAEINTR
inline constexpr int kBadHandle = 10009; // WSAEBADF
inline constexpr int kAccessDenied = 10013; // WSAEACCES
inline constexpr int kFault = 10014; // WSAEFAULT
inline constexpr int kInvalidArgument = 10022; // WSAEINVAL
inline constexpr int kTooManySockets = 10024; // WSAEMFILE
inline constexpr int kWouldBlock = 10035; // WSAEWOULDBLOCK
inline constexpr int kNotSocket = 10038; // WSAENOTSOCK
inline constexpr int kMessageTooLong = 10040; // WSAEMSGSIZE
inline constexpr int kProtocolOption = 10042; // WSAENOPROTOOPT
inline constexpr int kProtocolNotSupported = 10043; // WSAEPROTONOSUPPORT
inline constexpr int kNotSupported = 10045; // WSAEOPNOTSUPP
inline constexpr int kFamilyNotSupported = 10047; // WSAEAFNOSUPPORT
inline constexpr int kAddressInUse = 10048; // WSAEADDRINUSE
inline constexpr int kAddressNotAvailable = 10049; // WSAEADDRNOTAVAIL
inline constexpr int kNetworkDown = 10050; // WSAENETDOWN
inline constexpr int kNetworkUnreachable = 10051; // WSAENETUNREACH
inline constexpr int kConnectionReset = 10054; // WSAECONNRESET
inline constexpr int kNoBuffers = 10055; // WSAENOBUFS
inline constexpr int kNotConnected = 10057; // WSAENOTCONN
inline constexpr int kShutdown = 10058; // WSAESHUTDOWN
inline constexpr int kTimedOut = 10060; // WSAETIMEDOUT
inline constexpr int kConnectionRefused = 10061; // WSAECONNREFUSED
inline constexpr int kHostUnreachable = 10065; // WSAEHOSTUNREACH
inline constexpr int kNotInitialised = 10093; // WSANOTINITIALISED
} // namespace wsa

// The Windows Sockets number for an errno value, from one table; an errno
// without a counterpart there gives 10000 plus the errno value.
int wsaErrorFromErrno(int errnoValue);

enum class SocketOption { ReuseAddress, Broadcast, ReceiveBuffer };

// IPv4 addresses travel as 32-bit values in network byte order, as in_addr does.
using Ipv4 = std::uint32_t;

// ---------------------------------------------------------------------------
// Adapters and the ARP table

// Result codes of the enumeration calls (the Windows system error numbers).
namespace result {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kBufferOverflow = 111; // ERROR_BUFFER_OVERFLOW
inline constexpr std::uint32_t kInsufficientBuffer = 122; // ERROR_INSUFFICIENT_BUFFER
inline constexpr std::uint32_t kNoData = 232; // ERROR_NO_DATA
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kGenFailure = 31;
} // namespace result

enum class OperStatus : std::uint32_t {
    Up = 1,
    Down = 2,
    Testing = 3,
    Unknown = 4,
    Dormant = 5,
    NotPresent = 6,
    LowerLayerDown = 7
};

// Flags of the adapter enumeration.
inline constexpr std::uint32_t kIncludeGateways = 0x0080; // GAA_FLAG_INCLUDE_GATEWAYS

struct UnicastAddress {
    Ipv4 address = 0;
    std::uint8_t prefixLength = 0; // on-link prefix length
};

struct Adapter {
    std::u16string friendlyName;
    OperStatus operStatus = OperStatus::Down;
    std::array<std::uint8_t, 8> physicalAddress {};
    std::uint32_t physicalAddressLength = 0;
    std::vector<UnicastAddress> unicast; // IPv4 only, in the platform's order
    std::vector<Ipv4> gateways; // filled only with kIncludeGateways
};

enum class ArpType : std::uint32_t { Other = 1, Invalid = 2, Dynamic = 3, Static = 4 };

struct ArpRow {
    std::uint32_t interfaceIndex = 0;
    std::array<std::uint8_t, 8> physicalAddress {};
    std::uint32_t physicalAddressLength = 0;
    Ipv4 address = 0;
    ArpType type = ArpType::Other;
};

// The byte sizes the two tables report, as their Windows layouts would take:
// an ARP table is a 4-byte count followed by 24-byte rows, so one row fits in 28.
inline constexpr std::uint32_t kArpHeaderSize = 4;
inline constexpr std::uint32_t kArpRowSize = 24;
std::uint32_t adapterRecordSize(const Adapter& adapter);

// Stand-in for a caller-allocated table buffer: `capacity` is the byte size the
// caller allocated; a fill that needs more answers a "buffer too small" code.
template <typename Row> struct TableBuffer {
    std::uint32_t capacity = 0;
    std::vector<Row> rows;
};
using AdapterBuffer = TableBuffer<Adapter>;
using ArpBuffer = TableBuffer<ArpRow>;

// ---------------------------------------------------------------------------
// ICMP echo

using IcmpHandle = std::intptr_t;
inline constexpr IcmpHandle kInvalidIcmpHandle = -1;

struct EchoReply {
    Ipv4 address = 0; // who answered
    std::uint32_t status = 0; // 0 success (IP_SUCCESS); anything else is an error status
    std::uint32_t roundTripMs = 0;
    std::uint16_t dataSize = 0;
};
inline constexpr std::uint32_t kIpSuccess = 0;
inline constexpr std::uint32_t kIpRequestTimedOut = 11010;
inline constexpr std::uint32_t kEchoReplyRecordSize = 28; // a 32-bit ICMP_ECHO_REPLY

// ---------------------------------------------------------------------------

class Platform {
public:
    virtual ~Platform() = default;

    // Socket library start and clean-up, counted: 0 on success, else an error number.
    virtual int socketStartup() = 0;
    virtual void socketCleanup() = 0;

    // Socket calls answer kInvalidSocket or kSocketError on failure and leave
    // the reason in lastSocketError() of the calling thread.
    virtual SocketHandle udpSocket() = 0;
    virtual int setSocketOption(SocketHandle socket, SocketOption option, int value) = 0;
    virtual int getSocketOption(SocketHandle socket, SocketOption option, int& value) = 0;
    virtual int bind(SocketHandle socket, Ipv4 address, std::uint16_t port) = 0;
    virtual int sendTo(SocketHandle socket, const void* data, int length, Ipv4 address, std::uint16_t port) = 0;
    // Blocks until a datagram arrives; returns its length (0 for an empty one),
    // or kSocketError. A datagram longer than `capacity` fails with
    // wsa::kMessageTooLong and is dropped. Closing the socket from another
    // thread ends the wait with wsa::kNotSocket or wsa::kInterrupted.
    virtual int receiveFrom(SocketHandle socket, void* buffer, int capacity, Ipv4& sender) = 0;
    virtual int closeSocket(SocketHandle socket) = 0;
    virtual int lastSocketError() = 0;

    // Adapter enumeration, IPv4 only. With `buffer` null or too small it answers
    // result::kBufferOverflow and the needed `size`; with no adapter at all
    // result::kNoData; otherwise it fills the buffer and answers kSuccess.
    virtual std::uint32_t getAdaptersAddresses(std::uint32_t flags, AdapterBuffer* buffer, std::uint32_t& size) = 0;
    // The ARP table, in the same protocol with result::kInsufficientBuffer;
    // an empty table answers result::kNoData.
    virtual std::uint32_t getIpNetTable(ArpBuffer* buffer, std::uint32_t& size) = 0;
    // Allocates `size` bytes for a table; false when the memory is not there.
    virtual bool allocateTable(AdapterBuffer& buffer, std::uint32_t size) = 0;
    virtual bool allocateTable(ArpBuffer& buffer, std::uint32_t size) = 0;

    // ICMP echo: one handle per user. icmpSendEcho answers the number of
    // replies (0 or 1) and fills `reply`; it waits at most `timeoutMs`.
    virtual IcmpHandle icmpCreateFile() = 0;
    virtual std::uint32_t icmpSendEcho(IcmpHandle handle, Ipv4 destination, const void* data, std::uint16_t size,
        std::uint32_t replySize, EchoReply& reply, std::uint32_t timeoutMs)
        = 0;
    virtual bool icmpCloseHandle(IcmpHandle handle) = 0;
};

// The platform in use: the Linux back end unless a test installed another.
Platform& current();

// Installs `replacement` for the rest of the process (for test programs whose
// channels stop through the platform after main() returns).
void installForProcess(Platform& replacement);

// Installs `replacement` for the lifetime of the object, then restores the previous one.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform& replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous_;
};

// ---------------------------------------------------------------------------
// Pure conversions, the same on every back end.

// ConvertLengthToIpv4Mask: false for a length above 32.
bool convertLengthToIpv4Mask(unsigned prefixLength, Ipv4& mask);
// inet_ntop / inet_pton for IPv4 dotted-decimal text.
std::string ipv4ToText(Ipv4 address);
bool textToIpv4(const std::string& text, Ipv4& address);
// inet_addr: also takes the short and octal/hex forms; kInetNone on failure.
inline constexpr Ipv4 kInetNone = 0xFFFFFFFFu;
Ipv4 inetAddr(const char* text);
// The address whose dotted quad has `value`'s top byte first, the form in
// which subnet arithmetic counts hosts.
Ipv4 ipv4FromHostOrder(std::uint32_t value);

// The four numbers of a text that is, as a whole, four groups of one to three
// ASCII digits joined by "." (^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$).
// Leading zeros change nothing ("010" is 10); blanks, signs, empty groups and
// a "." at the end make no dotted quad. Each number is 0..999: whether one
// above 255 is refused, and how, is the caller's rule.
using DottedQuad = std::array<int, 4>;
std::optional<DottedQuad> parseDottedQuad(std::string_view text);
std::optional<DottedQuad> parseDottedQuad(std::u16string_view text);

} // namespace platform
