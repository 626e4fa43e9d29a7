#pragma once

#include "platform/ProtocolWorkbook.h"

#include <functional>

// The protocol of one automatic verification run, in the steps the procedures take: preparation,
// header, readings, finish, and the clean-up of a cancel or a time-out. It stands for the automation
// objects, the protocol's file name and the workbook-open flag; one lives as long as its owner and
// serves one run at a time. Failures are logged in red bold and reported by the result, so that the
// procedure ends through its clean-up.
class TVerificationProtocol
{
public:
    using TemplateKind = ProtocolLayout::TemplateKind;
    using LogFn = std::function<void(const QString &text, uint32_t color, bool bold)>;   // colour 0x00BBGGRR
    using OpenFn = std::function<void(const QString &path)>;
    using AskFn = std::function<bool()>;    // true: go on writing into the existing document

    static constexpr uint32_t Black = 0x000000, Green = 0x008000, Red = 0x0000FF, Purple = 0x800080;

    TVerificationProtocol(TemplateKind kind, LogFn log, OpenFn open);

    // Makes the folder and the file under documents; an existing thermal protocol is kept when
    // askContinue says so. False after "Не удалось создать документ!" (or a failure to open it).
    bool Prepare(const QString &documents, const QString &caption, uint32_t serial, const QDate &date,
                 const AskFn &askContinue = {});
    void WriteHeader(uint32_t serial, const QString &version, const QDate &date);
    void SetReading(int row, int column, double value);
    // Saves what was written so far and keeps the workbook open. False after a logged failure.
    bool Save();
    // Saves, closes and opens the protocol. False when the save failed; the readings then stay
    // in the open workbook for the clean-up to save.
    bool Finish();
    // Cancel and time-out, before their line: saves and closes an open workbook.
    void CloseWorkbook();
    // Cancel and time-out: saves an open workbook, and opens the protocol only when this run
    // prepared it.
    void Cleanup();

    const QString &FileName() const { return ProtocolFileName; }
    bool WorkbookOpen() const { return Workbook.IsOpen(); }

private:
    bool SaveAndClose();

    TemplateKind Kind;
    LogFn Log;
    OpenFn Open;
    TProtocolWorkbook Workbook;
    QString ProtocolFileName;
    bool PreparedThisRun = false;
};
