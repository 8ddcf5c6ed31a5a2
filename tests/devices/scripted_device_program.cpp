// A pretend device for the network tests. It answers the search channel and
// the text channel the way a real device does, records every datagram it
// receives, and is written on plain POSIX sockets, independent of the
// program's own code, so that it checks the program's wire format.
//
// It must run inside a network namespace of a test (ip netns exec ...); in
// the host's namespace it refuses to start.

#include "scripted_device_options.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kSearchPort = 21088;
constexpr std::uint16_t kSearchReplyPort = 21089;
constexpr std::uint16_t kTextPort = 52380;
// Length of the fixed header in front of a search frame's JSON, laid out by searchReply: bytes 0-2
// three letters, 3-6 a little-endian 1, 7-8 payload length, 9-10 checksum, 11-12 left zero, 13-14
// sequence, 15-18 sender id, 19-22 all ones; a shorter datagram is never taken for a search.
constexpr std::size_t kHeaderSize = 23;

// What ScriptedDevice passes, and where to record what the device hears.
struct Options : netlab::DeviceOptions {
    // Path to append one JSON line per received datagram to; when empty, nothing is recorded and
    // run opens no file.
    std::string record;

    // When channels is Both, search() and text() are both true; each one-channel setting turns the
    // other one off, so the two are never false together.
    bool search() const { return channels != netlab::DeviceChannels::TextOnly; }
    bool text() const { return channels != netlab::DeviceChannels::SearchOnly; }
};

// Written only by onSignal and read by the main loop on each pass; volatile sig_atomic_t is the
// type a handler may safely store to.
volatile sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

// Never returns, so callers such as parseInt and the option lambda need no fallback value after
// calling it; exit status is 1.
[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr,
        "scripted_device: %s\n"
        "usage: scripted_device [--mac M] [--sn S] [--version V] [--type T] [--mask M] [--gateway G]\n"
        "       [--name N] [--record FILE] [--delay-ms N] [--repeat N] [--broken-json]\n"
        "       [--reply-from ADDR] [--search-only | --text-only] [--lifetime-s N]\n",
        message);
    std::exit(1);
}

// The whole text must be one base-10 number within low..high: "5" with 0..10 gives 5, while "5ms"
// leaves end at 'm' and "" leaves end at text, and both go to usage; errno is cleared first
// because strtol sets it only on overflow.
int parseInt(const char* text, int low, int high, const char* option)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        usage((std::string("bad value for ") + option).c_str());
    return static_cast<int>(value);
}

// Keeps to one channel; the other one-channel switch given as well is an error.
void onlyChannel(Options& o, netlab::DeviceChannels only)
{
    // Repeating the same switch keeps the setting; only the opposite one conflicts, e.g.
    // --search-only then --text-only finds SearchOnly, which is neither Both nor TextOnly.
    if (o.channels != netlab::DeviceChannels::Both && o.channels != only)
        usage("--search-only and --text-only exclude each other");
    o.channels = only;
}

// Flags are looked up in the text table, then the number table, whose entries carry a pointer to
// the Options member to fill, so one branch serves every field; a flag given twice keeps its last
// value.
Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing i, so the loop's own ++i moves on to the
        // following flag; a flag in last place with no value exits.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        const auto* text = std::find_if(std::begin(netlab::kDeviceTextOptions), std::end(netlab::kDeviceTextOptions),
            [&](const netlab::DeviceTextOption& option) { return arg == option.flag; });
        const auto* number
            = std::find_if(std::begin(netlab::kDeviceNumberOptions), std::end(netlab::kDeviceNumberOptions),
                [&](const netlab::DeviceNumberOption& option) { return arg == option.flag; });
        if (text != std::end(netlab::kDeviceTextOptions))
            o.*text->member = value();
        else if (number != std::end(netlab::kDeviceNumberOptions))
            o.*number->member = parseInt(value(), number->low, number->high, number->flag);
        else if (arg == "--record")
            o.record = value();
        else if (arg == netlab::kBrokenJsonFlag)
            o.brokenJson = true;
        else if (arg == netlab::kSearchOnlyFlag)
            onlyChannel(o, netlab::DeviceChannels::SearchOnly);
        else if (arg == netlab::kTextOnlyFlag)
            onlyChannel(o, netlab::DeviceChannels::TextOnly);
        else
            usage(("unknown option " + arg).c_str());
    }
    return o;
}

