#pragma once

#include <QDialog>

class QLabel;

// The about box: created for each showing and destroyed after it.
class TformAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TformAboutBox(QWidget *parent = nullptr);

    // "Версия: a.b.c.d" of this build.
    static QString VersionText();
    static QString WebsiteAddress();

    // The about command: shows a fresh box modally and frees it, whatever happens.
    static void ShowModal(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void linkWebsiteLinkClick(const QString &link);

    QLabel *lbVersion = nullptr;
};
