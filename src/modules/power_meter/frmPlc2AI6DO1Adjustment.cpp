// The adjustment tab: its page, the calibration view with the factory number, the adjustment log and
// the coefficient descriptors of its panels.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/UiNumber.h"
#include "device/UnknownValue.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"
#include "platform/FieldCheck.h"
#include "platform/TextRoom.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// Creates the tab's widgets and stores each coefficient panel in its descriptor, so it has to run
// before SetupCoefficientFrames, which reaches the panels through Frame(). The timer and the write
// sequence are only created here; nothing is started or sent.
void TformPlc2AI6DO1::BuildCalibrationPage(QWidget *page)
{
    auto *layout = new QGridLayout(page);

    auto *panel4 = new QGroupBox(QStringLiteral("НАСТРОЙКИ РЕГУЛИРОВКИ"), page);
    panel4->setObjectName(QStringLiteral("Panel4"));
    auto *options = new QVBoxLayout(panel4);
    for (int k = 0; k < 5; ++k) {
        chbUseInterval[k] = new QCheckBox(QStringLiteral("Использовать поддиап. %1").arg(k), panel4);
        chbUseInterval[k]->setObjectName(QStringLiteral("chbUseInterval%1").arg(k));
        options->addWidget(chbUseInterval[k]);
        // Wired to clicked rather than toggled: setChecked from code, as just below, does not run
        // the handler, only a click does.
        connect(chbUseInterval[k], &QCheckBox::clicked, this, [this, k] { chbUseIntervalClick(k); });
    }
    chbUseInterval[0]->setChecked(true);
    grdIntervals = new QTableWidget(6, 2, panel4);
    grdIntervals->setObjectName(QStringLiteral("grdIntervals"));
    grdIntervals->horizontalHeader()->hide();
    grdIntervals->verticalHeader()->hide();
    grdIntervals->horizontalHeader()->setDefaultSectionSize(75);
    grdIntervals->verticalHeader()->setDefaultSectionSize(18);
    grdIntervals->setRowHeight(0, 34);
    grdIntervals->setWordWrap(true);
    // Tab leaves the grid for the next control instead of stepping through its cells.
    grdIntervals->setTabKeyNavigation(false);
    grdIntervals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdIntervals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two 75-pixel columns plus 2 pixels give 152 wide; the 34-pixel caption row, five 18-pixel
    // rows and 2 more give 126 high. With both scroll bars off, whatever did not fit could not be
    // scrolled into view.
    grdIntervals->setFixedSize(2 * 75 + 2, 34 + 5 * 18 + 2);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 2; ++column) {
            // Row 0 stands in for the hidden header: its cells are enabled but neither editable
            // nor selectable. Rows 1 to 5 belong to sub-ranges 0 to 4 and show "--" until a bound
            // is known.
            auto *item = new QTableWidgetItem(row == 0 ? QString() : QStringLiteral("--"));
            if (row == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
                item->setTextAlignment(Qt::AlignCenter);
            }
            grdIntervals->setItem(row, column, item);
        }
    grdIntervals->item(0, 0)->setText(QStringLiteral("Начало\nинтервала, А"));
    grdIntervals->item(0, 1)->setText(QStringLiteral("Конец\nинтервала, А"));
    // Sub-range 0 starts at zero; tsCalibrationShow puts this text back each time it runs.
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    GrowGridToTexts(grdIntervals);
    options->addWidget(grdIntervals);
    btnUploadThresholds = new QPushButton(QStringLiteral("Загрузить пороги в модуль"), panel4);
    btnUploadThresholds->setObjectName(QStringLiteral("btnUploadThresholds"));
    options->addWidget(btnUploadThresholds);
    options->addStretch();
    // Connected only after the cells are filled, otherwise the initial texts would run the edit
    // handler. From here on a setText from code that changes a cell raises itemChanged just as
    // typing does.
    connect(grdIntervals, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        grdIntervalsSetEditText(item->row(), item->column());
    });
    connect(btnUploadThresholds, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUploadThresholdsClick);

    auto *grbLog = new QGroupBox(QStringLiteral("ЛОГ РЕГУЛИРОВКИ"), page);
    grbLog->setObjectName(QStringLiteral("grbLog"));
    auto *logLayout = new QVBoxLayout(grbLog);
    RegLog = new QTextEdit(grbLog);
    RegLog->setObjectName(QStringLiteral("RegLog"));
    RegLog->setReadOnly(true);
    RegLog->setLineWrapMode(QTextEdit::NoWrap);
    RegLog->setFont(QFont(QStringLiteral("Lucida Console")));
    logLayout->addWidget(RegLog);

    auto *serial = new QWidget(page);
    serial->setObjectName(QStringLiteral("pnlSerialNumber"));
    auto *serialLayout = new QHBoxLayout(serial);
    auto *serialLabel = new QLabel(QStringLiteral("Заводской номер устройства:"), serial);
    edDeviceFactoryNumber = new QLineEdit(QStringLiteral("0"), serial);
    edDeviceFactoryNumber->setObjectName(QStringLiteral("edDeviceFactoryNumber"));
    serialLabel->setBuddy(edDeviceFactoryNumber);
    FieldCheck::InstallFocusHighlight(edDeviceFactoryNumber);
    edDeviceFactoryNumber->installEventFilter(this);
    Image2 = new QLabel(serial);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(QIcon(QStringLiteral(":/icons/config.svg")).pixmap(32, 32));
    Image2->setFixedSize(32, 32);
    Image2->installEventFilter(this);
    serialLayout->addWidget(Image2);
    serialLayout->addWidget(serialLabel);
    serialLayout->addWidget(edDeviceFactoryNumber);
    // The helper fills in both button pointers, so the connections below have to follow it.
    AddUpdateWriteButtons(serialLayout, serial, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnWriteCalibrValsClick);

    btnExecReg = new QPushButton(QStringLiteral("Выполнить типовую регулировку"), panel4);
    btnExecReg->setObjectName(QStringLiteral("btnExecReg"));
    btnResetGains = new QPushButton(QStringLiteral("Обнулить выбранные коэффициенты"), panel4);
    btnResetGains->setObjectName(QStringLiteral("btnResetGains"));
    btnResetGains->setEnabled(false);
    // These two are created after the check boxes and the grid, but inserting at positions 0 and 1
    // puts them at the top of the column and leaves the stretch at its end.
    options->insertWidget(0, btnExecReg);
    options->insertWidget(1, btnResetGains);
    // One button with two roles, chosen at the moment of the click: while a panel is active it
    // goes on to calculate the gain, otherwise it starts the adjustment.
    connect(btnExecReg, &QPushButton::clicked, this, [this] {
        if (ActiveFrame)
            btnExecRegClickToCalcGain();
        else
            btnExecRegClickToStartRegulation();
    });
    connect(btnResetGains, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnResetGainsClick);

    // The thirteen coefficient panels.
    auto *panels = new QWidget(page);
    auto *panelsLayout = new QVBoxLayout(panels);
    auto *common = new QGroupBox(QStringLiteral("Общие коэффициенты"), panels);
    common->setObjectName(QStringLiteral("grbCommonRatios"));
    auto *commonLayout = new QGridLayout(common);
    auto *current = new QGroupBox(QStringLiteral("Поддиапазоны тока"), panels);
    current->setObjectName(QStringLiteral("grbRegCurrent"));
    auto *currentLayout = new QGridLayout(current);
    // The order is the descriptor index used throughout: 0 to 2 the common gains, 3 to 7 IGAIN0 to
    // IGAIN4, 8 to 12 PHCAL0 to PHCAL4. The captions below, the descriptor rows and the
    // coefficient kinds follow the same order, so an entry can only be moved in all of them
    // together.
    static const char *const names[13] = {"frXVGain", "frXIGain", "frXPGain", "frXIGain0", "frXIGain1",
                                          "frXIGain2", "frXIGain3", "frXIGain4", "frXPhCal0", "frXPhCal1",
                                          "frXPhCal2", "frXPhCal3", "frXPhCal4"};
    static const char *const captions[13] = {"VGAIN", "IGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3",
                                             "IGAIN4", "PHCAL0", "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"};
    for (int i = 0; i < 13; ++i) {
        auto *frame = new TFrameP3Reg(i < 3 ? common : current);
        frame->setObjectName(QString::fromLatin1(names[i]));
        frame->grbMain->setTitle(QString::fromLatin1(captions[i]));
        // Has to be set before the Frame(0) to Frame(8) lookups after the loop, which read this
        // pointer.
        CoefficientDescriptors[i].Frame = frame;
        // Common panels stand in one row. The others fill two columns of five, so that both
        // coefficients of a sub-range share a row: index 4 (IGAIN1) gives row 1, column 0, and
        // index 9 (PHCAL1) gives row 1, column 1.
        if (i < 3)
            commonLayout->addWidget(frame, 0, i);
        else
            currentLayout->addWidget(frame, (i - 3) % 5, (i - 3) / 5);
        frame->OnOptionSelected = [this, frame](int option) { CoefficientFrameOptionSelected(frame, option); };
    }
    frXVGain = Frame(0);
    frXIGain = Frame(1);
    frXPGain = Frame(2);
    frXIGain0 = Frame(3);
    frXPhCal0 = Frame(8);
    // Placed inside the PHCAL0 panel itself, not among the general settings.
    chbUseForAllThresholds = new QCheckBox(QStringLiteral("Для всех поддиапазонов"), frXPhCal0->grbMain);
    chbUseForAllThresholds->setObjectName(QStringLiteral("chbUseForAllThresholds"));
    frXPhCal0->grbMain->layout()->addWidget(chbUseForAllThresholds);
    panelsLayout->addWidget(common);
    panelsLayout->addWidget(current);

    FCoefficientWrites = new TCommandSequence(this);

    TimerReg = new QTimer(this);
    TimerReg->setObjectName(QStringLiteral("TimerReg"));
    TimerReg->setInterval(250);
    connect(TimerReg, &QTimer::timeout, this, &TformPlc2AI6DO1::TimerRegTimer);

    // The settings take both upper rows of the left column; the panels and the log share the right
    // one at a height ratio of 3 to 2, and the factory number runs below across both columns.
    layout->addWidget(panel4, 0, 0, 2, 1);
    // On the page itself: the window's client area scrolls to them.
    layout->addWidget(panels, 0, 1);
    layout->addWidget(grbLog, 1, 1);
    layout->addWidget(serial, 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 3);
    layout->setRowStretch(1, 2);
}

