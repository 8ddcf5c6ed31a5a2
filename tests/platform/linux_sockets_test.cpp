#include "console_writes.h"
#include "netlab.h"
#include "platform/linux_platform.h"
#include "wait_for.h"

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using namespace std::chrono_literals;

Ipv4 loopback()
{
    return inetAddr("127.0.0.1");
}

class LinuxSockets : public testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        ASSERT_EQ(os.socketStartup(), 0);
        receiver = boundSocket(kPort);
        ASSERT_NE(receiver, kInvalidSocket);
        sender = os.udpSocket();
        ASSERT_NE(sender, kInvalidSocket) << os.lastSocketError();
    }
    // Closes only the handles that are still valid, because a test that closes one itself sets it
    // to kInvalidSocket; socketCleanup runs last.
    void TearDown() override
    {
        for (SocketHandle s : { receiver, sender })
            if (s != kInvalidSocket)
                os.closeSocket(s);
        os.socketCleanup();
    }

    // Returns kInvalidSocket on any failure; when the bind fails it also closes the socket and
    // records a test failure with the error.
    SocketHandle boundSocket(std::uint16_t port)
    {
        const SocketHandle s = os.udpSocket();
        if (s == kInvalidSocket)
            return s;
        if (os.bind(s, loopback(), port) != 0) {
            ADD_FAILURE() << "bind " << port << ": " << os.lastSocketError();
            os.closeSocket(s);
            return kInvalidSocket;
        }
        return s;
    }

    // Sends `length` bytes of 'x' to the receiver and asserts that the whole datagram went out.
    void send(std::size_t length)
    {
        const std::vector<char> data(length, 'x');
        ASSERT_EQ(os.sendTo(sender, data.data(), static_cast<int>(length), loopback(), kPort), static_cast<int>(length))
            << os.lastSocketError();
    }

    static constexpr std::uint16_t kPort = 42001;
    // One byte short of the 1500-byte buffer, so a 1499-byte datagram fits exactly and a 1500-byte
    // one overflows.
    static constexpr int kCapacity = 1499;
    LinuxPlatform os;
    SocketHandle receiver = kInvalidSocket;
    SocketHandle sender = kInvalidSocket;
    char buffer[1500] = {};
    Ipv4 from = 0;
};

TEST_F(LinuxSockets, DatagramThatFillsTheCapacityArrivesWhole)
{
    send(1499);
    EXPECT_EQ(os.receiveFrom(receiver, buffer, kCapacity, from), 1499);
    EXPECT_EQ(from, loopback());
}

TEST_F(LinuxSockets, OverlongDatagramFailsWithMessageTooLongAndIsDropped)
{
    send(1500);
    send(7);
    // The 1500-byte datagram does not fit in 1499 bytes and is reported as kSocketError with
    // kMessageTooLong.
    EXPECT_EQ(os.receiveFrom(receiver, buffer, kCapacity, from), kSocketError);
    EXPECT_EQ(os.lastSocketError(), wsa::kMessageTooLong);
    // The overlong datagram was consumed, so the next receive gets the 7-byte one.
    EXPECT_EQ(os.receiveFrom(receiver, buffer, kCapacity, from), 7);
}

TEST_F(LinuxSockets, EmptyDatagramReturnsZero)
{
    send(0);
    // A result of 0 means an empty datagram, which is why a closed socket must not return 0 too.
    EXPECT_EQ(os.receiveFrom(receiver, buffer, kCapacity, from), 0);
    EXPECT_EQ(from, loopback());
}

TEST_F(LinuxSockets, BindingATakenPortWithoutReuseFailsWithAddressInUse)
{
    const SocketHandle second = os.udpSocket();
    ASSERT_NE(second, kInvalidSocket);
    EXPECT_EQ(os.bind(second, loopback(), kPort), kSocketError);
    EXPECT_EQ(os.lastSocketError(), wsa::kAddressInUse);
    os.closeSocket(second);
}

TEST_F(LinuxSockets, ReuseAddressLetsTwoSocketsShareAPort)
{
    const SocketHandle a = os.udpSocket(), b = os.udpSocket();
    for (SocketHandle s : { a, b }) {
        // ReuseAddress is set before binding port 42002 on any address (0).
        ASSERT_EQ(os.setSocketOption(s, SocketOption::ReuseAddress, 1), 0) << os.lastSocketError();
        EXPECT_EQ(os.bind(s, 0, 42002), 0) << os.lastSocketError();
        os.closeSocket(s);
    }
}

