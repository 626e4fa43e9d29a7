// The adjustment tab: the coefficient and output-code grids, the factory number and the MAC address.
#include "modules/controller/frmPlcController.h"

#include "device/TimedWriteSequence.h"
#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/controller/frmPlcControllerShared.h"
#include "platform/FieldCheck.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Fills, colours and reads the adjustment page. BuildCalibrationTab creates the widgets and
// connects the change signal of both grids; InitialiseGrids then writes headings and neutral
// values and fixes the sizes, so it must run second. Model values enter through
// UpdateCalibrationView, while edits in a grid pass GridItemChanged, which replaces unreadable
// text and colours the cell. For a write, CalibrationFromView turns the fields into one set of
// values, and StartBlockWrite sends it and then asks for a read-back. Edits stay in the widgets
// until a caller takes that set.
const QString BadNumberText = QStringLiteral("Введено неверное число.");

// Each n admits a letter or digit but does not require one, and the part after the semicolon makes
// a space the blank character. An unfilled field is therefore valid for the mask and still returns
// its colons as text.
const QString MacMask = QStringLiteral("nn:nn:nn:nn:nn:nn; ");

// Tells an empty masked field from a filled one. With the mask on, text() keeps the separators, so
// isEmpty() would be false even when nothing was typed.
bool MacHasDigits(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Takes column before row, the reverse of QTableWidget::item. A table cell has no item until one
// is set, so a missing one is created here and handed to the grid, which owns it; callers never
// get null for a position inside the grid.
QTableWidgetItem *Cell(QTableWidget *grid, int column, int row)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

// The new text raises itemChanged, so a value cell set here is also checked and coloured by
// GridItemChanged.
void SetCell(QTableWidget *grid, int column, int row, const QString &text)
{
    Cell(grid, column, row)->setText(text);
}

QString CellText(QTableWidget *grid, int column, int row)
{
    return Cell(grid, column, row)->text();
}

} // namespace

// White at 1, fading to full red at a distance of 1 or more. For 1.5 the distance is 127.5, green
// and blue become 127 and the cell is (255, 127, 127); 0 and 2 both give (255, 0, 0). Text that
// does not read counts as 1 and stays white.
QColor TformPlcController::AiCellColor(const QString &text)
{
    if (text.isEmpty())
        return QApplication::palette().color(QPalette::Button);
    const double v = ParseUiNumber(text).value_or(1.0);
    const double distance = std::min(255.0 * std::fabs(v - 1.0), 255.0);
    // A NaN passes through std::min unchanged, and converting it to int would be undefined, so it
    // is caught first and shown as full red.
    const int g = std::isnan(distance) ? 0 : int(255.0 - distance);
    return QColor(255, g, g);
}

QColor TformPlcController::AoCellColor(const QString &text)
{
    if (text.isEmpty())
        return QApplication::palette().color(QPalette::Button);
    return QApplication::palette().color(QPalette::Base);
}

