/*
 * Edits the first sheet of an xlsx protocol without disturbing the rest of the archive. Prepare
 * puts a template copy on disk; Open then loads the archive's entries into memory and collects the
 * numeric readings already in the sheet. Setters queue edits by cell and keep the readings in
 * step, so that Save can recompute formula results from them. Save streams the old sheet XML
 * through a reader and writer, merging the queued edits in row and column order, then repacks the
 * archive and replaces the file. Setters do nothing and Save fails until Open has succeeded.
 */
#include "platform/ProtocolWorkbook.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Save leaves this part out of the archive, and Patched removes the two references to it; the
// three must stay in step, because a reference to an absent part makes the package inconsistent.
const QString CalcChain = QStringLiteral("xl/calcChain.xml");

// "AB12" -> row 12, column 28; false for anything else.
bool ParseCellName(QStringView name, int &row, int &column)
{
    // Columns count in base 26 with A as 1, not 0: for "AB" the loop gives 1, then 1 * 26 + 2 =
    // 28. The outputs are written even when the result is false, so a caller must not use them
    // then.
    int i = 0;
    column = 0;
    while (i < name.size() && name[i] >= u'A' && name[i] <= u'Z')
        column = column * 26 + (name[i++].unicode() - u'A' + 1);
    row = 0;
    const int digits = i;
    while (i < name.size() && name[i].isDigit())
        row = row * 10 + name[i++].digitValue();
    // Needs at least one capital letter, at least one digit and nothing left over: "A", "12", "a1"
    // and "A1:B2" all fail.
    return column > 0 && i > digits && i == name.size();
}

// Packs the row into the high 32 bits and the column into the low 32, so different cells cannot
// collide. The casts to unsigned come first to keep a sign from spreading into the other half.
quint64 Key(int row, int column) { return (quint64(uint32_t(row)) << 32) | uint32_t(column); }

QString Name(int row, int column) { return QString::fromStdString(ProtocolLayout::CellName(row, column)); }

QString NumberText(double v) { return QString::fromStdString(ProtocolLayout::NumberText(v)); }

// Copies the reader's current token into a writer on text; names are written as they were read,
// prefixes included.
void CopyToken(QXmlStreamReader &r, QXmlStreamWriter &w, bool dropSpans = false)
{
    switch (r.tokenType()) {
    case QXmlStreamReader::StartDocument: {
        // by hand: a writer into text would leave the encoding out
        const QString version = r.documentVersion().isEmpty() ? QStringLiteral("1.0") : r.documentVersion().toString();
        w.writeProcessingInstruction(QStringLiteral("xml"),
                                     QStringLiteral("version=\"%1\" encoding=\"UTF-8\"").arg(version)
                                         + (r.isStandaloneDocument() ? QStringLiteral(" standalone=\"yes\"") : QString()));
        break;
    }
    case QXmlStreamReader::EndDocument:
        w.writeEndDocument();
        break;
    case QXmlStreamReader::StartElement: {
        w.writeStartElement(r.qualifiedName().toString());
        // The reader reports namespace declarations apart from ordinary attributes. Without this
        // loop the copied prefixes, such as the one in r:id, would be undeclared in the output.
        for (const auto &ns : r.namespaceDeclarations()) {
            const QString prefix = ns.prefix().toString();
            w.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                             ns.namespaceUri().toString());
        }
        // The spans attribute of a row is an optional hint of the columns it uses. Added cells may
        // lie outside it, so WriteSheet has it dropped instead of recalculated.
        for (const auto &a : r.attributes())
            if (!(dropSpans && a.qualifiedName() == u"spans"))
                w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        break;
    }
    case QXmlStreamReader::EndElement:
        w.writeEndElement();
        break;
    case QXmlStreamReader::Characters:
        if (r.isCDATA())
            w.writeCDATA(r.text().toString());
        else
            w.writeCharacters(r.text().toString());
        break;
    case QXmlStreamReader::Comment:
        w.writeComment(r.text().toString());
        break;
    case QXmlStreamReader::ProcessingInstruction:
        w.writeProcessingInstruction(r.processingInstructionTarget().toString(),
                                     r.processingInstructionData().toString());
        break;
    case QXmlStreamReader::EntityReference:
        w.writeEntityReference(r.name().toString());
        break;
    case QXmlStreamReader::DTD:
        w.writeDTD(r.text().toString());
        break;
    default:
        break;
    }
}

