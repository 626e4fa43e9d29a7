#pragma once

#include <QGroupBox>

class QCheckBox;

// A group box with a check box of its own in its title line: a blank after the title's text, over the
// title's other trailing blanks where it has them, centred on the title's line, kept there as the
// box's size, font or style changes. The group box asks for the room the check box takes in that line.
class TTitleCheckGroupBox : public QGroupBox
{
public:
    TTitleCheckGroupBox(const QString &title, QWidget *parent);

    // The check box (a child of this group box, without text) goes into the title line.
    void SetTitleCheckBox(QCheckBox *box);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QRect TitleRect() const;
    // Where the check box starts: after the title's text and one blank.
    int CheckBoxLeft() const;
    void PlaceTitleCheckBox();

    QCheckBox *FBox = nullptr;
};