void TformPlcController::BuildCalibrationTab()
{
    auto *layout = new QGridLayout(tsCalibration);
    const TImageList &images = Services().ilDeviceFormImages();
    const TImageList &tabs = Services().ilTabImages();

    Label6 = Label(FVariant.CalibrationTableTitle, tsCalibration, "Label6");
    layout->addWidget(Label6, 0, 0);
    // The row height of 18 and the disabled scroll bars rely on InitialiseGrids, which sizes the
    // grid as rows times 18. Changing the height in one place only would cut rows off with no way
    // to scroll to them.
    const auto makeGrid = [this](const char *name, int rows) {
        auto *grid = new QTableWidget(rows, 3, tsCalibration);
        grid->setObjectName(QString::fromLatin1(name));
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(18);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setTabKeyNavigation(true);
        grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
        // Connected before any cell is filled, so the default values written by InitialiseGrids
        // already go through the handler.
        connect(grid, &QTableWidget::itemChanged, this,
                [this, grid](QTableWidgetItem *item) { GridItemChanged(grid, item); });
        return grid;
    };
    // Nine rows are a heading and eight inputs, three are a heading and two outputs. They are
    // literals and must stay one above AiCount and AoCount, because the loops that fill and read
    // the grids run up to those constants.
    sgCalibarationTableAi = makeGrid("sgCalibarationTableAi", 9);
    sgCalibarationTableAo = makeGrid("sgCalibarationTableAo", 3);

    // Returns the button column together with its two buttons, so one lambda serves both grids and
    // the members are assigned from the pairs afterwards.
    const auto sideButtons = [&](const char *defaultName, const char *wizardName) {
        auto *column = new QVBoxLayout;
        auto *reset = new QPushButton(tabs.Icon(TabImage::SetAllLow), QString(), tsCalibration);
        reset->setObjectName(QString::fromLatin1(defaultName));
        reset->setToolTip(QStringLiteral("Сбросить все коэфициенты в исходное значение"));
        auto *wizard = new QPushButton(images.Icon(DeviceFormImage::Update), QString(), tsCalibration);
        wizard->setObjectName(QString::fromLatin1(wizardName));
        wizard->setToolTip(FVariant.WizardHint);
        // The automatic procedure is not part of these windows: the button would do nothing.
        wizard->hide();
        column->addWidget(reset);
        column->addWidget(wizard);
        column->addStretch();
        return std::pair{column, std::pair{reset, wizard}};
    };
    auto [aiButtons, ai] = sideButtons("btnDefaultAi", "btnRUNWizardAi");
    auto [aoButtons, ao] = sideButtons("btnDefaultAo", "btnRUNWizardAo");
    btnDefaultAi = ai.first;
    btnRUNWizardAi = ai.second;
    btnDefaultAo = ao.first;
    btnRUNWizardAo = ao.second;
    layout->addWidget(sgCalibarationTableAi, 1, 0);
    layout->addLayout(aiButtons, 1, 1);
    layout->addWidget(sgCalibarationTableAo, 2, 0);
    layout->addLayout(aoButtons, 2, 1);

    auto *fields = new QGridLayout;
    auto *serialLabel = new QLabel(QStringLiteral("Заводской номер:"), tsCalibration);
    edSerialNumber = new QLineEdit(tsCalibration);
    edSerialNumber->setObjectName(QStringLiteral("edSerialNumber"));
    // Limits typing to digits but sets no upper bound and lets the field be empty; the 32-bit
    // range is checked in CalibrationFromView.
    edSerialNumber->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edSerialNumber));
    edSerialNumber->installEventFilter(this);
    FieldCheck::InstallFocusHighlight(edSerialNumber);
    serialLabel->setBuddy(edSerialNumber);
    fields->addWidget(serialLabel, 0, 0);
    fields->addWidget(edSerialNumber, 0, 1);
    auto *macLabel = Label(QStringLiteral("MAC-адрес:"), tsCalibration, "Label11");
    edMacAddress = new QLineEdit(tsCalibration);
    edMacAddress->setObjectName(QStringLiteral("edMacAddress"));
    edMacAddress->setInputMask(MacMask);
    edMacAddress->setMaxLength(17);
    edMacAddress->setText(QStringLiteral("00:00:00:00:00:00"));
    edMacAddress->setFont(QFont(QStringLiteral("Lucida Console")));
    edMacAddress->installEventFilter(this);
    // The unknown form has no mask (its separators would read as a value); the user's first key
    // brings it back around what was typed.
    connect(edMacAddress, &QLineEdit::textEdited, this, &TformPlcController::MacAddressEdited);
    FieldCheck::InstallFocusHighlight(edMacAddress);
    macLabel->setBuddy(edMacAddress);
    fields->addWidget(macLabel, 1, 0);
    fields->addWidget(edMacAddress, 1, 1);
    layout->addLayout(fields, 3, 0);

    auto *buttons = new QHBoxLayout;
    AddUpdateWriteButtons(buttons, tsCalibration, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    layout->addLayout(buttons, 4, 0);
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(2, 1);

    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlcController::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlcController::btnWriteCalibrValsClick);
    connect(btnDefaultAi, &QPushButton::clicked, this, &TformPlcController::btnDefaultAiClick);
    connect(btnDefaultAo, &QPushButton::clicked, this, &TformPlcController::btnDefaultAoClick);
}

