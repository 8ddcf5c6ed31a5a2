// A row's Modify button and the write-back of a confirmed change, on the fake
// platform: the dialog's fields and their defaults from the local network, its
// placement, several dialogs at once, and what Confirm and Cancel do to the
// table and the network.

#include "ui/mainwindow.h"

#include "dialogs/modifyipdialog.h"
#include "network/local_adapter.h"
#include "window_fixture.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

using uitest::addEthernetAdapter;
using uitest::isRed;
using uitest::kNoText;
using uitest::processPlatform;
using uitest::q;
using uitest::sentTo;
using uitest::Window;

namespace {

// Reads the shared g_localGateway while holding g_localNetMutex, so the read cannot interleave
// with a write to it made under the same lock.
std::string localGateway()
{
    const std::lock_guard<std::mutex> lock(g_localNetMutex);
    return g_localGateway;
}

// Delivers every pending deferred delete at once. A dialog that scheduled its own deletion is then
// really gone, and a QPointer to it reads null.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Only direct children count, so a dialog has to be parented to the window itself to be found.
// Widgets nested inside a dialog are never returned.
QList<modifyIPDialog*> dialogsOf(QWidget* window)
{
    return window->findChildren<modifyIPDialog*>(QString(), Qt::FindDirectChildrenOnly);
}

// A missing edit gives "<no field>" instead of a null dereference, so a renamed widget shows up as
// a failed comparison rather than a crash.
QString field(const modifyIPDialog* dialog, const char* name)
{
    const auto* edit = dialog->findChild<QLineEdit*>(q(name));
    return edit ? edit->text() : q("<no field>");
}

void setField(modifyIPDialog* dialog, const char* name, const char* text)
{
    dialog->findChild<QLineEdit*>(q(name))->setText(q(text));
}

// QTest sends a real press and release, so the button's clicked signal and every slot behind it
// run before this returns.
void press(modifyIPDialog* dialog, const char* button)
{
    QTest::mouseClick(dialog->findChild<QPushButton*>(q(button)), Qt::LeftButton);
}

// Clicks a Modify button and returns the one dialog that the click opened.
modifyIPDialog* clickModify(QWidget* window, QPushButton* button)
{
    // The snapshot taken before the click keeps dialogs that are still open from earlier clicks
    // from being counted as new.
    const QList<modifyIPDialog*> before = dialogsOf(window);
    QTest::mouseClick(button, Qt::LeftButton);
    modifyIPDialog* opened = nullptr;
    int count = 0;
    for (modifyIPDialog* dialog : dialogsOf(window))
        if (!before.contains(dialog)) {
            opened = dialog;
            ++count;
        }
    // Exactly one new dialog is required. With none, nullptr is returned and the callers'
    // ASSERT_NE stops the test. With several, the last one found is returned.
    EXPECT_EQ(count, 1) << "one click, one new dialog";
    return opened;
}

modifyIPDialog* clickModify(Window& w, int row)
{
    // Column 5 holds each row's Modify button.
    return clickModify(w.window.get(), w.button(row, 5));
}

TEST(ModifyButton, OpensANonModalChildDialogFilledFromTheRow)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    // The arguments are MAC, IP, mask, gateway and name, then a trailing 1.
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.50"), q("255.255.0.0"), q("192.168.1.254"), q("ABCDEFGHIJKL"), 1);
    const int enumerations = processPlatform().adapterEnumerations();

