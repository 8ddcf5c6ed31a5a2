#include "netlab.h"

#include "wait_for.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace netlab {
namespace {

bool g_isolated = false;
std::string g_failure = "isolateProcess() was not called";
constexpr const char* kNamespacePrefix = "corvanel-t";

ino_t namespaceInode(const char* path)
{
    struct stat st { };
    return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// Peer namespaces are named corvanel-t<pid>-<n>; those of dead processes go.
// So do those under this process's own pid: it has made none yet, so they are
// left by an earlier process that had the same pid (pids are reused soon) and
// would block the names this process is going to take.
void removeStaleNamespaces()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kNamespacePrefix, 0) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(kNamespacePrefix), &end, 10);
        if (pid <= 0 || *end != '-')
            continue;
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) != 0)
            sh("ip netns del " + name + " 2>/dev/null");
    }
}

void check(int status, const std::string& command)
{
    if (status != 0)
        throw std::runtime_error("netlab: command failed (" + std::to_string(status) + "): " + command);
}

std::uint16_t icmpChecksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

} // namespace

bool answersPing(const std::string& address, std::chrono::milliseconds timeout)
{
    in_addr target {};
    if (::inet_pton(AF_INET, address.c_str(), &target) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool answered = false;
    for (std::uint16_t sequence = 1; !answered && std::chrono::steady_clock::now() < deadline; ++sequence) {
        std::uint8_t request[16] = { ICMP_ECHO, 0, 0, 0, std::uint8_t(id >> 8), std::uint8_t(id),
            std::uint8_t(sequence >> 8), std::uint8_t(sequence) };
        const std::uint16_t sum = icmpChecksum(request, sizeof request);
        request[2] = std::uint8_t(sum >> 8);
        request[3] = std::uint8_t(sum);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr = target;
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        const auto tryEnd = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
        pollfd waiting { fd, POLLIN, 0 };
        for (auto now = std::chrono::steady_clock::now(); !answered && now < tryEnd;
             now = std::chrono::steady_clock::now()) {
            const int ms
                = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tryEnd - now).count()) + 1;
            if (::poll(&waiting, 1, ms) <= 0)
                break;
            std::uint8_t reply[256];
            sockaddr_in from {};
            socklen_t fromSize = sizeof from;
            const ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (n < 20)
                continue;
            const std::size_t headerSize = (reply[0] & 0x0F) * 4u;
            if (static_cast<std::size_t>(n) < headerSize + 8)
                continue;
            const std::uint8_t* icmp = reply + headerSize;
            answered
                = from.sin_addr.s_addr == target.s_addr && icmp[0] == ICMP_ECHOREPLY && (icmp[4] << 8 | icmp[5]) == id;
        }
    }
    ::close(fd);
    return answered;
}

bool isolateProcess()
{
    // scripts/test.sh probes isolation once; when it found none, no test tries on its own.
    if (const char* problem = std::getenv("CORVANEL_NETNS_UNAVAILABLE"); problem && *problem) {
        g_failure = problem;
        return false;
    }
    if (::geteuid() != 0) {
        g_failure = "not root";
        return false;
    }
    if (std::system("command -v ip >/dev/null 2>&1") != 0) {
        g_failure = "the ip command (iproute2) is missing";
        return false;
    }
    const ino_t before = namespaceInode("/proc/self/ns/net");
    if (::unshare(CLONE_NEWNET) != 0) {
        g_failure = "unshare(CLONE_NEWNET) failed";
        return false;
    }
    if (namespaceInode("/proc/self/ns/net") == before) {
        g_failure = "the network namespace did not change";
        return false;
    }
    if (sh("ip link set lo up") != 0) {
        g_failure = "cannot bring loopback up in the test namespace";
        return false;
    }
    g_isolated = true;
    g_failure.clear();
    removeStaleNamespaces();
    return true;
}

bool isIsolated()
{
    return g_isolated;
}
const std::string& isolationFailure()
{
    return g_failure;
}

bool isolationRequired()
{
    const char* value = std::getenv("CORVANEL_REQUIRE_NETNS");
    return value && std::string(value) == "1";
}

