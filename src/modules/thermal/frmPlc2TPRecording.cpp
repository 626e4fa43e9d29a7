/*
 * Records thermal readings as lines held in memory and writes them to a CSV file once the
 * recording ends. One button both starts and stops: the start sets the line limit and builds the
 * heading, an accepted refresh adds one data line, and the stop adds the footer and asks for a
 * file name. RecordLines, RecordedCount and RecordLimit carry the recording between these steps. A
 * recording that reaches its limit ends through a queued call, with FRecordSavePending set until
 * the stop has run.
 */
#include "modules/thermal/frmPlc2TP.h"

#include "device/RecordingCount.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "device/WindowServices.h"
#include "modules/thermal/SensorCatalogue.h"
#include "platform/CsvFile.h"
#include "platform/FieldCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

// File-wide, so a hook set through the static setters serves all windows of this class.
TformPlc2TP::TextInputHook gTextInputHook;
std::function<QDateTime()> gClockHook;

const QString RecordButtonStop = QStringLiteral("Остановить и сохранить данные...");
const QString CompanyLine = QStringLiteral("ООО \"Зелвик\" ");

QDateTime Now()
{
    // An empty hook means the system clock; the heading and the data lines both take their time
    // from here.
    return gClockHook ? gClockHook() : QDateTime::currentDateTime();
}

} // namespace

void TformPlc2TP::SetTextInputHook(TextInputHook hook) { gTextInputHook = std::move(hook); }
void TformPlc2TP::SetClockHook(std::function<QDateTime()> hook) { gClockHook = std::move(hook); }

// ---------------------------------------------------------------- recording

void TformPlc2TP::btnRecValuesClick()
{
    if (IsRecording())
        StopRecording();
    else
        StartRecording();
}

void TformPlc2TP::StartRecording()
{
    if (!DeviceModel)
        return;
    uint32_t count = 0;
    // Refused leaves the previous state untouched, because nothing is assigned before the answer
    // is known. The parser turns a text that fails the check into no value rather than into zero.
    const auto answer = RecordingCount::Ask(Services(), WarningCaptionText, this, gTextInputHook, count,
                                            [](const QString &text) -> std::optional<uint32_t> {
                                                qint64 value = 0;
                                                if (!FieldCheck::ParseIntText(text, 1, INT32_MAX, value))
                                                    return std::nullopt;
                                                return uint32_t(value);
                                            });
    if (answer == RecordingCount::TAnswer::Refused)
        return;
    if (answer == RecordingCount::TAnswer::Fixed) {
        RecordLimit = count;
        // A recording of fixed length ends by its count alone, so the button stays disabled until
        // StopRecording enables it again.
        btnRecValues->setEnabled(false);
    } else {
        // An open-ended recording uses the same limit test in AppendRecordLine, with a bound too
        // high to matter in practice; the button now stops it.
        RecordLimit = INT32_MAX;
        btnRecValues->setText(RecordButtonStop);
    }
    const QDateTime now = Now();
    QString header = QStringLiteral("Время;");
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        // A selection without a catalogue entry is headed as a voltage here.
        const SensorCatalogueEntry *entry = SensorCatalogueEntryAt(cbSensorTypeCh[size_t(ch)]->currentIndex());
        const bool voltage = !entry || entry->InputKind == SensorInputVoltage;
        // The first arg call fills every %1 and the second fills %2, so channel index 0 gives
        // three columns, each ending in КАН1.
        header += QStringLiteral("Хар-ка КАН%1;Данные КАН%1;%2 КАН%1;")
                      .arg(ch + 1)
                      .arg(voltage ? QStringLiteral("Напряжение (мВ)") : QStringLiteral("Сопротивление (Ом)"));
    }
    header += QStringLiteral("Темп.хол.спая;");
    // Assigning the whole list drops whatever it held before. The blank third line separates the
    // two title lines from the column headings.
    RecordLines = {CompanyLine + UiDateText(now.date()) + ", " + UiTimeText(now.time()),
                   QStringLiteral("Данные замера по модулю %1, заводской номер: %2").arg(FCaption).arg(DeviceModel->SerialNumber),
                   QString(), header};
    lbRecStatus->setText(QStringLiteral("Записано замеров 0"));
    lbRecStatus->show();
    RecordedCount = 0;
    RecordingActive = true;
}

