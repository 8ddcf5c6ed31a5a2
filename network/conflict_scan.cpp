/*
 * Finds the addresses in use on the machine's subnets by pinging every host and matching the
 * answering addresses against the ARP table. scanIpConflicts copies the seams set through
 * setScanPause and setPingThreadStarter, runs pingSubnet per subnet and reads the ARP table after
 * each. Local adapter entries are added last, and the peak counts are kept for lastScanLoad.
 */
#include "network/conflict_scan.h"
#include "network/conflict_scan_testing.h"

#include "network/local_adapter.h"
#include "network/subnet_hosts.h"
#include "network/udp_broadcaster.h"
#include "platform/console_line.h"
#include "platform/platform.h"
#include "platform/table_fill.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace {

constexpr std::chrono::milliseconds kPause { 50 };
// With a pause after every 20th host, a subnet of 254 hosts pauses at hosts 20, 40 up to 240:
// twelve times, about 600 ms.
constexpr std::uint64_t kHostsPerPause = 20;
constexpr std::uint16_t kEchoDataSize = 32;
constexpr std::uint8_t kEchoDataByte = 0x45;
constexpr std::uint32_t kEchoTimeoutMs = 10;
// First ARP buffer: room for the header and one row; readArpTable reallocates when the platform
// asks for more.
constexpr std::uint32_t kArpFirstBufferSize = platform::kArpHeaderSize + platform::kArpRowSize;
const char* const kOwnAddressKey = "bb:bb:bb:bb:bb:bb";

// Guards the three values below. A scan copies the two functions once at its start, so a change
// made during a scan applies to the next.
std::mutex g_seamMutex;
ScanPause g_pause;
PingThreadStarter g_threadStarter;
ScanLoad g_lastLoad;

// One ping in flight. The destructor joins a thread still running, so leaving pingSubnet early
// never destroys a joinable std::thread, which would call std::terminate.
struct PingSlot {
    PingTask task;
    std::thread thread;

    ~PingSlot()
    {
        if (thread.joinable())
            thread.join();
    }
};

// Pings every host of one subnet, at most kMaxPingsInFlight at a time, and
// returns the addresses that answered, in host order.
std::vector<std::string> pingSubnet(
    const Subnet& subnet, const ScanPause& pause, const PingThreadStarter& start, ScanLoad& load)
{
    const SubnetHosts hosts(subnet.first, subnet.second);
    const std::uint64_t count = hosts.size();
    if (count == 0)
        return {};

    // Host i lives in slot i % slots.size(); a slot is reused only after its
    // previous ping has been joined, oldest first, so results stay in host order.
    std::vector<PingSlot> slots(static_cast<std::size_t>(std::min<std::uint64_t>(kMaxPingsInFlight, count)));
    load.peakTasks = std::max(load.peakTasks, slots.size());
    std::size_t threadsHeld = 0;
    std::vector<std::string> alive;
    // Joins the slot's thread if one was started, then takes its result; a slot whose thread never
    // started is not joinable and reads as not alive.
    auto collect = [&](PingSlot& slot) {
        if (slot.thread.joinable()) {
            slot.thread.join();
            --threadsHeld;
        }
        if (slot.task.alive)
            alive.push_back(std::move(slot.task.resultIp));
    };

    for (std::uint64_t i = 0; i < count; ++i) {
        PingSlot& slot = slots[static_cast<std::size_t>(i % slots.size())];
        if (i >= slots.size())
            collect(slot);
        // The task is replaced only after collect has joined the thread that still held a
        // reference to it.
        slot.task = PingTask { hosts.at(i), {}, false };
        try {
            // The thread gets the task by reference; the slot vector never changes size, so the
            // reference stays valid until the join.
            slot.thread = start([&task = slot.task] { pingHost(task); });
            load.peakThreads = std::max(load.peakThreads, ++threadsHeld);
        } catch (const std::system_error&) {
            // No thread for this host: it counts as not answering.
            slot.task.resultIp = slot.task.ip;
            slot.task.alive = false;
        }
        if (i > 0 && i % kHostsPerPause == 0)
            pause(kPause);
    }
    // The last hosts, up to one per slot, are still in flight; e.g. 10 hosts with 4 slots collect
    // hosts 6 to 9 from slots 2, 3, 0 and 1.
    const std::uint64_t firstHeld = count > slots.size() ? count - slots.size() : 0;
    for (std::uint64_t i = firstHeld; i < count; ++i)
        collect(slots[static_cast<std::size_t>(i % slots.size())]);
    return alive;
}

} // namespace

std::vector<std::string> enumerateSubnetHosts(const std::string& ip, const std::string& mask)
{
    const SubnetHosts hosts(ip, mask);
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(hosts.size()));
    for (std::uint64_t i = 0; i < hosts.size(); ++i)
        list.push_back(hosts.at(i));
    return list;
}

