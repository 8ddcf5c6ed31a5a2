/*
 * Fills the IP-settings dialog from a device row and checks the edited values locally. A failing
 * Confirm keeps the dialog open and shows the reason in its label. A passing Confirm emits
 * setNetParam to the window, then passes the values to sendTextModify and to
 * Send_allloc_IP_To_Device, and the dialog deletes itself. A free function places the dialog
 * inside the device list window.
 */
#include "modifyipdialog.h"

#include "ui_modifyipdialog.h"

#include "dialogs/network_validation.h"
#include "discovery/search_frames.h"
#include "discovery/text_frames.h"

#include <string>

namespace {

// The validation and sending functions take std::string holding UTF-8 bytes.
std::string toUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

modifyIPDialog::modifyIPDialog(QWidget* parent) : QWidget(parent), ui(new Ui_modifyIPDialog)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    // Before any name is set, so that a longer name is cut to its first 8 characters.
    ui->lineEdit->setMaxLength(8);
}

modifyIPDialog::~modifyIPDialog()
{
    delete ui;
}

void modifyIPDialog::setName(QString name)
{
    ui->lineEdit->setText(name);
}

void modifyIPDialog::setMac(QString mac)
{
    ui->lineEdit_5->setText(mac);
}

void modifyIPDialog::setIp(QString ip)
{
    ui->lineEdit_2->setText(ip);
}

void modifyIPDialog::setSubmask(QString submask)
{
    ui->lineEdit_3->setText(submask);
}

void modifyIPDialog::setGateway(QString gateway)
{
    ui->lineEdit_4->setText(gateway);
}

void modifyIPDialog::on_pushButton_3_clicked()
{
    // Closes the dialog without emitting setNetParam or sending anything.
    deleteLater();
}

void modifyIPDialog::on_pushButton_4_clicked()
{
    const std::string name = toUtf8(ui->lineEdit->text());
    const std::string mac = toUtf8(ui->lineEdit_5->text());
    const std::string ip = toUtf8(ui->lineEdit_2->text());
    const std::string submask = toUtf8(ui->lineEdit_3->text());
    const std::string gateway = toUtf8(ui->lineEdit_4->text());

    std::string message;
    if (!validateNetworkConfig(ip, submask, gateway, message)) {
        ui->label_5->setText(fromUtf8(message));
        return;
    }

    // Deleted on the next pass of the event loop, after the row is updated and both requests are out.
    deleteLater();
    emit setNetParam(fromUtf8(mac), fromUtf8(ip), fromUtf8(submask), fromUtf8(gateway), fromUtf8(name));
    sendTextModify(mac, ip, submask, gateway, name);
    Send_allloc_IP_To_Device(NetParam { mac, ip, submask, gateway });
}

QPoint modifyDialogPosition(const QRect& windowGeometry, const QRect& dialogRect)
{
    // Fixed by the dialog's design height, whatever size it has now.
    constexpr int kDialogHeight = 436;
    constexpr int kBottomClearance = 486;
    constexpr int kLift = 40;

    // Example: an 800x520 window and the default 370x436 rect give (215,42); 42+486 passes 520, so
    // the dialog is lifted to y 2.
    QPoint position = windowGeometry.center() - dialogRect.center();
    const int windowHeight = windowGeometry.height();
    // y drops to 0 when even the design height would cross the bottom edge.
    if (position.y() + kDialogHeight > windowHeight)
        position.setY(0);
    else if (position.y() + kBottomClearance > windowHeight)
        position.setY(position.y() - kLift);
    return position;
}