    modifyIPDialog* dialog = clickModify(w, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), w.window.get());
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    // Without WA_DeleteOnClose, the removal after Confirm or Cancel has to come from a deferred
    // delete, which is why later tests call runDeferredDeletes before checking a QPointer.
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_DeleteOnClose));

    EXPECT_EQ(field(dialog, "lineEdit"), q("ABCDEFGH")) << "the name is cut to 8 characters";
    EXPECT_EQ(field(dialog, "lineEdit_5"), q("AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(field(dialog, "lineEdit_2"), q("192.168.1.50"));
    EXPECT_EQ(field(dialog, "lineEdit_3"), q("255.255.0.0"));
    EXPECT_EQ(field(dialog, "lineEdit_4"), q("192.168.1.254"));
    // The message label starts empty, before anything has been validated.
    EXPECT_TRUE(dialog->findChild<QLabel*>(q("label_5"))->text().isEmpty());

    // A row with its own gateway leaves the local one alone, but the local address is still looked up.
    EXPECT_EQ(localGateway(), "");
    EXPECT_GT(processPlatform().adapterEnumerations(), enumerations);
    EXPECT_EQ(w.text(0, 0), q("ABCDEFGHIJKL")) << "opening changes nothing in the row";
}

TEST(ModifyButton, EmptyMaskTakesTheLocalNetmask)
{
    // A /16 local prefix means the expected default mask is 255.255.0.0.
    addEthernetAdapter(processPlatform(), "192.168.1.23", 16);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.7.50"), kNoText, q("192.168.1.254"), q("cam"), 1);

    modifyIPDialog* dialog = clickModify(w, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(field(dialog, "lineEdit_3"), q("255.255.0.0"));
    EXPECT_EQ(field(dialog, "lineEdit_4"), q("192.168.1.254"));
    // The default fills only the dialog's field; the row's empty mask cell stays empty.
    EXPECT_EQ(w.text(0, 3), kNoText);
}

TEST(ModifyButton, EmptyGatewayIsDerivedFromTheLocalAddressAndKeptAfterCancel)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    // The device stands in another subnet: the guess comes from the computer's own address.
    w.report(q("AA:BB:CC:DD:EE:01"), q("10.1.2.3"), q("255.0.0.0"), kNoText, q("cam"), 1);
    w.report(q("AA:BB:CC:DD:EE:02"), q("172.16.0.5"), q("255.255.0.0"), kNoText, q("nvr"), 1);
    // Reporting the rows must not derive anything; only opening a dialog does.
    ASSERT_EQ(localGateway(), "");

    QPointer<modifyIPDialog> first = clickModify(w, 0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(field(first, "lineEdit_4"), q("192.168.1.1"));
    // The derived value is stored in the shared global, not only shown in the field.
    EXPECT_EQ(localGateway(), "192.168.1.1");

    press(first, "pushButton_3");
    runDeferredDeletes();
    ASSERT_TRUE(first.isNull());
    EXPECT_EQ(localGateway(), "192.168.1.1") << "the derived gateway outlives the cancelled dialog";
    EXPECT_EQ(w.text(0, 4), kNoText);

    // The second row also has no gateway and gets the held value back, not a fresh derivation.
    modifyIPDialog* second = clickModify(w, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(field(second, "lineEdit_4"), q("192.168.1.1"));
}

TEST(ModifyButton, HeldLocalGatewayIsUsedWithoutDeriving)
{
    processPlatform().adapters.push_back(fake::adapter(fake::kEthernetWord, platform::OperStatus::Up,
        { 2, 0, 0, 0, 0, 5 }, { { "192.168.1.23", 24 } }, { "10.0.0.254" }));
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.7"), q("255.255.255.0"), kNoText, q("cam"), 1);

    modifyIPDialog* dialog = clickModify(w, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(field(dialog, "lineEdit_4"), q("10.0.0.254"));
    // A held gateway is copied into the global unchanged.
    EXPECT_EQ(localGateway(), "10.0.0.254");
}

TEST(ModifyButton, WithoutALocalNetworkEmptyCellsGiveEmptyFields)
{
    processPlatform(); // no adapter at all
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.7"), kNoText, kNoText, q("cam"), 1);

    modifyIPDialog* dialog = clickModify(w, 0);
    ASSERT_NE(dialog, nullptr);
    // With no adapter there is nothing to default from, so both fields stay empty and nothing is
    // stored.
    EXPECT_EQ(field(dialog, "lineEdit_3"), kNoText);
    EXPECT_EQ(field(dialog, "lineEdit_4"), kNoText);
    EXPECT_EQ(localGateway(), "");
}

TEST(ModifyButton, DialogIsPlacedOverTheWindowForItsSize)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    // The window sits in a container, as it does in the program, so that its offset there counts.
    QWidget container;
    container.resize(1200, 1200);
    // The container owns the window and deletes it at the end of the test.
    auto* window = new mainwindow(&container);
    container.show();
    emit window->sigAddDeivce(
        q("AA:BB:CC:DD:EE:01"), q("192.168.1.50"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    // The signal is delivered as a posted meta-call, so sending those events applies the report
    // before the table is read.
    QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
    auto* table = window->findChild<QTableWidget*>(q("tableWidget"));
    ASSERT_EQ(table->rowCount(), 1);

    // In every case the x of 328 equals (1026 − 370) / 2, and the width never changes, so only y
    // varies with the window's offset and height.
    const struct {
        QRect geometry;
        QPoint expected;
    } cases[] = {
        { QRect(0, 0, 1026, 1069), QPoint(328, 317) },
        { QRect(0, 50, 1026, 1069), QPoint(328, 367) }, // the window's offset in its container moves the dialog
        { QRect(0, 0, 1026, 500), QPoint(328, -8) }, // 32 + 486 reaches the bottom: 40 up
        { QRect(0, 0, 1026, 400), QPoint(328, 0) }, // -18 + 436 is below the bottom: to the top
    };
    for (const auto& c : cases) {
        window->setGeometry(c.geometry);
        ASSERT_EQ(window->geometry(), c.geometry);
        // Each pass opens a fresh dialog from the same button and deletes it at the end, so
        // clickModify sees exactly one new child every time.
        modifyIPDialog* dialog = clickModify(window, table->cellWidget(0, 5)->findChild<QPushButton*>());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->pos(), c.expected) << c.geometry.y() << " " << c.geometry.height();
        // The dialog's size does not depend on the window's height.
        EXPECT_EQ(dialog->size(), QSize(370, 436));
        delete dialog;
    }
}

TEST(ModifyButton, TwoDialogsAtOnceAndCancelDeletesOnlyItsOwn)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.50"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    w.report(q("AA:BB:CC:DD:EE:02"), q("192.168.1.60"), q("255.255.255.0"), q("192.168.1.1"), q("nvr"), 1);

    QPointer<modifyIPDialog> first = clickModify(w, 0);
    QPointer<modifyIPDialog> second = clickModify(w, 1);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // The later one lies above the earlier one where they overlap.
    QWidget* top = w.window->childAt(first->geometry().center());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top == second || second->isAncestorOf(top));

    const auto sentBefore = processPlatform().sent().size();
    press(first, "pushButton_3");
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    // The count before and after Cancel must match exactly.
    EXPECT_EQ(processPlatform().sent().size(), sentBefore) << "Cancel sends nothing";
    // Cancelling one dialog leaves every row's mask untouched.
    EXPECT_EQ(w.column(3), (QStringList { q("255.255.255.0"), q("255.255.255.0") }));

    // The other dialog still works.
    setField(second, "lineEdit_2", "192.168.1.61");
    press(second, "pushButton_4");
    runDeferredDeletes();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(w.column(2), (QStringList { q("192.168.1.50"), q("192.168.1.61") }));
    // Two frames per Confirm: one on the text port and one on the search port, as the
    // ConfirmedChange tests check by port.
    EXPECT_EQ(processPlatform().sent().size(), sentBefore + 2);
}

TEST(ModifyButton, CancelSendsNothingAndLeavesTheRow)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.50"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    const auto sentBefore = processPlatform().sent().size();

    QPointer<modifyIPDialog> dialog = clickModify(w, 0);
    ASSERT_FALSE(dialog.isNull());
    // The edit is made and then cancelled; it must reach neither the table nor the network.
    setField(dialog, "lineEdit_2", "192.168.1.99");
    press(dialog, "pushButton_3");
    runDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(processPlatform().sent().size(), sentBefore);
    EXPECT_EQ(w.column(2), QStringList { q("192.168.1.50") });
    // The name column keeps the full reported text, because a cancelled dialog writes nothing
    // back.
    EXPECT_EQ(w.column(0), QStringList { q("cam") });
}

TEST(ConfirmedChange, UnchangedValuesStillSendBothRequests)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.50"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    const auto sentBefore = processPlatform().sent().size();

    QPointer<modifyIPDialog> dialog = clickModify(w, 0);
    ASSERT_FALSE(dialog.isNull());
    press(dialog, "pushButton_4");
    runDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());
    const auto sent = processPlatform().sent();
    // A Confirm with unchanged values sends both requests all the same.
    ASSERT_EQ(sent.size(), sentBefore + 2);
    // The text port, 52380, goes first; the search port, 21088, follows.
    EXPECT_EQ(sent[sentBefore].toPort, 52380);
    EXPECT_EQ(sent[sentBefore + 1].toPort, 21088);
    EXPECT_EQ(w.column(0), QStringList { q("cam") });
    EXPECT_EQ(w.column(2), QStringList { q("192.168.1.50") });
    EXPECT_EQ(w.column(3), QStringList { q("255.255.255.0") });
    EXPECT_EQ(w.column(4), QStringList { q("192.168.1.1") });
}

