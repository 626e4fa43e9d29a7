#pragma once

// A shell for module windows under test: records what a window asks of the main window and answers
// its message boxes from a script, so a module window can be tested with no main window.
#include "device/WindowServices.h"
#include "platform/Delay.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>

class TRecordingWindowServices : public TWindowServices
{
public:
    struct TLogLine
    {
        QString Text;
        uint32_t Color = 0;
        bool Bold = false;
    };
    struct TBox
    {
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QString Caption;
        QString Text;
        QMessageBox::StandardButtons Buttons;
    };
    struct TBalloon
    {
        QString Title;
        QString Text;
        QPoint Point;
        int Picture = -1;
    };

    QList<TLogLine> Log;
    QList<TBox> Boxes;
    QList<TBalloon> Balloons;
    QList<uint32_t> SerialNumbers;
    // What the window told the shell of its busy state, in order.
    QList<bool> BusyReports;
    TOptionsStorage *OptionsStorage = nullptr;
    TInstruments *InstrumentSet = nullptr;
    bool Excel = false;
    // Answers given to the next message boxes in turn; then DefaultAnswer, or the first offered of
    // Ok / Yes when that is NoButton.
    std::deque<QMessageBox::StandardButton> Answers;
    QMessageBox::StandardButton DefaultAnswer = QMessageBox::NoButton;
    // Made at the first switch; it logs into the services that made it.
    std::shared_ptr<TWorkModeSwitch> ModeSwitch;

    void AddToLog(const QString &text, uint32_t color, bool bold) override { Log.append({text, color, bold}); }

    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon icon, const QString &caption,
                                           const QString &text, QMessageBox::StandardButtons buttons) override
    {
        Boxes.append({icon, caption, text, buttons});
        if (!Answers.empty()) {
            const auto answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        if (DefaultAnswer != QMessageBox::NoButton)
            return DefaultAnswer;
        if (buttons & QMessageBox::Ok)
            return QMessageBox::Ok;
        if (buttons & QMessageBox::Yes)
            return QMessageBox::Yes;
        return QMessageBox::NoButton;
    }

    void ShowBalloonHint(const QString &title, const QString &text, const QPoint &screenPoint, int picture) override
    {
        Balloons.append({title, text, screenPoint, picture});
    }
    void ShowSerialNumber(uint32_t serial) override { SerialNumbers.append(serial); }
    void WindowBusy(bool busy) override { BusyReports.append(busy); }
    // The program's switch, logging here.
    TWorkModeSwitch &WorkModeSwitch() override
    {
        if (!ModeSwitch)
            ModeSwitch = std::make_shared<TWorkModeSwitch>([this](const QString &text) { AddToLog(text, LogColor::Red, false); });
        return *ModeSwitch;
    }
    TOptionsStorage *Options() override { return OptionsStorage; }
    TInstruments *Instruments() override { return InstrumentSet; }
    bool ExcelAvailable() const override { return Excel; }
    void Delay(uint32_t ms) override { ::Delay(ms); }

    QStringList LogTexts() const
    {
        QStringList texts;
        for (const TLogLine &line : Log)
            texts << line.Text;
        return texts;
    }
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TBox &box : Boxes)
            texts << box.Text;
        return texts;
    }
};
