/*
 * Tests the Modify dialog in five areas: where it sits on its window, what its UI record builds,
 * how its style sheets paint it, how it checks input, and what a valid Confirm sends. A fixture
 * puts one filled dialog on a plain window and installs a fake platform; every datagram the dialog
 * sends is captured there and read back through fake.sent(). Closing goes through deferred
 * deletion, so tests flush the posted DeferredDelete events and watch a QPointer turn null. A
 * valid Confirm must emit setNetParam before anything is sent, then broadcast a text frame and
 * then a search-port modify frame.
 */
#include "dialogs/modifyipdialog.h"

#include "discovery/search_frames.h"
#include "discovery/text_frames.h"

#include "fake_platform.h"
#include "platform/platform.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(ModifyDialogPosition, CentredThenLiftedAboveTheBottomEdge)
{
    // The cases fix the placement rule. The dialog is 370×436. x is window.x + (W − 370)/2 and is
    // never adjusted. y is window.y + (H − 436)/2, with halves rounding up: a 1069-high window
    // gives 316.5, so y is 317. Then, if y + 436 > H, y becomes 0. Otherwise, if y + 486 > H, y
    // moves up by 40.
    const struct {
        QRect window;
        QPoint expected;
    } cases[] = {
        { QRect(0, 0, 1026, 1069), QPoint(328, 317) },
        { QRect(0, 50, 1026, 1069), QPoint(328, 367) }, // the window's own offset moves the dialog
        { QRect(0, 0, 1026, 500), QPoint(328, -8) }, // 32 + 436 fits, 32 + 486 does not: 40 up
        { QRect(0, 0, 1026, 400), QPoint(328, 0) }, // -18 + 436 > 400: to the top
        // The edges of both tests: y + 436 > H, then y + 486 > H.
        { QRect(0, 0, 1026, 434), QPoint(328, 0) }, // y = -1
        { QRect(0, 0, 1026, 436), QPoint(328, -40) }, // y = 0: 436 is not above 436
        { QRect(0, 0, 1026, 535), QPoint(328, 10) }, // y = 50: 536 > 535
        { QRect(0, 0, 1026, 536), QPoint(328, 50) }, // y = 50: 536 is not above 536
        { QRect(100, 0, 200, 1069), QPoint(15, 317) }, // x is never corrected
    };
    // The trace prints the window rectangle, so a failing case can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ(modifyDialogPosition(c.window), c.expected)
            << c.window.x() << "," << c.window.y() << " " << c.window.width() << "x" << c.window.height();
}

// A window standing in for the device list window, with one dialog on it.
class ModifyDialogTest : public ::testing::Test {
protected:
    // The name has twelve characters. The name field holds at most eight, so it shows "ABCDEFGH".
    // The IP is private and the gateway is in its subnet, so Confirm accepts these values unless a
    // test changes them.
    void SetUp() override
    {
        window.resize(1026, 1069);
        dialog = new modifyIPDialog(&window);
        dialog->setMac(QStringLiteral("AA:BB:CC:DD:EE:01"));
        dialog->setIp(QStringLiteral("192.168.1.100"));
        dialog->setSubmask(QStringLiteral("255.255.255.0"));
        dialog->setGateway(QStringLiteral("192.168.1.1"));
        dialog->setName(QStringLiteral("ABCDEFGHIJKL"));
        window.show();
        dialog->show();
    }

    // A missing child fails the test without stopping it and returns null. Callers that go on to
    // use the widget ASSERT_NE first.
    template <typename T> T* child(const char* name) const
    {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }

    // Delivers the pending DeferredDelete events, so that objects scheduled with deleteLater are
    // destroyed now and the QPointer below becomes null.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    fake::FakePlatform fake;
    platform::ScopedPlatform scoped { fake };
    QWidget window;
    // A QPointer rather than a raw pointer, so that the tests can see the dialog being deleted.
    QPointer<modifyIPDialog> dialog;
};

