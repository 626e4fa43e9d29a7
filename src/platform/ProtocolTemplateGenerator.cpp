// Build-time tool: writes the two verification protocol templates from the shared layout.
//   protocol-template-generator <analog-input.xlsx> <thermal.xlsx>

#include "platform/ProtocolLayout.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <map>

using namespace ProtocolLayout;

namespace {

// Both workbooks give their single sheet this name; a worksheet name may have at most 31
// characters.
const char *SheetName = "Протокол поверки";

// The cell helpers take rows and columns counted from 1.
class TSheet
{
public:
    // The formats belong to the workbook, which frees them on closing, so TSheet needs no
    // destructor. Many cells share one format and the library reads it when the file is written,
    // so a later change to a format would show in all cells that use it.
    TSheet(lxw_workbook *book, lxw_worksheet *sheet) : Book(book), Sheet(sheet)
    {
        Plain = workbook_add_format(Book);
        Bold = workbook_add_format(Book);
        format_set_bold(Bold);
        Title = workbook_add_format(Book);
        format_set_bold(Title);
        format_set_align(Title, LXW_ALIGN_CENTER);
        Header = Boxed(true);
        format_set_text_wrap(Header);
        Cell = Boxed(false);
        Reading = Boxed(false);
        format_set_num_format(Reading, "0.000000");
        Allowed = Boxed(false);
        format_set_num_format(Allowed, "0.000");
        Nominal = Boxed(false);
        format_set_num_format(Nominal, "0.###");
        Red = workbook_add_format(Book);
        format_set_bg_color(Red, LXW_COLOR_RED);
    }

    // Called while the constructor is still running, so it may use Book, set by the initialiser
    // list, but not the format members. The two align calls do not replace each other: one sets
    // the horizontal alignment, the other the vertical.
    lxw_format *Boxed(bool bold)
    {
        lxw_format *f = workbook_add_format(Book);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_align(f, LXW_ALIGN_CENTER);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (bold)
            format_set_bold(f);
        return f;
    }

    // The library counts from 0, hence the subtraction here and in the other helpers. Direct
    // library calls further down pass zero-based numbers themselves.
    void Text(int row, int column, const char *text, lxw_format *f = nullptr)
    {
        worksheet_write_string(Sheet, row - 1, column - 1, text, f ? f : Plain);
    }
    void Number(int row, int column, double value, lxw_format *f)
    {
        worksheet_write_number(Sheet, row - 1, column - 1, value, f);
    }
    void Blank(int row, int column, lxw_format *f) { worksheet_write_blank(Sheet, row - 1, column - 1, f); }
    // The text goes into the top-left cell, and the other cells get blanks with the same format,
    // so that borders close round the whole area. The library refuses a merge of a single cell.
    void Merge(int row, int column, int lastRow, int lastColumn, const char *text, lxw_format *f = nullptr)
    {
        worksheet_merge_range(Sheet, row - 1, column - 1, lastRow - 1, lastColumn - 1, text, f ? f : Plain);
    }
    void MergeNumber(int row, int column, int lastRow, int lastColumn, double value, lxw_format *f)
    {
        // The merge takes a string and writes the top-left cell itself, so the number must come
        // second to replace it.
        Merge(row, column, lastRow, lastColumn, "", f);
        Number(row, column, value, f);
    }
    void Formula(const TFormulaCell &cell, lxw_format *f)
    {
        const std::string formula = "=" + cell.Formula;
        // Storing the result lets a program that reads the file without calculating find it; the
        // library's plain formula call would store 0 instead.
        if (const double *v = std::get_if<double>(&cell.Value))
            worksheet_write_formula_num(Sheet, cell.Row - 1, cell.Column - 1, formula.c_str(), f, *v);
        else
            worksheet_write_formula_str(Sheet, cell.Row - 1, cell.Column - 1, formula.c_str(), f,
                                        std::get<std::string>(cell.Value).c_str());
    }
    void RedWhen(int row, int column, int lastRow, int lastColumn, uint8_t type, uint8_t criteria, const char *value)
    {
        lxw_conditional_format cf{};
        cf.type = type;
        cf.criteria = criteria;
        // The form of value depends on type: a cell comparison takes an expression, with quotes
        // round a text, while a text rule takes the bare text.
        cf.value_string = const_cast<char *>(value);
        cf.format = Red;
        worksheet_conditional_format_range(Sheet, row - 1, column - 1, lastRow - 1, lastColumn - 1, &cf);
    }

