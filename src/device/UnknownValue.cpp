#include "device/UnknownValue.h"

#include "device/Device.h"
#include "platform/FieldCheck.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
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

void Show(QLabel *label, const TDevice &model, TRegisterBlock words, const QString &text)
{
    const bool known = Known(model, words.Address, words.Count);
    SetShown(label, words, !known);
    label->setText(known ? text : QString());
}

void Show(QLabel *label, const TDevice &model, TRegisterBlock words, const QPixmap &picture)
{
    const bool known = Known(model, words.Address, words.Count);
    SetShown(label, words, !known);
    if (known)
        label->setPixmap(picture);
    else
        label->clear();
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

namespace {

// Whether the user can give the control a value where it stands: shown on the page (not hidden, nor
// on a page the window does not show) and open for input.
bool TakesInput(const QWidget *control, const QWidget *window)
{
    if (!control->isVisibleTo(window) || !control->isEnabled())
        return false;
    const auto *edit = qobject_cast<const QLineEdit *>(control);
    return !edit || !edit->isReadOnly();
}

// A grid may open an editor of its own on a click (no edit triggers): an editable cell takes input.
bool TakesInput(const QTableWidget *grid, const QTableWidgetItem *cell, const QWidget *window)
{
    const Qt::ItemFlags flags = cell->flags();
    return TakesInput(grid, window) && flags.testFlag(Qt::ItemIsEnabled) && flags.testFlag(Qt::ItemIsEditable);
}

// By word, over the window's controls that show it: whether each holds a value (read, or given by the
// user) rather than the unknown form (UserGiven), and whether one of them, shown on the page, takes
// input (Typeable).
struct TWordInput
{
    bool UserGiven = true;
    bool Typeable = false;
};

std::map<uint32_t, TWordInput> WordInputs(const QWidget *window)
{
    std::map<uint32_t, TWordInput> inputs;
    const auto note = [&inputs](const std::optional<TRegisterBlock> &words, bool shown, bool takesInput) {
        if (!words)
            return;
        for (uint32_t a = words->Address; a < uint32_t(words->Address) + words->Count; ++a) {
            TWordInput &input = inputs[a];
            input.UserGiven = input.UserGiven && !shown;
            input.Typeable = input.Typeable || takesInput;
        }
    };
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        note(Remembered(control->property(WordsProperty)), Shown(control), TakesInput(control, window));
        if (const auto *grid = qobject_cast<const QTableWidget *>(control))
            for (int row = 0; row < grid->rowCount(); ++row)
                for (int column = 0; column < grid->columnCount(); ++column)
                    if (const QTableWidgetItem *cell = grid->item(row, column))
                        note(Remembered(cell->data(CellWordsRole)), Shown(cell), TakesInput(grid, cell, window));
    }
    return inputs;
}

} // namespace

TMissing Missing(const TDevice &model, const std::vector<TRegisterBlock> &blocks, const QWidget *window)
{
    TMissing missing;
    if (!model.Link)
        return missing;
    const std::vector<TRegisterBlock> unread = model.Unread(blocks);
    if (unread.empty())
        return missing;
    const std::map<uint32_t, TWordInput> inputs = WordInputs(window);
    for (const TRegisterBlock &run : unread)
        for (uint32_t a = run.Address; a < uint32_t(run.Address) + run.Count; ++a) {
            const auto input = inputs.find(a);
            if (input != inputs.end() && input->second.UserGiven)
                continue;
            AddWord(missing.Words, uint16_t(a));
            if (input == inputs.end() || !input->second.Typeable)
                missing.Typeable = false;
        }
    return missing;
}

bool Refused(QWidget *control, const QString &text)
{
    if (!Shown(control))
        return false;
    FieldCheck::RejectField(control, text.isEmpty() ? UnreadText() : text);
    return true;
}

QString UnreadText()
{
    return QStringLiteral("Значение не прочитано из модуля: нажмите «Обновить» или задайте его.");
}

QString UnreadReadingText()
{
    return QStringLiteral("Значение не прочитано из модуля: дождитесь ответа модуля на опрос или задайте его.");
}

} // namespace UnknownValue
