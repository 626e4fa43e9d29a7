#include "device/TitleCheckGroupBox.h"

#include <QCheckBox>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

TTitleCheckGroupBox::TTitleCheckGroupBox(const QString &title, QWidget *parent) : QGroupBox(title, parent) {}

void TTitleCheckGroupBox::SetTitleCheckBox(QCheckBox *box)
{
    FBox = box;
    PlaceTitleCheckBox();
}

QSize TTitleCheckGroupBox::minimumSizeHint() const
{
    QSize size = QGroupBox::minimumSizeHint();
    if (FBox)
        size.setWidth(std::max(size.width(), CheckBoxLeft() + FBox->sizeHint().width() + 8));
    return size;
}

void TTitleCheckGroupBox::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    PlaceTitleCheckBox();
}

void TTitleCheckGroupBox::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        PlaceTitleCheckBox();
}

QRect TTitleCheckGroupBox::TitleRect() const
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

int TTitleCheckGroupBox::CheckBoxLeft() const
{
    const QString text = title();
    qsizetype blanks = 0;
    while (blanks < text.size() && text.at(text.size() - 1 - blanks).isSpace())
        ++blanks;
    return TitleRect().right() + 1 - fontMetrics().horizontalAdvance(text.right(std::max<qsizetype>(blanks - 1, 0)));
}

void TTitleCheckGroupBox::PlaceTitleCheckBox()
{
    if (!FBox)
        return;
    const QSize size = FBox->sizeHint();
    FBox->setGeometry(CheckBoxLeft(), std::max(0, TitleRect().center().y() - size.height() / 2), size.width(),
                      size.height());
    FBox->raise();
}
