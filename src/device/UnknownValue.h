#pragma once

#include "device/Device.h"

#include <QString>

#include <cstdint>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPixmap;
class QTableWidgetItem;
class QWidget;

// A configuration control of a window on a module shows the module's value only once a reply that
// holds its words, or a loaded file, gave the model that value (TDevice::Given). Until then it shows
// that its value is unknown, never the model's initial value, which a user would take for the
// module's and write back over it. A window without a module (a file opened at start) shows the
// model's values as they are.
//
// The unknown forms, none of which reads as a value: an edit or a label is empty; a lamp (a label's
// picture) shows no picture; a list shows no item (index -1); a check box is partly checked, drawn neither on nor off (the user's first click or Space gives
// it a value, and it is an on/off box again from then on); a radio button is unchecked, so that its
// group shows no choice; a grid cell is empty. A control keeps the form until a value is shown in it
// or the user gives it one.
//
// Each control remembers the module's words it shows. A write or a saved file of a window on a module
// carries a word only when the model was given it, or when every control that shows it holds a value
// the user gave (Missing): the user's typing counts, the model's initial value never does.
namespace UnknownValue {

// Whether the window shows the model's value of `count` words from `address`.
bool Known(const TDevice &model, uint16_t address, uint16_t count = 1);

// Whether a window whose view showed `previous` shows `model`'s configuration afresh, every field
// unknown until a read answers: a model on a link that `previous` was not on (the window's first
// model, a new connection), or of another module (module ID or serial number). A model made when the
// same module was identified again on the same link leaves the view with what the reads on that link
// showed, until its own read answers.
bool NewOnLink(const TDevice *previous, const TDevice &model);

// The model's value of `words` when the window shows it (Known), else the unknown form; the control
// remembers that it shows those words.
void Show(QLineEdit *edit, const TDevice &model, TRegisterBlock words, const QString &text);
void Show(QComboBox *list, const TDevice &model, TRegisterBlock words, int index);
void Show(QAbstractButton *button, const TDevice &model, TRegisterBlock words, bool checked);
void Show(QTableWidgetItem *cell, const TDevice &model, TRegisterBlock words, const QString &text);
// A reading shown as a label's text, or as its picture (a lamp): no text, no picture while unknown.
void Show(QLabel *label, const TDevice &model, TRegisterBlock words, const QString &text);
void Show(QLabel *label, const TDevice &model, TRegisterBlock words, const QPixmap &picture);

// For a control the window draws itself (a picture): whether it shows that its value of `words` is
// unknown.
void SetShown(QWidget *control, TRegisterBlock words, bool unknown);

// Whether the control (the cell) shows the unknown form and the user has not given it a value since.
// The checks on leaving a field leave such a field alone: it is not wrong, only not read yet.
bool Shown(const QWidget *control);
bool Shown(const QTableWidgetItem *cell);

// The words of `blocks` that a write or a saved file of `window` may not carry: the model was not
// given them (TDevice::Unread), and not every control of the window that shows them holds a value
// the user gave (a word no control shows has none). As runs in the blocks' order; none for a model
// without a link (a window that shows a file saves what it shows). Typeable tells whether the user can
// give every one of them on the page: a control that shows it stands on the page (not hidden, nor on
// a page the window does not show) open for input (enabled, not read-only); otherwise only a read
// gives it, and a refusal says so.
struct TMissing
{
    std::vector<TRegisterBlock> Words;
    // Whether the user can type or choose every missing word on the page; else only a read gives them.
    bool Typeable = true;

    bool empty() const { return Words.empty(); }
};
TMissing Missing(const TDevice &model, const std::vector<TRegisterBlock> &blocks, const QWidget *window);

// A list, box, radio button or field that shows the unknown form gives no value: a partly checked box
// reads as checked, a list or group without a choice as the model's initial code, an empty field as
// none, and each would pass for the module's. Then the control blinks with `text` (UnreadText unless
// given) in its balloon, and true.
bool Refused(QWidget *control, const QString &text = {});
// The balloon of a configuration or adjustment value, and of a reading or set point of the monitoring
// page (which the window's poll reads, no button).
QString UnreadText();
QString UnreadReadingText();

} // namespace UnknownValue
