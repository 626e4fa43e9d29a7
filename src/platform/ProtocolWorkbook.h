#pragma once

#include "platform/ProtocolLayout.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>

#include <map>
#include <utility>
#include <vector>

// One verification protocol: a copy of an embedded .xlsx template whose sheet receives texts and
// numbers. The sheet's XML is edited by streaming it (never through a DOM, which would drop the
// whitespace of texts); the cached results of the template's formulas are written with the values,
// so that a viewer that does not recalculate still shows the right verdicts, and a full calculation
// on load is asked of those that do.
class TProtocolWorkbook
{
public:
    using TemplateKind = ProtocolLayout::TemplateKind;

    static QString TemplateResource(TemplateKind kind);
    static bool TemplateAvailable(TemplateKind kind);

    // "<documents>/Поверки/<caption>/Заводской №<serial> <dd.MM.yyyy>.xlsx", the caption made safe
    // as one folder name.
    static QString ProtocolFolder(const QString &documents, const QString &caption);
    static QString ProtocolFileName(const QString &documents, const QString &caption, uint32_t serial,
                                    const QDate &date);
    static QString PathSafe(const QString &name);

    // Creates the folder and writes a fresh copy of the template, replacing a file of that name
    // unless keepExisting is set and the file exists. False with ErrorString() on failure; an
    // existing file is then left as it was.
    bool Prepare(TemplateKind kind, const QString &fileName, bool keepExisting);

    bool Open(TemplateKind kind, const QString &fileName);
    bool IsOpen() const { return Opened; }
    const QString &FileName() const { return Path; }

    void SetText(int row, int column, const QString &text);
    void SetNumber(int row, int column, double value);
    // A measured value, kept with six decimals as the protocol shows it.
    void SetReading(int row, int column, double value);

    // Writes the protocol back in one step: a failure leaves the file as it was.
    bool Save();
    void Close();

    const QString &ErrorString() const { return Error; }

private:
    struct TEdit
    {
        bool IsNumber = false;
        double Number = 0;
        QString Text;
    };
    using Cell = std::pair<int, int>;    // row, column

    bool Fail(const QString &text);
    bool ReadSheet();
    QByteArray WriteSheet() const;
    QString SheetPath() const;

    TemplateKind Kind = TemplateKind::AnalogInput;
    QString Path;
    QString Error;
    bool Opened = false;
    std::vector<std::pair<QString, QByteArray>> Entries;    // the package, in its order
    QString Sheet;                                          // entry name of the protocol's sheet
    std::map<Cell, double> Readings;                        // readings in the sheet, with the edits
    std::map<Cell, TEdit> Edits;
};
