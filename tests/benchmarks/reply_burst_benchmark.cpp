// A burst of device replies to one Search: N pretend devices, each with an
// address of its own on a peer namespace, answer the search frame on both
// channels within a few milliseconds. Prints how many rows appear against how
// many devices answered, and where replies were lost: in the receive socket's
// buffer (the kernel's UDP receive-buffer errors of this namespace), in the
// handlers (datagrams received but no report emitted), or in the queue to the
// GUI thread (reports emitted but no row). Asserts nothing timed.
//
//   reply_burst_benchmark [--quick | N]   (default N = 1000; --quick: 200)

#include "ui/mainwindow.h"

#include "discovery/search_frames.h"
#include "discovery/text_frames.h"
#include "netlab.h"
#include "network/udp_broadcaster.h"
#include "scratch_dir.h"
#include "test_frames.h"
#include "window_fixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A field of the "Udp:" lines of /proc/net/snmp of this namespace.
long udpCounter(const std::string& name)
{
    std::ifstream snmp("/proc/net/snmp");
    std::string header, values;
    while (std::getline(snmp, header)) {
        if (header.rfind("Udp:", 0) != 0 || !std::getline(snmp, values))
            continue;
        std::istringstream names(header), numbers(values);
        std::string key, value;
        while (names >> key && numbers >> value)
            if (key == name)
                return std::stol(value);
    }
    return -1;
}

std::string deviceAddress(int i)
{
    return "10.63." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

std::string searchReply(int i)
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "AA:BB:CC:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    const std::string json = std::string(R"({"sn":"SN)") + std::to_string(i) + R"(","mac":")" + mac
        + R"(","version":"1.0","typeID":"CAM","submask":"255.255.0.0","gateway":"10.63.0.1"})";
    return testsupport::searchReplyFrame(json);
}

std::string textReply(int i)
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "AA:BB:CC:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    return buildTextFrame({ { "MAC", mac }, { "MASK", "255.255.0.0" }, { "GATEWAY", "10.63.0.1" }, { "NAME", "dev" } });
}

// Sends `bytes` to `to` with the source address `from` (one of the namespace's own).
bool sendFrom(int fd, const std::string& bytes, const sockaddr_in& to, const std::string& from)
{
    iovec iov { const_cast<char*>(bytes.data()), bytes.size() };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message {};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info {};
    inet_pton(AF_INET, from.c_str(), &info.ipi_spec_dst);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return ::sendmsg(fd, &message, 0) == static_cast<ssize_t>(bytes.size());
}

struct Burst {
    std::atomic<bool> ready { false };
    std::atomic<bool> failed { false };
    int sent = 0;
    double sendMs = 0;
};

// Runs in the peer's namespace (this thread only): waits for the search frame,
// then every device answers on both channels at once.
void blast(const std::string& ns, const std::string& ourAddress, int devices, Burst& burst)
{
    const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY);
    if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
        burst.failed = true;
        burst.ready = true;
        return;
    }
    ::close(nsFd);
    const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(21088);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        burst.failed = true;
        burst.ready = true;
        return;
    }
    std::vector<std::string> search, text;
    for (int i = 0; i < devices; ++i) {
        search.push_back(searchReply(i));
        text.push_back(textReply(i));
    }
    burst.ready = true;
    pollfd wait { listener, POLLIN, 0 };
    if (::poll(&wait, 1, 10000) != 1) {
        burst.failed = true;
        return;
    }
    char frame[2048];
    (void)::recv(listener, frame, sizeof frame, 0);

    sockaddr_in searchTo {};
    searchTo.sin_family = AF_INET;
    searchTo.sin_port = htons(21089);
    inet_pton(AF_INET, ourAddress.c_str(), &searchTo.sin_addr);
    sockaddr_in textTo = searchTo;
    textTo.sin_port = htons(52380);
    const auto start = Clock::now();
    for (int i = 0; i < devices; ++i) {
        burst.sent += sendFrom(sender, search[std::size_t(i)], searchTo, deviceAddress(i)) ? 1 : 0;
        burst.sent += sendFrom(sender, text[std::size_t(i)], textTo, deviceAddress(i)) ? 1 : 0;
    }
    burst.sendMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::close(listener);
    ::close(sender);
}