// Adjusts the archive parts that must agree with a changed sheet and returns all others as they
// came. Save applies it to the loaded entries each time without storing the result, so patching an
// already patched part has to give the same text again.
QByteArray Patched(const QString &name, QByteArray data)
{
    if (name == u"[Content_Types].xml") {
        static const QRegularExpression chain(QStringLiteral("<Override[^>]*calcChain[^>]*/>"));
        return QString::fromUtf8(data).remove(chain).toUtf8();
    }
    if (name == u"xl/_rels/workbook.xml.rels") {
        static const QRegularExpression chain(QStringLiteral("<Relationship[^>]*calcChain[^>]*/>"));
        return QString::fromUtf8(data).remove(chain).toUtf8();
    }
    if (name == u"xl/workbook.xml") {
        QString text = QString::fromUtf8(data);
        // The lazy group leaves the closing slash out of the captured attributes, so the
        // replacement can add its own ending.
        static const QRegularExpression calcPr(QStringLiteral("<calcPr([^>]*?)/?>"));
        static const QRegularExpression fullCalc(QStringLiteral("\\s*fullCalcOnLoad=\"[^\"]*\""));
        const auto m = calcPr.match(text);
        if (m.hasMatch()) {
            QString attributes = m.captured(1);
            // The old flag goes first, since an attribute given twice is malformed XML. Attributes
            // calcId="1" fullCalcOnLoad="0" become calcId="1" fullCalcOnLoad="1", which makes the
            // spreadsheet program recalculate when it opens the file.
            attributes.remove(fullCalc);
            text.replace(m.capturedStart(), m.capturedLength(),
                         QStringLiteral("<calcPr") + attributes + QStringLiteral(" fullCalcOnLoad=\"1\"/>"));
        } else {
            const qsizetype at = text.indexOf(QStringLiteral("</workbook>"));
            if (at >= 0)
                text.insert(at, QStringLiteral("<calcPr fullCalcOnLoad=\"1\"/>"));
        }
        return text.toUtf8();
    }
    return data;
}

} // namespace

QString TProtocolWorkbook::TemplateResource(TemplateKind kind)
{
    // The leading ":/" addresses data built into the program through Qt resources, so no template
    // file is needed on disk. Every kind other than AnalogInput gets the second template.
    return kind == TemplateKind::AnalogInput ? QStringLiteral(":/EXCEL_REP_BASE_AI8")
                                             : QStringLiteral(":/EXCEL_REP_BASE_TP");
}

bool TProtocolWorkbook::TemplateAvailable(TemplateKind kind)
{
    return QFile::exists(TemplateResource(kind));
}

// Turns free text into a single path component. Separators, control characters and the characters
// Windows bars from names each become an underscore, so "a/b:c" gives "a_b_c".
QString TProtocolWorkbook::PathSafe(const QString &name)
{
    QString safe;
    for (QChar c : name) {
        const bool bad = c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c);
        safe += bad ? QChar(u'_') : c;
    }
    safe = safe.trimmed();
    while (safe.endsWith(u'.'))     // a name of dots climbs folders; a trailing dot is lost on Windows
        safe.chop(1);
    // Blank names and names made of dots alone end up empty here. An empty component would make
    // the path point at the parent folder, so an underscore stands in.
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    return safe;
}

QString TProtocolWorkbook::ProtocolFolder(const QString &documents, const QString &caption)
{
    // The caption adds exactly one folder level, because PathSafe has already replaced any slashes
    // in it.
    return QDir(documents).filePath(QStringLiteral("Поверки/") + PathSafe(caption));
}

QString TProtocolWorkbook::ProtocolFileName(const QString &documents, const QString &caption, uint32_t serial,
                                            const QDate &date)
{
    // The name depends on caption, serial and date alone, so a second protocol for the same three
    // on the same day gets the same path. Prepare's keepExisting then decides whether that file is
    // kept or overwritten.
    return QDir(ProtocolFolder(documents, caption))
        .filePath(QStringLiteral("Заводской №%1 %2.xlsx").arg(serial).arg(date.toString(QStringLiteral("dd.MM.yyyy"))));
}

