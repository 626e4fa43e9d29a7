/*
 * Shows one delayed warning balloon, either at a fixed screen point or attached to a field. ShowAt
 * fills in the content and starts the show timer, Appear places and shows the window, and the hide
 * timer or HideHint ends it. For a field, an event filter on the field and its ancestors leads to
 * Follow, which recomputes FPoint or hides the balloon. A set FFieldPoint marks that a field is
 * being followed, and StopFollowing clears it.
 */
#include "platform/BalloonHint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int TipHeight = 10;
QPointer<TBalloonHint> gSharedHint;

// The part of `field` on screen, in its own coordinates: what the widgets around it leave of it (a page
// scrolled partly or wholly away from it); empty when the field is not shown.
QRect ShownPart(const QWidget *field)
{
    if (!field->isVisible())
        return {};
    QRect part = field->rect();
    // Each ancestor's area is brought into the field's coordinates and intersected. A field 100
    // wide lying at x = -30 in a parent 200 wide sees that parent from 30 to 229, which leaves 30
    // to 99.
    for (const QWidget *w = field; !w->isWindow() && w->parentWidget(); w = w->parentWidget())
        part &= QRect(field->mapFrom(w->parentWidget(), QPoint()), w->parentWidget()->size());
    return part;
}

} // namespace

TBalloonHint::TBalloonHint(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("bhMainHint"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);

    FIcon = new QLabel(this);
    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("lblBalloonTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FText = new QLabel(this);
    FText->setObjectName(QStringLiteral("lblBalloonText"));
    FText->setTextFormat(Qt::PlainText);

    auto *texts = new QVBoxLayout;
    texts->addWidget(FTitle);
    texts->addWidget(FText);
    auto *row = new QHBoxLayout(this);
    // The extra top margin keeps the labels out of the strip where the stem is drawn.
    row->setContentsMargins(10, 8 + TipHeight, 12, 8);
    row->addWidget(FIcon, 0, Qt::AlignTop);
    row->addLayout(texts);

    FShowTimer = new QTimer(this);
    FShowTimer->setSingleShot(true);
    FShowTimer->setInterval(ShowDelayMs);
    connect(FShowTimer, &QTimer::timeout, this, &TBalloonHint::Appear);
    FHideTimer = new QTimer(this);
    FHideTimer->setSingleShot(true);
    FHideTimer->setInterval(HideAfterMs);
    connect(FHideTimer, &QTimer::timeout, this, &TBalloonHint::HideHint);
}

void TBalloonHint::ShowAt(const QString &title, const QString &text, const QPoint &screenPoint,
                          int picture)
{
    // Any earlier field is released first, or its movements would go on shifting the new balloon.
    StopFollowing();
    FTitle->setText(title);
    FText->setText(text);
    FPicture = picture;
    const QPixmap pix = PictureFor(picture);
    FIcon->setPixmap(pix);
    FIcon->setVisible(!pix.isNull());
    FPoint = screenPoint;
    // A balloon already on screen is taken down and the full delay runs again, so quick repeated
    // calls show only the last one.
    hide();
    FHideTimer->stop();
    FShowTimer->start();
}

void TBalloonHint::ShowAt(const QString &title, const QString &text, QWidget *field, TFieldPoint point, int picture)
{
    // This call must come first: it ends any following, and would wipe the field and point stored
    // below.
    ShowAt(title, text, point(field), picture);
    FField = field;
    FFieldPoint = std::move(point);
    // The window itself is watched too, and the walk ends there.
    for (QWidget *w = field; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        FWatched.append(w);
    }
    connect(field, &QObject::destroyed, this, &TBalloonHint::HideHint);
    // Corrects the point at once, and cancels the pending balloon if the field is not on screen
    // now.
    Follow();
}

void TBalloonHint::HideHint()
{
    FShowTimer->stop();
    FHideTimer->stop();
    hide();
    StopFollowing();
}

void TBalloonHint::StopFollowing()
{
    // Watched widgets may have been destroyed since, in which case their pointers read null.
    for (const QPointer<QWidget> &w : std::as_const(FWatched))
        if (w)
            w->removeEventFilter(this);
    FWatched.clear();
    if (FField)
        disconnect(FField, &QObject::destroyed, this, &TBalloonHint::HideHint);
    FField = nullptr;
    FFieldPoint = nullptr;
}

// Only observes: the watched widgets still receive their events. A changed parent hides the
// balloon because the list of watched ancestors no longer matches.
bool TBalloonHint::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize: Follow(); break;
    case QEvent::Hide:
    case QEvent::ParentChange: HideHint(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void TBalloonHint::Follow()
{
    if (!FFieldPoint)
        return;
    const QRect shown = FField ? ShownPart(FField) : QRect();
    if (shown.isEmpty()) {
        HideHint();
        return;
    }
    // At the field's point, or as near to it as the part shown allows.
    const QPoint wanted = FField->mapFromGlobal(FFieldPoint(FField));
    // If the visible part spans x from 30 to 99 and the wanted x is 10, the tip goes to 30.
    FPoint = FField->mapToGlobal(QPoint(std::clamp(wanted.x(), shown.left(), shown.right()),
                                        std::clamp(wanted.y(), shown.top(), shown.bottom())));
    // During the show delay only FPoint is updated; Appear does the placing.
    if (isVisible())
        Place();
}

QString TBalloonHint::Title() const { return FTitle->text(); }
QString TBalloonHint::Text() const { return FText->text(); }

bool TBalloonHint::IsPending() const
{
    return FShowTimer->isActive() || isVisible();
}

void TBalloonHint::Appear()
{
    if (FFieldPoint) {
        // Follow may call HideHint, which clears FFieldPoint; hence the second test.
        Follow();
        if (!FFieldPoint)   // the field is no longer shown
            return;
    }
    // The size must be settled before Place, which uses it to keep the balloon on the screen.
    adjustSize();
    Place();
    show();
    raise();
    FHideTimer->start();
}

void TBalloonHint::Place()
{
    // The tip sits near the left edge; keep the balloon on the screen holding the point.
    QPoint topLeft = FPoint - QPoint(20, 0);
    if (const QScreen *screen = QGuiApplication::screenAt(FPoint)) {
        const QRect area = screen->availableGeometry();
        // On an area from 0 to 1919, a balloon 300 wide asked for at 1880 moves to 1619. The inner
        // max keeps the upper bound from falling below the lower one when the balloon is larger
        // than the screen, as std::clamp requires.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(topLeft);
}

QRegion TBalloonHint::Shape(QSize size)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(0, TipHeight, size.width(), size.height() - TipHeight), 6, 6);
    QPolygon tip;
    // The stem's base reaches one pixel into the body, so the two regions join without a gap.
    tip << QPoint(14, TipHeight + 1) << QPoint(20, 0) << QPoint(21, 0) << QPoint(30, TipHeight + 1);
    return QRegion(body.toFillPolygon().toPolygon()) | QRegion(tip);
}

void TBalloonHint::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The window is cut to the balloon's shape: without a compositor a translucent window shows its
    // unpainted pixels black.
    setMask(Shape(size()));
}