void TformPlcController::InitialiseGrids()
{
    // Leaving only ItemIsEnabled takes away editing and selection, which keeps headings and
    // channel names fixed although the grid opens an editor on every trigger.
    const auto fixed = [](QTableWidget *grid, int column, int row, const QString &text) {
        QTableWidgetItem *item = Cell(grid, column, row);
        item->setFlags(Qt::ItemIsEnabled);
        item->setText(text);
    };
    fixed(sgCalibarationTableAi, 0, 0, QStringLiteral("Канал"));
    fixed(sgCalibarationTableAi, 1, 0, QStringLiteral("Коэффициент по току"));
    fixed(sgCalibarationTableAi, 2, 0, QStringLiteral("Коэффициент по напряжению"));
    for (int row = 1; row <= TDevicePlcController::AiCount; ++row)
        fixed(sgCalibarationTableAi, 0, row, QStringLiteral("AI%1").arg(row));
    fixed(sgCalibarationTableAo, 0, 0, QStringLiteral("Канал"));
    fixed(sgCalibarationTableAo, 1, 0, QStringLiteral("Минимум"));
    fixed(sgCalibarationTableAo, 2, 0, QStringLiteral("Максимум"));
    for (int row = 1; row <= TDevicePlcController::AoCount; ++row)
        fixed(sgCalibarationTableAo, 0, row, QStringLiteral("AO%1").arg(row));
    // The click handlers double as initialisers: they touch only the grid and need no device.
    btnDefaultAiClick();
    btnDefaultAoClick();
    ColourGrid(sgCalibarationTableAi);
    ColourGrid(sgCalibarationTableAo);
    // The design's widths, widened where this platform's font needs more room for a heading.
    for (QTableWidget *grid : {sgCalibarationTableAi, sgCalibarationTableAo}) {
        // The grid's own colour, which shows under a cell being edited; each cell paints its own.
        QPalette palette = grid->palette();
        palette.setColor(QPalette::Base, FocusColor());
        grid->setPalette(palette);
        // Sums the frame and the final column widths. With headings that fit, that is 60 + 167 +
        // 167 = 394 plus the frame on both sides; a longer heading widens its column and the grid
        // with it. The heading texts must already be set, since they are measured here.
        int width = 2 * grid->frameWidth();
        for (int column = 0; column < grid->columnCount(); ++column) {
            const int heading = grid->fontMetrics().horizontalAdvance(CellText(grid, column, 0)) + 12;
            grid->setColumnWidth(column, std::max(column == 0 ? 60 : 167, heading));
            width += grid->columnWidth(column);
        }
        grid->setFixedSize(width, grid->rowCount() * 18 + 2 * grid->frameWidth());
    }
}

// Shows the model's values cell by cell, passing the registers behind each one so that a value the
// module never gave can be told from a real one. Does nothing without a device.
void TformPlcController::UpdateCalibrationView()
{
    if (!FDevice)
        return;
    const TDevicePlcController &model = *FDevice;
    for (int n = 1; n <= TDevicePlcController::AiCount; ++n) {
        const TPlcAnalogInputCalibration &c = model.AnalogInputCalibrations[size_t(n - 1)];
        // A coefficient is a single and covers two registers, hence the step of 2: AI3 starts at
        // index 4. The five decimals must match the 5 given to SavedSingle in CalibrationFromView,
        // or an untouched cell would no longer be recognised as showing the model's value.
        UnknownValue::Show(Cell(sgCalibarationTableAi, 1, n), model, {Register("CalibrationAiCurrent", 2 * (n - 1)), 2},
                           UiFixedText(double(c.ValueCurrent), 5));
        UnknownValue::Show(Cell(sgCalibarationTableAi, 2, n), model, {Register("CalibrationAiVoltage", 2 * (n - 1)), 2},
                           UiFixedText(double(c.ValueVoltage), 5));
    }
    for (int k = 1; k <= TDevicePlcController::AoCount; ++k) {
        const TPlcAnalogOutputCalibration &c = model.AnalogOutputCalibrations[size_t(k - 1)];
        // An output code fits one register, so here the index moves by one per channel.
        UnknownValue::Show(Cell(sgCalibarationTableAo, 1, k), model, {Register("CalibrationAoMin", k - 1)},
                           QString::number(c.ValueMin));
        UnknownValue::Show(Cell(sgCalibarationTableAo, 2, k), model, {Register("CalibrationAoMax", k - 1)},
                           QString::number(c.ValueMax));
    }
    UnknownValue::Show(edSerialNumber, model, {Register("CalibrationSerialNumber"), 2},
                       QString::number(model.CalibrationSerialNumber));
    ShowMacAddress();
}

