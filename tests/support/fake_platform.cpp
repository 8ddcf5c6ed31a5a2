/*
 * Implements the platform calls in memory for tests. UDP sockets are entries in sockets_ keyed by
 * handle, the adapter and ARP tables come from public fields that the test fills, and echo
 * requests ask the test's hostAnswers callback. One mutex_ guards the sockets and counters;
 * receiveFrom blocks on arrived_, which deliver, sendTo and closeSocket signal. failSocketCall
 * makes a call fail a set number of times, and each thread reads its own error through
 * lastSocketError. Accessors such as sent(), pings() and openSockets() let a test check afterwards
 * what the code did.
 */
#include "fake_platform.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace fake {
namespace {
// thread_local, so each thread reads the error of its own last failed call, as with errno.
thread_local int t_lastError = 0;
}

const std::u16string kEthernetWord = u"\u4EE5\u592A\u7F51";

platform::Ipv4 ip(const std::string& text)
{
    platform::Ipv4 value = 0;
    // Throws on bad text, so a typo in a test's table shows at once instead of becoming some
    // address.
    if (!platform::textToIpv4(text, value))
        throw std::invalid_argument("fake::ip: not an address: " + text);
    return value;
}

platform::Adapter adapter(const std::u16string& name, platform::OperStatus status, std::array<std::uint8_t, 6> mac,
    std::vector<std::pair<std::string, int>> addresses, std::vector<std::string> gateways)
{
    platform::Adapter a;
    a.friendlyName = name;
    a.operStatus = status;
    // Only the first six bytes of physicalAddress are written; physicalAddressLength says how many
    // count.
    std::copy(mac.begin(), mac.end(), a.physicalAddress.begin());
    a.physicalAddressLength = 6;
    for (const auto& [address, prefix] : addresses)
        a.unicast.push_back({ ip(address), static_cast<std::uint8_t>(prefix) });
    for (const auto& gateway : gateways)
        a.gateways.push_back(ip(gateway));
    return a;
}

platform::ArpRow arpRow(const std::string& address, std::array<std::uint8_t, 6> mac, platform::ArpType type)
{
    platform::ArpRow row;
    std::copy(mac.begin(), mac.end(), row.physicalAddress.begin());
    row.physicalAddressLength = 6;
    row.address = ip(address);
    row.type = type;
    return row;
}

FakePlatform::FakePlatform() = default;
FakePlatform::~FakePlatform() = default;

void FakePlatform::failSocketCall(SocketCall call, int error, int times)
{
    std::lock_guard lock(mutex_);
    // A new arming replaces any earlier one for the same call, remaining count included.
    failures_[call] = { error, times };
}

// Callers hold mutex_. Each true result uses up one armed time and sets the thread's error; once
// the count reaches 0 the entry stays, but the call succeeds again.
bool FakePlatform::failing(SocketCall call)
{
    auto it = failures_.find(call);
    if (it == failures_.end() || it->second.second <= 0)
        return false;
    --it->second.second;
    t_lastError = it->second.first;
    return true;
}

// Sets the thread's error and returns the failure value, so a call can fail in one return
// statement.
int FakePlatform::fail(int error)
{
    t_lastError = error;
    return platform::kSocketError;
}

void FakePlatform::deliver(std::uint16_t port, platform::Ipv4 from, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    // Each open socket bound to port gets its own copy. The second field, which sendTo fills with
    // the destination address, is 0 here.
    for (auto& [handle, socket] : sockets_)
        if (!socket.closed && socket.boundPort == port)
            socket.inbox.push_back({ from, 0, port, bytes });
    // notify_all wakes every blocked receiveFrom; each one rechecks its own inbox and waits again
    // if it is empty.
    arrived_.notify_all();
}

std::vector<FakePlatform::Datagram> FakePlatform::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}
int FakePlatform::startups() const
{
    std::lock_guard lock(mutex_);
    return startups_;
}
int FakePlatform::cleanups() const
{
    std::lock_guard lock(mutex_);
    return cleanups_;
}
int FakePlatform::pings() const
{
    std::lock_guard lock(mutex_);
    return pings_;
}
int FakePlatform::peakConcurrentPings() const
{
    std::lock_guard lock(mutex_);
    return peakPings_;
}
int FakePlatform::adapterEnumerations() const
{
    std::lock_guard lock(mutex_);
    return enumerations_;
}

// Closed sockets stay in sockets_, so they are left out by their flag and not by erasure.
int FakePlatform::openSockets() const
{
    std::lock_guard lock(mutex_);
    int open = 0;
    for (const auto& entry : sockets_)
        open += entry.second.closed ? 0 : 1;
    return open;
}