// A refresh whose poll the module refused in part (or that found a sensor type or the compensation
// switch unknown) makes no line and counts none: the old values in the model are no reading of this
// moment. A fixed recording thus goes on until it holds its count of lines.
void TformPlc2TP::AppendRecordLine()
{
    using M = TDevicePlc2TP;
    const M &m = *DeviceModel;
    bool read = true;
    for (size_t ch = 0; ch < size_t(ThermalChannelCount); ++ch) {
        // An unticked channel is written as dashes, so its blocks need not have been read.
        if (!cbChannel[ch]->isChecked())
            continue;
        const SensorCatalogueEntry *entry = SensorCatalogueEntryAt(cbSensorTypeCh[ch]->currentIndex());
        const bool resistance = entry && entry->InputKind == SensorInputResistance;
        read = read && entry && m.ReadForRefresh(M::BlockTemperature)
               && m.ReadForRefresh(resistance ? M::BlockResistance : M::BlockVoltage);
    }
    // The switch must itself be known before its value may decide anything; the cold junction
    // reading is required only while the switch is on.
    read = read && UnknownValue::Known(m, M::RegisterAddresses[M::BlockColdSpaiUse])
           && (!m.ColdSpaiUse || m.ReadForRefresh(M::BlockColdSpaiValue));
    if (!read)
        return;
    RecordLines << RecordingDataLine();
    // The label counts the lines before this one; the footer counts them all.
    lbRecStatus->setText(QStringLiteral("Записано замеров %1").arg(RecordedCount));
    ++RecordedCount;
    // With a limit of 3, the third accepted line raises the count to 3 and ends the recording;
    // refused refreshes do not bring the end nearer.
    if (RecordedCount >= RecordLimit) {
        // Stopped after this refresh: the save dialog is not opened inside the link event.
        RecordingActive = false;
        FRecordSavePending = true;
        // Passing this as the context drops the call if the window is destroyed first. The flag is
        // tested again on arrival because StopRecording may have run in the meantime and cleared
        // it.
        QMetaObject::invokeMethod(this, [this] {
            if (FRecordSavePending)
                StopRecording();
        }, Qt::QueuedConnection);
    }
}

// Builds one line with a fixed number of fields: the time, three per channel and the cold
// junction. Unticked channels and a compensation that is off give dashes, so later columns keep
// their place. AppendRecordLine calls it only after checking that the needed blocks were read.
QString TformPlc2TP::RecordingDataLine() const
{
    const TDevicePlc2TP &m = *DeviceModel;
    QStringList fields{Now().time().toString(QStringLiteral("HH:mm:ss.zzz"))};
    for (int ch = 0; ch < ThermalChannelCount; ++ch) {
        const size_t i = size_t(ch);
        if (!cbChannel[i]->isChecked()) {
            fields << QStringLiteral("-") << QStringLiteral("-") << QStringLiteral("-");
            continue;
        }
        const SensorCatalogueEntry *entry = SensorCatalogueEntryAt(cbSensorTypeCh[i]->currentIndex());
        // The signal by the sensor's input kind: the voltage range is recorded as a voltage.
        const bool resistance = entry && entry->InputKind == SensorInputResistance;
        fields << cbSensorTypeCh[i]->currentText() << UiFixedText(m.Temperature[i], 5)
               << UiFixedText(resistance ? m.Resistance[i] : m.Voltage[i], 6);
    }
    fields << (m.ColdSpaiUse ? UiFixedText(m.ColdSpaiValue, 6) : QStringLiteral("-"));
    // Quoting comes before the join, so a semicolon or quotation mark inside a sensor name cannot
    // split a column.
    for (QString &field : fields)
        field = CsvFile::Quoted(field);
    return fields.join(u';');
}

void TformPlc2TP::StopRecording()
{
    if (!IsRecording())
        return;
    // Both flags are cleared before any dialog opens, so a queued call from AppendRecordLine that
    // arrives later does nothing.
    RecordingActive = false;
    FRecordSavePending = false;
    btnRecValues->setText(RecordButtonIdleText);
    btnRecValues->setEnabled(true);
    // The footer is added ahead of the loop, so repeated attempts to save do not add it twice.
    RecordLines << QString() << QStringLiteral("Итого произведено замеров: %1").arg(RecordedCount)
                << QStringLiteral("Zelvik Конфигуратор. Версия: %1").arg(QStringLiteral(ZV_PROGRAM_VERSION)) << QString();
    // A recording is kept until it is written or the user gives it up. The dialog asks nothing about
    // an existing file: the question below does.
    for (;;) {
        const QString name = AskSaveFileName(QStringLiteral("Укажите имя файла для сохранения записи"),
                                             QStringLiteral("Табличные данные (*.csv)"), QStringLiteral("csv"),
                                             FLastRecordName, QStringLiteral("sdRecSaver"), false);
        bool written = false;
        // A cancelled dialog gives an empty name and skips the write, as does declining to
        // overwrite; both lead to the question about giving the recording up.
        if (!name.isEmpty()
            && (!QFileInfo::exists(name)
                || Services().MessageBox(nullptr, QMessageBox::Warning, WarningCaptionText,
                                         QStringLiteral("Такой файл уже существует, переписать его?!"),
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)) {
            written = CsvFile::Write(name, RecordLines);
            if (!written)
                ShowError(QStringLiteral("Данные не сохранены, файл занят другим приложением или нет прав!"));
        }
        // A successful write skips the question. Answering No goes round again to the file dialog
        // with the same lines.
        if (written || Ask(QStringLiteral("Запись не сохранена. Отказаться от записи?"),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            break;
    }
    RecordLines.clear();
    lbRecStatus->hide();
}
