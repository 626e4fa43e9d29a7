#pragma once

#include <QWidget>

class QTextBrowser;
class QToolButton;

// The help viewer: the HTML help kept in the Help folder beside the program. Created once and
// hidden between uses; it keeps its page and history between showings.
class TformHelp : public QWidget
{
    Q_OBJECT
public:
    explicit TformHelp(QWidget *parent = nullptr);

    // <program folder>/Help/index.html
    static QString DefaultIndexPath();
    static QString MissingHelpText();

    // Navigates to `indexPath` and shows the viewer without waiting. False (nothing shown) when the
    // file does not exist.
    bool ShowIndex(const QString &indexPath);

    QTextBrowser *Browser() const { return wbObserver; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnBackClick();
    void btnForwClick();
    void wbObserverCommandStateChange(int command, bool enabled);

    QToolButton *btnBack = nullptr;
    QToolButton *btnForw = nullptr;
    QTextBrowser *wbObserver = nullptr;
};

extern TformHelp *formHelp;