// Two namespace files name the same namespace when both inode and device match.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// A namespace of the test lab: one that `ip netns add` mounted under the
// lab's prefix.
bool inLabNamespace(const struct stat& self)
{
    static const std::string kNetnsDir = "/run/netns/";
    static const std::string kLabPrefix = "corvanel-t";
    DIR* dir = ::opendir(kNetnsDir.c_str());
    if (!dir)
        return false;
    bool found = false;
    // The condition stops reading as soon as a match is found; "." and ".." fail the prefix test,
    // as does any namespace outside the lab.
    while (const dirent* entry = found ? nullptr : ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat mounted { };
        found = name.rfind(kLabPrefix, 0) == 0 && ::stat((kNetnsDir + name).c_str(), &mounted) == 0
            && sameFile(mounted, self);
    }
    ::closedir(dir);
    return found;
}

// The host's namespace is the one of process 1. Where process 1 cannot be
// inspected (a sandbox that denies it), only a namespace of the test lab
// counts as proof of isolation.
bool inForeignNamespace(std::string& why)
{
    // Returns true only when isolation is shown; on false, why holds the reason that main prints.
    struct stat self {
    }, host {};
    if (::stat("/proc/self/ns/net", &self) != 0) {
        why = std::string("cannot read its own network namespace: ") + std::strerror(errno);
        return false;
    }
    // When process 1 can be inspected, this comparison alone decides and the lab directory is not
    // consulted.
    if (::stat("/proc/1/ns/net", &host) == 0) {
        if (!sameFile(self, host))
            return true;
        why = "runs in the host's network namespace";
        return false;
    }
    // Kept before inLabNamespace, whose opendir and stat calls may overwrite errno.
    const int hostError = errno;
    if (inLabNamespace(self))
        return true;
    why = std::string("cannot compare with the host's network namespace (") + std::strerror(hostError)
        + ") and this is no test namespace under /run/netns";
    return false;
}

