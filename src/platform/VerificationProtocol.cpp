/*
 * Drives one protocol workbook through a verification run and reports each failure to the log.
 * Prepare comes first, then the header and readings, then Finish, or Cleanup for a run cut short.
 * PreparedThisRun carries the state between them: it tells Cleanup whether there is a document to
 * open.
 */
#include "platform/VerificationProtocol.h"

#include <QFileInfo>

TVerificationProtocol::TVerificationProtocol(TemplateKind kind, LogFn log, OpenFn open)
    : Kind(kind), Log(std::move(log)), Open(std::move(open))
{
}

bool TVerificationProtocol::Prepare(const QString &documents, const QString &caption, uint32_t serial,
                                    const QDate &date, const AskFn &askContinue)
{
    Workbook.Close();
    // Cleared before anything can fail, so Cleanup after a failed preparation opens no document.
    PreparedThisRun = false;
    Log(QStringLiteral("Подготовка документа..."), Black, true);
    ProtocolFileName = TProtocolWorkbook::ProtocolFileName(documents, caption, serial, date);
    bool keep = false;
    // The question is asked only for a thermal protocol whose file exists; without a callback the
    // file is replaced.
    if (Kind == TemplateKind::Thermal && QFileInfo::exists(ProtocolFileName) && askContinue && askContinue()) {
        keep = true;
        Log(QStringLiteral("ПРОДОЛЖЕН ДОКУМЕНТ: ") + QFileInfo(ProtocolFileName).fileName(), Purple, true);
    }
    if (!Workbook.Prepare(Kind, ProtocolFileName, keep)) {
        Log(QStringLiteral("Не удалось создать документ!"), Red, true);
        return false;
    }
    // Set before opening: a file that was made but could not be opened here is still shown by
    // Cleanup.
    PreparedThisRun = true;
    if (!Workbook.Open(Kind, ProtocolFileName)) {
        Log(QStringLiteral("Не удалось открыть документ: ") + Workbook.ErrorString(), Red, true);
        return false;
    }
    return true;
}

void TVerificationProtocol::WriteHeader(uint32_t serial, const QString &version, const QDate &date)
{
    Log(QStringLiteral("Заполнение шапки..."), Black, true);
    // Any kind but AnalogInput takes the thermal cell positions.
    const bool ai = Kind == TemplateKind::AnalogInput;
    namespace A = ProtocolLayout::Ai8;
    namespace T = ProtocolLayout::Thermal;
    Workbook.SetNumber(ai ? A::SerialRow : T::SerialRow, ai ? A::SerialColumn : T::SerialColumn, serial);
    Workbook.SetText(ai ? A::VersionRow : T::VersionRow, ai ? A::VersionColumn : T::VersionColumn, version);
    Workbook.SetText(ai ? A::DateRow : T::DateRow, ai ? A::DateColumn : T::DateColumn,
                     date.toString(QStringLiteral("dd.MM.yyyy")));
}

void TVerificationProtocol::SetReading(int row, int column, double value)
{
    Workbook.SetReading(row, column, value);
}

bool TVerificationProtocol::Save()
{
    if (Workbook.Save())
        return true;
    Log(QStringLiteral("Не удалось сохранить документ: ") + Workbook.ErrorString(), Red, true);
    return false;
}

bool TVerificationProtocol::SaveAndClose()
{
    // Returning before Close keeps the readings in the workbook for another attempt.
    if (!Workbook.Save()) {
        Log(QStringLiteral("Не удалось сохранить документ: ") + Workbook.ErrorString(), Red, true);
        return false;
    }
    Workbook.Close();
    return true;
}

bool TVerificationProtocol::Finish()
{
    Log(QStringLiteral("Сохранение документа..."), Green, true);
    if (!SaveAndClose())
        return false;
    Open(ProtocolFileName);
    PreparedThisRun = false;    // opened once; a later clean-up has nothing of this run to show
    return true;
}

void TVerificationProtocol::CloseWorkbook()
{
    // When the save fails the workbook is closed all the same, so the run does not end with one
    // open.
    if (Workbook.IsOpen() && !SaveAndClose())
        Workbook.Close();
}

void TVerificationProtocol::Cleanup()
{
    // Saving comes first, so that the opened document holds the readings written so far.
    CloseWorkbook();
    if (PreparedThisRun)
        Open(ProtocolFileName);
    PreparedThisRun = false;
}
