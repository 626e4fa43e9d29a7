#pragma once

#include "platform/ImageLists.h"

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The shared input-warning balloon: a frameless popup with a picture, a bold title and a text.
// It appears ShowDelayMs after ShowAt and hides itself HideAfterMs after appearing.
class TBalloonHint : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ShowDelayMs = 250;
    static constexpr int HideAfterMs = 5000;

    // Picture indexes into the tab picture list; the callers use the warning.
    enum Picture { PictureNone = -1, PictureWarning = TabImage::Warning };

    explicit TBalloonHint(QWidget *parent = nullptr);

    // Shows the balloon with its tip at `screenPoint` (global coordinates); returns at once.
    void ShowAt(const QString &title, const QString &text, const QPoint &screenPoint, int picture);
    void HideHint();

    QString Title() const;
    QString Text() const;
    int Picture() const { return FPicture; }
    // The screen point of the last ShowAt.
    QPoint Point() const { return FPoint; }
    // True from ShowAt until the balloon hides (also during the show delay).
    bool IsPending() const;

    // The picture of `index` from the tab picture list (null pixmap for an unknown index).
    static QPixmap PictureFor(int index, int size = 32);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Appear();

    QLabel *FIcon = nullptr;
    QLabel *FTitle = nullptr;
    QLabel *FText = nullptr;
    QTimer *FShowTimer = nullptr;
    QTimer *FHideTimer = nullptr;
    QPoint FPoint;
    int FPicture = PictureNone;
};

// The one balloon every form shares (owned by the main window when it exists, else created on
// first use). Never null on the GUI thread.
TBalloonHint *SharedBalloonHint();
void SetSharedBalloonHint(TBalloonHint *hint);
