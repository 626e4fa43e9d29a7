#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;
class TWindowServices;

// The questions that start a recording of readings: a fixed number of them, or until stopped.
namespace RecordingCount {

// Stands in for the count dialog in tests: caption, prompt and proposed text; nullopt is a cancel.
using InputHook = std::function<std::optional<QString>(const QString &caption, const QString &prompt, const QString &value)>;
// The typed count, or nullopt when the window does not take it.
using Parser = std::function<std::optional<uint32_t>(const QString &text)>;

enum class TAnswer { Unlimited, Fixed, Refused };

// Asks whether the count is fixed (a question box titled questionCaption), then for the count through
// hook when one is set, else a dialog over parent. A cancelled dialog is refused; so is a count parse
// does not take (by default a program integer of 1 and up), after telling the user.
TAnswer Ask(TWindowServices &services, const QString &questionCaption, QWidget *parent, const InputHook &hook,
            uint32_t &count, const Parser &parse = {});

} // namespace RecordingCount
