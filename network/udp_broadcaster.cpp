/*
 * Each UDP channel owns one bound receive socket and a thread that blocks in receiveFrom and
 * passes every datagram to the handler. Its broadcast opens a fresh socket for each call and each
 * local address. A channel is used by calling init, then setReceiveCallback and start; stop undoes
 * these steps for a started channel and also for one that was only initialised. The two program
 * channels are leaked objects, and a static guard object stops them at exit, the text channel
 * first. Every platform call goes through platform::current().
 */
#include "udp_broadcaster.h"

#include "platform/console_line.h"
#include "platform/table_fill.h"

#include <iostream>
#include <utility>

namespace {
constexpr int kReceiveBufferBytes = 1500;
// One byte stays free for the 0 that ends the datagram as text.
constexpr int kMaxDatagramBytes = kReceiveBufferBytes - 1;
constexpr int kSocketReceiveBufferSize = 256 * 1024;
const char* const kLoopbackText = "127.0.0.1";
const char* const kLimitedBroadcastText = "255.255.255.255";

void writeError(const std::string& text)
{
    writeConsoleLine(std::cerr, text);
}
void writeOutput(const std::string& text)
{
    writeConsoleLine(std::cout, text);
}
void writeSocketError(const char* text)
{
    // Appends the platform's last socket error code to the message.
    writeError(text + std::to_string(platform::current().lastSocketError()));
}
} // namespace

// Never destroyed: detached search and enquiry threads may still broadcast on
// them while the process exits. They stop at exit all the same, the text
// channel first, when the object below goes.
UdpBroadcaster& g_searchChannel = *new UdpBroadcaster(21088, 21089);
UdpBroadcaster& g_textChannel = *new UdpBroadcaster(52380, 52380);

namespace {
// Its destructor runs when static objects are destroyed at exit, stopping g_textChannel before
// g_searchChannel.
struct ChannelsStopAtExit {
    ~ChannelsStopAtExit()
    {
        g_textChannel.stop();
        g_searchChannel.stop();
    }
} g_channelsStopAtExit;
} // namespace

UdpBroadcaster::UdpBroadcaster(int sendPort_, int receivePort_) : sendPort(sendPort_), receivePort(receivePort_)
{
    // The platform object is a function-local static; touching it here makes
    // it outlive the global channels, whose destructors still use it.
    platform::current();
}

UdpBroadcaster::~UdpBroadcaster()
{
    stop();
}

bool UdpBroadcaster::init()
{
    // A second init would leak the first socket and start the library twice.
    if (recvSocket != platform::kInvalidSocket)
        return true;

    platform::Platform& os = platform::current();
    // The library starts before the socket; each failure after this gives it back, and only
    // success sets socketLibraryStarted, so stop releases it only then.
    const int startup = os.socketStartup();
    if (startup != 0) {
        writeError("WSAStartup failed: " + std::to_string(startup));
        return false;
    }

    recvSocket = os.udpSocket();
    if (recvSocket == platform::kInvalidSocket) {
        writeSocketError("Create receive socket failed: ");
        os.socketCleanup();
        return false;
    }

    // A failed reuse option is only reported; binding still goes ahead.
    if (os.setSocketOption(recvSocket, platform::SocketOption::ReuseAddress, 1) == platform::kSocketError)
        writeSocketError("Set receive socket reuse addr failed: ");

    // On failure the socket is closed and the field reset, so a later init starts over instead of
    // returning true early.
    if (os.bind(recvSocket, 0, static_cast<std::uint16_t>(receivePort)) == platform::kSocketError) {
        writeSocketError("Bind receive socket failed: ");
        os.closeSocket(recvSocket);
        recvSocket = platform::kInvalidSocket;
        os.socketCleanup();
        return false;
    }

    socketLibraryStarted = true;
    writeOutput("UDP Broadcaster initialized successfully");
    writeOutput("Send port: " + std::to_string(sendPort) + ", Receive port: " + std::to_string(receivePort));
    return true;
}

void UdpBroadcaster::setReceiveCallback(ReceiveCallback newCallback)
{
    callback = std::move(newCallback);
}

void UdpBroadcaster::start()
{
    // running is set before the thread exists so that receiveLoop's first test of it passes.
    if (running) {
        writeOutput("Already running!");
        return;
    }
    running = true;

    // The two reads only report a failing query; their sizes are discarded.
    getReceiveBufferSize();
    if (platform::current().setSocketOption(recvSocket, platform::SocketOption::ReceiveBuffer, kSocketReceiveBufferSize)
        == platform::kSocketError)
        writeSocketError("set receive buffer failed: ");
    getReceiveBufferSize();

    // The thread gets its own copy of the handle: stop() rewrites the field
    // while the thread may still be reading.
    recvThread = std::thread(&UdpBroadcaster::receiveLoop, this, recvSocket);
    writeOutput("UDP Broadcaster started");
    writeOutput("Receive thread started in blocking mode");
}

