#pragma once

#include "app/UpdateCheck.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class QWidget;

// The update check as the user sees it: the question when the server has a newer version, the
// up-to-date and failure boxes when the check is not silent. A silent check shows only the question.
class TUpdateCheckUi : public QObject
{
    Q_OBJECT
public:
    explicit TUpdateCheckUi(QWidget *owner, QObject *parent = nullptr);

    // Starts a check against `base`. While one runs, a new request only makes the running one
    // non-silent when asked to be.
    void CheckUpdate(bool silent, const QString &base, const TVersion &program);
    // True from the start of a check until its last box has been answered.
    bool IsRunning() const { return FBusy; }

    // Replaceable so that tests neither block on a box nor open a browser.
    using MessageBoxHook = std::function<QMessageBox::StandardButton(
        QWidget *owner, QMessageBox::Icon icon, const QString &caption, const QString &text,
        QMessageBox::StandardButtons buttons)>;
    MessageBoxHook MessageBox;
    std::function<void(const QUrl &url)> OpenUrl;

    static QString QuestionText(const TVersion &version);

signals:
    // After the last box of a check has been answered.
    void Done();

private:
    void CheckFinished(int result);

    QPointer<QWidget> FOwner;
    TUpdateCheck *FCheck = nullptr;
    QString FBase;
    bool FSilent = true;
    bool FBusy = false;
};
