/*
 * Translates a Linux errno value into a Windows Sockets error number, so socket failures can be
 * reported as Winsock-style codes. The lookup is a linear scan over a constant table of (errno,
 * number) pairs. Several errno values share one number: EACCES and EPERM, EMFILE and ENFILE,
 * ENOBUFS and ENOMEM, ESHUTDOWN and EPIPE. Any value the table lacks falls back to an offset of
 * 10000.
 */
#include "platform.h"

#include <cerrno>
#include <utility>

namespace platform {
namespace {

// errno -> Windows Sockets number. EAGAIN and EWOULDBLOCK are one value on Linux.
constexpr std::pair<int, int> kErrnoToWsa[] = {
    { EINTR, wsa::kInterrupted }, { EBADF, wsa::kBadHandle }, { EACCES, wsa::kAccessDenied },
    { EPERM, wsa::kAccessDenied }, { EFAULT, wsa::kFault }, { EINVAL, wsa::kInvalidArgument },
    { EMFILE, wsa::kTooManySockets }, { ENFILE, wsa::kTooManySockets }, { EAGAIN, wsa::kWouldBlock },
    { EINPROGRESS, 10036 }, // WSAEINPROGRESS
    { EALREADY, 10037 }, // WSAEALREADY
    { ENOTSOCK, wsa::kNotSocket }, { EDESTADDRREQ, 10039 }, // WSAEDESTADDRREQ
    { EMSGSIZE, wsa::kMessageTooLong }, { EPROTOTYPE, 10041 }, // WSAEPROTOTYPE
    { ENOPROTOOPT, wsa::kProtocolOption }, { EPROTONOSUPPORT, wsa::kProtocolNotSupported },
    { ESOCKTNOSUPPORT, 10044 }, // WSAESOCKTNOSUPPORT
    { EOPNOTSUPP, wsa::kNotSupported }, { EPFNOSUPPORT, 10046 }, // WSAEPFNOSUPPORT
    { EAFNOSUPPORT, wsa::kFamilyNotSupported }, { EADDRINUSE, wsa::kAddressInUse },
    { EADDRNOTAVAIL, wsa::kAddressNotAvailable }, { ENETDOWN, wsa::kNetworkDown },
    { ENETUNREACH, wsa::kNetworkUnreachable }, { ENETRESET, 10052 }, // WSAENETRESET
    { ECONNABORTED, 10053 }, // WSAECONNABORTED
    { ECONNRESET, wsa::kConnectionReset }, { ENOBUFS, wsa::kNoBuffers }, { ENOMEM, wsa::kNoBuffers },
    { EISCONN, 10056 }, // WSAEISCONN
    { ENOTCONN, wsa::kNotConnected }, { ESHUTDOWN, wsa::kShutdown }, { EPIPE, wsa::kShutdown },
    { ETOOMANYREFS, 10059 }, // WSAETOOMANYREFS
    { ETIMEDOUT, wsa::kTimedOut }, { ECONNREFUSED, wsa::kConnectionRefused }, { ELOOP, 10062 }, // WSAELOOP
    { ENAMETOOLONG, 10063 }, // WSAENAMETOOLONG
    { EHOSTDOWN, 10064 }, // WSAEHOSTDOWN
    { EHOSTUNREACH, wsa::kHostUnreachable }, { ENOTEMPTY, 10066 }, // WSAENOTEMPTY
    { EUSERS, 10068 }, // WSAEUSERS
    { EDQUOT, 10069 }, // WSAEDQUOT
    { ESTALE, 10070 }, // WSAESTALE
    { EREMOTE, 10071 }, // WSAEREMOTE
};

} // namespace

int wsaErrorFromErrno(int errnoValue)
{
    // The first matching key wins, so a key listed twice would have its later entry ignored.
    for (const auto& [errnoKey, wsaNumber] : kErrnoToWsa)
        if (errnoKey == errnoValue)
            return wsaNumber;
    // This is the fallback for any errno not listed; for example, an unlisted errno of 5 yields
    // 10005.
    return 10000 + errnoValue;
}

} // namespace platform