// A refresh on a link already in use: values still unknown keep what the tab shows instead of
// being blanked.
void TformPlc2AI6DO1::UpdateCalibrationView()
{
    ShowCalibration(false);
}

// The factory number, the sub-ranges and each phase of each coefficient are judged separately, so
// a read that brought only part of them still refreshes that part.
void TformPlc2AI6DO1::ShowCalibration(bool afresh)
{
    if (!DeviceModel)
        return;
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    // A value the model was never given is not shown as the module's: it shows unknown when the view
    // starts afresh, and otherwise the tab keeps what the reads on this link showed of it.
    const TRegisterBlock serial{TDevice::RegSerialNumber, 2};
    if (UnknownValue::Known(m, serial.Address, serial.Count)) {
        UnknownValue::SetShown(edDeviceFactoryNumber, serial, UnknownValue::Shown(edDeviceFactoryNumber));
        ShowFactoryNumber(edDeviceFactoryNumber, m);
    } else {
        if (afresh)
            UnknownValue::Show(edDeviceFactoryNumber, m, serial, QString());
        Services().ShowSerialNumber(m.SerialNumber);
    }
    // Without a link the model's sub-ranges are shown as they stand; with one, they first have to
    // have been read.
    if (!m.Link || m.SubRangesRead())
        ShowSubRanges(m);
    else if (afresh)
        ShowSubRangesUnknown(m);
    // The panels in the order of the coefficient kinds.
    for (int i = 0; i < 13; ++i) {
        // Coefficient kinds count from 1 while panels count from 0: VGAIN is panel 0 and kind 1,
        // PHCAL4 is panel 12 and kind 13.
        const int kind = i + 1;
        for (int p = 0; p < 3; ++p) {
            const TRegisterBlock words = TDevicePlc2AI6DO1::CoefficientWords(p, kind);
            const bool known = UnknownValue::Known(m, words.Address, words.Count);
            if (!known && !afresh)
                continue;
            Frame(i)->SetChannelResult(p, known ? std::optional<int32_t>(m.GetCoefficient(p, kind)) : std::nullopt, afresh);
            // The status cell stands for the code: empty while it is unknown.
            QTableWidgetItem *status = Frame(i)->StatusCell(p);
            // The cell's own text is handed back to it, so this has to come after SetChannelResult
            // for the same phase.
            UnknownValue::Show(status, m, words, status->text());
        }
    }
}

