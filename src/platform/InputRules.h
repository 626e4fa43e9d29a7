#pragma once

#include <QObject>

// Two rules of the wheel and the keyboard that hold in every window of the program, for every control
// of the kinds named, those made later included. Installed once on the application (TStartUp).
//
// The wheel: a combo box, spin box or date or time edit changes by the wheel only once the user has
// put it in focus (clicked or tabbed into it). Over any other, the wheel goes on to what holds the
// control, as a wheel event the control ignored would: the page under it scrolls, and the control
// neither changes nor takes the focus. The wheel is taken where the platform hands it to the window,
// before Qt gives the focus to the control under the pointer.
//
// Tables: Tab and Shift+Tab never keep the focus inside a table. A table that walks its cells by Tab
// (tabKeyNavigation) is left by Tab from the last cell Tab reaches and by Shift+Tab from the first;
// any other table is left by Tab and Shift+Tab at once. From the table or the editor of one of its
// cells (which keeps what was typed), the focus goes to the next or previous control of the window's
// Tab order outside the table, scrolled into view.
class TInputRules final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
