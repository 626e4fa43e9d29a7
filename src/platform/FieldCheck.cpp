/*
 * Checks typed integers and IPv4 addresses and shows the user that a field was refused. The
 * parsers work on plain text without touching a widget; CheckIntField runs one on a field and, on
 * failure, may first report details to the shared refusal log before it starts the rejection. The
 * rejection blinks through Delay, which keeps the event loop running, so other handlers run
 * meanwhile and may even destroy the field.
 */
#include "platform/FieldCheck.h"

#include "platform/BalloonHint.h"
#include "platform/ColorValue.h"
#include "platform/Delay.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>

namespace FieldCheck {

QString IntegerRuleText()
{
    return QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n");
}

QString WarningTitle()
{
    return QStringLiteral("Предупреждение");
}

namespace {

// Holds the one log function shared by SetRefusalLog and CheckIntField. It is empty until set, so
// test it before calling: an empty std::function throws.
std::function<void(const QString &)> &RefusalLog()
{
    static std::function<void(const QString &)> log;
    return log;
}

// Every scroll area around the field, the innermost first, shows the whole field, with a margin where
// it has to scroll (ensureWidgetVisible would be content with an edit field's text cursor).
void ScrollIntoView(QWidget *field)
{
    constexpr int Margin = 50;
    for (QWidget *w = field->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(field))
            continue;
        // Mapped anew for each area, because scrolling an inner area moves the field within the
        // outer ones. The negated widget position below is the top-left corner of the part now in
        // view.
        const QRect whole(field->mapTo(area->widget(), QPoint()), field->size());
        if (!QRect(-area->widget()->pos(), area->viewport()->size()).contains(whole))
            area->ensureVisible(whole.center().x(), whole.center().y(), whole.width() / 2 + Margin,
                                whole.height() / 2 + Margin);
    }
}

// The text of the label that names the field, without its colon; empty when none does.
QString FieldLabel(const QWidget *field)
{
    // The first label in the window with this buddy wins; "&Порог:" gives "Порог", without the
    // mnemonic mark and the colon.
    for (const QLabel *label : field->window()->findChildren<QLabel *>())
        if (label->buddy() == field)
            return label->text().remove(u'&').simplified().chopped(label->text().trimmed().endsWith(u':') ? 1 : 0);
    return {};
}

// Changes only the Base role in a copy of the field's palette, so its other colours stay.
void SetBackground(QWidget *field, const QColor &color)
{
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, color);
    field->setPalette(pal);
}

class FocusHighlighter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && event->type() == QEvent::FocusIn)
            SetBackground(w, ColorFromValue(FocusedBackground));
        else if (w && event->type() == QEvent::FocusOut)
            SetBackground(w, QApplication::palette(w).color(QPalette::Base));
        // The event is only observed; returning true would keep the field from handling its own
        // focus change.
        return false;
    }
};

} // namespace

void InstallFocusHighlight(QWidget *field)
{
    if (!field)
        return;
    // The field owns the filter, which is therefore deleted with it. Call this once per field,
    // since each call adds another filter.
    field->installEventFilter(new FocusHighlighter(field));
}

QPoint BalloonPoint(const QWidget *field, TBalloonAnchor anchor)
{
    const QPoint origin = field->mapToGlobal(QPoint(0, 0));
    switch (anchor) {
    case TBalloonAnchor::TopMiddle: return origin + QPoint(field->width() / 2, 1);
    case TBalloonAnchor::Centre: return origin + QPoint(field->width() / 2, field->height() / 2);
    case TBalloonAnchor::LowerEdge: break;
    }
    // A field 100 wide at screen x 150 gets 150 + 100 - 5 = 245; at x 200 it stays 200.
    const int x = origin.x() <= 199 ? origin.x() + field->width() - 5 : origin.x();
    return QPoint(x, origin.y() + field->height() - 1);
}

void SetRefusalLog(std::function<void(const QString &)> log)
{
    RefusalLog() = std::move(log);
}

