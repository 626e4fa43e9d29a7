/*
 * Turns the result of a version check into message boxes and, if the user agrees, opens the
 * installer's address. CheckUpdate notes the base and the silent flag and starts the check;
 * CheckFinished later picks the box, and FBusy spans the whole time between. Boxes and the browser
 * are reached through two replaceable functions that the constructor fills with the real ones.
 */
#include "app/UpdateCheckUi.h"

#include <QDesktopServices>
#include <QWidget>

TUpdateCheckUi::TUpdateCheckUi(QWidget *owner, QObject *parent)
    : QObject(parent), FOwner(owner), FCheck(new TUpdateCheck(this))
{
    MessageBox = [](QWidget *boxOwner, QMessageBox::Icon icon, const QString &caption, const QString &text,
                    QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, caption, text, buttons, boxOwner);
        return QMessageBox::StandardButton(box.exec());
    };
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    connect(FCheck, &TUpdateCheck::Finished, this, &TUpdateCheckUi::CheckFinished);
}

QString TUpdateCheckUi::QuestionText(const TVersion &version)
{
    return QStringLiteral("Доступно новое обновление %1.\n\nПерейти на страницу загрузки?\n\n"
                          "Перед обновлением завершите работу приложения.")
        .arg(UpdateCheck::VersionText(version));
}

void TUpdateCheckUi::CheckUpdate(bool silent, const QString &base, const TVersion &program)
{
    if (FBusy) {
        // A silent check joined by a non-silent request becomes non-silent, never the reverse. The
        // base and version of the joining request are dropped.
        FSilent = FSilent && silent;
        return;
    }
    FBusy = true;
    FSilent = silent;
    // Kept because the installer's address is built after the reply and must come from the server
    // that was asked.
    FBase = base;
    FCheck->Start(base, program);
}

void TUpdateCheckUi::CheckFinished(int result)
{
    // FBusy is still set while a box is open. exec() runs its own event loop, so a CheckUpdate
    // call made meanwhile joins this check instead of starting another.
    switch (result) {
    case TUpdateCheck::Newer: {
        const TVersion version = FCheck->ServerVersion();
        const auto answer = MessageBox(FOwner, QMessageBox::Question, QStringLiteral("Обновление"),
                                       QuestionText(version), QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok) {
            const QUrl url = UpdateCheck::InstallerUrl(FBase, version);
            if (!url.isEmpty())
                OpenUrl(url);
        }
        break;
    }
    case TUpdateCheck::NotNewer:
        if (!FSilent)
            MessageBox(FOwner, QMessageBox::Information, QStringLiteral("Обновление"),
                       QStringLiteral("Вы используете последнюю версию приложения."), QMessageBox::Ok);
        break;
    default:
        if (!FSilent)
            MessageBox(FOwner, QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось подключиться к серверу обновлений"), QMessageBox::Ok);
        break;
    }
    // Cleared before Done is emitted, so a slot connected to it can start the next check.
    FBusy = false;
    emit Done();
}