int sh(const std::string& command)
{
    const int status = std::system(("exec 1>&2; " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string Host::exec(const std::string& command) const
{
    return "ip netns exec " + ns + " " + command;
}

Lab::Lab() : prefix_(std::to_string(::getpid() % 100000))
{
    if (!g_isolated)
        throw std::logic_error("netlab::Lab outside an isolated test process");
}

Lab::~Lab()
{
    for (const auto& ns : namespaces_)
        sh("ip netns pids " + ns + " 2>/dev/null | xargs -r kill -9; ip netns del " + ns + " 2>/dev/null");
}

std::string Lab::nextName(const char* kind)
{
    return "cv" + prefix_ + kind + std::to_string(counter_++);
}

std::string Lab::newNamespace()
{
    const std::string ns = kNamespacePrefix + std::to_string(::getpid()) + "-" + std::to_string(counter_++);
    check(sh("ip netns add " + ns), "ip netns add " + ns);
    namespaces_.push_back(ns);
    check(sh("ip -n " + ns + " link set lo up"), "lo up in " + ns);
    return ns;
}

static std::string withoutPrefix(const std::string& cidr)
{
    return cidr.substr(0, cidr.find('/'));
}

static std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// "ip -n <ns> " or "ip " for this process's own namespace.
static std::string ipIn(const std::string& ns)
{
    return ns.empty() ? "ip " : "ip -n " + ns + " ";
}

static std::string macOf(const std::string& ns, const std::string& ifname)
{
    return trimmed(shOutput(ipIn(ns) + "-br link show dev " + ifname + " | awk '{print $3}'"));
}

// The kernel keeps one neighbour table for all network namespaces, with one
// limit (gc_thresh3, 1024 entries by default). Tests that run at the same time
// and sweep whole /24 segments fill it with unresolved entries; then the
// kernel evicts idle entries of other namespaces and cannot make new ones, and
// drops the packet that needed one, even a broadcast (its entry is made on
// first use and is evictable). UDP reports such a drop as a success. So the
// entries that the lab's traffic needs are made up front, exempt from eviction:
// the limited broadcast and the other end's addresses on both ends. Our end's
// entries for the peer stay dynamic ones (as the peer's answer would make
// them), marked as learned externally, which keeps the kernel from evicting them.
static void pinBroadcast(const std::string& ns, const std::string& ifname)
{
    const std::string cmd
        = ipIn(ns) + "neigh replace 255.255.255.255 lladdr ff:ff:ff:ff:ff:ff dev " + ifname + " nud permanent";
    check(sh(cmd), cmd);
}

static void pinPeer(const std::string& ifname, const std::string& address, const std::string& mac)
{
    const std::string cmd
        = "ip neigh replace " + address + " lladdr " + mac + " dev " + ifname + " nud reachable extern_learn";
    check(sh(cmd), cmd);
}

// In the peer's namespace: every IPv4 address that our interface holds now.
static void pinUs(const std::string& ns, const std::string& peerIf, const std::string& ourIf)
{
    const std::string mac = macOf("", ourIf);
    const std::string addresses
        = shOutput("ip -4 -o addr show dev " + ourIf + " | awk '{split($4, a, \"/\"); print a[1]}'");
    std::size_t begin = 0;
    for (std::size_t end; (end = addresses.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string address = addresses.substr(begin, end - begin);
        const std::string cmd
            = ipIn(ns) + "neigh replace " + address + " lladdr " + mac + " dev " + peerIf + " nud permanent";
        check(sh(cmd), cmd);
    }
}

static void pinLink(const Host& host)
{
    pinBroadcast("", host.link);
    pinBroadcast(host.ns, host.peerIf);
    pinUs(host.ns, host.peerIf, host.link);
    pinPeer(host.link, host.address, host.mac);
}

Host Lab::addPeer(const std::string& localCidr, const std::string& peerCidr)
{
    Host host;
    host.ns = newNamespace();
    host.localIf = nextName("l");
    host.peerIf = nextName("p");
    host.address = withoutPrefix(peerCidr);
    const std::string cmd = "ip link add " + host.localIf + " type veth peer name " + host.peerIf + " netns " + host.ns
        + " && ip addr add " + localCidr + " dev " + host.localIf + " && ip link set " + host.localIf + " up && ip -n "
        + host.ns + " addr add " + peerCidr + " dev " + host.peerIf + " && ip -n " + host.ns + " link set "
        + host.peerIf + " up";
    check(sh(cmd), cmd);
    localInterfaces_.push_back(host.localIf);
    host.link = host.localIf;
    host.mac = macOf(host.ns, host.peerIf);
    pinLink(host);
    return host;
}

std::string Lab::addSegment(const std::string& localCidr)
{
    const std::string bridge = nextName("b");
    const std::string create = "ip link add " + bridge + " type bridge";
    check(sh(create), create);
    // A bridge whose MAC was never set takes the lowest MAC of its ports, so
    // it would change as hosts join, and each change flushes its neighbour
    // entries and leaves the hosts with a stale one for us. Setting it, even
    // to the same value, keeps it.
    const std::string cmd = "ip link set dev " + bridge + " address " + macOf("", bridge) + " && ip addr add "
        + localCidr + " dev " + bridge + " && ip link set " + bridge + " up";
    check(sh(cmd), cmd);
    localInterfaces_.push_back(bridge);
    return bridge;
}

Host Lab::addHostOn(const std::string& bridge, const std::string& peerCidr)
{
    Host host;
    host.ns = newNamespace();
    const std::string port = nextName("l");
    host.peerIf = nextName("p");
    host.address = withoutPrefix(peerCidr);
    const std::string cmd = "ip link add " + port + " type veth peer name " + host.peerIf + " netns " + host.ns
        + " && ip link set " + port + " master " + bridge + " && ip link set " + port + " up && ip -n " + host.ns
        + " addr add " + peerCidr + " dev " + host.peerIf + " && ip -n " + host.ns + " link set " + host.peerIf + " up";
    check(sh(cmd), cmd);
    host.link = bridge;
    host.mac = macOf(host.ns, host.peerIf);
    // Both ends know each other's MAC before the test sends, so that the
    // program's own pings, which wait only 10 ms, never wait for address
    // resolution; the ping proves that the port forwards.
    pinLink(host);
    if (!answersPing(host.address, testsupport::kHangTimeout))
        throw std::runtime_error("netlab: host " + host.address + " on " + bridge + " does not answer a ping");
    return host;
}

void Lab::addAddress(const Host& host, const std::string& cidr)
{
    const std::string cmd = "ip -n " + host.ns + " addr add " + cidr + " dev " + host.peerIf;
    check(sh(cmd), cmd);
    pinPeer(host.link, withoutPrefix(cidr), host.mac);
}

} // namespace netlab