std::size_t FakePlatform::pendingDatagrams(std::uint16_t port) const
{
    std::lock_guard lock(mutex_);
    std::size_t pending = 0;
    for (const auto& entry : sockets_)
        if (!entry.second.closed && entry.second.boundPort == port)
            pending += entry.second.inbox.size();
    return pending;
}

// Counts blocked receivers only on sockets whose inbox is empty, so a test can wait until the code
// is parked in receiveFrom before it delivers.
int FakePlatform::waitingReceivers(std::uint16_t port) const
{
    std::lock_guard lock(mutex_);
    int waiting = 0;
    for (const auto& entry : sockets_)
        if (!entry.second.closed && entry.second.boundPort == port && entry.second.inbox.empty())
            waiting += entry.second.waitingReceivers;
    return waiting;
}

int FakePlatform::receiveBufferSize(platform::SocketHandle socket) const
{
    std::lock_guard lock(mutex_);
    auto it = sockets_.find(socket);
    if (it == sockets_.end())
        return -1;
    auto opt = it->second.options.find(platform::SocketOption::ReceiveBuffer);
    // A socket that never had its receive buffer set reports 212992, the same default
    // getSocketOption gives; -1 means an unknown handle.
    return opt == it->second.options.end() ? 212992 : opt->second;
}

int FakePlatform::socketStartup()
{
    std::lock_guard lock(mutex_);
    // With startupResult set, startup fails with that value and is not counted, so startups()
    // counts successes only.
    if (startupResult != 0)
        return startupResult;
    ++startups_;
    return 0;
}

void FakePlatform::socketCleanup()
{
    std::lock_guard lock(mutex_);
    ++cleanups_;
}

platform::SocketHandle FakePlatform::udpSocket()
{
    std::lock_guard lock(mutex_);
    if (failing(SocketCall::Create))
        return platform::kInvalidSocket;
    // Handles come from a counter and are never reused, even after a close.
    const platform::SocketHandle handle = nextSocket_++;
    sockets_[handle] = Socket {};
    return handle;
}

int FakePlatform::setSocketOption(platform::SocketHandle socket, platform::SocketOption option, int value)
{
    std::lock_guard lock(mutex_);
    // Every option other than ReuseAddress and Broadcast is armed as SetReceiveBuffer.
    const SocketCall call = option == platform::SocketOption::ReuseAddress ? SocketCall::SetReuseAddress
        : option == platform::SocketOption::Broadcast                      ? SocketCall::SetBroadcast
                                                                           : SocketCall::SetReceiveBuffer;
    // An armed failure is checked first, so it wins even over an unknown handle.
    if (failing(call))
        return platform::kSocketError;
    auto it = sockets_.find(socket);
    if (it == sockets_.end() || it->second.closed)
        return fail(platform::wsa::kNotSocket);
    it->second.options[option] = value;
    return 0;
}

int FakePlatform::getSocketOption(platform::SocketHandle socket, platform::SocketOption option, int& value)
{
    std::lock_guard lock(mutex_);
    if (option == platform::SocketOption::ReceiveBuffer && failing(SocketCall::GetReceiveBuffer))
        return platform::kSocketError;
    auto it = sockets_.find(socket);
    if (it == sockets_.end() || it->second.closed)
        return fail(platform::wsa::kNotSocket);
    auto opt = it->second.options.find(option);
    // The size reads back as set, as the platform layer promises (the Linux
    // back end halves the kernel's doubled figure).
    if (option == platform::SocketOption::ReceiveBuffer)
        value = opt == it->second.options.end() ? 212992 : opt->second;
    else
        value = opt == it->second.options.end() ? 0 : opt->second;
    return 0;
}

int FakePlatform::bind(platform::SocketHandle socket, platform::Ipv4 address, std::uint16_t port)
{
    std::lock_guard lock(mutex_);
    if (failing(SocketCall::Bind))
        return platform::kSocketError;
    auto it = sockets_.find(socket);
    if (it == sockets_.end() || it->second.closed)
        return fail(platform::wsa::kNotSocket);
    // Port 0 skips the clash check. A nonzero port clashes with any other open socket bound to it
    // unless both have ReuseAddress set nonzero: two sockets that each set it to 1 can both bind
    // 5000, while a third without it gets kAddressInUse.
    if (port != 0) {
        // operator[] adds a 0 entry for ReuseAddress when it was never set, which reads back as 0
        // like an absent one.
        const bool reuse = it->second.options[platform::SocketOption::ReuseAddress] != 0;
        for (const auto& [handle, other] : sockets_)
            if (handle != socket && !other.closed && other.boundPort == port
                && !(reuse && other.options.count(platform::SocketOption::ReuseAddress)
                    && other.options.at(platform::SocketOption::ReuseAddress)))
                return fail(platform::wsa::kAddressInUse);
    }
    it->second.boundAddress = address;
    it->second.boundPort = port;
    return 0;
}

