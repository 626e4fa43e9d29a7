#pragma once

// Drives the main window's connect command through the real connection dialog (widget tests only).

#include "app/frmConnectionBox.h"
#include "app/frmMain.h"
#include "settings/OptionsStorage.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

// Triggers "miConnect" of `mainWindow`; once the modal dialog runs, fills its TCP page with
// 127.0.0.1 and `port` and presses "Подключиться".
inline void ConnectTcpThroughDialog(QWidget *mainWindow, int port)
{
    QTimer::singleShot(0, [port] {
        TformConnectionBox *box = formConnectionBox;
        box->findChild<QTabWidget *>(QStringLiteral("pcConnectionOpt"))->setCurrentIndex(TformConnectionBox::TagTcp);
        box->findChild<QLineEdit *>(QStringLiteral("edTCPIP"))->setText(QStringLiteral("127.0.0.1"));
        box->findChild<QLineEdit *>(QStringLiteral("edTCPPort"))->setText(QString::number(port));
        box->findChild<QPushButton *>(QStringLiteral("btnConnect"))->click();
    });
    mainWindow->findChild<QAction *>(QStringLiteral("miConnect"))->trigger();
}

// Fills the dialog's COM page with `port` typed into the port box (a pty is never listed), 115200 baud
// and `slaveId`, and connects `mainWindow` as the dialog's "Подключиться" does.
inline void ConnectRtuFromDialog(TformMain *mainWindow, const QString &port, int slaveId)
{
    TOptionsStorage options(QStringLiteral("/nonexistent/unused.ini"));
    options.Type = TformConnectionBox::TagCom;
    options.ComSpeed = int32_t(TformConnectionBox::Speeds().indexOf(QStringLiteral("115200")));
    options.ComSlaveId = slaveId;
    formConnectionBox->LoadFromOptions(options);
    formConnectionBox->findChild<QComboBox *>(QStringLiteral("cbComPort"))->setEditText(port);
    mainWindow->ConnectFromDialog();
}
