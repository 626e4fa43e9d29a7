#include "device/UnknownValue.h"

#include "device/Device.h"
#include "platform/FieldCheck.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace UnknownValue {

namespace {

// Set while the control shows the unknown form; an edit's first change by the user clears it.
constexpr char UnknownProperty[] = "zvUnknownValue";
// The control already hears the user's change (connected once).
constexpr char WatchedProperty[] = "zvUnknownValueWatched";

void Mark(QWidget *control, bool unknown)
{
    control->setProperty(UnknownProperty, unknown);
}

bool FirstWatch(QWidget *control)
{
    if (control->property(WatchedProperty).toBool())
        return false;
    control->setProperty(WatchedProperty, true);
    return true;
}

} // namespace

bool Known(const TDevice &model, uint16_t address, uint16_t count)
{
    return !model.Link || model.Given(address, count);
}

bool NewOnLink(const TDevice *previous, const TDevice &model)
{
    return model.Link && (!previous || previous->Link != model.Link);
}

void Show(QLineEdit *edit, bool known, const QString &text)
{
    if (!known && FirstWatch(edit))
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { Mark(edit, false); });
    Mark(edit, !known);
    edit->setText(known ? text : QString());
}

void Show(QComboBox *list, bool known, int index)
{
    Mark(list, !known);
    list->setCurrentIndex(known ? index : -1);
}

void Show(QAbstractButton *button, bool known, bool checked)
{
    Mark(button, !known);
    if (auto *box = qobject_cast<QCheckBox *>(button)) {
        // Partly checked makes a box three-state; a value, the user's included, makes it two-state again.
        if (!known && FirstWatch(box))
            QObject::connect(box, &QCheckBox::stateChanged, box, [box](int state) {
                if (state != Qt::PartiallyChecked)
                    box->setTristate(false);
            });
        box->setCheckState(!known ? Qt::PartiallyChecked : checked ? Qt::Checked : Qt::Unchecked);
        return;
    }
    if (known) {
        button->setChecked(checked);
        return;
    }
    // An exclusive group keeps one button checked: released for the moment so that none is.
    QButtonGroup *group = button->group();
    const bool groupExclusive = group && group->exclusive();
    const bool autoExclusive = button->autoExclusive();
    if (groupExclusive)
        group->setExclusive(false);
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(autoExclusive);
    if (groupExclusive)
        group->setExclusive(true);
}

void SetShown(QWidget *control, bool unknown)
{
    Mark(control, unknown);
}

bool Shown(const QWidget *control)
{
    if (!control->property(UnknownProperty).toBool())
        return false;
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text().isEmpty();
    if (const auto *list = qobject_cast<const QComboBox *>(control))
        return list->currentIndex() < 0;
    if (const auto *box = qobject_cast<const QCheckBox *>(control))
        return box->checkState() == Qt::PartiallyChecked;
    if (const auto *button = qobject_cast<const QRadioButton *>(control)) {
        // A group without a choice: none of the radio buttons beside it checked.
        for (const QRadioButton *other : button->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
            if (other->isChecked())
                return false;
        return true;
    }
    return true;
}

bool Refused(QWidget *control)
{
    if (!Shown(control))
        return false;
    FieldCheck::RejectField(control, UnreadText());
    return true;
}

QString UnreadText()
{
    return QStringLiteral("Значение не прочитано из модуля: нажмите «Обновить» или задайте его.");
}

} // namespace UnknownValue
