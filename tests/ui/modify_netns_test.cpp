// A change of IP settings end to end, over real sockets: the window runs its
// two channels in this test's namespace, a scripted device sits on a bridge
// segment named by the word for Ethernet, and Confirm must reach it on both
// channels, text frame first, each exactly once.

#include "console_writes.h"
#include "ui/mainwindow.h"

#include "dialogs/modifyipdialog.h"
#include "discovery/search_frames.h"
#include "netlab.h"
#include "network/local_adapter.h"
#include "scripted_device.h"
#include "test_text.h"
#include "window_fixture.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using netlab::DeviceRecord;
using netlab::ScriptedDevice;
using testsupport::bytesOf;
using testsupport::waitFor;
using uitest::isRed;
using uitest::q;

namespace {

// The destination ports of the search channel and the text channel, which expectModifyFrames uses
// to split the device's records.
constexpr int kSearchPort = 21088;
constexpr int kTextPort = 52380;
const std::string kLocalAddress = "10.73.0.1";
const std::string kDeviceMac = "AA:BB:CC:DD:EE:01";

using Bytes = std::vector<std::uint8_t>;

// The sequence is read just before Confirm. The expected search frame is built with it, so the
// window must stamp the value held at that moment.
std::uint16_t frameSequence()
{
    const std::lock_guard<std::mutex> lock(g_localNetMutex);
    return g_frameSequence;
}

// The destination ports of the UDP packets this namespace sends out of one
// interface, in the order they leave it; the device's own records cannot tell
// the order of two ports apart.
class OutgoingUdpPorts {
public:
    // A failure to open or bind only sets error_. read() then returns at once with no ports, and
    // the test checks error() first.
    explicit OutgoingUdpPorts(const std::string& interface)
    {
        // Only ETH_P_ALL sockets see what the interface sends.
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
        sockaddr_ll address {};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            error_ = "packet socket on " + interface + ": " + std::strerror(errno);
    }
    ~OutgoingUdpPorts()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns fd_, so a copy would close the same descriptor twice.
    OutgoingUdpPorts(const OutgoingUdpPorts&) = delete;
    OutgoingUdpPorts& operator=(const OutgoingUdpPorts&) = delete;

    const std::string& error() const { return error_; }

    // Reads until `count` ports are seen or `timeout` has passed.
    std::vector<int> read(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::vector<int> ports;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (ports.size() < count && error_.empty()) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd ready { fd_, POLLIN, 0 };
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            std::uint8_t packet[2048];
            sockaddr_ll from {};
            socklen_t fromLength = sizeof from;
            const ssize_t length
                = ::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Anything shorter than a minimal 20-byte IPv4 header is skipped, and so is anything
            // this host received rather than sent, or anything that is not IPv4.
            if (length < 20 || from.sll_pkttype != PACKET_OUTGOING || from.sll_protocol != htons(ETH_P_IP))
                continue;
            // The low nibble of the first byte counts 32-bit words. For example, 0x45 gives 5 × 4
            // = 20, so the UDP header starts at byte 20.
            const std::size_t ipHeader = (packet[0] & 0x0F) * 4u;
            if (packet[9] != IPPROTO_UDP || static_cast<std::size_t>(length) < ipHeader + 8)
                continue;
            // Bytes 2 and 3 of the UDP header hold the destination port, high byte first.
            ports.push_back(packet[ipHeader + 2] << 8 | packet[ipHeader + 3]);
        }
        return ports;
    }

private:
    int fd_ = -1;
    std::string error_;
};