void UdpBroadcaster::receiveLoop(platform::SocketHandle socket)
{
    writeOutput("Blocking receive thread started, listening on port " + std::to_string(receivePort));
    platform::Platform& os = platform::current();
    char buffer[kReceiveBufferBytes];
    // running is tested after each receive. stop closes the socket to wake the blocking
    // receiveFrom, and the resulting error ends the loop.
    while (running) {
        platform::Ipv4 sender = 0;
        const int received = os.receiveFrom(socket, buffer, kMaxDatagramBytes, sender);
        if (received > 0) {
            // received is at most kMaxDatagramBytes, so the terminating 0 always fits inside
            // buffer.
            buffer[received] = '\0';
            if (callback)
                callback(platform::ipv4ToText(sender), buffer, received);
        } else if (received == platform::kSocketError) {
            const int error = os.lastSocketError();
            // A closed socket, an interrupted call, or any error after stop ends the loop. Other
            // errors are reported and the receive is retried, as is a zero-length result.
            if (error == platform::wsa::kNotSocket || error == platform::wsa::kInterrupted || !running)
                break;
            writeError("Receive error: " + std::to_string(error));
        }
    }
    writeOutput("Blocking receive thread ended");
}

bool UdpBroadcaster::broadcast(const char* data, int length)
{
    // A negative length, or null data with a positive length, sends nothing and still reports
    // true.
    if (length < 0 || (data == nullptr && length > 0))
        return true;

    platform::Platform& os = platform::current();
    platform::Ipv4 destination = 0;
    platform::textToIpv4(kLimitedBroadcastText, destination);

    // Each local address gets its own socket bound to it with port 0, so the datagram leaves from
    // that address; a failure on one address skips only that address.
    for (const std::string& address : getLocalIPv4Addresses()) {
        const platform::SocketHandle socket = os.udpSocket();
        if (socket == platform::kInvalidSocket) {
            writeSocketError("Create send socket failed: ");
            continue;
        }
        if (os.setSocketOption(socket, platform::SocketOption::Broadcast, 1) == platform::kSocketError) {
            writeSocketError("Set broadcast option failed: ");
            os.closeSocket(socket);
            continue;
        }
        platform::Ipv4 source = 0;
        platform::textToIpv4(address, source);
        if (os.bind(socket, source, 0) == platform::kSocketError) {
            writeSocketError("Bind send socket to interface failed: ");
            os.closeSocket(socket);
            continue;
        }
        if (os.sendTo(socket, data, length, destination, static_cast<std::uint16_t>(sendPort))
            == platform::kSocketError)
            writeSocketError("Broadcast failed: ");
        os.closeSocket(socket);
    }
    return true;
}

int UdpBroadcaster::getReceiveBufferSize()
{
    int size = 0;
    if (platform::current().getSocketOption(recvSocket, platform::SocketOption::ReceiveBuffer, size)
        == platform::kSocketError) {
        writeSocketError("get receive buffer failed: ");
        return -1;
    }
    return size;
}

void UdpBroadcaster::stop()
{
    platform::Platform& os = platform::current();
    if (!running) {
        // Initialised but never started: give back the socket and the library
        // without a word, as an unstarted channel writes nothing at exit.
        if (recvSocket != platform::kInvalidSocket) {
            os.closeSocket(recvSocket);
            recvSocket = platform::kInvalidSocket;
        }
        releaseSocketLibrary();
        return;
    }

    // running goes false before the socket closes, so the receive thread treats the resulting
    // error as its end rather than reporting it.
    running = false;
    if (recvSocket != platform::kInvalidSocket) {
        os.closeSocket(recvSocket);
        recvSocket = platform::kInvalidSocket;
    }
    if (recvThread.joinable()) {
        // Joining itself would throw from a destructor; a stop that runs on
        // the receive thread (a handler ending the process) lets it go.
        if (recvThread.get_id() == std::this_thread::get_id())
            recvThread.detach();
        else
            recvThread.join();
    }
    releaseSocketLibrary();
    writeOutput("UDP Broadcaster stopped");
}

void UdpBroadcaster::releaseSocketLibrary()
{
    if (!socketLibraryStarted)
        return;
    // Cleared before the call, so a second release does nothing.
    socketLibraryStarted = false;
    platform::current().socketCleanup();
}

std::vector<std::string> getLocalIPv4Addresses()
{
    std::vector<std::string> addresses;
    platform::Platform& os = platform::current();

    std::uint32_t size = 0;
    // The size query must report kBufferOverflow; any other result, success included, ends with no
    // addresses.
    if (os.getAdaptersAddresses(0, nullptr, size) != platform::result::kBufferOverflow) {
        writeError("222");
        return addresses;
    }
    platform::AdapterBuffer buffer;
    if (!os.allocateTable(buffer, size)) {
        writeError("11");
        return addresses;
    }
    const std::uint32_t result = platform::fillGrowingTable(
        os, buffer, size, platform::result::kBufferOverflow, [&] { return os.getAdaptersAddresses(0, &buffer, size); });
    if (result != platform::result::kSuccess) {
        writeError("GetAdaptersAddresses  " + std::to_string(result));
        return addresses;
    }

    for (const platform::Adapter& adapter : buffer.rows) {
        if (adapter.operStatus != platform::OperStatus::Up)
            continue;
        for (const platform::UnicastAddress& unicast : adapter.unicast) {
            std::string text = platform::ipv4ToText(unicast.address);
            if (text != kLoopbackText)
                addresses.push_back(std::move(text));
        }
    }
    return addresses;
}
