#include "device/UnknownValue.h"

#include "device/Device.h"
#include "platform/FieldCheck.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPoint>
#include <QRadioButton>
#include <QTableWidget>

#include <map>
#include <optional>

namespace UnknownValue {

namespace {

// Set while the control shows the unknown form; an edit's first change by the user clears it.
constexpr char UnknownProperty[] = "zvUnknownValue";
// The control already hears the user's change (connected once).
constexpr char WatchedProperty[] = "zvUnknownValueWatched";
// The module's words the control shows: address and count.
constexpr char WordsProperty[] = "zvModuleWords";
// The same for a grid cell, as item data.
constexpr int CellWordsRole = Qt::UserRole + 0x7A51;
constexpr int CellUnknownRole = Qt::UserRole + 0x7A52;

void Mark(QWidget *control, bool unknown)
{
    control->setProperty(UnknownProperty, unknown);
}

void Remember(QWidget *control, TRegisterBlock words)
{
    control->setProperty(WordsProperty, QPoint(words.Address, words.Count));
}

std::optional<TRegisterBlock> Remembered(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    const QPoint words = value.toPoint();
    return TRegisterBlock{uint16_t(words.x()), uint16_t(words.y())};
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
    return model.Link && (!previous || previous->Link != model.Link || previous->FoundAnotherModule());
}

namespace {

void ShowKnown(QLineEdit *edit, bool known, const QString &text)
{
    if (!known && FirstWatch(edit))
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { Mark(edit, false); });
    Mark(edit, !known);
    edit->setText(known ? text : QString());
}

void ShowKnown(QComboBox *list, bool known, int index)
{
    Mark(list, !known);
    list->setCurrentIndex(known ? index : -1);
}

void ShowKnown(QAbstractButton *button, bool known, bool checked)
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

} // namespace

void Show(QLineEdit *edit, const TDevice &model, TRegisterBlock words, const QString &text)
{
    Remember(edit, words);
    ShowKnown(edit, Known(model, words.Address, words.Count), text);
}

void Show(QComboBox *list, const TDevice &model, TRegisterBlock words, int index)
{
    Remember(list, words);
    ShowKnown(list, Known(model, words.Address, words.Count), index);
}

void Show(QAbstractButton *button, const TDevice &model, TRegisterBlock words, bool checked)
{
    Remember(button, words);
    ShowKnown(button, Known(model, words.Address, words.Count), checked);
}

void Show(QTableWidgetItem *cell, const TDevice &model, TRegisterBlock words, const QString &text)
{
    const bool known = Known(model, words.Address, words.Count);
    cell->setData(CellWordsRole, QPoint(words.Address, words.Count));
    cell->setData(CellUnknownRole, !known);
    cell->setText(known ? text : QString());
}

void SetShown(QWidget *control, TRegisterBlock words, bool unknown)
{
    Remember(control, words);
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

bool Shown(const QTableWidgetItem *cell)
{
    // A cell the user typed into holds text; the grids refuse an empty cell as no number.
    return cell->data(CellUnknownRole).toBool() && cell->text().isEmpty();
}

std::vector<TRegisterBlock> Missing(const TDevice &model, const std::vector<TRegisterBlock> &blocks,
                                    const QWidget *window)
{
    if (!model.Link)
        return {};
    const std::vector<TRegisterBlock> unread = model.Unread(blocks);
    if (unread.empty())
        return {};
    // By word: whether every control that shows it holds a value the user gave.
    std::map<uint32_t, bool> userGiven;
    const auto note = [&userGiven](const std::optional<TRegisterBlock> &words, bool unknown) {
        if (!words)
            return;
        for (uint32_t a = words->Address; a < uint32_t(words->Address) + words->Count; ++a) {
            const auto [entry, fresh] = userGiven.emplace(a, !unknown);
            if (!fresh)
                entry->second = entry->second && !unknown;
        }
    };
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        note(Remembered(control->property(WordsProperty)), Shown(control));
        if (const auto *grid = qobject_cast<const QTableWidget *>(control))
            for (int row = 0; row < grid->rowCount(); ++row)
                for (int column = 0; column < grid->columnCount(); ++column)
                    if (const QTableWidgetItem *cell = grid->item(row, column))
                        note(Remembered(cell->data(CellWordsRole)), Shown(cell));
    }
    std::vector<TRegisterBlock> missing;
    for (const TRegisterBlock &run : unread)
        for (uint32_t a = run.Address; a < uint32_t(run.Address) + run.Count; ++a) {
            const auto given = userGiven.find(a);
            if (given == userGiven.end() || !given->second)
                AddWord(missing, uint16_t(a));
        }
    return missing;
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
