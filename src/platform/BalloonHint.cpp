#include "platform/BalloonHint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int TipHeight = 10;
QPointer<TBalloonHint> gSharedHint;
}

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
    FTitle->setText(title);
    FText->setText(text);
    FPicture = picture;
    const QPixmap pix = PictureFor(picture);
    FIcon->setPixmap(pix);
    FIcon->setVisible(!pix.isNull());
    FPoint = screenPoint;
    hide();
    FHideTimer->stop();
    FShowTimer->start();
}

void TBalloonHint::HideHint()
{
    FShowTimer->stop();
    FHideTimer->stop();
    hide();
}

QString TBalloonHint::Title() const { return FTitle->text(); }
QString TBalloonHint::Text() const { return FText->text(); }

bool TBalloonHint::IsPending() const
{
    return FShowTimer->isActive() || isVisible();
}

void TBalloonHint::Appear()
{
    adjustSize();
    // The tip sits near the left edge; keep the balloon on the screen holding the point.
    QPoint topLeft = FPoint - QPoint(20, 0);
    if (const QScreen *screen = QGuiApplication::screenAt(FPoint)) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(topLeft);
    show();
    raise();
    FHideTimer->start();
}

void TBalloonHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, TipHeight + 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    QPainterPath tip;
    tip.moveTo(14, TipHeight + 1);
    tip.lineTo(20, 0.5);
    tip.lineTo(30, TipHeight + 1);
    tip.closeSubpath();
    path = path.united(tip);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(QColor(0xFF, 0xFF, 0xE1));
    p.drawPath(path);
}

QPixmap TBalloonHint::PictureFor(int index, int size)
{
    return TabImages().Pixmap(index, size);
}

TBalloonHint *SharedBalloonHint()
{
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