TEST_F(LinuxSockets, OptionsReadBackAsSet)
{
    int value = 0;
    ASSERT_EQ(os.setSocketOption(sender, SocketOption::Broadcast, 1), 0);
    // Broadcast must read back as 1, and the receive buffer as exactly the 65536 asked for.
    ASSERT_EQ(os.getSocketOption(sender, SocketOption::Broadcast, value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(os.setSocketOption(receiver, SocketOption::ReceiveBuffer, 65536), 0);
    ASSERT_EQ(os.getSocketOption(receiver, SocketOption::ReceiveBuffer, value), 0);
    EXPECT_EQ(value, 65536);
}

// Takes CAP_NET_ADMIN out of the calling thread's effective set while it lives.
class WithoutNetAdmin {
public:
    // Reads the calling thread's capability sets into saved_, then sets them again with
    // CAP_NET_ADMIN cleared from the effective set; either failure throws before anything has been
    // lowered.
    WithoutNetAdmin()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            throw std::runtime_error("capget failed");
        // Capability version 3 uses two data structs for its 64 bits; CAP_TO_INDEX picks the one
        // that holds CAP_NET_ADMIN.
        __user_cap_data_struct lowered[2] = { saved_[0], saved_[1] };
        lowered[CAP_TO_INDEX(CAP_NET_ADMIN)].effective &= ~CAP_TO_MASK(CAP_NET_ADMIN);
        if (::syscall(SYS_capset, &header_, lowered) != 0)
            throw std::runtime_error("capset failed");
    }
    // Restores the saved sets; raising the effective bit again works because the permitted set was
    // never touched.
    ~WithoutNetAdmin() { ::syscall(SYS_capset, &header_, saved_); }
    WithoutNetAdmin(const WithoutNetAdmin&) = delete;
    WithoutNetAdmin& operator=(const WithoutNetAdmin&) = delete;

private:
    // A pid of 0 addresses the calling thread.
    __user_cap_header_struct header_ { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved_[2] {};
};

// The cap on SO_RCVBUF of this network namespace.
int receiveBufferCap()
{
    std::ifstream in("/proc/sys/net/core/rmem_max");
    int value = 0;
    in >> value;
    return value;
}

TEST_F(LinuxSockets, ReceiveBufferBeyondTheSystemCap)
{
    const int cap = receiveBufferCap();
    ASSERT_GT(cap, 0);
    // At or above 2^28 (268435456 bytes) the test skips rather than ask for even more.
    if (cap >= 1 << 28)
        GTEST_SKIP() << "net.core.rmem_max is " << cap << ": no sensible size above it to ask for";
    // 64 KiB above the cap; for example, a cap of 212992 gives 278528 asked.
    const int asked = cap + 65536;
    // The single line setSocketOption is expected to write to stderr when the cap cuts the size.
    const std::string told = "Receive buffer limited to " + std::to_string(cap) + " bytes (" + std::to_string(asked)
        + " asked); raise net.core.rmem_max to " + std::to_string(asked) + " or run with CAP_NET_ADMIN";
    const struct {
        const char* what;
        bool netAdmin;
        int obtained;
        std::vector<std::string> lines;
    } cases[] = {
        { "with CAP_NET_ADMIN the size asked for", true, asked, {} },
        { "without it the capped size, and one line that says so", false, cap, { told } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SocketHandle s = os.udpSocket();
        ASSERT_NE(s, kInvalidSocket);
        {
            // Lowered only in the case without the capability, and only inside this block, so the
            // read-back below runs with the thread's usual capabilities.
            std::optional<WithoutNetAdmin> lowered;
            if (!c.netAdmin)
                lowered.emplace();
            // Collects stderr output while it lives; the check compares this thread's writes with
            // the expected whole lines.
            testsupport::ConsoleWrites err(std::cerr);
            // Both cases report success: with the capability the full size is set, without it the
            // capped size.
            EXPECT_EQ(os.setSocketOption(s, SocketOption::ReceiveBuffer, asked), 0) << os.lastSocketError();
            EXPECT_EQ(err.ofThisThread(), testsupport::wholeLines(c.lines));
        }
        int value = 0;
        ASSERT_EQ(os.getSocketOption(s, SocketOption::ReceiveBuffer, value), 0);
        EXPECT_EQ(value, c.obtained);
        os.closeSocket(s);
    }
}

#if defined(__x86_64__)
// The value seccomp reports in seccomp_data.arch for this machine's native system calls.
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0; // no filter: the cases below are skipped
#endif

// Makes the kernel answer the calling thread's setsockopt(SOL_SOCKET, `option`)
// with `error`, as a sandbox that does not allow the option does. The filter
// cannot be taken back: install it only on a thread that ends afterwards.
bool refuseSocketOption(int option, int error)
{
    // The option name is the third argument: the low half of its 64-bit slot
    // on these little-endian machines.
    constexpr std::uint32_t kOptionName = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
    // setsockopt's second argument, the level, read the same way.
    constexpr std::uint32_t kLevel = offsetof(seccomp_data, args) + 1 * sizeof(std::uint64_t);
    // Each jump's false branch lands on the final ALLOW: 7 instructions ahead from the arch check,
    // 5 from the number check, 3 from the level and 1 from the option, so only a native setsockopt
    // at SOL_SOCKET for `option` reaches the ERRNO return.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 7),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setsockopt, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kLevel),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kOptionName),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(option), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The length counts instructions, here 10.
    const sock_fprog filter { static_cast<unsigned short>(std::size(program)), program };
    return kAuditArch != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Where the kernel or a sandbox refuses SO_RCVBUFFORCE for whatever reason,
// not only for want of CAP_NET_ADMIN, plain SO_RCVBUF still sets what it can.
TEST_F(LinuxSockets, ReceiveBufferFallsBackWhateverRefusesTheForcedSize)
{
    // Without a known architecture no filter can be installed, so every case would fail.
    if (kAuditArch == 0)
        GTEST_SKIP() << "no system call filter for this machine";
    const int cap = receiveBufferCap();
    ASSERT_GT(cap, 0);
    if (cap >= 1 << 28)
        GTEST_SKIP() << "net.core.rmem_max is " << cap << ": no sensible size above it to ask for";
    const int asked = cap + 65536;
    const std::string told = "Receive buffer limited to " + std::to_string(cap) + " bytes (" + std::to_string(asked)
        + " asked); raise net.core.rmem_max to " + std::to_string(asked) + " or run with CAP_NET_ADMIN";
    // An obtained value of -1 means the size read back must equal what the socket had before the
    // call; in the last case both options are refused, so nothing may change.
    const struct {
        const char* what;
        int forceError;
        int plainError; // 0: SO_RCVBUF is allowed
        int result;
        int lastError;
        std::vector<std::string> lines;
        int obtained;
    } cases[] = {
        { "refused as without the capability", EPERM, 0, 0, 0, { told }, cap },
        { "an option the kernel does not know", ENOPROTOOPT, 0, 0, 0, { told }, cap },
        { "an argument it does not take", EINVAL, 0, 0, 0, { told }, cap },
        { "the plain option refused too: its error", ENOPROTOOPT, EINVAL, kSocketError, wsa::kInvalidArgument, {}, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SocketHandle s = os.udpSocket();
        ASSERT_NE(s, kInvalidSocket);
        // The buffer size before the call, or -2 if it cannot be read, which no later read can
        // equal.
        const int before = [&] {
            int value = 0;
            return os.getSocketOption(s, SocketOption::ReceiveBuffer, value) == 0 ? value : -2;
        }();
        // The filter cannot be removed, so it goes on a thread that ends at join; setSocketOption
        // runs there, and the main thread stays unfiltered. A failed ASSERT here returns only from
        // the lambda.
        std::thread([&] {
            // SO_RCVBUFFORCE now fails with the case's errno, so the platform has to fall back to
            // plain SO_RCVBUF.
            ASSERT_TRUE(refuseSocketOption(SO_RCVBUFFORCE, c.forceError)) << errno;
            if (c.plainError != 0) {
                ASSERT_TRUE(refuseSocketOption(SO_RCVBUF, c.plainError)) << errno;
            }
            testsupport::ConsoleWrites err(std::cerr);
            EXPECT_EQ(os.setSocketOption(s, SocketOption::ReceiveBuffer, asked), c.result);
            // lastSocketError is read on this same thread, because the error belongs to the thread
            // that made the call.
            if (c.result != 0) {
                EXPECT_EQ(os.lastSocketError(), c.lastError);
            }
            EXPECT_EQ(err.ofThisThread(), testsupport::wholeLines(c.lines));
        }).join();
        int value = 0;
        ASSERT_EQ(os.getSocketOption(s, SocketOption::ReceiveBuffer, value), 0);
        EXPECT_EQ(value, c.obtained < 0 ? before : c.obtained);
        os.closeSocket(s);
    }
}

TEST_F(LinuxSockets, CloseFromAnotherThreadEndsABlockedReceive)
{
    // Carries the result and the error out of the blocked thread; the error must be read there
    // because it is kept per thread.
    std::promise<std::pair<int, int>> outcome;
    auto done = outcome.get_future();
    std::thread blocked([&] {
        char local[1500];
        Ipv4 source = 0;
        const int result = os.receiveFrom(receiver, local, kCapacity, source);
        outcome.set_value({ result, os.lastSocketError() });
    });
    std::this_thread::sleep_for(100ms); // let it block; either order must work
    ASSERT_EQ(os.closeSocket(receiver), 0);
    const SocketHandle closed = receiver;
    // Cleared so that TearDown does not close the handle a second time.
    receiver = kInvalidSocket;
    // On a hang the thread is detached rather than joined, so the failure is reported instead of
    // the test blocking forever.
    if (done.wait_for(testsupport::kHangTimeout) != std::future_status::ready) {
        blocked.detach();
        FAIL() << "receiveFrom still blocked after closeSocket";
    }
    blocked.join();
    const auto [result, error] = done.get();
    EXPECT_EQ(result, kSocketError) << "a close must not look like an empty datagram";
    // Either error is accepted for the receive that the close cut off.
    EXPECT_TRUE(error == wsa::kNotSocket || error == wsa::kInterrupted) << error;
    // Once closed, the handle is no longer known to the platform.
    EXPECT_EQ(os.receiveFrom(closed, buffer, kCapacity, from), kSocketError);
    EXPECT_EQ(os.lastSocketError(), wsa::kNotSocket);
}

TEST_F(LinuxSockets, StaleHandleNeverReachesANewSocket)
{
    const SocketHandle old = boundSocket(42003);
    ASSERT_EQ(os.closeSocket(old), 0);
    const SocketHandle fresh = boundSocket(42003); // likely given the same fd
    ASSERT_NE(fresh, kInvalidSocket);
    // Even if the descriptor number is reused, the new socket must get another handle value, so
    // the stale one cannot reach it.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(os.closeSocket(old), kSocketError);
    EXPECT_EQ(os.lastSocketError(), wsa::kNotSocket);
    // A send on the stale handle also fails instead of going out through the fresh socket.
    EXPECT_EQ(os.sendTo(old, "x", 1, loopback(), kPort), kSocketError);
    // The fresh socket is still open and bound.
    const char byte = 'y';
    // Shows that the failed calls on the old handle left the fresh socket open and bound on 42003.
    ASSERT_EQ(os.sendTo(sender, &byte, 1, loopback(), 42003), 1);
    EXPECT_EQ(os.receiveFrom(fresh, buffer, kCapacity, from), 1);
    os.closeSocket(fresh);
}

TEST_F(LinuxSockets, LastErrorBelongsToTheThread)
{
    EXPECT_EQ(os.bind(sender, loopback(), kPort), kSocketError);
    int otherThreadError = -1;
    std::thread([&] {
        // A failing call on another thread sets only that thread's last error, to kNotSocket.
        os.closeSocket(kInvalidSocket);
        otherThreadError = os.lastSocketError();
    }).join();
    EXPECT_EQ(otherThreadError, wsa::kNotSocket);
    // Unchanged by the other thread's failure.
    EXPECT_EQ(os.lastSocketError(), wsa::kAddressInUse);
}

} // namespace