int run(int devices)
{
    netlab::Lab lab;
    const netlab::Host peer = lab.addPeer("10.63.0.1/16", "10.63.0.2/16");
    {
        std::string batch;
        for (int i = 0; i < devices; ++i)
            batch += "addr add " + deviceAddress(i) + "/16 dev " + peer.peerIf + "\n";
        // ip runs every line of the batch as root: the file is made fresh in a
        // folder of ours, never at a name that someone else could take first.
        const testsupport::ScratchDir scratch("corvanel-burst");
        const std::string file = scratch.write("addresses.batch", batch);
        if (netlab::sh("ip -n " + peer.ns + " -batch " + file) != 0) {
            std::fprintf(stderr, "could not add the device addresses\n");
            return 1;
        }
    }

    uitest::Window w(true, uitest::Window::Platform::Real);
    std::atomic<int> searchReports { 0 }, textReports { 0 };
    QObject::connect(
        w.window.get(), &mainwindow::sigAddDeivce, w.window.get(),
        [&](QString, QString, QString, QString, QString, int type) { ++(type == 0 ? searchReports : textReports); },
        Qt::DirectConnection);

    Burst burst;
    std::thread blaster(blast, peer.ns, std::string("10.63.0.1"), devices, std::ref(burst));
    while (!burst.ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (burst.failed) {
        blaster.join();
        std::fprintf(stderr, "the burst sender could not start\n");
        return 1;
    }

    const long receiveErrorsBefore = udpCounter("RcvbufErrors");
    const long datagramsBefore = udpCounter("InDatagrams");
    QElapsedTimer clock;
    clock.start();
    w.search->click();
    blaster.join();
    // Until the rows stop changing for half a second (at most 20 s).
    int rows = -1;
    qint64 lastChange = 0;
    while (clock.elapsed() < 20000 && clock.elapsed() - lastChange < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (w.table->rowCount() != rows) {
            rows = w.table->rowCount();
            lastChange = clock.elapsed();
        }
    }
    const long dropped = udpCounter("RcvbufErrors") - receiveErrorsBefore;
    const long delivered = udpCounter("InDatagrams") - datagramsBefore;
    const int reports = searchReports + textReports;
    std::printf(
        "devices %d (each on both channels): datagrams sent %d in %.1f ms\n", devices, burst.sent, burst.sendMs);
    std::printf("  kernel: delivered to sockets %ld (includes the program's own broadcasts), "
                "dropped for a full receive buffer %ld; buffer size search %d B, text %d B\n",
        delivered, dropped, g_searchChannel.getReceiveBufferSize(), g_textChannel.getReceiveBufferSize());
    std::printf("  handlers: reports emitted %d (search %d, text %d); %d datagrams reached the sockets but no "
                "report\n",
        reports, searchReports.load(), textReports.load(), int(burst.sent - dropped) - reports);
    std::printf("  window: rows %d of %d devices (%.1f %%), device counter \"%s\", last row after %lld ms\n", rows,
        devices, 100.0 * rows / devices, qPrintable(w.deviceCounter->text()), static_cast<long long>(lastChange));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::usePrivateRuntimeDir(CORVANEL_TEST_RUNTIME_ROOT);
    if (!netlab::isolateProcess()) {
        std::printf("skipped: needs its own network namespace (%s)\n", netlab::isolationFailure().c_str());
        return netlab::isolationRequired() ? 1 : 0;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int devices = 1000;
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0)
        devices = 200;
    else if (argc > 1)
        devices = std::max(1, std::min(5000, std::atoi(argv[1])));
    QApplication app(argc, argv);
    try {
        return run(devices);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reply_burst_benchmark: %s\n", e.what());
        return 1;
    }
}
