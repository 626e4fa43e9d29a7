#pragma once

#include "platform/ImageLists.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

// The shared input-warning balloon: a frameless popup with a picture, a bold title and a text, cut to
// the shape of its body and stem.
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
    // Where the tip of a field's balloon points (global coordinates), a point of the field itself.
    using TFieldPoint = std::function<QPoint(const QWidget *field)>;
    // The same for a field: the tip stays at point(field) while the field's page scrolls or its window
    // moves (at the nearest point of the field where the page shows only part of it), and the balloon
    // hides once the field is no longer on screen (scrolled out of its page, another tab shown, its
    // window closed, the field gone), so it never points at another field.
    void ShowAt(const QString &title, const QString &text, QWidget *field, TFieldPoint point, int picture);
    void HideHint();

    QString Title() const;
    QString Text() const;
    int Picture() const { return FPicture; }
    // The screen point the tip points at (a field's, where it is now).
    QPoint Point() const { return FPoint; }
    // True from ShowAt until the balloon hides (also during the show delay).
    bool IsPending() const;

    // The picture of `index` from the tab picture list (null pixmap for an unknown index).
    static QPixmap PictureFor(int index, int size = 32);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The pixels the balloon of `size` covers, its stem included: the window shows these and no other.
    static QRegion Shape(QSize size);
    void Appear();
    // Moves the balloon so that its tip is at FPoint, whole on that point's screen.
    void Place();
    // The followed field moved: the tip goes with it, or the balloon hides.
    void Follow();
    void StopFollowing();

    QLabel *FIcon = nullptr;
    QLabel *FTitle = nullptr;
    QLabel *FText = nullptr;
    QTimer *FShowTimer = nullptr;
    QTimer *FHideTimer = nullptr;
    QPoint FPoint;
    int FPicture = PictureNone;
    // The followed field, its point, and the field with every widget around it up to its window (any of
    // them moving moves the field on screen; any of them hiding hides it).
    QPointer<QWidget> FField;
    TFieldPoint FFieldPoint;
    QList<QPointer<QWidget>> FWatched;
};

// The one balloon every form shares (owned by the main window when it exists, else created on
// first use). Never null on the GUI thread.
TBalloonHint *SharedBalloonHint();
void SetSharedBalloonHint(TBalloonHint *hint);