// The search channel's modify frame, put together from its documented layout.
Bytes modifyFrame(const std::string& json, std::uint16_t sequence, const Bytes& localMac)
{
    const auto length = static_cast<std::uint16_t>(json.size());
    Bytes frame { 'q', 'i', 'v', 2, 0, 0, 0, static_cast<std::uint8_t>(length & 0xFF),
        static_cast<std::uint8_t>(length >> 8), 0, 0, 0, 0, static_cast<std::uint8_t>(sequence & 0xFF),
        static_cast<std::uint8_t>(sequence >> 8), localMac[2], localMac[3], localMac[4], localMac[5], 0xFF, 0xFF, 0xFF,
        0xFF };
    frame.insert(frame.end(), json.begin(), json.end());
    // The sum runs over the whole frame while bytes 9 and 10 are still zero, so it covers
    // everything except the checksum itself. For example, a sum of 0x1234 stores 0x34 in byte 9
    // and 0x12 in byte 10.
    unsigned sum = 0;
    for (const std::uint8_t byte : frame)
        sum += byte;
    frame[9] = static_cast<std::uint8_t>(sum & 0xFF);
    frame[10] = static_cast<std::uint8_t>(sum >> 8 & 0xFF);
    return frame;
}

class ModifyOverTheWire : public testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        lab.emplace();
        bridge = lab->addSegment(kLocalAddress + "/24");
        ASSERT_EQ(netlab::sh("ip link set dev " + bridge + " alias 以太网"), 0);
        deviceHost = lab->addHostOn(bridge, "10.73.0.10/24");
        // The third field of `ip -br link` is the link-layer address, printed without a trailing
        // newline so sscanf sees only the address.
        const std::string mac = netlab::shOutput("ip -br link show dev " + bridge + " | awk '{printf \"%s\", $3}'");
        unsigned parts[6] = {};
        // All six hex parts must parse; otherwise the raw text is printed with the failure.
        ASSERT_EQ(std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                      &parts[5]),
            6)
            << mac;
        // bridgeMac is the local MAC that modifyFrame copies into the expected search frame.
        for (const unsigned part : parts)
            bridgeMac.push_back(static_cast<std::uint8_t>(part));

        window = std::make_unique<mainwindow>();
        window->show();
        table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        conflictCounter = window->findChild<QPushButton*>(QStringLiteral("pushButton_15"));
        search = window->findChild<QPushButton*>(QStringLiteral("pushButton_14"));
    }

    // Every device gets the same MAC, a 12-character name and the local address as its gateway.
    // The row's name and the 8-character name in the frames can then be told apart.
    void startDevice(ScriptedDevice::Options options)
    {
        options.mac = kDeviceMac;
        options.name = "ABCDEFGHIJKL";
        options.gateway = kLocalAddress;
        device.emplace(deviceHost, options);
        ASSERT_TRUE(device->started()) << device->startError();
    }

    void report(const std::string& mac, const std::string& ip, const std::string& name)
    {
        emit window->sigAddDeivce(q(mac), q(ip), q("255.255.255.0"), q(kLocalAddress), q(name), 1);
        // Delivers the queued meta-call so the report reaches the window before the next step.
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
        uitest::applyWaitingReports(window.get());
    }

    QString text(int row, int column) const { return table->item(row, column)->text(); }
    QStringList column(int c) const
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << text(row, c);
        return texts;
    }
    // Gives -1 when no row holds the MAC. The comparison is exact text, so the MAC has to be
    // spelled as reported.
    int rowOf(const std::string& mac) const
    {
        for (int row = 0; row < table->rowCount(); ++row)
            if (text(row, 1) == q(mac))
                return row;
        return -1;
    }

    QPointer<modifyIPDialog> openDialog(int row)
    {
        QTest::mouseClick(table->cellWidget(row, 5)->findChild<QPushButton*>(), Qt::LeftButton);
        const auto dialogs = window->findChildren<modifyIPDialog*>(QString(), Qt::FindDirectChildrenOnly);
        // The newest dialog is taken to be the last direct child; with no dialog the result is
        // null.
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    }
    static void enter(modifyIPDialog* dialog, const char* ip, const char* mask, const char* gateway)
    {
        dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_2"))->setText(QString::fromLatin1(ip));
        dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_3"))->setText(QString::fromLatin1(mask));
        dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_4"))->setText(QString::fromLatin1(gateway));
    }
    static void confirm(modifyIPDialog* dialog)
    {
        // stdout is captured only for the duration of the click.
        testsupport::ConsoleWrites stdoutWrites(std::cout); // the validation report
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pushButton_4")), Qt::LeftButton);
    }

    // The records that arrive after the first `seen`, waiting for `count` and then a
    // little longer, so that a copy too many would show.
    std::vector<DeviceRecord> newRecords(std::size_t seen, std::size_t count) const
    {
        // The always-false predicate turns waitFor into a 500 ms pause after the expected count
        // arrives. Clamping seen to the list's size gives an empty result rather than an
        // out-of-range start.
        device->waitForRecords(seen + count, testsupport::kHangTimeout);
        waitFor([] { return false; }, 500ms);
        const auto all = device->records();
        return std::vector<DeviceRecord>(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    }

    // Exactly one text-channel and one search-channel modify frame with these values.
    void expectModifyFrames(const std::vector<DeviceRecord>& records, const std::string& ip, const std::string& gateway,
        std::uint16_t sequence) const
    {
        // The name is the 8-character form, as the dialog holds it.
        const Bytes text = bytesOf("\x02MAC:" + kDeviceMac + "\xFFIPADR:" + ip
            + "\xFFMASK:255.255.255.0\xFFGATEWAY:" + gateway + "\xFFNAME:ABCDEFGH\xFF\x03");
        const Bytes searchFrame = modifyFrame(R"({"gateway":")" + gateway + R"(","ip":")" + ip + R"(","mac":")"
                + kDeviceMac + R"(","submask":"255.255.255.0"})",
            sequence, bridgeMac);
        std::vector<Bytes> onText;
        std::vector<Bytes> onSearch;
        // Every record must come from the local address and go to the broadcast address. Each port
        // must then hold exactly one frame, so a missing or repeated frame fails.
        for (const DeviceRecord& record : records) {
            EXPECT_EQ(record.from, kLocalAddress);
            EXPECT_EQ(record.to, "255.255.255.255");
            (record.port == kTextPort ? onText : onSearch).push_back(record.bytes);
        }
        EXPECT_EQ(onText, std::vector<Bytes> { text });
        EXPECT_EQ(onSearch, std::vector<Bytes> { searchFrame });
    }

    // Optional, so that the lab is built only after the isolation check in SetUp.
    std::optional<netlab::Lab> lab;
    std::string bridge;
    netlab::Host deviceHost;
    Bytes bridgeMac;
    std::optional<ScriptedDevice> device;
    std::unique_ptr<mainwindow> window;
    QTableWidget* table = nullptr;
    QPushButton* conflictCounter = nullptr;
    QPushButton* search = nullptr;
};

