#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QAbstractButton;
class QWidget;

// Two rules of the wheel and the keyboard that hold in every window of the program, for every control
// of the kinds named, those made later included. Installed once on the application (TStartUp).
//
// The wheel: a combo box, spin box or date or time edit changes by the wheel only while it holds the
// focus that the user gave it: by a click on it, by Tab or Shift+Tab onto it, or by a key that names
// it (a mnemonic, a shortcut). The focus the program moves by itself (a page shown, a window
// activated, a field refused) is no such choice, nor is the wheel; the focus that comes back with
// its window or from a popup list keeps the choice it had. Over any other control, the wheel goes on
// to what holds the control, as a wheel event the control ignored would: the page under it scrolls,
// and the control neither changes nor takes the focus. The wheel is taken where the platform hands it
// to the window, before Qt gives the focus to the control under the pointer.
//
// Tables: Tab and Shift+Tab never keep the focus inside a table. A table that walks its cells by Tab
// (tabKeyNavigation) walks only the cells that take input (enabled and editable, in the order shown):
// Tab into it stops on the first of them (Shift+Tab on the last), and it is left by Tab past the last
// and by Shift+Tab past the first; any other table is left by Tab and Shift+Tab at once. From the
// table or the editor of one of its cells (which keeps what was typed), the focus goes to the next or
// previous control of the window's Tab order outside the table, scrolled into view.
class TInputRules final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The control the user gave the focus to last; it takes the wheel while it holds the focus.
    QPointer<QWidget> FChosen;
};

// Radio buttons whose choice acts at once (a write to the module, a run started): the arrow keys move
// the focus among `buttons` as they do in any group of radio buttons, to the nearest one shown and
// enabled in the key's direction, but choose nothing; a click or Space chooses. Given to such buttons
// only: elsewhere an arrow key chooses as the platform has it.
void ChooseOnlyByClickOrSpace(const std::vector<QAbstractButton *> &buttons);