    lxw_workbook *Book;
    lxw_worksheet *Sheet;
    lxw_format *Plain, *Bold, *Title, *Header, *Cell, *Reading, *Allowed, *Nominal, *Red;
};

// Neutral placeholders of our own for the maker's details.
const char *Address = "000000, г. Город, ул. Улица, д. 1";
const char *Phone = "Тел.: +7 (000) 000-00-00";
const char *Owner = "ООО «Предприятие»";
const char *TaxNumber = "0000000000";
const char *MethodText = "МИ 2539-99 «ГСИ. Измерительные каналы контроллеров, измерительно-вычислительных, "
                         "управляющих, программно-технических комплексов. Методика поверки»";
const char *Signature = "____________________ / Ф. И. О. /";

// Fills four rows starting at row; the templates differ in the columns for the measured value and
// the limit. The three arrays are read by the same index, so they must keep equal length and
// order.
void Conditions(TSheet &s, int row, int valueColumn, int limitColumn)
{
    const char *names[] = {"Температура окружающего воздуха, °С", "Относительная влажность воздуха, %",
                           "Атмосферное давление, кПа", "Напряжение питания постоянного тока, В"};
    const double examples[] = {22, 55, 100.1, 24};
    const char *limits[] = {"23±5", "от 30 до 80", "от 84 до 106", "от 20,4 до 28,8"};
    for (int i = 0; i < 4; ++i) {
        s.Text(row + i, 1, names[i]);
        s.Number(row + i, valueColumn, examples[i], s.Plain);
        s.Text(row + i, limitColumn, limits[i]);
    }
}

void Common(TSheet &s, int printLastRow, int lastColumn)
{
    // The area is zero-based and includes its last row and column, so numbers counted from 1 lose
    // one.
    worksheet_print_area(s.Sheet, 0, 0, printLastRow - 1, lastColumn - 1);
    worksheet_set_footer(s.Sheet, "&RСтраница &P");
    worksheet_set_paper(s.Sheet, 9);    // A4
    // One page wide and, because of the 0, as many pages high as the rows need.
    worksheet_fit_to_pages(s.Sheet, 1, 0);
}

// Writes the fixed text and the empty grid first and the formulas after them, since a merge writes
// its top-left cell and would wipe a formula already there.
void WriteAnalogInput(lxw_workbook *book)
{
    using namespace Ai8;
    TSheet s(book, workbook_add_worksheet(book, SheetName));
    // These calls count columns from 0: A, then B, then C to J.
    worksheet_set_column(s.Sheet, 0, 0, 14, nullptr);
    worksheet_set_column(s.Sheet, 1, 1, 14, nullptr);
    worksheet_set_column(s.Sheet, 2, 9, 12, nullptr);

    s.Merge(1, 1, 1, 9, Address);
    s.Merge(2, 1, 2, 9, Phone);
    s.Merge(4, 1, 4, 9, "Протокол калибровки № 000/00", s.Title);
    const char *labels[] = {"Наименование ИИС:", "Заводской номер:", "Версия ПО:", "Дата изготовления:",
                            "Регистрационный номер:"};
    // Rows 7 to 11. The merged cells that start at C in rows 8 and 9 are the layout's serial
    // number and version cells.
    for (int i = 0; i < 5; ++i) {
        s.Text(7 + i, 1, labels[i], s.Bold);
        s.Merge(7 + i, 3, 7 + i, 9, i == 0 ? "Модуль аналогового ввода ЛОРК2-A1" : "");
    }
    s.Text(12, 1, "Принадлежащий:", s.Bold);
    s.Merge(12, 3, 12, 4, Owner);
    s.Text(12, 5, "ИНН");
    s.Text(12, 6, TaxNumber);
    s.Text(14, 1, "Средства калибровки:", s.Bold);
    s.Text(15, 1, "1. Калибратор Метран-510-ПКМ, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(16, 1, "2. Мультиметр 34401A, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(17, 1, "3. Измеритель сопротивления изоляции, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(18, 1, "4. Измеритель параметров микроклимата, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(20, 1, "Условия калибровки:", s.Bold);
    s.Text(20, 6, "Измеренные значения", s.Bold);
    s.Text(20, 8, "Допускаемые пределы", s.Bold);
    Conditions(s, 21, 6, 8);
    s.Text(26, 1, "Методика калибровки: ", s.Bold);
    s.Text(27, 1, MethodText);
    s.Text(29, 1, "Результаты калибровки:", s.Bold);
    s.Text(30, 1, "1 Внешний осмотр: ");
    s.Text(30, 6, "соответствует ");
    s.Text(30, 8, "требованиям методики калибровки");
    s.Text(31, 1, "2 Проверка электрического сопротивления изоляции:");
    s.Text(31, 8, "в допуске");
    s.Text(31, 9, "допуск 20 МОм");
    s.Text(32, 1, "3 Определение метрологических характеристик:", s.Bold);

    for (int k = 0; k < Blocks; ++k) {
        const TRange &range = Ranges[k];
        const std::string unit = range.Unit;
        // The header takes the two rows above the block's data: 34 and 35 for the first block, 197
        // and 198 for the second. With one blank row between blocks, 160 data rows make a step of
        // 163.
        const int h = FirstDataRow - 2 + BlockRows * k;
        s.Merge(h, 1, h + 1, 1, "Наименование канала", s.Header);
        s.Merge(h, 2, h + 1, 2, ("Диапазон измерения, " + unit).c_str(), s.Header);
        s.Merge(h, 3, h, 4, "Проверяемые точки Xi", s.Header);
        s.Text(h + 1, 3, "i", s.Header);
        s.Text(h + 1, 4, range.Unit, s.Header);
        s.Merge(h, 5, h, 6, "Наблюдаемые отсчеты Yij(Xi)", s.Header);
        s.Text(h + 1, 5, "j", s.Header);
        s.Text(h + 1, 6, range.Unit, s.Header);
        s.Merge(h, 7, h, 9, ("Абсолютная погрешность, " + unit).c_str(), s.Header);
        s.Text(h + 1, 7, "Yij(Xi) - Xi ", s.Header);
        s.Text(h + 1, 8, "Δаi ", s.Header);
        s.Text(h + 1, 9, "Δа", s.Header);
        s.Merge(h, 10, h + 1, 10, "Вывод", s.Header);
        for (int c = 0; c < Inputs; ++c) {
            const int r = Row(k, c, 0, 0);
            s.Merge(r, 1, r + InputRows - 1, 1, ("AI " + std::to_string(c + 1)).c_str(), s.Cell);
            s.Merge(r, 2, r + InputRows - 1, 2, range.Text, s.Cell);
            for (int p = 0; p < Points; ++p) {
                const int r0 = Row(k, c, p, 0);
                // A point covers its four reading rows, r0 to r0 + 3. The formulas refer to r0,
                // the one cell of the merge that keeps the value.
                s.MergeNumber(r0, 3, r0 + 3, 3, p + 1, s.Cell);
                s.MergeNumber(r0, 4, r0 + 3, 4, range.PointValues[p], s.Nominal);
                for (int col : {8, 9, 10})
                    s.Merge(r0, col, r0 + 3, col, "", col == 9 ? s.Allowed : s.Cell);
                for (int j = 0; j < Readings; ++j) {
                    s.Number(r0 + j, 5, j + 1, s.Cell);
                    // A blank cell with a format is still written, so the border and the six
                    // decimals are in place before a reading is.
                    s.Blank(r0 + j, ReadingColumn, s.Reading);
                }
            }
        }
    }
    // Formats of the formula cells by column number; 2 is the overall verdict. at throws for a
    // column without an entry, so a new formula column in the layout needs one here.
    const std::map<int, lxw_format *> formats = {{7, s.Reading}, {8, s.Reading}, {9, s.Allowed}, {10, s.Cell},
                                                 {2, s.Bold}};
    // A template has no readings, so the source returns nothing: deviations and verdicts are
    // stored as empty strings, while the limits keep their numbers.
    for (const TFormulaCell &cell : FormulaCells(TemplateKind::AnalogInput, [](int, int) { return std::nullopt; }))
        s.Formula(cell, formats.at(cell.Column));

    s.Text(VerdictRow, 1, "Заключение:", s.Bold);
    s.Merge(VerdictRow, 3, VerdictRow, 6, "По результатам калибровки выдан:");
    s.Merge(VerdictRow, 7, VerdictRow, 8, "сертификат калибровки № 000/00");
    s.Text(DateRow, 1, "Метролог: ", s.Bold);
    s.Merge(DateRow, 2, DateRow, 5, Signature);
    s.Text(DateRow, 6, "Дата калибровки:", s.Bold);
    s.Blank(SerialRow, SerialColumn, s.Plain);
    s.Blank(DateRow, DateColumn, s.Plain);

    // A cell rule compares with an expression, so the word carries its own quotes.
    s.RedWhen(FirstDataRow, 10, LastDataRow, 10, LXW_CONDITIONAL_TYPE_CELL, LXW_CONDITIONAL_CRITERIA_EQUAL_TO,
              "\"Негоден\"");
    // The overall verdict is in capitals. Worksheet comparison ignores case, so this spelling
    // matches НЕГОДЕН as well.
    s.RedWhen(VerdictRow, 2, VerdictRow, 2, LXW_CONDITIONAL_TYPE_CELL, LXW_CONDITIONAL_CRITERIA_EQUAL_TO,
              "\"Негоден\"");
    Common(s, PrintLastRow, LastColumn);
}

// Keeps the order of WriteAnalogInput, grid before formulas, and adds the side table of limits and
// a filter on the verdicts.
void WriteThermal(lxw_workbook *book)
{
    using namespace Thermal;
    TSheet s(book, workbook_add_worksheet(book, SheetName));
    worksheet_set_column(s.Sheet, 0, 1, 14, nullptr);
    worksheet_set_column(s.Sheet, 2, 14, 11, nullptr);
    // Index 16 is column Q, which holds the sensor names of the side table.
    worksheet_set_column(s.Sheet, 16, 16, 16, nullptr);

    s.Merge(1, 1, 1, 15, Owner);
    s.Merge(2, 1, 2, 15, ("Юридический адрес: " + std::string(Address)).c_str());
    s.Merge(3, 1, 3, 15, ("Почтовый адрес: " + std::string(Address)).c_str());
    s.Merge(4, 1, 4, 15, Phone);
    s.Merge(6, 1, 6, 15, "Протокол калибровки № 000/00", s.Title);
    s.Text(8, 1, "Наименование ИИС:", s.Bold);
    s.Merge(8, 3, 8, 13, "модуль аналогового ввода ЛОРК2-T1");
    s.Text(9, 1, "Заводской номер:", s.Bold);
    s.Merge(9, 3, 9, 13, "");
    // Replaces the empty text of the merge with 0, so it must follow the merge.
    s.Number(9, 3, 0, s.Plain);
    s.Text(10, 1, "Версия прошивки:", s.Bold);
    s.Blank(10, 3, s.Plain);
    s.Text(11, 1, "Дата изготовления:", s.Bold);
    s.Merge(11, 3, 11, 13, "01.2026");
    s.Text(12, 1, "Регистрационный номер:", s.Bold);
    s.Text(13, 1, "Принадлежащий:", s.Bold);
    s.Merge(13, 3, 13, 5, Owner);
    s.Text(13, 6, "ИНН");
    s.Merge(13, 7, 13, 8, TaxNumber);
    s.Text(15, 1, "Средства калибровки:", s.Bold);
    s.Text(16, 1, "1. Компаратор-калибратор КМ300Р, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(17, 1, "2. Магазин сопротивлений, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(18, 1, "3. Мультиметр 34401A, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(19, 1, "4. Измеритель сопротивления изоляции, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(20, 1, "5. Измеритель параметров микроклимата, зав. № 0000, свидетельство № 0000 до 00.00.0000");
    s.Text(22, 1, "Условия калибровки:", s.Bold);
    s.Text(22, 7, "Измеренные значения", s.Bold);
    s.Text(22, 11, "Допускаемые пределы", s.Bold);
    Conditions(s, 23, 7, 11);
    s.Text(28, 1, "Методика калибровки: ", s.Bold);
    s.Text(29, 1, MethodText);
    s.Text(31, 1, "Результаты калибровки:", s.Bold);
    s.Text(32, 1, "1 Внешний осмотр: ");
    s.Text(32, 6, "соответствует ");
    s.Text(32, 9, "требованиям методики калибровки");
    s.Text(33, 1, "2 Проверка электрического сопротивления изоляции:");
    s.Text(33, 9, "в допуске");
    s.Text(33, 10, "допуск 20 МОм");
    s.Text(34, 1, "3 Определение метрологических характеристик:", s.Bold);

    for (int k = 0; k < Blocks; ++k) {
        const TBlock &block = BlockTable[k];
        const bool linear = block.Kind == Sensor::Linear;
        // SecondUnit gives мВ from block 24 on, but of the linear blocks only 37 is in millivolts;
        // 38 and 39 are in ohms.
        const std::string unit = linear ? (k == 37 ? "мВ" : "Ом") : SecondUnit(k);
        // Rows 36 and 37 for the first block, then 83 rows further for each next one: 80 of data,
        // a blank one and two of header.
        const int h = FirstDataRow - 2 + BlockRows * k;
        s.Merge(h, 1, h + 1, 1, "Наименование канала", s.Header);
        s.Merge(h, 2, h + 1, 2, "Тип датчиков ТС", s.Header);
        s.Merge(h, 3, h, 5, "Проверяемые точки Xi", s.Header);
        s.Text(h + 1, 3, "i", s.Header);
        s.Merge(h, 6, h, 8, "Наблюдаемые отсчеты Yij(Xi)", s.Header);
        s.Text(h + 1, 6, "j", s.Header);
        s.Merge(h, 9, h, 14, "Абсолютная погрешность", s.Header);
        s.Merge(h, 15, h + 1, 15, "Вывод", s.Header);
        // A linear block has one quantity, so each pair of columns for °С and the second unit
        // becomes one merged cell.
        if (linear) {
            s.Merge(h + 1, 4, h + 1, 5, unit.c_str(), s.Header);
            s.Merge(h + 1, 7, h + 1, 8, unit.c_str(), s.Header);
            s.Merge(h + 1, 9, h + 1, 10, ("Yij(Xi) - Xi, " + unit + " ").c_str(), s.Header);
            s.Merge(h + 1, 11, h + 1, 12, ("Δаi, " + unit).c_str(), s.Header);
            s.Merge(h + 1, 13, h + 1, 14, ("Δа, " + unit).c_str(), s.Header);
        } else {
            s.Text(h + 1, 4, "°С", s.Header);
            s.Text(h + 1, 5, unit.c_str(), s.Header);
            s.Text(h + 1, 7, "°С", s.Header);
            s.Text(h + 1, 8, unit.c_str(), s.Header);
            s.Text(h + 1, 9, "Yij(Xi) - Xi, °С  ", s.Header);
            s.Text(h + 1, 10, ("Yij(Xi) - Xi, " + unit + " ").c_str(), s.Header);
            s.Text(h + 1, 11, "Δаi, °С", s.Header);
            s.Text(h + 1, 12, ("Δаi, " + unit).c_str(), s.Header);
            s.Text(h + 1, 13, "Δа, °С", s.Header);
            s.Text(h + 1, 14, ("Δа, " + unit).c_str(), s.Header);
        }
        for (int c = 0; c < Inputs; ++c) {
            const int r = Row(k, c, 0, 0);
            s.Merge(r, 1, r + InputRows - 1, 1, ("AI " + std::to_string(c + 1)).c_str(), s.Cell);
            s.Merge(r, 2, r + InputRows - 1, 2, block.Type, s.Cell);
            for (int p = 0; p < Points; ++p) {
                const int r0 = Row(k, c, p, 0);
                s.MergeNumber(r0, 3, r0 + 3, 3, p + 1, s.Cell);
                if (linear) {
                    s.MergeNumber(r0, 4, r0 + 3, 5, block.PointValues[p], s.Nominal);
                    // The largest deviation goes into K and the limit into M, the left cells of
                    // these merges.
                    s.Merge(r0, 11, r0 + 3, 12, "", s.Reading);
                    s.Merge(r0, 13, r0 + 3, 14, "", s.Allowed);
                } else {
                    s.MergeNumber(r0, 4, r0 + 3, 4, block.PointValues[p], s.Nominal);
                    // Derived blocks get the number here too; their E formula replaces it later,
                    // with the same number as its result.
                    s.MergeNumber(r0, 5, r0 + 3, 5, Nominal(k, p), s.Nominal);
                    for (int col = 11; col <= 14; ++col)
                        s.Merge(r0, col, r0 + 3, col, "", col <= 12 ? s.Reading : s.Allowed);
                }
                s.Merge(r0, 15, r0 + 3, 15, "", s.Cell);
                for (int j = 0; j < Readings; ++j) {
                    s.Number(r0 + j, 6, j + 1, s.Cell);
                    if (linear) {
                        // Readings and deviations have a cell per row, so these merges span two
                        // columns of one row: G:H and I:J.
                        s.Merge(r0 + j, TemperatureColumn, r0 + j, ValueColumn, "", s.Reading);
                        s.Merge(r0 + j, 9, r0 + j, 10, "", s.Reading);
                    } else {
                        s.Blank(r0 + j, TemperatureColumn, s.Reading);
                        s.Blank(r0 + j, ValueColumn, s.Reading);
                    }
                }
            }
        }
    }
    // Fills Q, R and S beside the first block. The limit formulas name R and S cells by side.Row,
    // so the entries must be written at exactly those rows.
    for (const TSideRow &side : SideTable) {
        s.Text(side.Row, 17, side.Type, s.Cell);
        if (side.Temperature)
            s.Number(side.Row, 18, *side.Temperature, s.Cell);
        else
            s.Blank(side.Row, 18, s.Cell);
        s.Number(side.Row, 19, side.Value, s.Cell);
    }
    // Column 5 is needed for the derived blocks, whose nominal in E is a formula.
    const std::map<int, lxw_format *> formats = {{5, s.Nominal}, {9, s.Reading}, {10, s.Reading},
                                                 {11, s.Reading}, {12, s.Reading}, {13, s.Allowed},
                                                 {14, s.Allowed}, {15, s.Cell}, {2, s.Bold}};
    for (const TFormulaCell &cell : FormulaCells(TemplateKind::Thermal, [](int, int) { return std::nullopt; }))
        s.Formula(cell, formats.at(cell.Column));

    s.Text(VerdictRow, 1, "Заключение:", s.Bold);
    s.Merge(VerdictRow, 3, VerdictRow, 7, "по результатам калибровки выдан:");
    s.Merge(VerdictRow, 9, VerdictRow, 13, "сертификат калибровки № 000/00 от 00.00.0000");
    s.Text(DateRow, 1, "Метролог: ", s.Bold);
    s.Merge(DateRow, 2, DateRow, 5, Signature);
    s.Merge(DateRow, 6, DateRow, 8, "Дата калибровки:", s.Bold);
    s.Blank(DateRow, DateColumn, s.Plain);

    // A text rule takes the bare word and ignores case, so the same word also finds НЕГОДЕН in the
    // rule below. Годен does not contain it and stays unmarked.
    s.RedWhen(FirstDataRow, 15, LastDataRow, 15, LXW_CONDITIONAL_TYPE_TEXT,
              LXW_CONDITIONAL_CRITERIA_TEXT_CONTAINING, "Негоден");
    s.RedWhen(VerdictRow, 2, VerdictRow, 2, LXW_CONDITIONAL_TYPE_TEXT, LXW_CONDITIONAL_CRITERIA_TEXT_CONTAINING,
              "Негоден");
    // Zero-based: row index 36 is sheet row 37, the lower header row, and column index 14 is O.
    // The filter thus has its button in the header and covers the verdicts down to the last data
    // row.
    worksheet_autofilter(s.Sheet, FirstDataRow - 2, 14, LastDataRow - 1, 14);
    Common(s, PrintLastRow, LastColumn);
}

bool Write(const char *path, void (*fill)(lxw_workbook *))
{
    lxw_workbook *book = workbook_new(path);
    if (!book)
        return false;
    fill(book);
    // The file is written here, so a path that cannot be written shows up now and not in
    // workbook_new. The call frees the book even when it fails, so book must not be used
    // afterwards.
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        std::fprintf(stderr, "%s: %s\n", path, lxw_strerror(error));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <analog-input.xlsx> <thermal.xlsx>\n", argv[0]);
        return 2;
    }
    // A failure with the first file ends the run before the second is started. The exit code is 0
    // when both were written, 1 when one failed, and 2, above, for a wrong number of arguments.
    return Write(argv[1], WriteAnalogInput) && Write(argv[2], WriteThermal) ? 0 : 1;
}