// Needs a device; the callers check for it. The mask is chosen before the text is set: an address
// is laid into the mask, while the unknown form must stand without separators.
void TformPlcController::ShowMacAddress()
{
    const TRegisterBlock words{Register("CalibrationMacAddress"), 3};
    edMacAddress->setInputMask(UnknownValue::Known(*FDevice, words.Address, words.Count) ? MacMask : QString());
    UnknownValue::Show(edMacAddress, *FDevice, words, PlcMacText(FDevice->MacAddress));
}

// Runs on user edits only, since setText does not emit textEdited; the setText below therefore
// cannot call it again. With a mask already in place there is nothing to restore.
void TformPlcController::MacAddressEdited()
{
    if (!edMacAddress->inputMask().isEmpty())
        return;
    const QString typed = edMacAddress->text();
    // Setting the text moves the cursor to the end, so the position is saved and put back to let
    // typing continue after the first character.
    const int at = edMacAddress->cursorPosition();
    edMacAddress->setInputMask(MacMask);
    edMacAddress->setText(typed);
    edMacAddress->setCursorPosition(at);
    // Nothing the mask took: the field is as unknown as before, once this edit has been heard
    // everywhere.
    if (!MacHasDigits(edMacAddress->text())) {
        QPointer<TformPlcController> self(this);
        // Runs from the event loop, after the other listeners of this edit. By then the window may
        // be gone, the device released or more text typed, so all three are tested again.
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->FDevice && !MacHasDigits(self->edMacAddress->text()))
                self->ShowMacAddress();
        }, Qt::QueuedConnection);
    }
}

void TformPlcController::btnUpdateCalibrValsClick()
{
    if (FDevice)
        FDevice->RequestCalibration();
}

void TformPlcController::btnDefaultAiClick()
{
    for (int row = 1; row <= TDevicePlcController::AiCount; ++row)
        for (int column = 1; column <= 2; ++column)
            SetCell(sgCalibarationTableAi, column, row, QStringLiteral("1"));
}

// Changes the grid only; the module keeps its codes until they are written.
void TformPlcController::btnDefaultAoClick()
{
    for (int row = 1; row <= TDevicePlcController::AoCount; ++row) {
        SetCell(sgCalibarationTableAo, 1, row, QStringLiteral("3000"));
        SetCell(sgCalibarationTableAo, 2, row, QStringLiteral("17000"));
    }
}

