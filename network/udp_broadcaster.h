#pragma once

#include "platform/platform.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// One UDP channel: a receive socket bound to a fixed port with a thread that
// hands every datagram to one handler, and a broadcast to 255.255.255.255 on
// a fixed send port, once from every local IPv4 address.
class UdpBroadcaster {
public:
    // Sender's IPv4 address as text, the datagram's bytes (followed by a 0
    // byte, valid only during the call) and their count.
    using ReceiveCallback = std::function<void(std::string ip, const char* data, int len)>;

    UdpBroadcaster(int sendPort, int receivePort);
    ~UdpBroadcaster();
    UdpBroadcaster(const UdpBroadcaster&) = delete;
    UdpBroadcaster& operator=(const UdpBroadcaster&) = delete;

    // Creates and binds the receive socket; false (with a console line) when it cannot.
    bool init();
    void setReceiveCallback(ReceiveCallback callback);
    // Starts the receive thread; throws std::system_error when it cannot be created.
    void start();
    // Sends `length` bytes from every local IPv4 address; true in every case.
    bool broadcast(const char* data, int length);
    // The receive buffer size in bytes, or -1 when the query fails.
    int getReceiveBufferSize();
    // Closes the receive socket, joins the receive thread and gives back the
    // socket library; a started channel then writes its stop line. Later
    // calls, and the destructor after one, do nothing. Broadcasts stay possible.
    void stop();

private:
    void receiveLoop(platform::SocketHandle socket);
    void releaseSocketLibrary();

    platform::SocketHandle recvSocket = platform::kInvalidSocket;
    std::atomic<bool> running { false };
    std::thread recvThread;
    int sendPort;
    int receivePort;
    ReceiveCallback callback;
    bool socketLibraryStarted = false; // this channel's init started it; stop releases it once
};

// The two channels of the program, built in this order at static
// initialisation. They live for the whole process and stop at its exit.
extern UdpBroadcaster& g_searchChannel; // sends to 21088, receives on 21089
extern UdpBroadcaster& g_textChannel; // sends to and receives on 52380

// The dotted-decimal IPv4 addresses of every adapter that is up, except
// 127.0.0.1, in the platform's order.
std::vector<std::string> getLocalIPv4Addresses();