TEST(ModifyButton, ReachesItsOwnDeviceWhereverSortingPutTheRow)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.20"), q("255.255.255.0"), q("192.168.1.1"), q("one"), 1);
    w.report(q("AA:BB:CC:DD:EE:02"), q("192.168.1.3"), q("255.255.255.0"), q("192.168.1.1"), q("two"), 1);
    w.report(q("AA:BB:CC:DD:EE:03"), q("10.0.0.1"), q("255.0.0.0"), q("10.0.0.254"), q("three"), 1);
    ASSERT_EQ(w.keys(), (QList<int> { 2, 1, 0 }));

    // Each button must open a dialog filled from the row it sits in, even though the rows no
    // longer appear in the order they were reported. Each dialog is deleted so the next click
    // counts as one new dialog.
    const auto expectEveryButtonOpensItsRow = [&w] {
        for (int row = 0; row < w.table->rowCount(); ++row) {
            SCOPED_TRACE(row);
            modifyIPDialog* dialog = clickModify(w, row);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(field(dialog, "lineEdit_5"), w.text(row, 1));
            EXPECT_EQ(field(dialog, "lineEdit_2"), w.text(row, 2));
            EXPECT_EQ(field(dialog, "lineEdit"), w.text(row, 0));
            delete dialog;
        }
    };
    expectEveryButtonOpensItsRow();

    // The first device moves to the top at the next sort.
    w.report(q("AA:BB:CC:DD:EE:01"), q("10.0.0.0"), q("255.0.0.0"), q("10.0.0.254"), q("one"), 1);
    w.report(q("AA:BB:CC:DD:EE:04"), q("192.168.1.9"), q("255.255.255.0"), q("192.168.1.1"), q("four"), 1);
    ASSERT_EQ(w.column(1),
        (QStringList {
            q("AA:BB:CC:DD:EE:01"), q("AA:BB:CC:DD:EE:03"), q("AA:BB:CC:DD:EE:02"), q("AA:BB:CC:DD:EE:04") }));
    expectEveryButtonOpensItsRow();
}

