#pragma once

// What a window draws, judged by its pixels (widget tests only): an indicator picture by the colour at
// its centre, a group's title switch by where the title's text is drawn.

#include <QCheckBox>
#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <algorithm>

inline bool IsGreen(const QLabel *picture)
{
    const QImage image = picture->pixmap().toImage();
    if (image.isNull())
        return false;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return c.green() > c.red();
}

inline bool IsRed(const QLabel *picture)
{
    const QImage image = picture->pixmap().toImage();
    return !image.isNull() && !IsGreen(picture);
}

// Where a check box stands against its group's title as drawn: after the title's text, within its
// trailing blanks, centred on the title's line, above the group's other controls. Empty when it
// does; else what is wrong.
inline QString TitleSwitchMisplaced(QGroupBox *group, QCheckBox *box)
{
    const QFontMetrics metrics = group->fontMetrics();
    box->hide();
    const QImage drawn = group->grab().toImage();
    box->show();
    QRect text;
    for (int y = 0; y < metrics.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qGray(drawn.pixel(x, y)) < 100)
                text |= QRect(x, y, 1, 1);
    if (text.isEmpty())
        return QStringLiteral("no title drawn");
    const QString title = group->title();
    qsizetype textLength = title.size();
    while (textLength > 0 && title.at(textLength - 1).isSpace())
        --textLength;
    // The text's last pixel may stand a pixel short of its advance.
    const int blanks = std::max(metrics.horizontalAdvance(title.mid(textLength)), metrics.horizontalAdvance(u' ')) + 1;
    if (box->x() <= text.right() || box->x() > text.right() + blanks)
        return QStringLiteral("the switch at x %1, the title's text ends at %2, its blanks are %3 wide")
            .arg(box->x()).arg(text.right()).arg(blanks);
    if (qAbs(box->geometry().center().y() - text.center().y()) > 2)
        return QStringLiteral("the switch's middle at y %1, the title's at %2")
            .arg(box->geometry().center().y()).arg(text.center().y());
    for (const QWidget *other : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != box && other->isVisible() && box->geometry().bottom() >= other->y())
            return QStringLiteral("the switch overlaps %1").arg(other->objectName());
    return {};
}