// Records the message and always returns false, so a failing step can be written as one return
// statement.
bool TProtocolWorkbook::Fail(const QString &text)
{
    Error = text;
    return false;
}

bool TProtocolWorkbook::Prepare(TemplateKind kind, const QString &fileName, bool keepExisting)
{
    Error.clear();
    // An existing file is accepted by its presence alone; whether it is a readable workbook shows
    // in Open.
    if (keepExisting && QFileInfo::exists(fileName))
        return true;
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return Fail(QStringLiteral("Не удалось создать папку %1").arg(QFileInfo(fileName).absolutePath()));
    QFile source(TemplateResource(kind));
    if (!source.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Нет шаблона протокола %1").arg(TemplateResource(kind)));
    // QSaveFile writes to a temporary file and swaps it in on commit, so a failure midway leaves
    // any earlier file at this path as it was.
    QSaveFile target(fileName);
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit())
        return Fail(target.errorString());
    return true;
}

// Loads the whole archive into memory, so the file is not held open between Open and Save. A
// workbook opened before is dropped along with its unsaved edits.
bool TProtocolWorkbook::Open(TemplateKind kind, const QString &fileName)
{
    Close();
    Kind = kind;
    Path = fileName;
    QuaZip zip(fileName);
    if (!zip.open(QuaZip::mdUnzip))
        return Fail(QStringLiteral("Не удалось открыть %1").arg(fileName));
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("Повреждён файл %1").arg(fileName));
        const QByteArray data = file.readAll();
        file.close();
        // Checked after close, because a checksum mismatch is reported when the entry is closed,
        // not while it is read.
        if (file.getZipError() != UNZ_OK)
            return Fail(QStringLiteral("Повреждён файл %1").arg(fileName));
        Entries.emplace_back(zip.getCurrentFileName(), data);
    }
    // The loop ends both at the last entry and on an error; the error code tells the two apart.
    if (zip.getZipError() != UNZ_OK)
        return Fail(QStringLiteral("Повреждён файл %1").arg(fileName));
    Sheet = SheetPath();
    if (Sheet.isEmpty() || !ReadSheet()) {
        Entries.clear();
        return Fail(QStringLiteral("В файле %1 нет листа протокола").arg(fileName));
    }
    // Set last, so a load that failed at any earlier step leaves the setters and Save disabled.
    Opened = true;
    return true;
}

// The first sheet of the workbook, through the workbook's relationships.
QString TProtocolWorkbook::SheetPath() const
{
    QString workbook, rels;
    for (const auto &[name, data] : Entries) {
        if (name == u"xl/workbook.xml")
            workbook = QString::fromUtf8(data);
        else if (name == u"xl/_rels/workbook.xml.rels")
            rels = QString::fromUtf8(data);
    }
    static const QRegularExpression sheet(QStringLiteral("<sheet\\b[^>]*\\br:id=\"([^\"]+)\""));
    const auto m = sheet.match(workbook);
    if (!m.hasMatch())
        return {};
    // The id comes from the file, so it is escaped before it goes into the pattern. If no
    // relationship has that id, the captured text is empty, the target search fails and the path
    // comes back empty.
    const QRegularExpression rel(QStringLiteral("<Relationship\\b[^>]*\\bId=\"%1\"[^>]*>")
                                     .arg(QRegularExpression::escape(m.captured(1))));
    static const QRegularExpression target(QStringLiteral("\\bTarget=\"([^\"]+)\""));
    const auto t = target.match(rel.match(rels).captured(0));
    if (!t.hasMatch())
        return {};
    const QString path = t.captured(1);
    // Targets are relative to the workbook's folder unless they start with a slash, which means
    // the archive root. Both "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" give
    // "xl/worksheets/sheet1.xml", the form in which entries are named.
    return path.startsWith(u'/') ? path.mid(1) : QStringLiteral("xl/") + path;
}

