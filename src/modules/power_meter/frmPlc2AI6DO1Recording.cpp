// Recording of readings: one line per monitoring refresh, written as a CSV file at the stop.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/RecordingCount.h"
#include "device/UnknownValue.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"
#include "platform/CsvFile.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Runs a recording from the button to the CSV file. btnRecordingClick starts it,
// UpdateMonitoringView adds a line per refresh through AppendRecordingLine, and StopRecording,
// reached by a click or by the last line, queues SaveRecording. FRecording holds the lines until
// they are written or given up, and FSaving keeps a new start out meanwhile. The two hooks are
// shared by all windows.
TformPlc2AI6DO1::InputQueryHook gInputQueryHook;
std::function<QDateTime()> gClockHook;

const QString StopCaption = QStringLiteral("Остановить и сохранить данные...");

// An empty hook means the system clock, so setting an empty function brings real time back.
QDateTime Now()
{
    return gClockHook ? gClockHook() : QDateTime::currentDateTime();
}

} // namespace

void TformPlc2AI6DO1::SetInputQueryHook(InputQueryHook hook) { gInputQueryHook = std::move(hook); }
void TformPlc2AI6DO1::SetClockHook(std::function<QDateTime()> hook) { gClockHook = std::move(hook); }

// --- recording ---

void TformPlc2AI6DO1::btnRecordingClick()
{
    if (FRecording.IsActive()) {
        StopRecording();
        return;
    }
    // SaveRecording is still asking about the previous lines, so no new recording may begin.
    if (FSaving)
        return;
    uint32_t limit = 0;
    const auto answer = RecordingCount::Ask(Services(), QApplication::applicationDisplayName(), this, gInputQueryHook, limit);
    if (answer == RecordingCount::TAnswer::Refused)
        return;
    // With a fixed count the button is disabled and the recording ends by itself when Append
    // reports completion; otherwise the same button becomes the stop button.
    if (answer == RecordingCount::TAnswer::Fixed)
        btnRecording->setEnabled(false);
    else
        btnRecording->setText(StopCaption);
    // A recording may start without a model, and then carries serial number 0.
    FRecording.Start(limit, windowTitle(), DeviceModel ? DeviceModel->SerialNumber : 0, Now());
    lbRecStatus->setText(QStringLiteral("Записано замеров 0"));
    lbRecStatus->show();
}

// Relies on UpdateMonitoringView having checked the model and just refreshed the grid, since the
// values are taken as the texts of its cells.
void TformPlc2AI6DO1::AppendRecordingLine()
{
    // A line holds only what a read gave: a refresh while one of its values is unknown makes none, and
    // counts none.
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    if (!UnknownValue::Known(m, TDevicePlc2AI6DO1::RegDoState)
        || !UnknownValue::Known(m, TDevicePlc2AI6DO1::RegAlarmStatus, 2))
        return;
    QStringList values;
    bool known = true;
    // Collects a row's cells and clears known if one of them is marked unknown, which drops the
    // whole line below.
    const auto take = [&](int row, int lastColumn) {
        for (int c = 1; c <= lastColumn; ++c) {
            const QTableWidgetItem *cell = grdThreePhaseValues->item(row, c);
            known = known && !UnknownValue::Shown(cell);
            values << cell->text();
        }
    };
    // Rows 0 and 1 include the sum column and the other seven only the phases, so a line has 2 * 4
    // + 7 * 3 = 29 values.
    take(0, 4);
    take(1, 4);
    for (int row = 2; row < 9; ++row)
        take(row, 3);
    if (!known)
        return;
    const bool completed = FRecording.Append(Now().time(), DeviceModel->GetDoState(), DeviceModel->AlarmStatus,
                                             DeviceModel->AlarmCaptured, values);
    // The label counts the lines before this one; the closing line counts them all.
    lbRecStatus->setText(QStringLiteral("Записано замеров %1").arg(FRecording.Count() - 1));
    if (completed) {
        // The refresh may run inside a link event: the save dialog comes once it has returned.
        StopRecording();
    }
}

// Stops first, so a refresh arriving before the queued save finds no active recording. The button
// stays disabled until SaveRecording has dealt with the lines.
void TformPlc2AI6DO1::StopRecording()
{
    FRecording.Stop();
    btnRecording->setText(StartCaption);
    btnRecording->setEnabled(false);
    QPointer<TformPlc2AI6DO1> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->SaveRecording();
    }, Qt::QueuedConnection);
}

// Asks until the lines are saved or their deletion is confirmed. Cancelling the file dialog and
// answering No asks for a name again, as does a failed write.
void TformPlc2AI6DO1::SaveRecording()
{
    if (FSaving || !FRecording.IsPending())
        return;
    // Set before the first dialog, because a dialog can let other events run and this method could
    // be entered again.
    FSaving = true;
    while (FRecording.IsPending()) {
        const QString title = QStringLiteral("Сохранить запись показаний");
        QString noProposal;
        const QString fileName = AskSaveFileName(title, QString(), QStringLiteral("csv"), noProposal);
        if (fileName.isEmpty()) {
            if (Services().MessageBox(nullptr, QMessageBox::Question, WarningCaption,
                                      QStringLiteral("Записанные показания не сохранены. Удалить их?"),
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
                FRecording.Clear();
            continue;
        }
        // The lines are cleared only after a successful write, so a locked file costs nothing but
        // another choice of name.
        if (CsvFile::Write(fileName, FRecording.Lines()))
            FRecording.Clear();
        else
            Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                  QStringLiteral("Данные не сохранены, файл занят другим приложением или нет прав! "
                                                 "Выберите другой файл для сохранения"),
                                  QMessageBox::Ok);
    }
    FSaving = false;
    lbRecStatus->hide();
    btnRecording->setEnabled(true);
}