void pingHost(PingTask& task)
{
    platform::Platform& os = platform::current();
    // Set before any early return, so a failed ping still reports its address, marked as not
    // alive.
    task.resultIp = task.ip;
    task.alive = false;

    const platform::IcmpHandle handle = os.icmpCreateFile();
    if (handle == platform::kInvalidIcmpHandle) {
        writeConsoleLine(std::cerr, "IcmpCreateFile failed for IP: " + task.ip);
        return;
    }
    const platform::Ipv4 destination = platform::inetAddr(task.ip.c_str());
    if (destination == platform::kInetNone) {
        writeConsoleLine(std::cerr, "Invalid IP address: " + task.ip);
        os.icmpCloseHandle(handle);
        return;
    }

    std::uint8_t request[kEchoDataSize];
    std::memset(request, kEchoDataByte, sizeof request);
    // Room for one reply record, the echoed data and 8 bytes more.
    const std::uint32_t replySize = platform::kEchoReplyRecordSize + kEchoDataSize + 8;
    platform::EchoReply reply {};
    const std::uint32_t replies
        = os.icmpSendEcho(handle, destination, request, kEchoDataSize, replySize, reply, kEchoTimeoutMs);
    task.alive = replies > 0 && reply.status == platform::kIpSuccess;
    os.icmpCloseHandle(handle);
}

std::vector<ArpPair> readArpTable()
{
    platform::Platform& os = platform::current();
    platform::ArpBuffer table;
    if (!os.allocateTable(table, kArpFirstBufferSize)) {
        writeConsoleLine(std::cerr, "Error allocating memory for GetIpNetTable");
        return {};
    }
    std::uint32_t size = kArpFirstBufferSize;
    // The first call, with room for one row, writes back the size it needs; on an
    // insufficient-buffer result the buffer is reallocated to that size.
    if (os.getIpNetTable(&table, size) == platform::result::kInsufficientBuffer) {
        if (!os.allocateTable(table, size)) {
            writeConsoleLine(std::cerr, "Error allocating memory for GetIpNetTable");
            return {};
        }
    }
    const std::uint32_t result = platform::fillGrowingTable(
        os, table, size, platform::result::kInsufficientBuffer, [&] { return os.getIpNetTable(&table, size); });
    if (result != platform::result::kSuccess) {
        writeConsoleLine(std::cerr, "GetIpNetTable failed with error: " + std::to_string(result));
        return {};
    }

    std::vector<ArpPair> pairs;
    for (const platform::ArpRow& row : table.rows) {
        if (row.type != platform::ArpType::Dynamic && row.type != platform::ArpType::Static)
            continue;
        std::array<std::uint8_t, 6> mac {};
        std::copy_n(row.physicalAddress.begin(), mac.size(), mac.begin());
        pairs.push_back({ platform::ipv4ToText(row.address), macToString(mac) });
    }
    return pairs;
}

std::string macToString(const std::array<std::uint8_t, 6>& mac)
{
    char text[18];
    // Upper-case hex with colons, e.g. 0A:1B:2C:3D:4E:5F: 17 characters and the terminating zero
    // fill the 18-byte buffer.
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// Second members in descending order, ties broken by first members in ascending order.
bool conflictEntryLess(const Subnet& a, const Subnet& b)
{
    if (a.second != b.second)
        return b.second < a.second;
    return a.first < b.first;
}

ConflictMap scanIpConflicts()
{
    ScanPause pause;
    PingThreadStarter start;
    {
        std::lock_guard lock(g_seamMutex);
        pause = g_pause;
        start = g_threadStarter;
    }
    if (!pause)
        pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    if (!start)
        start = [](std::function<void()> body) { return std::thread(std::move(body)); };

    const SubnetMap subnetMap = getBroadcastAddresses();
    std::vector<Subnet> subnets(subnetMap.begin(), subnetMap.end());
    std::sort(subnets.begin(), subnets.end(), conflictEntryLess);

    ConflictMap conflicts;
    ScanLoad load;
    for (const Subnet& subnet : subnets) {
        // Link-local subnets are not scanned; the test finds 169.254 anywhere in the address text.
        if (subnet.first.find("169.254") != std::string::npos)
            continue;
        const std::vector<std::string> alive = pingSubnet(subnet, pause, start, load);
        // Read after the pings, so that the echoes have filled the table.
        const std::vector<ArpPair> arp = readArpTable();
        // Keeps the first MAC listed for each address, as emplace leaves an existing key alone;
        // the pointers point into arp, which outlives this loop pass.
        std::unordered_map<std::string, const std::string*> firstMacOf;
        for (const ArpPair& pair : arp)
            firstMacOf.emplace(pair.ip, &pair.mac);
        for (const std::string& address : alive) {
            const auto found = firstMacOf.find(address);
            // An address that answered but has no ARP row is left out of the result.
            if (found != firstMacOf.end())
                conflicts.emplace(*found->second, address);
        }
    }

    const LocalNetInfo local = getLocalNetInfo();
    // The local adapter's MAC and address are added after all subnets, then the first local IPv4
    // address under kOwnAddressKey.
    conflicts.emplace(macToString(local.mac), local.ip);
    const std::vector<std::string> localAddresses = getLocalIPv4Addresses();
    if (!localAddresses.empty())
        conflicts.emplace(kOwnAddressKey, localAddresses.front());

    {
        std::lock_guard lock(g_seamMutex);
        // Published only at the end, so while a scan runs lastScanLoad returns the previous scan's
        // figures.
        g_lastLoad = load;
    }
    return conflicts;
}

void setScanPause(ScanPause pause)
{
    std::lock_guard lock(g_seamMutex);
    g_pause = std::move(pause);
}

void setPingThreadStarter(PingThreadStarter starter)
{
    std::lock_guard lock(g_seamMutex);
    g_threadStarter = std::move(starter);
}

ScanLoad lastScanLoad()
{
    std::lock_guard lock(g_seamMutex);
    return g_lastLoad;
}