// Fills Readings from the stored sheet, so that formula results can be computed from old and new
// values together. Fails when the sheet entry is absent or its XML is broken.
bool TProtocolWorkbook::ReadSheet()
{
    const QByteArray *xml = nullptr;
    for (const auto &[name, data] : Entries)
        if (name == Sheet)
            xml = &data;
    if (!xml)
        return false;
    QXmlStreamReader r(*xml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"c")
            continue;
        int row, column;
        const auto attributes = r.attributes();
        if (!ParseCellName(attributes.value(QStringLiteral("r")), row, column)
            || !ProtocolLayout::IsReadingCell(Kind, row, column))
            continue;
        // A missing type means a number. Other types must be skipped even if their value looks
        // numeric: for a shared string it is an index into the string table, not a reading.
        const QStringView type = attributes.value(QStringLiteral("t"));
        if (!type.isEmpty() && type != u"n")
            continue;
        while (r.readNextStartElement()) {
            if (r.name() == u"v") {
                bool ok = false;
                const double v = r.readElementText().toDouble(&ok);
                // An empty or unparsable value leaves the cell without a reading, which is
                // different from a reading of zero.
                if (ok)
                    Readings[{row, column}] = v;
            } else {
                r.skipCurrentElement();
            }
        }
    }
    return !r.hasError();
}

// Queues text for a cell, replacing any edit queued for it before. The cell's reading is erased
// too, or formulas would still be computed from a number the sheet no longer shows.
void TProtocolWorkbook::SetText(int row, int column, const QString &text)
{
    if (!Opened)
        return;
    Edits[{row, column}] = {false, 0, text};
    Readings.erase({row, column});
}

void TProtocolWorkbook::SetNumber(int row, int column, double value)
{
    if (!Opened)
        return;
    if (!std::isfinite(value)) {    // no number form for these: shown as text, counted as no reading
        SetText(row, column, QString::number(value));
        return;
    }
    Edits[{row, column}] = {true, value, {}};
    // Cells outside the reading area are written to the sheet but do not take part in the formula
    // results.
    if (ProtocolLayout::IsReadingCell(Kind, row, column))
        Readings[{row, column}] = value;
}

void TProtocolWorkbook::SetReading(int row, int column, double value)
{
    // Rounds to six decimals by way of text, so the stored number and the one used for formulas
    // are the same: 1.23456789 becomes 1.234568. Non-finite values go through unrounded for
    // SetNumber to turn into text.
    SetNumber(row, column, std::isfinite(value) ? QString::number(value, 'f', 6).toDouble() : value);
}