// Both outcomes refresh the busy state first, then add one log entry: black for success, red with
// the reason for a failure. A failure is also reported through ReportLoadFailure if the model is
// still there.
void TformPlc2AI6DO1::CalibrationUploadFinished(bool completed)
{
    ReportBusy();
    if (completed) {
        AddToRegLog(QStringLiteral("Регулировочные коэффициенты из файла %1 загружены в память модуля").arg(FUploadFileName),
                    true, 0);
        return;
    }
    // Both values go into a single arg call, so a file name that happens to contain "%2" is not
    // taken for the place of the reason.
    AddToRegLog(QStringLiteral("Регулировочные коэффициенты из файла %1 не загружены: %2")
                    .arg(FUploadFileName, DeviceModel ? DeviceModel->LoadError : QString()),
                true, 2);
    if (DeviceModel)
        ReportLoadFailure(*DeviceModel, FUploadFileName);
}

// True means the caller must stop and send nothing; an empty list lets the write go ahead without
// a message. Both logs get the text before the error box is raised.
bool TformPlc2AI6DO1::UnreadAdjustmentRefused(const std::vector<TRegisterBlock> &unread, const QString &advice)
{
    if (unread.empty())
        return false;
    const QString text = UnreadText(TDeviceFileKind::Calibration, unread, advice);
    Services().AddToLog(text, LogColor::Red, false);
    AddToRegLog(text, true, 2);
    ShowError(text);
    return true;
}

