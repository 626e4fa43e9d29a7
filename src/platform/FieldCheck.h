#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

class QLineEdit;
class QWidget;

// The shared rejection of a bad edit field: the field blinks red / window colour twice (200 ms
// steps, event loop kept running), the balloon ("Предупреждение" unless told otherwise) shows
// `ruleText` at the field, and the focus goes back to the field with its whole text selected.
namespace FieldCheck {

// Where the balloon points at the field.
enum class TBalloonAnchor {
    // The top-left corner, moved right by the width − 5 when its screen x is 199 or less, and down by
    // the height − 1: near the lower edge, on the side away from the screen's left border.
    LowerEdge,
    // The middle of the top edge (the power meter's leaving checks).
    TopMiddle,
    // The centre (the power meter's whole-configuration check).
    Centre,
};

// The balloon's screen point for the field.
QPoint BalloonPoint(const QWidget *field, TBalloonAnchor anchor = TBalloonAnchor::LowerEdge);

constexpr uint32_t FocusedBackground = 0xD1FFC1; // 0x00BBGGRR
constexpr int BlinkStepMs = 200;

// Rule text of integer fields (shown verbatim in the balloon).
QString IntegerRuleText();
QString WarningTitle();

// Where a refusal's reason that the balloon does not give goes (a number outside its range, a field
// closed for typing): the main window's log. Nothing is said without one.
void SetRefusalLog(std::function<void(const QString &)> log);

// Blink, balloon and refocus; a field that a scroll area holds out of view is scrolled into view
// first, so that the balloon points at it, and the balloon stays with the field (it hides once the
// field is scrolled out or no longer shown). Safe if the field is destroyed during the blink. An empty
// title is the warning title.
void RejectField(QWidget *field, const QString &ruleText, TBalloonAnchor anchor = TBalloonAnchor::LowerEdge,
                 const QString &title = QString());
// The same once the event in progress has returned (a field left by the focus: the rejection takes the
// focus back, which must wait until the focus change has finished). Nothing when the field is gone by then.
void RejectFieldLater(QWidget *field, const QString &ruleText, TBalloonAnchor anchor = TBalloonAnchor::LowerEdge);

// Parses the field's text as a decimal integer within [min, max]. On success stores it in `out` and
// returns true; otherwise rejects the field with the integer rule text, leaves `out` unchanged and
// returns false. A number outside the range is named with its range in the refusal log (the rule
// text does not say it), with the field's label (a QLabel whose buddy it is) when it has one.
bool CheckIntField(QLineEdit *field, qint64 min, qint64 max, qint64 &out);

// Same check without any UI (for callers that reject by other means).
bool ParseIntText(const QString &text, qint64 min, qint64 max, qint64 &out);

// True when the text is a dotted-quad address: four parts of 0..255 separated by '.'. Blanks around
// the parts are skipped and also separate parts; leading zeros are allowed ("010" reads as 10).
bool IsValidIPv4(const QString &text);

// The same address in the dotted form a resolver accepts ("010.1.1.1" -> "10.1.1.1": inet_pton and
// the Modbus library refuse leading zeros); an empty text when `IsValidIPv4` refuses the text.
QString CanonicalIPv4(const QString &text);

// Gives a field the shared focused background (0xD1FFC1 while it has the focus).
void InstallFocusHighlight(QWidget *field);

} // namespace FieldCheck