void TBalloonHint::paintEvent(QPaintEvent *)
{
    // Whole pixels only, each opaque: a one-pixel frame along the shape's edge and the face inside it.
    const QRegion shape = Shape(size());
    // A pixel belongs to the face only if its four direct neighbours are in the shape; a row from
    // 0 to 9 keeps at most 1 to 8.
    const QRegion face = shape & shape.translated(1, 0) & shape.translated(-1, 0) & shape.translated(0, 1)
                         & shape.translated(0, -1);
    QPainter p(this);
    for (const QRect &r : shape)
        p.fillRect(r, QColor(0x60, 0x60, 0x60));
    for (const QRect &r : face)
        p.fillRect(r, QColor(0xFF, 0xFF, 0xE1));
}

QPixmap TBalloonHint::PictureFor(int index, int size)
{
    return TabImages().Pixmap(index, size);
}

TBalloonHint *SharedBalloonHint()
{
    // The guarded pointer turns null when the balloon is deleted elsewhere, and the next call then
    // creates a new one.
    if (!gSharedHint) {
        gSharedHint = new TBalloonHint(nullptr);
        // A top-level popup has no owner; release it with the application.
        qAddPostRoutine([] { delete gSharedHint.data(); });
    }
    return gSharedHint;
}

void SetSharedBalloonHint(TBalloonHint *hint)
{
    gSharedHint = hint;
}