TEST_F(ModifyDialogTest, UiRecordBuildsTheFieldsLabelsAndButtons)
{
    // The dialog is a child widget and not a window of its own. It is painted by its style sheet
    // because WA_StyledBackground is set.
    EXPECT_EQ(dialog->objectName(), QStringLiteral("modifyIPDialog"));
    EXPECT_EQ(dialog->size(), QSize(370, 436));
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Form"));

    const struct {
        const char* label;
        const char* text;
        const char* edit;
        bool readOnly;
    } rows[] = {
        { "label", "Name", "lineEdit", true },
        { "label_6", "MAC Address", "lineEdit_5", true },
        { "label_2", "IP Address", "lineEdit_2", false },
        { "label_3", "Subnet Mask", "lineEdit_3", false },
        { "label_4", "Default Gateway", "lineEdit_4", false },
    };
    // Name and MAC are read-only; IP, mask and gateway can be edited. Every row has the same fixed
    // sizes.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.edit);
        QLabel* label = child<QLabel>(row.label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(row.text));
        EXPECT_EQ(label->minimumWidth(), 60);
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        QLineEdit* lineEdit = edit(row.edit);
        ASSERT_NE(lineEdit, nullptr);
        EXPECT_EQ(lineEdit->isReadOnly(), row.readOnly);
        EXPECT_EQ(lineEdit->maximumWidth(), 180);
        EXPECT_EQ(lineEdit->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(lineEdit->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // This limit cuts the twelve-character name set in SetUp down to eight characters.
    EXPECT_EQ(edit("lineEdit")->maxLength(), 8);

    // label_5 is the message line. It starts empty, wraps its text and is styled red.
    QLabel* message = child<QLabel>("label_5");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().isEmpty());
    EXPECT_EQ(message->minimumSize(), QSize(350, 40));
    EXPECT_EQ(message->maximumWidth(), 350);
    EXPECT_TRUE(message->wordWrap());
    EXPECT_TRUE(message->styleSheet().contains(QStringLiteral("#FA5A5A")));

    EXPECT_EQ(child<QPushButton>("pushButton_3")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(child<QPushButton>("pushButton_4")->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(child<QPushButton>("pushButton_3")->minimumSize(), QSize(100, 38));
}

// The brightest pixel of a widget's area in a rendering of the dialog.
QColor brightestIn(const QImage& image, QRect area)
{
    QColor brightest(Qt::black);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > qGray(brightest.rgb()))
                brightest = image.pixelColor(x, y);
    return brightest;
}

// Compares each colour channel within the tolerance and ignores alpha.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Each sheet must reach its own widget: colours read back from a rendering,
// each where only that widget's sheet decides.
TEST_F(ModifyDialogTest, SheetsPaintTheDialogFieldsLabelsAndButtons)
{
    // A public IP makes Confirm refuse, which fills the red message so that its colour can be
    // sampled.
    edit("lineEdit_2")->setText(QStringLiteral("8.8.8.8"));
    QTest::mouseClick(child<QPushButton>("pushButton_4"), Qt::LeftButton);
    ASSERT_FALSE(child<QLabel>("label_5")->text().isEmpty());
    // Lets pending updates run before the grab.
    QCoreApplication::processEvents();
    const QImage image = dialog->grab().toImage();
    // The image is a grab of the dialog, so each child's rectangle is mapped into the dialog's
    // coordinates.
    auto area = [&](QWidget* widget) { return QRect(widget->mapTo(dialog.data(), QPoint()), widget->size()); };
    auto colourAt = [&](QWidget* widget, QPoint at) { return image.pixelColor(widget->mapTo(dialog.data(), at)); };

    EXPECT_EQ(colourAt(dialog, QPoint(3, 200)), QColor(43, 43, 43)) << "dialog rgb(43,43,43)";
    for (const char* name : { "lineEdit", "lineEdit_5", "lineEdit_2", "lineEdit_3", "lineEdit_4" }) {
        QLineEdit* field = edit(name);
        // A point 4 px in from the left, at mid-height, is expected to show the field background
        // rather than text.
        EXPECT_EQ(colourAt(field, QPoint(4, field->height() / 2)), QColor(0x39, 0x39, 0x39)) << name;
        // The brightest pixel in each field is its text, which must be close to white.
        EXPECT_TRUE(near(brightestIn(image, area(field)), Qt::white, 6)) << name << ": white text";
    }
    for (const char* name : { "label", "label_6", "label_2", "label_3", "label_4" })
        EXPECT_TRUE(near(brightestIn(image, area(child<QLabel>(name))), QColor(227, 227, 227), 6)) << name;
    bool red = false;
    const QRect message = area(child<QLabel>("label_5"));
    // Stops at the first pixel near #FA5A5A. One such pixel is enough to show the message colour.
    for (int y = message.top(); y <= message.bottom() && !red; ++y)
        for (int x = message.left(); x <= message.right() && !red; ++x)
            red = near(image.pixelColor(x, y), QColor(0xFA, 0x5A, 0x5A), 6);
    EXPECT_TRUE(red) << "the message in #FA5A5A";
    // Both buttons: the gradient from #6292EA at the top to #634EFF at the bottom.
    for (const char* name : { "pushButton_3", "pushButton_4" }) {
        QPushButton* button = child<QPushButton>(name);
        // Rows 1 and height − 2 are sampled to stay off the outermost edge rows. The green falls
        // from top to bottom while the blue stays near full.
        const QColor top = colourAt(button, QPoint(button->width() / 2, 1));
        const QColor bottom = colourAt(button, QPoint(button->width() / 2, button->height() - 2));
        EXPECT_NEAR(top.green(), 0x92, 8) << name;
        EXPECT_NEAR(bottom.green(), 0x4e, 8) << name;
        EXPECT_NEAR(bottom.blue(), 0xff, 8) << name;
    }
}

TEST_F(ModifyDialogTest, LongNameIsCutToEightAndNameAndMacCannotBeEdited)
{
    EXPECT_EQ(edit("lineEdit")->text(), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(edit("lineEdit_5")->text(), QStringLiteral("AA:BB:CC:DD:EE:01"));

    // Typing into a read-only field changes nothing.
    QTest::keyClicks(edit("lineEdit"), QStringLiteral("xy"));
    QTest::keyClicks(edit("lineEdit_5"), QStringLiteral("xy"));
    EXPECT_EQ(edit("lineEdit")->text(), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(edit("lineEdit_5")->text(), QStringLiteral("AA:BB:CC:DD:EE:01"));

    // end(false) moves the cursor to the end without selecting, so the typed "1" is appended
    // rather than replacing the text.
    edit("lineEdit_2")->end(false);
    QTest::keyClicks(edit("lineEdit_2"), QStringLiteral("1"));
    EXPECT_EQ(edit("lineEdit_2")->text(), QStringLiteral("192.168.1.1001"));
}

TEST_F(ModifyDialogTest, CancelDeletesTheDialogAndSendsNothing)
{
    // Cancel must neither emit setNetParam nor send anything through the fake platform.
    QSignalSpy spy(dialog.data(), &modifyIPDialog::setNetParam);
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    // Cancel deletes the dialog with deleteLater, so it is still alive until the deferred events
    // run.
    EXPECT_FALSE(dialog.isNull()) << "deleted later, not at once";
    runDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(fake.sent().empty());
}

TEST_F(ModifyDialogTest, InvalidInputShowsTheMessageAndKeepsTheDialog)
{
    // These are the same message texts that validateNetworkConfig's own table expects for these
    // inputs. A refused press shows the text in label_5.
    const struct {
        const char* ip;
        const char* mask;
        const char* gateway;
        const char* message;
    } cases[] = {
        { "8.8.8.8", "255.0.0.0", "8.0.0.1", "Using private IP address" },
        { "192.168.1.10", "255.255.255.0", "192.168.2.1", "Gateway is not in the same subnet as the IP address" },
        { "192.168.1.10", "255.255.255.0", "", "Invalid IP address format; Gateway Invalid IP address format" },
    };
    QSignalSpy spy(dialog.data(), &modifyIPDialog::setNetParam);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        edit("lineEdit_2")->setText(QString::fromLatin1(c.ip));
        edit("lineEdit_3")->setText(QString::fromLatin1(c.mask));
        edit("lineEdit_4")->setText(QString::fromLatin1(c.gateway));
        QTest::mouseClick(child<QPushButton>("pushButton_4"), Qt::LeftButton);
        // Running the deferred deletes proves that a refused press does not schedule the dialog's
        // deletion.
        runDeferredDeletes();
        ASSERT_FALSE(dialog.isNull());
        EXPECT_EQ(child<QLabel>("label_5")->text(), QString::fromLatin1(c.message));
        EXPECT_EQ(edit("lineEdit_2")->text(), QString::fromLatin1(c.ip)) << "the user's input stays";
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(fake.sent().empty());
}

TEST_F(ModifyDialogTest, ValidInputUpdatesTheRowThenSendsTextThenSearchRequest)
{
    fake.adapters = { fake::adapter(fake::kEthernetWord, platform::OperStatus::Up,
        { 0x02, 0x11, 0x22, 0x33, 0x44, 0x55 }, { { "10.0.0.5", 24 } }) };
    QSignalSpy spy(dialog.data(), &modifyIPDialog::setNetParam);
    std::vector<std::size_t> sentAtEmit;
    // A direct connection runs the lambda inside the emit, so it records how many datagrams had
    // been sent at that moment. The expected record is {0}: the signal comes before any sending.
    QObject::connect(
        dialog.data(), &modifyIPDialog::setNetParam, dialog.data(),
        [&](QString, QString, QString, QString, QString) { sentAtEmit.push_back(fake.sent().size()); },
        Qt::DirectConnection);

    // A refused press first: it must leave nothing behind for the corrected one.
    edit("lineEdit_2")->setText(QStringLiteral("8.8.8.8"));
    // The refused press must send nothing. The accepted press that follows must then produce
    // exactly one signal and two datagrams.
    QTest::mouseClick(child<QPushButton>("pushButton_4"), Qt::LeftButton);
    ASSERT_TRUE(fake.sent().empty());

    edit("lineEdit_2")->setText(QStringLiteral("192.168.1.100"));
    QTest::mouseClick(child<QPushButton>("pushButton_4"), Qt::LeftButton);

    ASSERT_EQ(spy.count(), 1);
    const QList<QVariant> args = spy.at(0);
    EXPECT_EQ(args.at(0).toString(), QStringLiteral("AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(args.at(1).toString(), QStringLiteral("192.168.1.100"));
    EXPECT_EQ(args.at(2).toString(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(args.at(4).toString(), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(sentAtEmit, std::vector<std::size_t> { 0u }) << "the row is updated before anything is sent";

    // The first datagram is the text frame to 52380, and the second is the modify frame to 21088.
    const std::vector<fake::FakePlatform::Datagram> sent = fake.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].toPort, 52380);
    EXPECT_EQ(sent[0].from, fake::ip("10.0.0.5"));
    EXPECT_EQ(sent[0].to, fake::ip("255.255.255.255"));
    // The text frame carries five fields in this order. The name is the cut-down eight-character
    // one.
    const std::string textFrame = buildTextFrame({ { "MAC", "AA:BB:CC:DD:EE:01" }, { "IPADR", "192.168.1.100" },
        { "MASK", "255.255.255.0" }, { "GATEWAY", "192.168.1.1" }, { "NAME", "ABCDEFGH" } });
    EXPECT_EQ(std::string(sent[0].bytes.begin(), sent[0].bytes.end()), textFrame);

    EXPECT_EQ(sent[1].toPort, 21088);
    EXPECT_EQ(sent[1].to, fake::ip("255.255.255.255"));
    ASSERT_GT(sent[1].bytes.size(), FrameHeader::kSize);
    // The header's payload length must match the bytes after the header. The JSON payload has no
    // name, and its keys are in alphabetical order.
    const FrameHeader header = FrameHeader::readFrom(sent[1].bytes.data());
    EXPECT_EQ(header.command, FrameHeader::kCommandModify);
    const std::string payload(sent[1].bytes.begin() + FrameHeader::kSize, sent[1].bytes.end());
    EXPECT_EQ(header.payloadLength, payload.size());
    EXPECT_EQ(payload,
        R"({"gateway":"192.168.1.1","ip":"192.168.1.100","mac":"AA:BB:CC:DD:EE:01","submask":"255.255.255.0"})");

    EXPECT_FALSE(dialog.isNull()) << "deleted later, not at once";
    runDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());
    // Deleting the dialog sends nothing more.
    EXPECT_EQ(fake.sent().size(), 2u);
}

} // namespace
