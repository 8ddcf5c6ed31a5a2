// The window answers "which row shows this MAC" and "where does a new row go"
// from an index instead of walking and sorting the table. This test drives
// the window and a plain model of the rows (a walk for the lookup, a stable
// sort after every new row) with the same random operations and compares them
// after every step: texts, keys, row shape, the device counter, and where
// each row's Modify button leads. The batched variant lets the reports of a
// burst arrive through the signal and wait for later passes of the event
// loop, one report a pass or many, as they do when many come at once. The
// interleaved traffic is a Search of devices that answer on both channels:
// new devices in turn with text-channel updates of known ones, most with the
// address they had, some with another, some with one that is no dotted quad.

#include "ui/mainwindow.h"

#include "dialogs/modifyipdialog.h"
#include "ui/device_rows.h"
#include "ui/devicereportqueue.h"
#include "ui/ip_settings_change.h"
#include "ui/ipaddressitem.h"
#include "window_fixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using uitest::Window;

namespace {

struct Row {
    QString name, mac, ip, mask, gateway;
    int key;
};

// The rows as the plain algorithm keeps them.
class Model {
public:
    void report(const QString& mac, const QString& ip, const QString& mask, const QString& gateway, const QString& name,
        int type)
    {
        for (Row& row : rows) {
            if (normalizeMac(row.mac) != normalizeMac(mac))
                continue;
            if (type != 0)
                row = Row { name, mac, ip, mask, gateway, row.key };
            return;
        }
        rows.push_back(Row { name, mac, ip, mask, gateway, int(rows.size()) });
        std::stable_sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return IpAddressItem(a.ip) < IpAddressItem(b.ip); });
        counter = QStringLiteral("Device:%1").arg(rows.size());
    }
    // A confirmed change: the first row with the MAC, its texts only, no new order.
    void change(const QString& mac, const QString& ip, const QString& mask, const QString& gateway, const QString& name)
    {
        for (Row& row : rows) {
            if (normalizeMac(row.mac) != normalizeMac(mac))
                continue;
            row.ip = ip;
            row.mask = mask;
            row.gateway = gateway;
            row.name = name;
            return;
        }
    }
    std::vector<Row> rows;
    QString counter = QStringLiteral("Device:0");
};

class Driver {
public:
    explicit Driver(unsigned seed, bool withOddAddresses) : random_(seed), odd_(withOddAddresses) { }

    QString mac()
    {
        const int device = pick(0, 40);
        const QString hex = QStringLiteral("aa%1cc%2ee%3").arg(device % 7).arg(device / 7).arg(device % 3);
        switch (pick(0, 3)) {
        case 0:
            return hex;
        case 1:
            return hex.toUpper();
        case 2: {
            QString colons;
            for (int i = 0; i < hex.size(); i += 2)
                colons += (i ? QStringLiteral(":") : QString()) + hex.mid(i, 2);
            return colons;
        }
        default: {
            QString dashes;
            for (int i = 0; i < hex.size(); i += 2)
                dashes += (i ? QStringLiteral("-") : QString()) + hex.mid(i, 2).toUpper();
            return dashes;
        }
        }
    }

