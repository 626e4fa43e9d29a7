/*
 * Builds a small fixed-size dialog with a picture, the product name, the build's version and a web
 * link. ShowModal makes a box, runs it and destroys it. Showing it goes through showEvent, which
 * first puts the real version into the label and then places the box in the middle of the screen.
 * A click on the link comes back to the dialog, which passes the address to the desktop.
 */
#include "app/frmAboutBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// The program icon when there is one; otherwise a plain drawn mark of the same size.
QPixmap AboutPicture()
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(128, 128);
    QPixmap pm(128, 128);
    // A new pixmap has undefined contents, so it is cleared first; the area outside the rounded
    // square then stays transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1F, 0x5F, 0xA8));
    p.setPen(Qt::NoPen);
    // A margin of 8 on each side: 128 - 2 * 8 = 112.
    p.drawRoundedRect(QRectF(8, 8, 112, 112), 18, 18);
    p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(38, 38), QPointF(90, 38), QPointF(38, 90), QPointF(90, 90)}));
    return pm;
}

} // namespace

TformAboutBox::TformAboutBox(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("formAboutBox"));
    setWindowTitle(QStringLiteral("О программе"));

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgLogo"));
    picture->setPixmap(AboutPicture());
    // An icon may yield a smaller pixmap than was asked for; the fixed size keeps the texts beside
    // it in the same place.
    picture->setFixedSize(128, 128);

    auto *product = new QLabel(QStringLiteral("Zelvik Конфигуратор"), this);
    product->setObjectName(QStringLiteral("lbProduct"));
    QFont bold = product->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    product->setFont(bold);

    // The number here is a placeholder that FormShow overwrites before the box appears. The label
    // is a member for that reason, while the other widgets are reached through their parent alone.
    lbVersion = new QLabel(QStringLiteral("Версия: 1.0.1.0"), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));

    auto *maker = new QLabel(QStringLiteral("Программа настройки модулей ввода-вывода Zelvik"), this);
    maker->setObjectName(QStringLiteral("lbMaker"));

    auto *link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(WebsiteAddress()), this);
    link->setObjectName(QStringLiteral("linkWebsite"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With external links on, QLabel would open the address itself and not emit linkActivated, so
    // linkWebsiteLinkClick would not run.
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, &TformAboutBox::linkWebsiteLinkClick);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(lbVersion);
    texts->addSpacing(8);
    texts->addWidget(maker);
    texts->addWidget(link);
    texts->addStretch(1);

    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // The dialog follows the layout's size hint, so it fits the version text set at showing and
    // cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TformAboutBox::VersionText()
{
    // The build's version has up to four numbers; missing ones read as 0.
    QStringList parts = QString::fromLatin1(ZV_PROGRAM_VERSION).split(QLatin1Char('.'));
    // "1.2" becomes 1.2.0.0. A part that is not a number also reads as 0, because toInt gives 0 on
    // failure, and parts after the fourth are ignored.
    int n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        n[i] = parts[i].toInt();
    return QString::asprintf("Версия: %d.%d.%d.%d", n[0], n[1], n[2], n[3]);
}

QString TformAboutBox::WebsiteAddress()
{
    return QStringLiteral("https://zelvik.example/");
}

void TformAboutBox::ShowModal(QWidget *parent)
{
    // Owned here, so the box goes also when the modal showing is left by an exception.
    std::unique_ptr<TformAboutBox> box(new TformAboutBox(parent));
    // Returns when the box is closed, so the pointer above outlives the showing and then frees the
    // box, even though it also has a parent.
    box->exec();
}

void TformAboutBox::showEvent(QShowEvent *event)
{
    // The text is set before the box is placed, since the centring below uses the size of the box.
    // On a 1920 x 1080 area a 400 x 200 box goes to (959 - 199, 539 - 99) = (760, 440).
    FormShow();
    QDialog::showEvent(event);
    // Centred on the screen, not on the owner.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TformAboutBox::FormShow()
{
    lbVersion->setText(VersionText());
}

void TformAboutBox::linkWebsiteLinkClick(const QString &link)
{
    QDesktopServices::openUrl(QUrl(link));
}