// Produces the new sheet XML in one pass, leaving the members unchanged. It merges two ordered
// sequences, the cells of the sheet and the queued edits, and so relies on both running by row and
// then by column. The sheet entry must exist, which a successful Open ensures. Returns an empty
// array if the XML cannot be read to its end.
QByteArray TProtocolWorkbook::WriteSheet() const
{
    const std::vector<ProtocolLayout::TFormulaCell> formulas =
        ProtocolLayout::FormulaCells(Kind, [this](int row, int column) -> std::optional<double> {
            const auto it = Readings.find({row, column});
            // A cell without a reading is passed on as absent, so the layout code can tell it from
            // zero.
            if (it == Readings.end())
                return std::nullopt;
            return it->second;
        });
    // Holds pointers into the formulas vector, which must therefore outlive this table and stay
    // unchanged.
    QHash<quint64, const ProtocolLayout::TFormulaCell *> formulaAt;
    formulaAt.reserve(qsizetype(formulas.size()));
    for (const auto &f : formulas)
        formulaAt.insert(Key(f.Row, f.Column), &f);

    const QByteArray *xml = nullptr;
    for (const auto &[name, data] : Entries)
        if (name == Sheet)
            xml = &data;

    // Written as text and encoded once: much faster than a writer encoding every small piece.
    QString out;
    out.reserve(xml->size() + xml->size() / 8);
    QXmlStreamReader r(*xml);
    QXmlStreamWriter w(&out);
    // The next edit not yet written. It moves forward only, and everything before it is already in
    // the output.
    auto edit = Edits.begin();

    // Replaces the whole cell, so a formula it held is gone. The old style index is carried over
    // where there is one. Text goes inline, which avoids touching the shared string table, and the
    // preserve attribute keeps leading and trailing spaces.
    auto writeEdit = [&w](int row, int column, const TEdit &e, const QString &style) {
        w.writeStartElement(QStringLiteral("c"));
        w.writeAttribute(QStringLiteral("r"), Name(row, column));
        if (!style.isEmpty())
            w.writeAttribute(QStringLiteral("s"), style);
        if (e.IsNumber) {
            w.writeTextElement(QStringLiteral("v"), NumberText(e.Number));
        } else {
            w.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
            w.writeStartElement(QStringLiteral("is"));
            w.writeStartElement(QStringLiteral("t"));
            w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            w.writeCharacters(e.Text);
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    };
    // Edits of cells the sheet does not hold, in their place: before (row, column).
    auto flushBefore = [&](int row, int column) {
        while (edit != Edits.end() && edit->first < Cell{row, column}) {
            writeEdit(edit->first.first, edit->first.second, edit->second, {});
            ++edit;
        }
    };
    // Creates rows the sheet lacks. With edits in rows 5 and 7 and row 8 next in the sheet, it
    // writes rows 5 and 7 and stops. Columns start at 1, so the limit (newRow + 1, 0) takes in
    // every edit of newRow and none of the row after.
    auto flushRowsBefore = [&](int row) {
        while (edit != Edits.end() && edit->first.first < row) {
            const int newRow = edit->first.first;
            w.writeStartElement(QStringLiteral("row"));
            w.writeAttribute(QStringLiteral("r"), QString::number(newRow));
            flushBefore(newRow + 1, 0);
            w.writeEndElement();
        }
    };

    bool inSheetData = false;
    int currentRow = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"dimension" && !Edits.empty()) {
            // readers may take the used range from here: it grows to the cells written
            const QString ref = r.attributes().value(QStringLiteral("ref")).toString();
            int lastRow = 1, lastColumn = 1;
            // Takes the part after the colon: "A1:H40" gives row 40, column 8. Without a colon
            // indexOf returns -1, so the whole text is parsed as a single cell. With an added cell
            // in row 45, column 3, the new range is A1:H45.
            if (!ParseCellName(QStringView(ref).mid(ref.indexOf(u':') + 1), lastRow, lastColumn))
                lastRow = lastColumn = 1;
            for (const auto &[cell, e] : Edits) {
                lastRow = std::max(lastRow, cell.first);
                lastColumn = std::max(lastColumn, cell.second);
            }
            w.writeEmptyElement(QStringLiteral("dimension"));
            w.writeAttribute(QStringLiteral("ref"), QStringLiteral("A1:") + Name(lastRow, lastColumn));
            r.skipCurrentElement();
            continue;
        }
        if (r.isStartElement() && r.name() == u"sheetData") {
            inSheetData = true;
        } else if (inSheetData && r.isStartElement() && r.name() == u"row") {
            currentRow = r.attributes().value(QStringLiteral("r")).toInt();
            // Must run before the row's start tag is copied, or the new rows would be nested
            // inside this one.
            flushRowsBefore(currentRow);
            CopyToken(r, w, true);
            continue;
        } else if (inSheetData && r.isStartElement() && r.name() == u"c") {
            int row, column;
            const QXmlStreamAttributes attributes = r.attributes();
            if (ParseCellName(attributes.value(QStringLiteral("r")), row, column)) {
                // Earlier rows are already flushed, so what comes out here are missing cells of
                // the current row that stand left of this one.
                flushBefore(row, column);
                const QString style = attributes.value(QStringLiteral("s")).toString();
                // An edit is tested before the formula table, so a value set by the caller wins
                // over a computed result. The reader skips the old cell, including its end tag,
                // since writeEdit has closed the new one.
                if (edit != Edits.end() && edit->first == Cell{row, column}) {
                    writeEdit(row, column, edit->second, style);
                    ++edit;
                    r.skipCurrentElement();
                    continue;
                }
                // Keeps the cell's formula but replaces its stored result, so programs that show
                // stored values without calculating see current ones.
                if (const auto *f = formulaAt.value(Key(row, column))) {
                    QXmlStreamAttributes formulaAttributes;
                    QString formula;
                    // A separate flag, because a formula element may have no text and still
                    // matter: a cell in a shared formula can carry just the attributes that point
                    // to the group.
                    bool hasFormula = false;
                    while (r.readNextStartElement()) {
                        if (r.name() == u"f") {
                            hasFormula = true;
                            formulaAttributes = r.attributes();
                            formula = r.readElementText();
                        } else {
                            r.skipCurrentElement();
                        }
                    }
                    w.writeStartElement(QStringLiteral("c"));
                    // The old type is left out because the result may have changed between number
                    // and text; "str" is added below for text, and a number needs no type.
                    for (const auto &a : attributes)
                        if (a.qualifiedName() != u"t")
                            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
                    const std::string *text = std::get_if<std::string>(&f->Value);
                    if (text)
                        w.writeAttribute(QStringLiteral("t"), QStringLiteral("str"));
                    if (hasFormula) {
                        w.writeStartElement(QStringLiteral("f"));
                        for (const auto &a : formulaAttributes)
                            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
                        w.writeCharacters(formula);
                        w.writeEndElement();
                    }
                    w.writeTextElement(QStringLiteral("v"), text ? QString::fromStdString(*text)
                                                                 : NumberText(std::get<double>(f->Value)));
                    w.writeEndElement();
                    continue;
                }
            }
        } else if (inSheetData && r.isEndElement() && r.name() == u"row") {
            // Edits to the right of the row's last cell go in here, before the end tag is copied
            // below.
            flushBefore(currentRow + 1, 0);
        } else if (inSheetData && r.isEndElement() && r.name() == u"sheetData") {
            // The remaining edits lie below the sheet's last row and must still be written inside
            // sheetData. This also covers a sheet with no rows at all.
            flushRowsBefore(INT_MAX);
            inSheetData = false;
        }
        CopyToken(r, w);
    }
    if (r.hasError())
        return {};
    return out.toUtf8();
}