void RejectField(QWidget *field, const QString &ruleText, TBalloonAnchor anchor, const QString &title)
{
    if (!field)
        return;
    ScrollIntoView(field);
    // Turns null when the field is destroyed, which a handler run inside Delay can do; hence the
    // checks after each wait.
    QPointer<QWidget> guard(field);
    const QColor window = QApplication::palette(field).color(QPalette::Base);
    const QColor steps[] = {Qt::red, window, Qt::red, window};
    for (int i = 0; i < 4; ++i) {
        if (!guard)
            return;
        SetBackground(guard, steps[i]);
        // No wait follows the last colour, so the blink takes three steps, 600 ms, before the
        // balloon appears.
        if (i < 3)
            Delay(BlinkStepMs);
    }
    if (!guard)
        return;
    SharedBalloonHint()->ShowAt(
        title.isEmpty() ? WarningTitle() : title, ruleText, guard,
        [anchor](const QWidget *field) { return BalloonPoint(field, anchor); }, TBalloonHint::PictureWarning);
    // OtherFocusReason marks this as the program's move, so TInputRules doesn't count it as the
    // user choosing the field for the wheel.
    guard->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(guard.data()))
        edit->selectAll();
}

void RejectFieldLater(QWidget *field, const QString &ruleText, TBalloonAnchor anchor)
{
    // The field is also the context object of the queued call: Qt drops the call if the field is
    // destroyed first, so the captured pointer isn't used after that.
    if (field)
        QMetaObject::invokeMethod(
            field, [field, ruleText, anchor] { RejectField(field, ruleText, anchor); }, Qt::QueuedConnection);
}

bool ParseIntText(const QString &text, qint64 min, qint64 max, qint64 &out)
{
    bool ok = false;
    // Text too large for qint64 fails here just as letters do. Both limits are accepted values.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < min || value > max)
        return false;
    out = value;
    return true;
}

namespace {

bool ParseIPv4(const QString &text, int (&octets)[4])
{
    QStringList parts;
    for (const QString &piece : text.split(QLatin1Char('.'))) {
        const QString trimmed = piece.trimmed();
        // An empty piece keeps its place and fails the number test later; dropped, it would let
        // "1..2.3.4" pass as four parts. A blank inside a piece splits it, so "10 1.1.1" also
        // gives four.
        if (trimmed.isEmpty())
            parts.append(QString());
        else
            parts.append(trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok, 10);
        // toInt accepts a leading plus, so "+5" has to be refused separately.
        if (!ok || parts[i].startsWith(QLatin1Char('+')) || value < 0 || value > 255)
            return false;
        octets[i] = value;
    }
    return true;
}

} // namespace

bool IsValidIPv4(const QString &text)
{
    int octets[4];
    return ParseIPv4(text, octets);
}

QString CanonicalIPv4(const QString &text)
{
    int octets[4];
    if (!ParseIPv4(text, octets))
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}

bool CheckIntField(QLineEdit *field, qint64 min, qint64 max, qint64 &out)
{
    if (!field)
        return false;
    if (ParseIntText(field->text(), min, max, out))
        return true;
    bool number = false;
    const qint64 value = field->text().trimmed().toLongLong(&number, 10);
    // ParseIntText has already failed, so a text that still reads as a number must be outside the
    // range.
    if ((number || !field->isEnabled()) && RefusalLog()) {
        const QString label = FieldLabel(field);
        QString reason = number ? QStringLiteral("число %1 вне пределов от %2 до %3").arg(value).arg(min).arg(max)
                                : QStringLiteral("значение «%1» не целое число").arg(field->text().left(40));
        if (!field->isEnabled())
            reason += QStringLiteral("; поле открыто для ввода только в режимах конфигурации (F10) и регулировки");
        RefusalLog()((label.isEmpty() ? QStringLiteral("Поле не принято") : label) + QStringLiteral(": ") + reason + u'.');
    }
    // Comes after the log call because the blink lets events run: the text could change or the
    // field vanish before the reason was built.
    RejectField(field, IntegerRuleText());
    return false;
}

} // namespace FieldCheck
