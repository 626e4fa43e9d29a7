/*
 * Asks in two steps how many readings to record: whether the number is fixed, then the number
 * itself. Only a Fixed answer writes count; the other answers leave the caller's value alone.
 */
#include "device/RecordingCount.h"

#include "device/UiNumber.h"
#include "device/WindowServices.h"

#include <QApplication>
#include <QInputDialog>

namespace RecordingCount {

TAnswer Ask(TWindowServices &services, const QString &questionCaption, QWidget *parent, const InputHook &hook,
            uint32_t &count, const Parser &parse)
{
    // Any result but Yes means Unlimited, not Refused.
    if (services.MessageBox(nullptr, QMessageBox::Question, questionCaption,
                            QStringLiteral("Кол-во записей будет фиксировано?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return TAnswer::Unlimited;
    const QString caption = QStringLiteral("Запись показаний");
    const QString prompt = QStringLiteral("Сколько следует произвести замеров показаний каналов:");
    std::optional<QString> text;
    if (hook) {
        text = hook(caption, prompt, QStringLiteral("20"));
    } else {
        bool ok = false;
        const QString typed = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QStringLiteral("20"), &ok);
        // Cancel leaves text empty and ends quietly below; an accepted empty string still goes on
        // to parsing.
        if (ok)
            text = typed;
    }
    if (!text)
        return TAnswer::Refused;
    std::optional<uint32_t> parsed;
    // A caller's parser replaces the built-in rule, lower limit included: its 0 would be accepted,
    // while without a parser a value of 0 leaves parsed empty.
    if (parse) {
        parsed = parse(*text);
    } else if (const std::optional<int32_t> value = ParseUiInteger(*text); value && *value >= 1) {
        parsed = uint32_t(*value);    // a count below 1 would never end the recording
    }
    if (!parsed) {
        services.MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                            QStringLiteral("Некорректное число!"), QMessageBox::Ok);
        return TAnswer::Refused;
    }
    count = *parsed;
    return TAnswer::Fixed;
}

} // namespace RecordingCount
