// The whole road of a search over real sockets: the window's channels and
// conflict scan run in this test's own network namespace, the devices are
// scripted devices in peer namespaces on one bridge segment.

#include "ui/mainwindow.h"

#include "console_writes.h"
#include "netlab.h"
#include "scripted_device.h"
#include "window_fixture.h"

#include <QBrush>
#include <QColor>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using netlab::ScriptedDevice;
using testsupport::waitFor;
using uitest::isRed;
using uitest::Window;

namespace {

std::string upper(const std::string& text)
{
    return QString::fromStdString(text).toUpper().toStdString();
}

// A segment named by the word for Ethernet, so the conflict scan sweeps it.
class SearchNetns : public testing::Test {
protected:
    void SetUp() override
    {
        NETLAB_REQUIRE_ISOLATION();
        lab = std::make_unique<netlab::Lab>();
        bridge = lab->addSegment("10.62.1.1/24");
        ASSERT_EQ(netlab::sh("ip link set dev " + bridge + " alias 以太网"), 0);
    }

    // A scripted device on the segment that reports the MAC of its interface.
    ScriptedDevice& addDevice(const std::string& cidr, ScriptedDevice::Options options = {})
    {
        const netlab::Host host = lab->addHostOn(bridge, cidr);
        options.mac = upper(host.mac);
        hosts.push_back(host);
        devices.push_back(std::make_unique<ScriptedDevice>(host, options));
        EXPECT_TRUE(devices.back()->started()) << devices.back()->startError();
        return *devices.back();
    }

    // Clicks Search and waits for `rows` rows and the conflict result.
    void search(Window& w, int rows)
    {
        w.conflictCounter->setText(QStringLiteral("Conflicts:?"));
        // A click is ignored until the last scan has lowered its flag, just after its result came.
        ASSERT_TRUE(waitFor([&] {
            w.deviceCounter->setText(QStringLiteral("Device:?"));
            w.search->click();
            return w.deviceCounter->text() == QStringLiteral("Device:0");
        })) << "Search took no click";
        EXPECT_TRUE(waitFor([&] { return w.table->rowCount() >= rows; })) << w.table->rowCount() << " rows";
        EXPECT_TRUE(waitFor([&] { return w.conflictCounter->text() != QStringLiteral("Conflicts:?"); }))
            << "no conflict result";
        // Late duplicates would show now.
        waitFor([] { return false; }, std::chrono::milliseconds(300));
    }

    // On failure: what each device heard, and the neighbour tables and drop
    // counters of both ends, which tell a lost request from a lost reply.
    void TearDown() override
    {
        if (!HasFailure())
            return;
        const std::string state = "sh -c 'ip neigh show nud all; nstat -az UdpInDatagrams UdpSndbufErrors "
                                  "UdpRcvbufErrors IpOutDiscards | tail -n +2'";
        for (std::size_t i = 0; i < devices.size(); ++i) {
            std::cerr << "device " << hosts[i].address << " (" << hosts[i].mac << ") heard:\n";
            for (const auto& record : devices[i]->records())
                std::cerr << "  on " << record.port << " from " << record.from << ":" << record.fromPort << " to "
                          << record.to << ", " << record.bytes.size() << " bytes\n";
            netlab::sh(hosts[i].exec(state));
        }
        std::cerr << "this namespace:\n";
        netlab::sh(state);
    }

    std::vector<netlab::Host> hosts;
    std::unique_ptr<netlab::Lab> lab;
    std::string bridge;
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
};

TEST_F(SearchNetns, DevicesOnBothChannelsBecomeRowsInIpOrder)
{
    ScriptedDevice::Options both;
    ScriptedDevice::Options searchOnly;
    searchOnly.channels = ScriptedDevice::Channels::SearchOnly;
    ScriptedDevice::Options textOnly;
    textOnly.channels = ScriptedDevice::Channels::TextOnly;
    addDevice("10.62.1.30/24", both);
    addDevice("10.62.1.4/24", searchOnly);
    addDevice("10.62.1.200/24", textOnly);
    addDevice("10.62.1.17/24", both);

    Window w(true, Window::Platform::Real);
    search(w, 4);
    EXPECT_EQ(w.column(2),
        (QStringList { QStringLiteral("10.62.1.4"), QStringLiteral("10.62.1.17"), QStringLiteral("10.62.1.30"),
            QStringLiteral("10.62.1.200") }));
    EXPECT_EQ(w.deviceCounter->text(), QStringLiteral("Device:4"));
    EXPECT_EQ(w.conflictCounter->text(), QStringLiteral("Conflicts:0"));
    EXPECT_EQ(w.text(0, 0), QStringLiteral("CAM")) << "search channel: the type as name";
    EXPECT_EQ(w.text(3, 0), QStringLiteral("dev1")) << "text channel: NAME";

    // A second search rebuilds the same table.
    search(w, 4);
    EXPECT_EQ(w.table->rowCount(), 4);
    EXPECT_EQ(w.keys().size(), 4);
}

TEST_F(SearchNetns, DeviceOnBothChannelsGivesOneRowWithTheTextValues)
{
    ScriptedDevice::Options options;
    options.type = "CAM";
    options.name = "door";
    options.gateway = "10.62.1.254";
    addDevice("10.62.1.40/24", options);

    Window w(true, Window::Platform::Real);
    search(w, 1);
    ASSERT_EQ(w.table->rowCount(), 1);
    EXPECT_EQ(w.text(0, 0), QStringLiteral("door"));
    EXPECT_EQ(w.text(0, 2), QStringLiteral("10.62.1.40"));
    EXPECT_EQ(w.text(0, 3), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(w.text(0, 4), QStringLiteral("10.62.1.254"));
    EXPECT_EQ(w.deviceCounter->text(), QStringLiteral("Device:1"));
}

TEST_F(SearchNetns, AddressHeldByAnotherHostIsMarked)
{
    ScriptedDevice& first = addDevice("10.62.1.50/24");
    ScriptedDevice& second = addDevice("10.62.1.50/24");
    addDevice("10.62.1.51/24");
    (void)first;
    (void)second;

    // The receive threads write their start lines at a time of their own;
    // once both are out, nothing but the window writes until the scan result.
    testsupport::ConsoleWrites capture(std::cout);
    Window w(true, Window::Platform::Real);
    ASSERT_TRUE(waitFor([&] {
        const std::string started = capture.text();
        return started.find("Blocking receive thread started, listening on port 21089\n") != std::string::npos
            && started.find("Blocking receive thread started, listening on port 52380\n") != std::string::npos;
    }));
    const std::size_t searchBegins = capture.text().size();
    search(w, 3);
    const std::string out = capture.text().substr(searchBegins);
    ASSERT_EQ(w.table->rowCount(), 3);
    // The ARP table holds one of the two for 10.62.1.50; the other one is the conflict.
    int red = 0;
    for (int row = 0; row < w.table->rowCount(); ++row) {
        if (w.text(row, 2) == QStringLiteral("10.62.1.51"))
            EXPECT_FALSE(isRed(w.table->item(row, 2)));
        else
            red += isRed(w.table->item(row, 2)) ? 1 : 0;
    }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(w.conflictCounter->text(), QStringLiteral("Conflicts:1"));
    EXPECT_NE(out.find("Ip:10.62.1.50conflict "), std::string::npos) << out;
}

} // namespace