TEST_F(ModifyOverTheWire, ConfirmRewritesTheRowAndSendsTextThenSearchFrameOnce)
{
    startDevice({});
    // The device answers the Search; the scan then finds its address under its
    // interface's own MAC, which is not the one it reports, and marks the row.
    search->click();
    ASSERT_TRUE(waitFor([&] {
        return rowOf(kDeviceMac) != -1 && text(rowOf(kDeviceMac), 0) == QStringLiteral("ABCDEFGHIJKL");
    })) << "the device's replies did not become its row";
    ASSERT_TRUE(waitFor([&] { return conflictCounter->text() == QStringLiteral("Conflicts:1"); }))
        << conflictCounter->text().toStdString();
    report("AA:BB:CC:DD:EE:02", "10.73.0.50", "other");
    ASSERT_EQ(column(1), (QStringList { q(kDeviceMac), QStringLiteral("AA:BB:CC:DD:EE:02") }));
    QTableWidgetItem* ipItem = table->item(0, 2);
    ASSERT_TRUE(isRed(ipItem));
    const int key = ipItem->data(Qt::UserRole).toInt();

    // The two records seen so far are the baseline that newRecords counts from.
    const std::size_t seen = device->waitForRecords(2, testsupport::kHangTimeout).size();
    ASSERT_EQ(seen, 2u) << "the Search's request and enquiry";
    QPointer<modifyIPDialog> dialog = openDialog(0);
    ASSERT_FALSE(dialog.isNull());

    // Refused: nothing goes out and nothing changes.
    enter(dialog, "8.8.8.8", "255.0.0.0", "8.0.0.1");
    confirm(dialog);
    // Pending deletes are run so the check below proves the dialog was not scheduled for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(
        dialog->findChild<QLabel*>(QStringLiteral("label_5"))->text(), QStringLiteral("Using private IP address"));
    EXPECT_TRUE(newRecords(seen, 0).empty()) << "a refused change reached the device";
    EXPECT_EQ(column(2), (QStringList { QStringLiteral("10.73.0.10"), QStringLiteral("10.73.0.50") }));
    EXPECT_EQ(text(0, 0), QStringLiteral("ABCDEFGHIJKL"));

    // Accepted.
    OutgoingUdpPorts wire(bridge);
    ASSERT_EQ(wire.error(), "");
    const std::uint16_t sequence = frameSequence();
    enter(dialog, "10.73.0.100", "255.255.255.0", "10.73.0.254");
    confirm(dialog);
    EXPECT_EQ(column(2), (QStringList { QStringLiteral("10.73.0.100"), QStringLiteral("10.73.0.50") }))
        << "the row is rewritten in place, not sorted again";
    EXPECT_EQ(column(0), (QStringList { QStringLiteral("ABCDEFGH"), QStringLiteral("other") }));
    EXPECT_EQ(column(3), (QStringList { QStringLiteral("255.255.255.0"), QStringLiteral("255.255.255.0") }));
    EXPECT_EQ(column(4), (QStringList { QStringLiteral("10.73.0.254"), q(kLocalAddress) }));
    EXPECT_EQ(table->item(0, 2), ipItem);
    EXPECT_EQ(ipItem->data(Qt::UserRole).toInt(), key);
    EXPECT_TRUE(isRed(ipItem)) << "the conflict colour stays until the next Search";

    expectModifyFrames(newRecords(seen, 2), "10.73.0.100", "10.73.0.254", sequence);
    // Asking for three ports when two are expected makes a third packet within 500 ms show up as a
    // mismatch.
    EXPECT_EQ(wire.read(3, 500ms), (std::vector<int> { kTextPort, kSearchPort })) << "text frame first";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(ModifyOverTheWire, AfterASearchEmptiedTheTableConfirmStillSendsBoth)
{
    // The device answers the Search only long after the test is over: later
    // than ctest lets a test run.
    ScriptedDevice::Options options;
    // The 300000 ms reply delay keeps the device from answering the Search while the test runs.
    options.delayMs = 300000;
    startDevice(options);
    report(kDeviceMac, "10.73.0.10", "ABCDEFGHIJKL");
    QPointer<modifyIPDialog> dialog = openDialog(0);
    ASSERT_FALSE(dialog.isNull());

    conflictCounter->setText(QStringLiteral("Conflicts:-"));
    search->click();
    ASSERT_EQ(table->rowCount(), 0);
    const std::size_t seen = device->waitForRecords(2, testsupport::kHangTimeout).size();
    ASSERT_EQ(seen, 2u) << "the Search's request and enquiry";
    report("AA:BB:CC:DD:EE:02", "10.73.0.50", "other");

    const std::uint16_t sequence = frameSequence();
    enter(dialog, "10.73.0.100", "255.255.255.0", kLocalAddress.c_str());
    confirm(dialog);
    // The device's row was cleared and never came back, so Confirm finds nothing to rewrite and
    // the other device's row stays as it was.
    EXPECT_EQ(column(1), QStringList { QStringLiteral("AA:BB:CC:DD:EE:02") });
    EXPECT_EQ(column(2), QStringList { QStringLiteral("10.73.0.50") }) << "no row shows the device: nothing written";
    EXPECT_EQ(column(0), QStringList { QStringLiteral("other") });

    // Both frames are still sent, and the gateway written in them is the local address.
    expectModifyFrames(newRecords(seen, 2), "10.73.0.100", kLocalAddress, sequence);

    // The process must not end under the running scan's feet: it uses process-wide state.
    EXPECT_TRUE(waitFor([&] { return conflictCounter->text() != QStringLiteral("Conflicts:-"); }));
}

} // namespace