TEST(ConfirmedChange, RewritesOnlyTheTextsOfItsRowBeforeAnythingIsSent)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.10"), q("255.255.255.0"), q("192.168.1.1"), q("ABCDEFGHIJKL"), 1);
    w.report(q("AA:BB:CC:DD:EE:02"), q("192.168.1.20"), q("255.255.255.0"), q("192.168.1.1"), q("nvr"), 1);
    w.window->showConflicts({ { "11:22:33:44:55:66", "192.168.1.10" } });
    w.conflictCounter->setText(q("Conflicts:7"));
    QTableWidgetItem* ipItem = w.table->item(0, 2);
    ASSERT_TRUE(isRed(ipItem));
    const int key = ipItem->data(Qt::UserRole).toInt();

    QPointer<modifyIPDialog> dialog = clickModify(w, 0);
    ASSERT_FALSE(dialog.isNull());
    setField(dialog, "lineEdit_2", "192.168.1.100");
    setField(dialog, "lineEdit_3", "255.255.255.128");
    setField(dialog, "lineEdit_4", "192.168.1.126");
    const auto sentBefore = processPlatform().sent().size();
    QStringList rowAtEmit;
    std::size_t sentAtEmit = 0;
    // The lambda records the row texts and the send count at the moment setNetParam is emitted.
    QObject::connect(dialog, &modifyIPDialog::setNetParam, [&](QString, QString, QString, QString, QString) {
        rowAtEmit = QStringList { w.text(0, 0), w.text(0, 2), w.text(0, 3), w.text(0, 4) };
        sentAtEmit = processPlatform().sent().size();
    });

    press(dialog, "pushButton_4");
    // When the signal fires, the row already holds the new values and the 8-character name.
    EXPECT_EQ(rowAtEmit, (QStringList { q("ABCDEFGH"), q("192.168.1.100"), q("255.255.255.128"), q("192.168.1.126") }));
    EXPECT_EQ(sentAtEmit, sentBefore) << "the row changes before anything is sent";
    // Both frames have gone out by the time the click returns.
    EXPECT_EQ(processPlatform().sent().size(), sentBefore + 2);
    runDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());

    // Same items, same key, same look; no new order although .100 now sorts after .20.
    EXPECT_EQ(w.table->item(0, 2), ipItem);
    EXPECT_EQ(ipItem->data(Qt::UserRole).toInt(), key);
    EXPECT_TRUE(isRed(ipItem));
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(w.table->item(0, column)->textAlignment(), int(Qt::AlignCenter)) << column;
    EXPECT_EQ(w.text(0, 1), q("AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(w.column(2), (QStringList { q("192.168.1.100"), q("192.168.1.20") }));
    EXPECT_EQ(w.column(0), (QStringList { q("ABCDEFGH"), q("nvr") }));
    EXPECT_EQ(w.deviceCounter->text(), q("Device:2"));
    EXPECT_EQ(w.conflictCounter->text(), q("Conflicts:7"));
}

TEST(ConfirmedChange, FindsTheDeviceAgainAfterSearchOrWritesNothing)
{
    addEthernetAdapter(processPlatform(), "192.168.1.23", 24);
    Window w;
    w.report(q("AA:BB:CC:DD:EE:01"), q("192.168.1.10"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    // Two dialogs on the same row; both outlive the Search that clears the table.
    QPointer<modifyIPDialog> early = clickModify(w, 0);
    QPointer<modifyIPDialog> late = clickModify(w, 0);
    ASSERT_FALSE(early.isNull());
    ASSERT_FALSE(late.isNull());

    // The Search clears the table.
    w.search->click();
    ASSERT_EQ(w.table->rowCount(), 0);
    // The search request and the enquiry go out on threads of their own; let them finish first.
    ASSERT_TRUE(testsupport::waitFor([] { return sentTo(21088) == 1 && sentTo(52380) == 1; }));
    w.report(q("AA:BB:CC:DD:EE:09"), q("192.168.1.2"), q("255.255.255.0"), q("192.168.1.1"), q("other"), 1);

    // The device has not answered again: nothing is written, both requests still go out.
    const auto sentBefore = processPlatform().sent().size();
    setField(early, "lineEdit_2", "192.168.1.11");
    press(early, "pushButton_4");
    // The device has no row, so the only row, belonging to the other device, keeps its address.
    EXPECT_EQ(w.column(2), QStringList { q("192.168.1.2") });
    const auto sent = processPlatform().sent();
    ASSERT_EQ(sent.size(), sentBefore + 2);
    // Both requests still go out, text port first.
    EXPECT_EQ(sent[sentBefore].toPort, 52380);
    EXPECT_EQ(sent[sentBefore + 1].toPort, 21088);

    // Once it has, the change lands in its new row, found by the MAC in any spelling.
    w.report(q("aa-bb-cc-dd-ee-01"), q("192.168.1.3"), q("255.255.255.0"), q("192.168.1.1"), q("cam"), 1);
    ASSERT_EQ(w.column(1), (QStringList { q("AA:BB:CC:DD:EE:09"), q("aa-bb-cc-dd-ee-01") }));
    setField(late, "lineEdit_2", "192.168.1.12");
    press(late, "pushButton_4");
    // The new address lands in row 1, where the device now sits, rather than in row 0.
    EXPECT_EQ(w.column(2), (QStringList { q("192.168.1.2"), q("192.168.1.12") }));
    EXPECT_EQ(w.text(1, 1), q("aa-bb-cc-dd-ee-01")) << "the MAC cell is not written";
}

} // namespace