// Builds the complete archive in memory before touching the disk. On any failure the edits stay
// queued and the file keeps its former content, so the call can be repeated.
bool TProtocolWorkbook::Save()
{
    if (!Opened)
        return Fail(QStringLiteral("Протокол не открыт"));
    const QByteArray sheet = WriteSheet();
    if (sheet.isEmpty())
        return Fail(QStringLiteral("Не удалось записать лист протокола"));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the archive's life before the buffer is read; closing it is what
        // writes the central directory, without which the file cannot be opened.
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate))
            return Fail(QStringLiteral("Не удалось собрать файл протокола"));
        for (const auto &[name, data] : Entries) {
            // The calculation chain lists the cells that hold formulas, and an edit may have
            // replaced one of them. Spreadsheet programs rebuild the part when it is absent.
            if (name == CalcChain)
                continue;
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, 6))
                return Fail(QStringLiteral("Не удалось собрать файл протокола"));
            file.write(name == Sheet ? sheet : Patched(name, data));
            file.close();
            if (file.getZipError() != ZIP_OK)
                return Fail(QStringLiteral("Не удалось собрать файл протокола"));
        }
        zip.close();
        if (zip.getZipError() != ZIP_OK)
            return Fail(QStringLiteral("Не удалось собрать файл протокола"));
    }
    // The byte count is compared so that a short write is not committed over the good file.
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(buffer.data()) != buffer.data().size() || !file.commit())
        return Fail(QStringLiteral("Не удалось сохранить %1: %2").arg(Path, file.errorString()));
    // What is saved is now the sheet's content; later saves build on it.
    for (auto &[name, data] : Entries)
        if (name == Sheet)
            data = sheet;
    // Runs after the commit, as does the clearing of Edits: from here the entries in memory match
    // the saved sheet, and more edits can be queued without opening the file again.
    std::erase_if(Entries, [](const auto &e) { return e.first == CalcChain; });
    Edits.clear();
    Error.clear();
    return true;
}

// Discards queued edits without saving them. Error is left alone, so the last message can still be
// read afterwards.
void TProtocolWorkbook::Close()
{
    Opened = false;
    Entries.clear();
    Readings.clear();
    Edits.clear();
    Sheet.clear();
}