void TformPlc2AI6DO1::AddToRegLog(const QString &text, bool withTime, int kind)
{
    static const QColor colors[4] = {Qt::black, QColor(0, 128, 255), QColor(255, 0, 0), QColor(210, 105, 30)};
    // A kind outside 0 to 3 would index past the colour table; such an entry is still added, in
    // whatever text colour is current.
    if (kind >= 0 && kind < 4)
        RegLog->setTextColor(colors[kind]);
    // With the time, an entry reads like "[14:05:09] text"; the clock is the computer's local
    // time.
    RegLog->append(withTime ? "[" + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + "] " + text : text);
    RegLog->ensureCursorVisible();
}

// Brings the tab to a state with no active panel, which also returns btnExecReg to its starting
// role, and then asks the module for current values. No read is requested without a connection or
// during an upload.
void TformPlc2AI6DO1::tsCalibrationShow()
{
    SetActiveFrame(nullptr);
    // Raises itemChanged, and with it the edit handler, only if the cell held something else.
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestCalibration();
}

// Without a connection, or while an upload is going on, the click does nothing.
void TformPlc2AI6DO1::btnUpdateCalibrValsClick()
{
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestCalibration();
}

// The checks run from the model's state to the field and then to the user's consent, so nobody is
// asked to confirm a write that could not start. Only the factory number is handed to the writer.
void TformPlc2AI6DO1::btnWriteCalibrValsClick()
{
    // A factory number never read is named as such, not blamed on the field.
    if (!DeviceModel || IsWriting() || CalibrationWriteRefused(*DeviceModel))
        return;
    // The upper limit 0xFFFFFFFF is 4294967295, more than a signed 32-bit integer holds, hence the
    // 64-bit variable. Once the range check has passed, the cast to uint32_t below loses nothing.
    qint64 number = 0;
    if (!FieldCheck::CheckIntField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL, number))
        return;
    // ProductsChecked is cleared by CheckCoefficientProducts when a product of gain factors is not
    // below 3.75: 3.74 passes, 3.75 does not. That does not forbid the write, but the question
    // then becomes a red warning.
    if (ProductsChecked) {
        if (Ask(QStringLiteral("Записать калибровки?")) != QMessageBox::Ok)
            return;
    } else if (Services().MessageBox(nullptr, QMessageBox::Question, WarningCaption,
                                     QStringLiteral("<p style=\"color:#ff0000; font-weight:bold\">Произведение регулировочных "
                                                    "коэффициентов<br>вне допустимых пределов!</p><p>Записать калибровки?</p>"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::No) {
        return;
    }
    StartWriter(true, uint32_t(number));
}

// Fills every descriptor field it sets in place and leaves the Frame pointer alone, so it does not
// undo what BuildCalibrationPage stored there. SetupCoefficientFrames needs the results of both.
void TformPlc2AI6DO1::BuildCoefficientDescriptors()
{
    // The template has two placeholders: %0, the angle sign, is the same for all coefficients and
    // is replaced once; %s, the current, differs and is filled in per row. For "5,5" the third
    // line becomes "Ia, Ib, Ic = 5,5 А".
    QString pattern = QStringLiteral("Задайте необходимые параметры:\nUa, Ub, Uc = 230 В\nIa, Ib, Ic = %s А\n"
                                     "%0 Ua_Ub, %0 Ub_Uc, %0 Uc_Ua = 120°\n%0 Ua_Ia, %0 Ub_Ib, %0 Uc_Ic = 0°");
    pattern.replace(QStringLiteral("%0"), AngleSign);
    const auto instruction = [&pattern](const QString &current) {
        // Works on a copy, because replace changes the string in place and the next row still
        // needs the %s.
        QString text = pattern;
        return text.replace(QStringLiteral("%s"), current);
    };
    const QString none = QStringLiteral("не регулируется");
    // The rows are initialised by position, so the order of these fields must match the table.
    // Kind is 0 for the gains and 1 for phase compensation; SubRange is -1 for the three common
    // coefficients.
    struct TRow
    {
        const char *Caption, *Name, *Unit;
        double Reference, MaxError;
        uint16_t Block;
        int Kind;
        uint16_t Registers[3], Codes[3];
        QString Current;
        uint32_t Limit;
        int SubRange;
    };
    // PGAIN's reference follows from its instruction: 230 V × 5 A at 0° is 1150 W. Register
    // addresses are listed because they follow no single formula: the second phase of IGAIN1 to
    // IGAIN4 runs from 191 to 197, but IGAIN0 uses 331, as 189 already belongs to the first phase
    // of IGAIN4. The store codes are regular there: for phase p and sub-range n, 10 + 5p + n for
    // IGAIN and 30 + 5p + n for PHCAL, so PHCAL2 on the third phase has 30 + 10 + 2 = 42.
    const TRow rows[13] = {
        {"Коэффициент усиления напряжения", "VGAIN", "В", 230.0, 0.5, 836, 0, {301, 303, 305}, {46, 47, 48}, "0", 15, -1},
        {"Коэффициент усиления тока", "IGAIN", "А", 5.0, 0.5, 816, 0, {165, 167, 169}, {2, 3, 4}, "3", 120, -1},
        {"Коэффициент усиления мощности", "PGAIN", "Вт", 1150.0, 1.0, 864, 0, {313, 315, 317}, {50, 51, 52}, "5", 120, -1},
        {"Коэффициент усиления тока", "IGAIN0", "А", 5.0, 0.5, 816, 0, {181, 331, 199}, {10, 15, 20}, none, 120, 0},
        {"Коэффициент усиления тока", "IGAIN1", "А", 5.0, 0.5, 816, 0, {183, 191, 201}, {11, 16, 21}, "5,5", 120, 1},
        {"Коэффициент усиления тока", "IGAIN2", "А", 5.0, 0.5, 816, 0, {185, 193, 203}, {12, 17, 22}, none, 120, 2},
        {"Коэффициент усиления тока", "IGAIN3", "А", 5.0, 0.5, 816, 0, {187, 195, 205}, {13, 18, 23}, none, 120, 3},
        {"Коэффициент усиления тока", "IGAIN4", "А", 5.0, 0.5, 816, 0, {189, 197, 207}, {14, 19, 24}, none, 120, 4},
        {"Компенсация фазы", "PHCAL0", "°", 5.0, 0.2, 1076, 1, {209, 219, 229}, {30, 35, 40}, "3", 15, 0},
        {"Компенсация фазы", "PHCAL1", "°", 5.0, 0.2, 1076, 1, {211, 221, 231}, {31, 36, 41}, none, 15, 1},
        {"Компенсация фазы", "PHCAL2", "°", 5.0, 0.2, 1076, 1, {213, 223, 233}, {32, 37, 42}, none, 15, 2},
        {"Компенсация фазы", "PHCAL3", "°", 5.0, 0.2, 1076, 1, {215, 225, 235}, {33, 38, 43}, none, 15, 3},
        {"Компенсация фазы", "PHCAL4", "°", 5.0, 0.2, 1076, 1, {217, 227, 237}, {34, 39, 44}, none, 15, 4},
    };
    for (int i = 0; i < 13; ++i) {
        CoefficientDescriptor &d = CoefficientDescriptors[i];
        const TRow &r = rows[i];
        d.Caption = QString::fromUtf8(r.Caption);
        d.RegisterName = QString::fromLatin1(r.Name);
        d.Unit = QString::fromUtf8(r.Unit);
        d.ReferenceValue = r.Reference;
        d.MaxError = r.MaxError;
        d.MeasuredBlock = r.Block;
        d.ErrorKind = r.Kind;
        // A register and its store code are paired by phase index: the second phase of VGAIN has
        // register 303 and store code 47. Mixing up the order in one list would store a different
        // coefficient from the one written.
        for (int p = 0; p < 3; ++p) {
            d.PhaseRegisters[p] = r.Registers[p];
            d.StoreCodes[p] = r.Codes[p];
        }
        d.Instruction = instruction(r.Current);
        d.TimeLimit = r.Limit;
        d.SubRange = r.SubRange;
    }
}

// Needs the panels from BuildCalibrationPage and the filled descriptors; a missing panel would be
// a null pointer here.
void TformPlc2AI6DO1::SetupCoefficientFrames()
{
    for (int i = 0; i < 13; ++i) {
        TFrameP3Reg *frame = Frame(i);
        // Lets code that is given only a panel find its descriptor again.
        frame->CoefficientIndex = i;
        frame->Setup(CoefficientDescriptors[i]);
        frame->OnResultsReady = [this] { CalculateCoefficients(); };
        // The lambda captures the panel, since the callback itself passes only the option.
        frame->OnMeasured = [this, frame](int option) { CoefficientFrameMeasured(frame, option); };
        // The panel reports kind before withTime, while AddToRegLog takes them the other way
        // round. Passed straight through, bool and int would convert silently and give the wrong
        // colour and time stamp.
        frame->OnLog = [this](const QString &text, int kind, bool withTime) { AddToRegLog(text, withTime, kind); };
        // Comes last, when the panel has its descriptor and these callbacks.
        frame->SetEnabled(true);
    }
}