// Needs a device. Starts from a copy of the model, replaces each value with what its field gives
// and stops at the first that does not read, so one message appears and the partly filled copy is
// dropped.
std::optional<TDevicePlcController::TCalibration> TformPlcController::CalibrationFromView(bool keepShownModelValues)
{
    // Everything is read and range-checked first; nothing reaches the model before all of it read.
    const TDevicePlcController &model = *FDevice;
    TDevicePlcController::TCalibration values{model.AnalogInputCalibrations, model.AnalogOutputCalibrations,
                                              model.CalibrationSerialNumber, model.MacAddress};
    // `shown` is the model's value. If it is 1.0234567, the cell shows it to five decimals; saving
    // an untouched cell keeps 1.0234567, while a module write takes the rounded 1.02346.
    const auto single = [keepShownModelValues](const QString &text, float shown) {
        return keepShownModelValues ? SavedSingle(text, shown, 5) : ParseUiSingle(text);
    };
    const auto integer = [keepShownModelValues](const QString &text, qint64 shown, qint64 max, qint64 &value) {
        if (keepShownModelValues && text == QString::number(shown)) {
            value = shown;
            return true;
        }
        return FieldCheck::ParseIntText(text, 0, max, value);
    };
    bool ok = true;
    for (int n = 1; ok && n <= TDevicePlcController::AiCount; ++n) {
        TPlcAnalogInputCalibration &input = values.Inputs[size_t(n - 1)];
        const auto current = single(CellText(sgCalibarationTableAi, 1, n), input.ValueCurrent);
        const auto voltage = single(CellText(sgCalibarationTableAi, 2, n), input.ValueVoltage);
        ok = current && voltage;
        if (ok)
            input = {*current, *voltage};
    }
    for (int k = 1; ok && k <= TDevicePlcController::AoCount; ++k) {
        TPlcAnalogOutputCalibration &output = values.Outputs[size_t(k - 1)];
        qint64 min = 0, max = 0;
        // Both codes are limited to 0..65535, so the casts to uint16_t below lose nothing; 70000
        // is refused rather than wrapped.
        ok = integer(CellText(sgCalibarationTableAo, 1, k), output.ValueMin, 0xFFFF, min)
            && integer(CellText(sgCalibarationTableAo, 2, k), output.ValueMax, 0xFFFF, max);
        if (ok)
            output = {uint16_t(min), uint16_t(max)};
    }
    qint64 serial = 0;
    ok = ok && integer(edSerialNumber->text(), values.SerialNumber, 0xFFFFFFFFLL, serial);
    ok = ok && ParsePlcMacText(edMacAddress->text(), values.MacAddress);
    if (!ok) {
        InvalidInput(BadNumberText);
        return std::nullopt;
    }
    values.SerialNumber = uint32_t(serial);
    return values;
}

// True means refused and already reported, so the caller just returns. Without a link there is no
// module whose mode could forbid the write, and this check lets it pass.
bool TformPlcController::CalibrationWriteOutOfMode()
{
    // A loaded adjustment file shows its tab in any work mode; the module takes it in one only.
    if (!FDevice->Link || FDevice->WorkMode == WorkModeAdjustment)
        return false;
    const QString text = QStringLiteral("Данные регулировки записываются в модуль только в режиме регулировки (F11). "
                                        "Ничего не записано.");
    Services().AddToLog(text, LogColor::Red, false);
    ShowError(text);
    return true;
}

void TformPlcController::btnWriteCalibrValsClick()
{
    // The order matters: the device is tested before it is used, and the checks that can report
    // come last, so a click during a running write stays silent.
    if (!FDevice || FWriter->IsRunning() || CalibrationWriteOutOfMode() || CalibrationWriteRefused(*FDevice))
        return;
    const auto values = CalibrationFromView(false);
    if (!values)
        return;
    // The values are copied into the lambda, so edits made after the click do not change what is
    // sent.
    StartBlockWrite([this, values = *values] { return FDevice->WriteCalibration(values); },
                    [this] { FDevice->RequestCalibration(); });
}

// Setting text or background raises itemChanged again; FColouring stops that recursion. Headings
// are left alone. In the input grid "abc" becomes "1" and turns white, in the output grid it
// becomes "0"; empty text stays empty. Only readability is tested here, so an output code of 70000
// remains until CalibrationFromView refuses it.
void TformPlcController::GridItemChanged(QTableWidget *grid, QTableWidgetItem *item)
{
    if (FColouring || !item || item->row() == 0 || item->column() == 0)
        return;
    FColouring = true;
    // A committed text that is no number becomes the channel's neutral value.
    const QString text = item->text();
    if (!text.isEmpty() && !ParseUiNumber(text))
        item->setText(grid == sgCalibarationTableAi ? QStringLiteral("1") : QStringLiteral("0"));
    item->setBackground(grid == sgCalibarationTableAi ? AiCellColor(item->text()) : AoCellColor(item->text()));
    FColouring = false;
}

// Gives every cell a background of its own; without one, the focus colour set as the grid's base
// would show through. Headings are painted here because GridItemChanged skips them.
void TformPlcController::ColourGrid(QTableWidget *grid)
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column) {
            QTableWidgetItem *item = Cell(grid, column, row);
            if (row == 0 || column == 0) {
                item->setBackground(face);
                continue;
            }
            GridItemChanged(grid, item);
        }
}
