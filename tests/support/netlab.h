#pragma once

// Test hosts in network namespaces, so that no test ever sends a packet on the
// machine's own interfaces.
//
// Every test process calls isolateProcess() from main(), before any thread
// starts: the process moves into a network namespace of its own that holds
// only a loopback interface. A Lab then adds peer namespaces joined to it by
// veth pairs (directly, or over a bridge for a shared segment), with 10.x
// addresses that exist only there, and removes them again.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace netlab {

// Unshares the network namespace and brings loopback up. Returns false, with
// the reason in isolationFailure(), when the process cannot do it (no root,
// no unshare). Also removes peer namespaces left behind by dead test processes.
bool isolateProcess();
bool isIsolated();
const std::string& isolationFailure();
// True when a test that needs isolation must fail rather than skip (CI).
bool isolationRequired();

// Whether `address` answers an ICMP echo from this namespace within `timeout`
// (retried every 200 ms); needs root.
bool answersPing(const std::string& address, std::chrono::milliseconds timeout);

// Runs a command through /bin/sh in this process's namespace; returns its
// exit status. The command's output goes to standard error.
int sh(const std::string& command);
// Same, and returns what the command wrote to standard output.
std::string shOutput(const std::string& command);

struct Host {
    std::string ns; // name of the peer's namespace, for `ip netns exec`
    std::string localIf; // our end of the veth pair ("" when it hangs on a bridge)
    std::string peerIf; // the peer's end
    std::string link; // our interface that reaches the peer: localIf, or the bridge
    std::string address; // the peer's address without the prefix length
    std::string mac; // the peer's MAC, lower-case colon form
    // "ip netns exec <ns> " + command
    std::string exec(const std::string& command) const;
};

class Lab {
public:
    Lab();
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // A peer joined to this namespace by its own veth pair. Here as on a
    // segment, both ends hold each other's MAC and the limited broadcast's
    // neighbour entry from the start, where the kernel does not evict them.
    Host addPeer(const std::string& localCidr, const std::string& peerCidr);

    // A bridge in this namespace carrying `localCidr`; returns its interface name.
    std::string addSegment(const std::string& localCidr);
    // A peer namespace on that bridge; returns once it answers a ping.
    Host addHostOn(const std::string& bridge, const std::string& peerCidr);
    // One more address for a peer's interface (a host holding two addresses).
    void addAddress(const Host& host, const std::string& cidr);

    // Names an interface of this namespace; a test may set an alias on it.
    const std::vector<std::string>& localInterfaces() const { return localInterfaces_; }

private:
    std::string nextName(const char* kind);
    std::string newNamespace();

    std::string prefix_;
    int counter_ = 0;
    std::vector<std::string> namespaces_;
    std::vector<std::string> localInterfaces_;
};

} // namespace netlab

// Skips the current test (or fails it under CI) unless the process runs in a
// namespace of its own. Every test that sends or binds a real socket starts with it.
#define NETLAB_REQUIRE_ISOLATION()                                                                                     \
    do {                                                                                                               \
        if (!::netlab::isIsolated()) {                                                                                 \
            if (::netlab::isolationRequired())                                                                         \
                FAIL() << "refusing to send outside a test namespace: " << ::netlab::isolationFailure();               \
            GTEST_SKIP() << "needs its own network namespace (run as root): " << ::netlab::isolationFailure();         \
        }                                                                                                              \
    } while (false)