// Two lowercase digits per byte, high nibble first: byte 0xA5 gives "a5"; zero length gives an
// empty string.
std::string hex(const std::uint8_t* data, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

std::string addressText(in_addr address)
{
    // Zero-filled, so a failed inet_ntop leaves an empty string rather than garbage.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Returns a bound UDP socket, or -1 with errno from the failing call; setsockopt results are not
// checked, and IP_PKTINFO is what lets receiveOne learn each datagram's destination address.
int openSocket(in_addr_t address, std::uint16_t port, bool wantPacketInfo)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (wantPacketInfo)
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // close may change errno, and fail() reports errno after this returns.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Little-endian: 0x1234 is written as 0x34 then 0x12; putU32 does the same over four bytes.
void putU16(std::uint8_t* out, std::uint16_t v)
{
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::uint8_t* out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bytes 2..5 of the MAC as a device puts them into its sender id.
std::uint32_t senderIdOf(const std::string& mac)
{
    // Six hex parts, each separated by exactly one ':' or '-'; anything else yields id 0.
    unsigned b[6] = {};
    if (std::sscanf(
            mac.c_str(), "%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%*1[:-]%x%*1[:-]%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5])
        != 6)
        return 0;
    // Part 2 becomes the lowest byte: "00:11:22:33:44:55" gives 0x55443322; the masks keep an
    // over-long part such as "1ff" to its low byte.
    return (b[2] & 0xFF) | (b[3] & 0xFF) << 8 | (b[4] & 0xFF) << 16 | (b[5] & 0xFFu) << 24;
}

std::vector<std::uint8_t> searchReply(const Options& o, std::uint16_t sequence)
{
    std::string payload;
    // Stops right after "mac": so the receiver gets a JSON object that never closes.
    if (o.brokenJson) {
        payload = "{\"sn\":\"" + o.sn + "\",\"mac\":";
    } else {
        nlohmann::json object = nlohmann::json::object();
        object["sn"] = o.sn;
        object["mac"] = o.mac;
        object["version"] = o.version;
        object["typeID"] = o.type;
        object["submask"] = o.mask;
        object["gateway"] = o.gateway;
        // The replace handler turns invalid UTF-8 in option strings into replacement characters
        // instead of throwing.
        payload = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::vector<std::uint8_t> frame(kHeaderSize + payload.size(), 0);
    frame[0] = 'q';
    frame[1] = 'i';
    frame[2] = 'v';
    putU32(&frame[3], 1);
    // Only the low 16 bits of the payload length fit into the field.
    putU16(&frame[7], static_cast<std::uint16_t>(payload.size()));
    putU16(&frame[13], sequence);
    putU32(&frame[15], senderIdOf(o.mac));
    putU32(&frame[19], 0xFFFFFFFFu);
    std::memcpy(frame.data() + kHeaderSize, payload.data(), payload.size());
    // Summed while bytes 9-10 are still zero, so the checksum covers every other byte of header
    // and payload, truncated to 16 bits.
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : frame)
        sum += byte;
    putU16(&frame[9], static_cast<std::uint16_t>(sum));
    return frame;
}

// Frame is 0x02, then KEY:value followed by 0xFF for each of the four fields in fixed order, then
// 0x03; values are copied as given, with no escaping.
std::vector<std::uint8_t> textReply(const Options& o)
{
    std::string frame = "\x02";
    const std::pair<const char*, std::string> fields[]
        = { { "MAC", o.mac }, { "MASK", o.mask }, { "GATEWAY", o.gateway }, { "NAME", o.name } };
    for (const auto& [key, value] : fields) {
        frame += key;
        frame += ':';
        frame += value;
        frame += '\xFF';
    }
    frame += '\x03';
    return { frame.begin(), frame.end() };
}

// One reply waiting for its due time; copies is how many identical datagrams go out, and socket is
// the descriptor they are sent from.
struct PendingReply {
    std::chrono::steady_clock::time_point due;
    std::vector<std::uint8_t> bytes;
    sockaddr_in to {};
    int socket = -1;
    int copies = 1;
};

class Device {
public:
    explicit Device(Options options) : o_(std::move(options)) { }

    int run()
    {
        if (!o_.record.empty()) {
            record_ = std::fopen(o_.record.c_str(), "a");
            if (!record_) {
                std::fprintf(stderr, "scripted_device: cannot open %s: %s\n", o_.record.c_str(), std::strerror(errno));
                return 1;
            }
        }
        // The assignment sits inside the condition so a channel that is switched off keeps its
        // socket at -1, which the poll setup and destructor rely on.
        if (o_.search() && (searchSocket_ = openSocket(INADDR_ANY, kSearchPort, true)) < 0)
            return fail("bind port 21088");
        if (o_.text() && (textSocket_ = openSocket(INADDR_ANY, kTextPort, true)) < 0)
            return fail("bind port 52380");
        if (!o_.replyFrom.empty()) {
            in_addr source {};
            if (::inet_pton(AF_INET, o_.replyFrom.c_str(), &source) != 1)
                usage("--reply-from needs a dotted IPv4 address");
            // Port 0: this socket only sends, the listening sockets keep the ports.
            if ((replySocket_ = openSocket(source.s_addr, 0, false)) < 0)
                return fail(("bind reply socket to " + o_.replyFrom).c_str());
        }
        // Printed only after every socket is bound, so a reader of stdout sees it only once the
        // device can receive; the flush sends it through a pipe at once.
        std::printf("ready\n");
        std::fflush(stdout);

        // The lifetime is counted from the end of setup, not from process start.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o_.lifetimeS);
        while (!g_stop) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                break;
            sendDueReplies(now);
            // Sleep until the earliest pending reply or the end, but at most 1000 ms, so end and
            // g_stop are checked at least once a second.
            auto wakeUp = end;
            for (const PendingReply& reply : pending_)
                wakeUp = std::min(wakeUp, reply.due);
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wakeUp - now).count();

            pollfd fds[2];
            nfds_t count = 0;
            if (searchSocket_ >= 0)
                fds[count++] = { searchSocket_, POLLIN, 0 };
            if (textSocket_ >= 0)
                fds[count++] = { textSocket_, POLLIN, 0 };
            const int ready = ::poll(fds, count, static_cast<int>(std::clamp<long long>(waitMs, 0, 1000)));
            // A signal interrupts poll with EINTR, since the handler is installed without
            // SA_RESTART; ready is then -1, nothing is read, and the loop sees g_stop.
            if (ready < 0 && errno != EINTR)
                return fail("poll");
            for (nfds_t i = 0; ready > 0 && i < count; ++i)
                if (fds[i].revents & POLLIN)
                    receiveOne(fds[i].fd);
        }
        // Replies still waiting when the lifetime ends are dropped.
        return 0;
    }

    ~Device()
    {
        // Runs on return from run, but not after the exit in record, which skips it.
        for (const int fd : { searchSocket_, textSocket_, replySocket_ })
            if (fd >= 0)
                ::close(fd);
        if (record_)
            std::fclose(record_);
    }

private:
    // Reports the current errno, so it must be called right after the call that failed.
    int fail(const char* what)
    {
        std::fprintf(stderr, "scripted_device: %s failed: %s\n", what, std::strerror(errno));
        return 1;
    }

    void receiveOne(int fd)
    {
        // Large enough for any UDP datagram, so none is cut short.
        std::uint8_t buffer[65536];
        sockaddr_in from {};
        char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec iov { buffer, sizeof buffer };
        msghdr message {};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(fd, &message, 0);
        if (length < 0)
            return;
        // Stays empty when no IP_PKTINFO message arrived, and is written as "" in the record.
        std::string to;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = addressText(info.ipi_addr);
            }
        const bool onSearch = fd == searchSocket_;
        const auto size = static_cast<std::size_t>(length);
        // Every datagram is recorded before any check, malformed ones included, so tests can see
        // what they sent even when it gets no reply.
        record(onSearch ? kSearchPort : kTextPort, from, to, buffer, size);

        if (onSearch) {
            // Bytes 3-6 must hold a little-endian 1, the same value searchReply writes there; the
            // first three bytes are not checked. The sequence at 13-14 is echoed into the reply.
            const bool isSearch
                = size >= kHeaderSize && buffer[3] == 1 && buffer[4] == 0 && buffer[5] == 0 && buffer[6] == 0;
            if (isSearch) {
                const auto sequence = static_cast<std::uint16_t>(buffer[13] | buffer[14] << 8);
                schedule(searchReply(o_, sequence), from.sin_addr, kSearchReplyPort, fd);
            }
        } else {
            static const char kEnquiry[] = "ENQ:network";
            const auto* begin = reinterpret_cast<const char*>(buffer);
            // Any datagram containing "ENQ:network" anywhere is an enquiry; sizeof - 1 leaves out
            // the terminating NUL.
            if (std::search(begin, begin + size, kEnquiry, kEnquiry + sizeof kEnquiry - 1) != begin + size)
                schedule(textReply(o_), from.sin_addr, kTextPort, fd);
        }
    }

    void schedule(std::vector<std::uint8_t> bytes, in_addr address, std::uint16_t port, int listeningSocket)
    {
        PendingReply reply;
        reply.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(o_.delayMs);
        reply.bytes = std::move(bytes);
        reply.to.sin_family = AF_INET;
        reply.to.sin_addr = address;
        reply.to.sin_port = htons(port);
        // Without --reply-from, the reply leaves from the listening socket, so its source port is
        // the one the request went to.
        reply.socket = replySocket_ >= 0 ? replySocket_ : listeningSocket;
        reply.copies = o_.repeat;
        pending_.push_back(std::move(reply));
        // Sends at once when delayMs is 0, instead of waiting for the next loop pass.
        sendDueReplies(std::chrono::steady_clock::now());
    }

    // Each due reply is sent copies times and then erased even if a sendto failed; replies not yet
    // due stay, and erase hands back the next element.
    void sendDueReplies(std::chrono::steady_clock::time_point now)
    {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            for (int i = 0; i < it->copies; ++i)
                if (::sendto(it->socket, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<sockaddr*>(&it->to),
                        sizeof it->to)
                    < 0)
                    std::fprintf(stderr, "scripted_device: reply to %s failed: %s\n",
                        addressText(it->to.sin_addr).c_str(), std::strerror(errno));
            it = pending_.erase(it);
        }
    }

    void record(std::uint16_t port, const sockaddr_in& from, const std::string& to, const std::uint8_t* data,
        std::size_t length)
    {
        if (!record_)
            return;
        // One JSON object per line: port heard on, sender address and port, destination, and the
        // datagram as hex.
        const int written
            = std::fprintf(record_, "{\"port\":%u,\"from\":\"%s\",\"fromPort\":%u,\"to\":\"%s\",\"bytes\":\"%s\"}\n",
                unsigned { port }, addressText(from.sin_addr).c_str(), unsigned { ntohs(from.sin_port) }, to.c_str(),
                hex(data, length).c_str());
        // A record that is lost would read as a datagram that never came.
        if (written < 0 || std::fflush(record_) != 0) {
            std::fprintf(stderr, "scripted_device: cannot write %s: %s\n", o_.record.c_str(), std::strerror(errno));
            // exit skips the Device destructor.
            std::exit(1);
        }
    }

    Options o_;
    FILE* record_ = nullptr;
    // -1 means the socket was not opened; every use checks for that.
    int searchSocket_ = -1;
    int textSocket_ = -1;
    int replySocket_ = -1;
    // Kept in arrival order and scanned in full, both for sending and for the next wake-up time.
    std::vector<PendingReply> pending_;
};

} // namespace

// Exit status is 2 when it refuses to start, 1 for a bad command line or setup failure, and 0 when
// the lifetime ends or a signal stops it.
int main(int argc, char** argv)
{
    std::string why;
    // Checked before options are parsed, so even a bad command line in the host's namespace gives
    // status 2.
    if (!inForeignNamespace(why)) {
        std::fprintf(stderr, "scripted_device: refusing to start: %s; run it inside a test namespace\n", why.c_str());
        return 2;
    }
    const Options options = parseOptions(argc, argv);
    // sa_flags stay zero, so there is no SA_RESTART and a signal wakes poll; with SIGPIPE ignored,
    // writing "ready" to a pipe whose reader is gone fails with an error instead of killing the
    // process.
    struct sigaction action { };
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return Device(options).run();
}
