#pragma once

#include "device/UnknownValue.h"

#include <QDateTimeEdit>
#include <QFocusEvent>

// A date or time field of a module clock (TBase: QDateEdit or QTimeEdit) that shows nothing while
// the clock is unknown. A user who enters the field sees the value it would start from, a change
// the user makes gives it a value, and leaving it unchanged shows nothing again.
template <class TBase>
class TPlcClockPicker : public TBase
{
public:
    explicit TPlcClockPicker(QWidget *parent) : TBase(parent)
    {
        QObject::connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (!FShowing && FUnknown)
                SetUnknown(false);
        });
    }

    // The clock `words` hold: `show` sets the field to it when the window shows the model's clock
    // (UnknownValue::Known), otherwise the field shows that it is unknown.
    template <class TShow>
    void Show(const TDevice &model, TRegisterBlock words, TShow show)
    {
        FWords = words;
        const bool known = UnknownValue::Known(model, words.Address, words.Count);
        if (known) {
            FShowing = true;
            show();
            FShowing = false;
        }
        SetUnknown(!known);
    }

protected:
    QString textFromDateTime(const QDateTime &value) const override
    {
        return FUnknown && !this->hasFocus() ? QString() : TBase::textFromDateTime(value);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        Redraw();
        TBase::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        TBase::focusOutEvent(event);
        Redraw();
    }

private:
    void SetUnknown(bool unknown)
    {
        FUnknown = unknown;
        UnknownValue::SetShown(this, FWords, unknown);
        Redraw();
    }

    // The field's text anew (setting the special-value text makes the field draw its text again).
    void Redraw() { this->setSpecialValueText(this->specialValueText()); }

    TRegisterBlock FWords{};
    bool FUnknown = false;
    bool FShowing = false;
};
