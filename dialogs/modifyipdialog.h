#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class Ui_modifyIPDialog;

// The IP-settings dialog of one device: name and MAC read-only; IP address,
// subnet mask and gateway editable. A child widget of the device list window,
// not a window of its own and not modal.
class modifyIPDialog : public QWidget {
    Q_OBJECT

public:
    explicit modifyIPDialog(QWidget* parent = nullptr);
    ~modifyIPDialog() override;

    void setName(QString name);
    void setMac(QString mac);
    void setIp(QString ip);
    void setSubmask(QString submask);
    void setGateway(QString gateway);

signals:
    // Emitted by a Confirm that passed validation, before the change is sent.
    void setNetParam(QString mac, QString ip, QString submask, QString gateway, QString name);

private slots:
    void on_pushButton_3_clicked();
    void on_pushButton_4_clicked();

private:
    Ui_modifyIPDialog* ui;
};

// Where a dialog of `dialogRect` goes in a window whose geometry (in its
// parent's coordinates) is `windowGeometry`: centred, then moved up where its
// lower part would reach the window's bottom edge.
QPoint modifyDialogPosition(const QRect& windowGeometry, const QRect& dialogRect = QRect(0, 0, 370, 436));