int FakePlatform::sendTo(
    platform::SocketHandle socket, const void* data, int length, platform::Ipv4 address, std::uint16_t port)
{
    std::lock_guard lock(mutex_);
    if (failing(SocketCall::SendTo))
        return platform::kSocketError;
    auto it = sockets_.find(socket);
    if (it == sockets_.end() || it->second.closed)
        return fail(platform::wsa::kNotSocket);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Datagram datagram { it->second.boundAddress, address, port, std::vector<std::uint8_t>(bytes, bytes + length) };
    sent_.push_back(datagram);
    // Every open socket bound to the destination port receives the datagram whatever address was
    // given, the sender's own socket included, so broadcast and unicast look alike.
    for (auto& [handle, other] : sockets_)
        if (!other.closed && other.boundPort == port)
            other.inbox.push_back(datagram);
    arrived_.notify_all();
    // A send always reports the full length as sent.
    return length;
}

int FakePlatform::receiveFrom(platform::SocketHandle socket, void* buffer, int capacity, platform::Ipv4& sender)
{
    // A unique_lock, because arrived_.wait must release and retake the mutex.
    std::unique_lock lock(mutex_);
    if (failing(SocketCall::Receive))
        return platform::kSocketError;
    for (;;) {
        // The socket is looked up again after each wakeup, so a close during the wait ends the
        // call with kNotSocket.
        auto it = sockets_.find(socket);
        if (it == sockets_.end() || it->second.closed)
            return fail(platform::wsa::kNotSocket);
        if (!it->second.inbox.empty()) {
            Datagram datagram = std::move(it->second.inbox.front());
            it->second.inbox.pop_front();
            // The datagram is already popped, so one larger than capacity is dropped and the call
            // fails with kMessageTooLong.
            if (static_cast<int>(datagram.bytes.size()) > capacity)
                return fail(platform::wsa::kMessageTooLong);
            std::copy(datagram.bytes.begin(), datagram.bytes.end(), static_cast<std::uint8_t*>(buffer));
            sender = datagram.from;
            return static_cast<int>(datagram.bytes.size());
        }
        ++it->second.waitingReceivers;
        // Spurious wakeups are harmless: the loop rechecks the inbox.
        arrived_.wait(lock);
        --it->second.waitingReceivers; // sockets are never erased, so `it` still holds
    }
}

int FakePlatform::closeSocket(platform::SocketHandle socket)
{
    std::lock_guard lock(mutex_);
    auto it = sockets_.find(socket);
    if (it == sockets_.end() || it->second.closed)
        return fail(platform::wsa::kNotSocket);
    it->second.closed = true;
    // Clearing the inbox and waking waiters makes a receiveFrom blocked on this socket return
    // kNotSocket.
    it->second.inbox.clear();
    arrived_.notify_all();
    return 0;
}

int FakePlatform::lastSocketError()
{
    return t_lastError;
}

std::uint32_t FakePlatform::getAdaptersAddresses(
    std::uint32_t flags, platform::AdapterBuffer* buffer, std::uint32_t& size)
{
    std::lock_guard lock(mutex_);
    // beforeTableCall runs with mutex_ held, so it must not call any method that locks it.
    if (beforeTableCall)
        beforeTableCall();
    // adapterSizeQueryResult affects only the size query, made with no buffer.
    if (buffer == nullptr && adapterSizeQueryResult != 0)
        return adapterSizeQueryResult;
    if (adapters.empty())
        return platform::result::kNoData;
    // The size counts gateways even when the flags will drop them below.
    std::uint32_t needed = 0;
    for (const auto& a : adapters)
        needed += platform::adapterRecordSize(a);
    // A missing or small buffer gets the needed size and kBufferOverflow, so callers query,
    // allocate and call again: if adapterRecordSize gives 300 and 200, the second call needs a
    // capacity of 500.
    if (buffer == nullptr || buffer->capacity < needed) {
        size = needed;
        return platform::result::kBufferOverflow;
    }
    // Counts each call that reached a large enough buffer, including one that adapterFillResult
    // then fails.
    ++enumerations_;
    if (adapterFillResult != 0)
        return adapterFillResult;
    buffer->rows = adapters;
    if (!(flags & platform::kIncludeGateways))
        for (auto& a : buffer->rows)
            a.gateways.clear();
    return platform::result::kSuccess;
}