    QString ip()
    {
        if (odd_ && pick(0, 12) == 0) {
            static const char* odd[] = { "10.0.0", "host", "10.0.0.x", "10.0..1", "1.2.3.4.5", "" };
            return QString::fromLatin1(odd[pick(0, 5)]);
        }
        // A small pool, so that equal addresses occur and the order among them matters.
        return QStringLiteral("10.%1.0.%2").arg(pick(0, 2)).arg(pick(1, 12));
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    std::mt19937 random_;
    bool odd_;
};

void expectSame(const Window& w, const Model& model, int step)
{
    ASSERT_EQ(w.table->rowCount(), int(model.rows.size())) << "step " << step;
    for (int row = 0; row < w.table->rowCount(); ++row) {
        const Row& expected = model.rows[std::size_t(row)];
        ASSERT_EQ(w.text(row, 0), expected.name) << "step " << step << " row " << row;
        ASSERT_EQ(w.text(row, 1), expected.mac) << "step " << step << " row " << row;
        ASSERT_EQ(w.text(row, 2), expected.ip) << "step " << step << " row " << row;
        ASSERT_EQ(w.text(row, 3), expected.mask) << "step " << step << " row " << row;
        ASSERT_EQ(w.text(row, 4), expected.gateway) << "step " << step << " row " << row;
        ASSERT_EQ(w.table->item(row, 2)->data(Qt::UserRole).toInt(), expected.key) << "step " << step;
        ASSERT_EQ(w.table->rowHeight(row), 80) << "step " << step << " row " << row;
        for (int column = 0; column < 5; ++column)
            ASSERT_EQ(w.table->item(row, column)->textAlignment(), int(Qt::AlignCenter))
                << "step " << step << " row " << row << " column " << column;
    }
    // Before anything is painted, every row in view holds both buttons, and no row out of view does.
    const auto [first, last] = w.rowsInView();
    for (int row = 0; row < w.table->rowCount(); ++row) {
        const bool inView = row >= first && row <= last;
        for (int column : { 5, 6 })
            ASSERT_EQ(w.table->cellWidget(row, column) != nullptr, inView)
                << "step " << step << " row " << row << " column " << column;
    }
    // Nor does a widget that has left its row linger on the viewport.
    int shown = 0;
    for (const QWidget* child : w.table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        shown += child->isVisible() ? 1 : 0;
    ASSERT_EQ(shown, 2 * (last - first + 1)) << "step " << step;
    ASSERT_EQ(w.deviceCounter->text(), model.counter) << "step " << step;
}

bool buttonCellsStandInTheirRows(const Window& w)
{
    const auto [first, last] = w.rowsInView();
    for (int row = first; row <= last; ++row)
        for (int column : { 5, 6 }) {
            const QRect cell = w.table->visualRect(w.table->model()->index(row, column));
            const QWidget* widget = w.table->cellWidget(row, column);
            if (!widget || !widget->isVisible() || !cell.contains(widget->geometry()))
                return false;
        }
    return true;
}

// Every Modify button in view stands in its row once the table has laid out;
// scrolled into view, every row's Modify button opens the dialog of the device in that row.
void expectButtonsReachTheirRows(const Window& w, int step)
{
    ASSERT_TRUE(testsupport::waitFor([&] { return buttonCellsStandInTheirRows(w); })) << "step " << step;
    for (int row = 0; row < w.table->rowCount(); ++row) {
        w.button(row, 5)->click();
        const auto dialogs = w.window->findChildren<modifyIPDialog*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(dialogs.size(), 1) << "step " << step << " row " << row;
        const auto* mac = dialogs.front()->findChild<QLineEdit*>(QStringLiteral("lineEdit_5"));
        const auto* ip = dialogs.front()->findChild<QLineEdit*>(QStringLiteral("lineEdit_2"));
        const QString shown[] = { mac->text(), ip->text() };
        delete dialogs.front();
        ASSERT_EQ(shown[0], w.text(row, 1)) << "step " << step << " row " << row;
        ASSERT_EQ(shown[1], w.text(row, 2)) << "step " << step << " row " << row;
    }
}

enum class Delivery { OneByOne, Batched };
enum class Traffic { RandomDevices, NewInTurnWithKnown };

void drive(unsigned seed, bool withOddAddresses, int steps, Delivery delivery = Delivery::OneByOne,
    Traffic traffic = Traffic::RandomDevices)
{
    Window w;
    Model model;
    Driver driver(seed, withOddAddresses);
    auto* queue = w.window->findChild<DeviceReportQueue*>();
    queue->setPassBudget(std::chrono::microseconds(0));
    // Batched: the reports of a burst are all emitted before the event loop runs.
    const auto settle = [&] {
        // One report a pass, or a whole burst in one pass.
        queue->setPassBudget(driver.pick(0, 1) ? std::chrono::microseconds(0) : std::chrono::microseconds(10000000));
        QCoreApplication::sendPostedEvents(w.window.get(), QEvent::MetaCall);
        return testsupport::waitFor([&] { return queue->isEmpty(); });
    };
    for (int step = 0; step < steps; ++step) {
        const int what = driver.pick(0, 99);
        if (what < 70) {
            QString mac = driver.mac();
            QString ip = driver.ip();
            const QString name = QStringLiteral("n%1").arg(step);
            int type = driver.pick(0, 1);
            if (traffic == Traffic::NewInTurnWithKnown) {
                if (step % 2 == 0 || model.rows.empty()) {
                    mac = QStringLiteral("bb%1").arg(step, 10, 10, QLatin1Char('0')); // a device of its own
                } else {
                    const Row& known = model.rows[std::size_t(driver.pick(0, int(model.rows.size()) - 1))];
                    mac = known.mac;
                    type = 1;
                    if (driver.pick(0, 2) != 0)
                        ip = known.ip; // its text reply, from the address it answered from
                }
            }
            if (delivery == Delivery::Batched) {
                emit w.window->sigAddDeivce(mac, ip, QStringLiteral("m"), QStringLiteral("g"), name, type);
                model.report(mac, ip, QStringLiteral("m"), QStringLiteral("g"), name, type);
                if (driver.pick(0, 9) != 0)
                    continue; // the burst goes on
                ASSERT_TRUE(settle()) << "step " << step;
            } else {
                w.report(mac, ip, QStringLiteral("m"), QStringLiteral("g"), name, type);
                model.report(mac, ip, QStringLiteral("m"), QStringLiteral("g"), name, type);
            }
        } else if (delivery == Delivery::Batched && !settle()) {
            FAIL() << "step " << step << ": reports still waiting";
        } else if (what < 75 && !model.rows.empty()) {
            // A confirmed change of settings, for a MAC in any spelling.
            const QString mac = model.rows[std::size_t(driver.pick(0, int(model.rows.size()) - 1))].mac.toLower();
            const QString ip = driver.ip();
            const QString name = QStringLiteral("c%1").arg(step);
            applyNetParam(w.table, mac, ip, QStringLiteral("cm"), QStringLiteral("cg"), name);
            model.change(mac, ip, QStringLiteral("cm"), QStringLiteral("cg"), name);
        } else if (what < 80 && !model.rows.empty()) {
            // An IP cell written directly, as an edit in the table does.
            const int row = driver.pick(0, int(model.rows.size()) - 1);
            const QString ip = driver.ip();
            w.table->item(row, 2)->setText(ip);
            model.rows[std::size_t(row)].ip = ip;
        } else if (what < 88 && !model.rows.empty()) {
            // A MAC cell edited to another device's or a new form.
            const int row = driver.pick(0, int(model.rows.size()) - 1);
            const QString mac = driver.mac();
            w.table->item(row, 1)->setText(mac);
            model.rows[std::size_t(row)].mac = mac;
        } else if (what < 94 && !model.rows.empty()) {
            w.table->item(driver.pick(0, int(model.rows.size()) - 1), 2)->setForeground(QColor(250, 81, 81));
        } else if (what < 96) {
            w.table->setRowCount(0);
            model.rows.clear();
        } else {
            // Neither window nor model changes on a search-channel repeat of a known device.
            if (!model.rows.empty()) {
                const Row known = model.rows[std::size_t(driver.pick(0, int(model.rows.size()) - 1))];
                w.report(known.mac, QStringLiteral("10.9.9.9"), QString(), QString(), QString(), 0);
                model.report(known.mac, QStringLiteral("10.9.9.9"), QString(), QString(), QString(), 0);
            }
        }
        expectSame(w, model, step);
        if (step % 175 == 174)
            expectButtonsReachTheirRows(w, step);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(DeviceRowsModel, DottedQuadsOnly)
{
    for (unsigned seed : { 1u, 2u, 3u })
        drive(seed, false, 700);
}

TEST(DeviceRowsModel, WithAddressesThatAreNoDottedQuads)
{
    for (unsigned seed : { 4u, 5u, 6u })
        drive(seed, true, 700);
}

TEST(DeviceRowsModel, BatchedDottedQuadsOnly)
{
    for (unsigned seed : { 7u, 8u })
        drive(seed, false, 700, Delivery::Batched);
}

TEST(DeviceRowsModel, BatchedWithAddressesThatAreNoDottedQuads)
{
    for (unsigned seed : { 9u, 10u })
        drive(seed, true, 700, Delivery::Batched);
}

TEST(DeviceRowsModel, NewDevicesInTurnWithUpdatesOfKnownOnes)
{
    const struct {
        Delivery delivery;
        bool withOddAddresses;
    } cases[] = { { Delivery::OneByOne, false }, { Delivery::Batched, false }, { Delivery::OneByOne, true },
        { Delivery::Batched, true } };
    unsigned seed = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "batched " << (c.delivery == Delivery::Batched) << ", odd addresses "
                                        << c.withOddAddresses);
        drive(seed++, c.withOddAddresses, 500, c.delivery, Traffic::NewInTurnWithKnown);
    }
}

} // namespace