std::uint32_t FakePlatform::getIpNetTable(platform::ArpBuffer* buffer, std::uint32_t& size)
{
    std::lock_guard lock(mutex_);
    if (beforeTableCall)
        beforeTableCall();
    // Unlike the adapter table, an armed fill result fails even the size query.
    if (arpFillResult != 0)
        return arpFillResult;
    std::vector<platform::ArpRow> table;
    // With arpLearnsFromPings, a row appears only after its address was passed to icmpSendEcho.
    for (const auto& row : arpRows)
        if (!arpLearnsFromPings || pinged_.count(row.address))
            table.push_back(row);
    if (table.empty())
        return platform::result::kNoData;
    // Three rows, for example, need kArpHeaderSize + 3 * kArpRowSize.
    const std::uint32_t needed
        = platform::kArpHeaderSize + platform::kArpRowSize * static_cast<std::uint32_t>(table.size());
    // Both the caller's size and the buffer's capacity must reach needed; if either falls short,
    // size is updated and kInsufficientBuffer is returned, where the adapter table uses
    // kBufferOverflow.
    if (buffer == nullptr || size < needed || buffer->capacity < needed) {
        size = needed;
        return platform::result::kInsufficientBuffer;
    }
    buffer->rows = std::move(table);
    return platform::result::kSuccess;
}

bool FakePlatform::allocateTable(platform::AdapterBuffer& buffer, std::uint32_t size)
{
    if (adapterAllocationFails)
        return false;
    buffer.capacity = size;
    buffer.rows.clear();
    return true;
}

bool FakePlatform::allocateTable(platform::ArpBuffer& buffer, std::uint32_t size)
{
    if (arpAllocationFails)
        return false;
    {
        std::lock_guard lock(mutex_);
        // A value of N lets N allocations succeed and fails every one after: with 1, the first
        // succeeds and the second fails. A negative value turns the limit off and stops the
        // counting.
        if (arpAllocationsBeforeFailure >= 0 && arpAllocations_++ >= arpAllocationsBeforeFailure)
            return false;
    }
    buffer.capacity = size;
    buffer.rows.clear();
    return true;
}

platform::IcmpHandle FakePlatform::icmpCreateFile()
{
    std::lock_guard lock(mutex_);
    if (icmpCreateFails)
        return platform::kInvalidIcmpHandle;
    // openIcmp_ counts creates minus closes, so a test can check that every handle was closed.
    ++openIcmp_;
    return nextIcmp_++;
}

std::uint32_t FakePlatform::icmpSendEcho(platform::IcmpHandle, platform::Ipv4 destination, const void* data,
    std::uint16_t size, std::uint32_t replySize, platform::EchoReply& reply, std::uint32_t timeoutMs)
{
    {
        // The request is recorded under the lock, which is then dropped before the delay and the
        // callback, so pings can overlap.
        std::lock_guard lock(mutex_);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        lastEcho_ = EchoRequest { destination, std::vector<std::uint8_t>(bytes, bytes + size), replySize, timeoutMs };
        ++pings_;
        pinged_.insert(destination);
        // peakPings_ keeps the highest number of pings in flight at once.
        peakPings_ = std::max(peakPings_, ++concurrentPings_);
    }
    if (pingDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pingDelayMs));
    // With no hostAnswers callback, no host answers; the callback runs without mutex_ held.
    const bool answers = hostAnswers && hostAnswers(destination);
    {
        std::lock_guard lock(mutex_);
        --concurrentPings_;
    }
    // reply is cleared even when nobody answers; the return value is the number of replies, 0 or
    // 1.
    reply = platform::EchoReply {};
    if (!answers)
        return 0;
    reply.address = destination;
    // Without answerStatus every answer reports kIpSuccess.
    reply.status = answerStatus ? answerStatus(destination) : platform::kIpSuccess;
    reply.dataSize = size;
    return 1;
}

bool FakePlatform::icmpCloseHandle(platform::IcmpHandle)
{
    std::lock_guard lock(mutex_);
    --openIcmp_;
    return true;
}

FakePlatform::EchoRequest FakePlatform::lastEchoRequest() const
{
    std::lock_guard lock(mutex_);
    return lastEcho_;
}

int FakePlatform::openIcmpHandles() const
{
    std::lock_guard lock(mutex_);
    return openIcmp_;
}

} // namespace fake
