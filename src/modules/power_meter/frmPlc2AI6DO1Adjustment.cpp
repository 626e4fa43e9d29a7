// The adjustment tab: the current sub-ranges with their thresholds and the coefficient adjustment.
#include "modules/power_meter/frmPlc2AI6DO1.h"

#include "device/UiNumber.h"
#include "link/CommandSequence.h"
#include "modules/power_meter/frmPlc2AI6DO1Texts.h"
#include "platform/FieldCheck.h"
#include "platform/TextRoom.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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
    grdIntervals->setTabKeyNavigation(false);
    grdIntervals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdIntervals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdIntervals->setFixedSize(2 * 75 + 2, 34 + 5 * 18 + 2);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 2; ++column) {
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
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    GrowGridToTexts(grdIntervals);
    options->addWidget(grdIntervals);
    btnUploadThresholds = new QPushButton(QStringLiteral("Загрузить пороги в модуль"), panel4);
    btnUploadThresholds->setObjectName(QStringLiteral("btnUploadThresholds"));
    options->addWidget(btnUploadThresholds);
    options->addStretch();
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
    AddUpdateWriteButtons(serialLayout, serial, btnUpdateCalibrVals, btnWriteCalibrVals,
                          QStringLiteral("btnUpdateCalibrVals"), QStringLiteral("btnWriteCalibrVals"));
    connect(btnUpdateCalibrVals, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnUpdateCalibrValsClick);
    connect(btnWriteCalibrVals, &QPushButton::clicked, this, &TformPlc2AI6DO1::btnWriteCalibrValsClick);

    btnExecReg = new QPushButton(QStringLiteral("Выполнить типовую регулировку"), panel4);
    btnExecReg->setObjectName(QStringLiteral("btnExecReg"));
    btnResetGains = new QPushButton(QStringLiteral("Обнулить выбранные коэффициенты"), panel4);
    btnResetGains->setObjectName(QStringLiteral("btnResetGains"));
    btnResetGains->setEnabled(false);
    options->insertWidget(0, btnExecReg);
    options->insertWidget(1, btnResetGains);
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
    static const char *const names[13] = {"frXVGain", "frXIGain", "frXPGain", "frXIGain0", "frXIGain1",
                                          "frXIGain2", "frXIGain3", "frXIGain4", "frXPhCal0", "frXPhCal1",
                                          "frXPhCal2", "frXPhCal3", "frXPhCal4"};
    static const char *const captions[13] = {"VGAIN", "IGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3",
                                             "IGAIN4", "PHCAL0", "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"};
    for (int i = 0; i < 13; ++i) {
        auto *frame = new TFrameP3Reg(i < 3 ? common : current);
        frame->setObjectName(QString::fromLatin1(names[i]));
        frame->grbMain->setTitle(QString::fromLatin1(captions[i]));
        CoefficientDescriptors[i].Frame = frame;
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

    layout->addWidget(panel4, 0, 0, 2, 1);
    // On the page itself: the window's client area scrolls to them.
    layout->addWidget(panels, 0, 1);
    layout->addWidget(grbLog, 1, 1);
    layout->addWidget(serial, 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 3);
    layout->setRowStretch(1, 2);
}

void TformPlc2AI6DO1::UpdateCalibrationView()
{
    if (!DeviceModel)
        return;
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    ShowFactoryNumber(edDeviceFactoryNumber, m);
    const int n = m.GetIntervalCount();
    ShowIntervalCount(n);
    FIntervalClickRunning = true;
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    for (int row = 1; row <= 5; ++row)
        grdIntervals->item(row, 1)->setText(QStringLiteral("--"));
    for (int k = 0; k < n; ++k) {
        grdIntervals->item(k + 1, 1)->setText(UiNumberText(m.GetThreshold(2 * k + 2)));
        grdIntervals->item(k + 2, 0)->setText(UiNumberText(m.GetThreshold(2 * k + 1)));
    }
    FIntervalClickRunning = false;
    GrowGridToTexts(grdIntervals);
    static const int kinds[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 13; ++i) {
        const int32_t codes[3] = {m.GetCoefficient(0, kinds[i]), m.GetCoefficient(1, kinds[i]), m.GetCoefficient(2, kinds[i])};
        Frame(i)->SetChannelResults(codes);
    }
}

void TformPlc2AI6DO1::CalibrationUploadFinished(bool completed)
{
    ReportBusy();
    if (completed) {
        AddToRegLog(QStringLiteral("Регулировочные коэффициенты из файла %1 загружены в память модуля").arg(FUploadFileName),
                    true, 0);
        return;
    }
    AddToRegLog(QStringLiteral("Регулировочные коэффициенты из файла %1 не загружены: %2")
                    .arg(FUploadFileName, DeviceModel ? DeviceModel->LoadError : QString()),
                true, 2);
    if (DeviceModel)
        ReportLoadFailure(*DeviceModel, FUploadFileName);
}

// --- adjustment tab ---

void TformPlc2AI6DO1::AddToRegLog(const QString &text, bool withTime, int kind)
{
    static const QColor colors[4] = {Qt::black, QColor(0, 128, 255), QColor(255, 0, 0), QColor(210, 105, 30)};
    if (kind >= 0 && kind < 4)
        RegLog->setTextColor(colors[kind]);
    RegLog->append(withTime ? "[" + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + "] " + text : text);
    RegLog->ensureCursorVisible();
}

int TformPlc2AI6DO1::HighestIntervalInUse() const
{
    for (int k = 4; k >= 1; --k)
        if (chbUseInterval[k]->isChecked())
            return k;
    return 0;
}

void TformPlc2AI6DO1::chbUseIntervalClick(int box)
{
    if (FIntervalClickRunning)
        return;
    FIntervalClickRunning = true;
    for (int k = 0; k < 5; ++k)
        if (k != box)
            chbUseInterval[k]->setChecked(k < box);
    if (box == 0)
        chbUseInterval[0]->setChecked(true);
    const int n = HighestIntervalInUse();
    for (int row = 1; row <= n + 1; ++row)
        for (int column = 0; column < 2; ++column)
            if (grdIntervals->item(row, column)->text() == QLatin1String("--"))
                grdIntervals->item(row, column)->setText(QStringLiteral("0"));
    grdIntervals->item(n + 1, 1)->setText(QStringLiteral("--"));
    for (int row = n + 2; row < 6; ++row)
        for (int column = 0; column < 2; ++column)
            grdIntervals->item(row, column)->setText(QStringLiteral("--"));
    FIntervalClickRunning = false;
}

void TformPlc2AI6DO1::ShowIntervalCount(int n)
{
    const int box = n >= 1 && n <= 4 ? n : 0;
    chbUseInterval[box]->setChecked(true);
    chbUseIntervalClick(box);
}

void TformPlc2AI6DO1::grdIntervalsSetEditText(int row, int column)
{
    if (FIntervalClickRunning || row < 1)
        return;
    FIntervalClickRunning = true;
    QTableWidgetItem *item = grdIntervals->item(row, column);
    const int highestRow = HighestIntervalInUse() + 1;
    if (column == 0 && row == 1)
        item->setText(QStringLiteral("0"));
    else if (row > highestRow || (row == highestRow && column == 1))
        item->setText(QStringLiteral("--"));
    FIntervalClickRunning = false;
}

double TformPlc2AI6DO1::IntervalCell(int column, int row) const
{
    return ParseUiNumber(grdIntervals->item(row, column)->text()).value_or(0.0);
}

namespace {

// Cell (column, row) of grdIntervals holding threshold index i.
const std::pair<int, int> ThresholdCells[10] = {{0, 1}, {0, 2}, {1, 1}, {0, 3}, {1, 2},
                                                {0, 4}, {1, 3}, {0, 5}, {1, 4}, {1, 5}};

// A coefficient factor or product in the adjustment log: five significant digits, the UI separator.
QString FactorText(double value)
{
    return UiNumberText(value, -5, 5);
}

} // namespace

bool TformPlc2AI6DO1::ThresholdsValid() const
{
    const int count = 2 * HighestIntervalInUse();
    double previous = 0;
    for (int i = 1; i <= count; ++i) {
        const auto [column, row] = ThresholdCells[i];
        const std::optional<double> value = ParseUiNumber(grdIntervals->item(row, column)->text());
        if (!value || !(*value > previous))
            return false;
        previous = *value;
    }
    return true;
}

void TformPlc2AI6DO1::UploadThresholds()
{
    if (!DeviceModel)
        return;
    for (int i = 0; i < 10; ++i)
        DeviceModel->SetThreshold(i, IntervalCell(ThresholdCells[i].first, ThresholdCells[i].second));
}

void TformPlc2AI6DO1::LogThresholdUpload()
{
    if (!DeviceModel)
        return;
    const int n = HighestIntervalInUse();
    const auto F = [this](int i) { return UiFixedText(DeviceModel->GetThreshold(i), 3); };
    QString U = F(0), V = QStringLiteral("  |-----------");
    if (n >= 1) { U += "       " + F(2); V += "|"; }
    if (n >= 2) { U += "   " + F(3); V += "       |-----------"; }
    if (n >= 3) { U += "       " + F(6); V += "|"; }
    if (n == 4) { U += "   " + F(7); V += "       |-----------"; }
    QString entry = QStringLiteral("Загрузка порогов в модуль:\n\n") + "   " + U + "\n" + "   " + V + "\n" + "   ";
    for (int i = 0; i <= n; ++i)
        entry += QStringLiteral("       -%1-").arg(i);
    entry += QStringLiteral("     <- Поддиапазоны\n");
    QString L = QStringLiteral("   "), M = QStringLiteral("   ");
    if (n >= 1) { L += "          " + F(1); M += "            |-----------"; }
    if (n >= 2) { L += "       " + F(4); M += "|"; }
    if (n >= 3) { L += "   " + F(5); M += "       |-----------"; }
    if (n == 4) { L += "       " + F(8); M += "|"; }
    entry += M + "\n" + L + "\n";
    AddToRegLog(entry, true, 0);
}

void TformPlc2AI6DO1::btnUploadThresholdsClick()
{
    if (!DeviceModel)
        return;
    if (!ThresholdsValid()) {
        Services().MessageBox(this, QMessageBox::Critical, ErrorCaption, QStringLiteral("Пороги установлены некорректно"),
                              QMessageBox::Ok);
        return;
    }
    UploadThresholds();
    LogThresholdUpload();
    SendThresholds({});
}

void TformPlc2AI6DO1::tsCalibrationShow()
{
    SetActiveFrame(nullptr);
    grdIntervals->item(1, 0)->setText(QStringLiteral("0"));
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestCalibration();
}

void TformPlc2AI6DO1::btnUpdateCalibrValsClick()
{
    if (DeviceModel && DeviceModel->IsConnected() && !DeviceModel->IsUploading())
        DeviceModel->RequestCalibration();
}

void TformPlc2AI6DO1::btnWriteCalibrValsClick()
{
    qint64 number = 0;
    if (!DeviceModel || IsWriting() || !FieldCheck::CheckIntField(edDeviceFactoryNumber, 0, 0xFFFFFFFFLL, number))
        return;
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

// --- coefficient adjustment ---

void TformPlc2AI6DO1::BuildCoefficientDescriptors()
{
    QString pattern = QStringLiteral("Задайте необходимые параметры:\nUa, Ub, Uc = 230 В\nIa, Ib, Ic = %s А\n"
                                     "%0 Ua_Ub, %0 Ub_Uc, %0 Uc_Ua = 120°\n%0 Ua_Ia, %0 Ub_Ib, %0 Uc_Ic = 0°");
    pattern.replace(QStringLiteral("%0"), AngleSign);
    const auto instruction = [&pattern](const QString &current) {
        QString text = pattern;
        return text.replace(QStringLiteral("%s"), current);
    };
    const QString none = QStringLiteral("не регулируется");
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
        for (int p = 0; p < 3; ++p) {
            d.PhaseRegisters[p] = r.Registers[p];
            d.StoreCodes[p] = r.Codes[p];
        }
        d.Instruction = instruction(r.Current);
        d.TimeLimit = r.Limit;
        d.SubRange = r.SubRange;
    }
}

void TformPlc2AI6DO1::SetupCoefficientFrames()
{
    for (int i = 0; i < 13; ++i) {
        TFrameP3Reg *frame = Frame(i);
        frame->CoefficientIndex = i;
        frame->Setup(CoefficientDescriptors[i]);
        frame->OnResultsReady = [this] { CalculateCoefficients(); };
        frame->OnMeasured = [this, frame](int option) { CoefficientFrameMeasured(frame, option); };
        frame->OnLog = [this](const QString &text, int kind, bool withTime) { AddToRegLog(text, withTime, kind); };
        frame->SetEnabled(true);
    }
}

const CoefficientDescriptor *TformPlc2AI6DO1::ActiveDescriptor() const
{
    return ActiveFrame && ActiveFrame->CoefficientIndex >= 0 ? &CoefficientDescriptors[ActiveFrame->CoefficientIndex]
                                                              : nullptr;
}

void TformPlc2AI6DO1::SetActiveFrame(TFrameP3Reg *frame)
{
    ActiveFrame = frame;
    ReportBusy();
}

TDeviceForm::TBusy TformPlc2AI6DO1::Busy() const
{
    if (ActiveFrame || FCoefficientWrites->Running())
        return TBusy::Procedure;
    if (DeviceModel && DeviceModel->IsUploading())
        return TBusy::Exchange;
    if (IsWriting())
        return TBusy::Writing;
    return FRecording.IsActive() ? TBusy::Recording : TBusy::None;
}

void TformPlc2AI6DO1::StopAdjustmentRun()
{
    TimerReg->stop();
    PhaseAverages.reset();
    // A step of the typical sequence that does not come to its end ends the sequence: it is begun
    // again from its first step, never resumed half-way.
    if (TypicalStep > 0 && ActiveFrame && ActiveFrame->State() != 4) {
        if (ActiveFrame->State() >= 1)
            AddToRegLog(QStringLiteral("Типовая регулировка прервана"), true, 0);
        TypicalStep = -1;
    }
    // A run stopped between its zeroing and its results gives the module back the codes its zeroing
    // replaced (a zeroing still on its way gives them back when it ends).
    if (!FResultsWritten)
        RestoreCoefficients(std::move(FZeroed));
    FZeroed.clear();
    FResultsWritten = false;
    SetActiveFrame(nullptr);
    btnResetGains->setEnabled(false);
    btnExecReg->setEnabled(true);
    btnExecReg->setText(QStringLiteral("Выполнить типовую регулировку"));
}

void TformPlc2AI6DO1::CoefficientFrameOptionSelected(TFrameP3Reg *panel, int option)
{
    // The option the run had before the click decides which phases get their codes back.
    for (int i = 0; i < 13; ++i)
        if (Frame(i) != panel) {
            Frame(i)->SelectNoChange();
            Frame(i)->SetEnabled(option == 0);
        }
    chbUseForAllThresholds->setEnabled(frXPhCal0->PanelEnabled());
    for (QWidget *w : std::initializer_list<QWidget *>{btnUploadThresholds, btnUpdateCalibrVals, btnWriteCalibrVals,
                                                       grdIntervals})
        w->setEnabled(option == 0);
    for (QCheckBox *box : chbUseInterval)
        box->setEnabled(option == 0);
    if (ActiveFrame)
        StopAdjustmentRun();
    if (option == 0)
        return;

    // A run started by hand ends a typical sequence that is waiting for its next step.
    if (!FStartingTypicalStep)
        TypicalStep = -1;
    SetActiveFrame(panel);
    ++FRunNumber;
    const CoefficientDescriptor &d = CoefficientDescriptors[panel->CoefficientIndex];
    QStringList names;
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2)
            names << PhaseLetter(p) + d.RegisterName;
    AddToRegLog(QStringLiteral("Старт регулировки: %1 (%2)").arg(d.Caption, names.join(QStringLiteral(", "))), true, 1);
    if (d.SubRange < 0) {
        StartAdjustmentRun();
        return;
    }
    const auto refuse = [this, panel](const QString &text) {
        AddToRegLog(text, true, 2);
        Services().MessageBox(this, QMessageBox::Critical, ErrorCaption, text, QMessageBox::Ok);
        panel->rbNoChange->setChecked(true);
    };
    if (d.SubRange > HighestIntervalInUse()) {
        refuse(QStringLiteral("Поддиапазон не используется"));
        return;
    }
    if (!ThresholdsValid()) {
        refuse(QStringLiteral("Пороги установлены некорректно"));
        return;
    }
    UploadThresholds();
    LogThresholdUpload();
    // The run measures against the module's sub-ranges: it starts only once they are stored.
    const uint64_t run = FRunNumber;
    const QPointer<TFrameP3Reg> started(panel);
    SendThresholds([this, run, started](bool ok) {
        if (!started || ActiveFrame != started || run != FRunNumber)
            return;     // stopped meanwhile
        if (ok)
            StartAdjustmentRun();
        else
            started->rbNoChange->setChecked(true);
    });
}

void TformPlc2AI6DO1::SendThresholds(std::function<void(bool ok)> ended)
{
    const auto finished = [this, ended = std::move(ended)](const TCommandSequence::TResult &result) {
        if (!result.Ok) {
            // The module applies the bounds once it has taken them; the store code keeps them.
            if (result.Step == TDevicePlc2AI6DO1::ThresholdsStoreStepName())
                AddToRegLog(QStringLiteral("Пороги записаны до выключения модуля: команда сохранения не выполнена (%1)")
                                .arg(result.Reason),
                            true, 2);
            else
                AddToRegLog(QStringLiteral("Пороги не записаны: %1").arg(result.Reason), true, 2);
        }
        CoefficientWritesChanged();
        if (ended)
            ended(result.Ok);
    };
    const QString blocked = CoefficientWritesBlocked();
    if (!blocked.isEmpty()) {
        TCommandSequence::TResult result;
        result.Step = TDevicePlc2AI6DO1::ThresholdsStepName();
        result.Reason = blocked;
        result.Outcome = TCommandOutcome::Failed;
        finished(result);
        return;
    }
    TDevicePlc2AI6DO1::WriteThresholds(*FCoefficientWrites, DeviceModel->Thresholds);
    FCoefficientWrites->Start(DeviceModel->Link, finished);
    CoefficientWritesChanged();
}

QString TformPlc2AI6DO1::CoefficientWritesBlocked() const
{
    if (FCoefficientWrites->Running())
        return QStringLiteral("предыдущая запись в модуль ещё не завершена");
    if (!DeviceModel || !DeviceModel->Link)
        return QStringLiteral("нет связи с модулем");
    return {};
}

void TformPlc2AI6DO1::StartAdjustmentRun()
{
    TimerReg->stop();
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d)
        return;
    QPointer<TFrameP3Reg> frame = ActiveFrame;
    Services().MessageBox(this, QMessageBox::Question, QApplication::applicationDisplayName(), d->Instruction,
                          QMessageBox::Ok);
    if (!frame || ActiveFrame != frame)
        return;     // stopped while the instruction was shown
    frame->SetState(1);
    PhaseAverages.emplace();
    for (MovingAverageBuffer &buffer : *PhaseAverages)
        ResetMovingAverage(buffer);
    TimerReg->start();
    const bool all = frame->Option() == 1;
    btnExecReg->setText(all ? QStringLiteral("Рассчитать коэффициенты") : QStringLiteral("Рассчитать коэффициент"));
    btnResetGains->setText(all ? QStringLiteral("Обнулить выбранные коэффициенты")
                               : QStringLiteral("Обнулить выбранный коэффициент"));
    btnExecReg->setEnabled(false);
    CoefficientWritesChanged();
}

void TformPlc2AI6DO1::TimerRegTimer()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel || !IsShowing(tsCalibration) || ActiveFrame->State() == 0)
        return;
    DeviceModel->RequestAdjustValues(d->MeasuredBlock);
    ActiveFrame->Tick();
}

void TformPlc2AI6DO1::AccumulateAdjustValues()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !PhaseAverages || !DeviceModel || ActiveFrame->State() == 0)
        return;
    // A reading made while the module's coefficients are being written is of a coefficient not known.
    if (FCoefficientWrites->Running())
        return;
    const TDevicePlc2AI6DO1 &m = *DeviceModel;
    const std::array<double, 3> *values = nullptr;
    switch (d->MeasuredBlock) {
    case 816: values = &m.Current; break;
    case 836: values = &m.VoltLin; break;
    case 864: values = &m.PowerAct; break;
    case 1076: values = &m.PhaseShift; break;
    default: return;
    }
    double sample[3];
    for (size_t p = 0; p < 3; ++p)
        sample[p] = MovingAverage((*PhaseAverages)[p], (*values)[p]);
    const int state = ActiveFrame->State();
    ActiveFrame->ProcessMeasurement(sample);
    if (ActiveFrame)
        btnExecReg->setEnabled(state == 1 && ActiveFrame->AllChannelsEvaluated());
}

void TformPlc2AI6DO1::ZeroCoefficients(bool launch)
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel)
        return;
    const int option = ActiveFrame->Option();
    const int kind = ActiveFrame->CoefficientIndex + 1;     // descriptors are in the order of the kinds
    std::vector<TCoefficientWrite> writes;
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2) {
            // What the module holds now: the model's table follows every acknowledged coefficient write,
            // so a second run of the same coefficient gives back the first run's code.
            writes.push_back({MakeCoefficientLocation(d->PhaseRegisters[p], d->StoreCodes[p]), 0,
                              PhaseLetter(p) + d->RegisterName, TWriteKind::Zeroing, false,
                              DeviceModel->GetCoefficient(p, kind)});
        }
    const uint64_t run = FRunNumber;
    SendCoefficientWrites(std::move(writes), [this, run, launch](const TCommandSequence::TResult &result,
                                                                 std::vector<TCoefficientWrite> taken) {
        ZeroingEnded(run, launch, result.Ok, std::move(taken));
    });
}

void TformPlc2AI6DO1::ZeroingEnded(uint64_t run, bool launch, bool ok, std::vector<TCoefficientWrite> taken)
{
    if (!launch)
        return;     // a reset gives nothing back
    if (!ActiveFrame || run != FRunNumber) {
        RestoreCoefficients(std::move(taken));   // the run stopped meanwhile
        return;
    }
    FZeroed = std::move(taken);
    if (ok)
        StartMeasuring();
    else
        StopRunAsFailure();
}

void TformPlc2AI6DO1::StartMeasuring()
{
    // Readings made before the module took the zeroing never reach the averages, and the measuring
    // window counts from then, however long the zeroing took.
    if (PhaseAverages)
        for (MovingAverageBuffer &buffer : *PhaseAverages)
            ResetMovingAverage(buffer);
    ActiveFrame->SetState(2);
}

void TformPlc2AI6DO1::StopRunAsFailure()
{
    if (ActiveFrame)
        ActiveFrame->rbNoChange->setChecked(true);
}

void TformPlc2AI6DO1::RestoreCoefficients(std::vector<TCoefficientWrite> zeroed)
{
    if (zeroed.empty())
        return;
    for (TCoefficientWrite &write : zeroed) {
        write.Code = write.Previous;
        write.Kind = TWriteKind::Restore;
        write.Zeroed = true;
    }
    SendCoefficientWrites(std::move(zeroed), [this](const TCommandSequence::TResult &result, std::vector<TCoefficientWrite>) {
        if (result.Ok)
            AddToRegLog(QStringLiteral("Регулировочные коэффициенты восстановлены"), true, 0);
    });
}

void TformPlc2AI6DO1::SendCoefficientWrites(std::vector<TCoefficientWrite> writes, TWritesEnded ended)
{
    const auto finished = [this, writes, ended = std::move(ended)](const TCommandSequence::TResult &result) {
        // The step that ended the batch names its write; the writes before it were taken.
        size_t taken = 0;
        while (!result.Ok && taken < writes.size() && result.Step != writes[taken].Name
               && result.Step != TDevicePlc2AI6DO1::StoreStepName(writes[taken].Name))
            ++taken;
        if (result.Ok)
            taken = writes.size();
        LogCoefficientWrites(writes, taken, result.Step, result.Reason);
        CoefficientWritesChanged();
        if (ended)
            ended(result, std::vector<TCoefficientWrite>(writes.begin(), writes.begin() + ptrdiff_t(taken)));
    };
    // The runs never start a batch while one is on its way (nothing is launched or reset then), and
    // the window's model always has a link in the adjustment mode: a batch that cannot start fails.
    const QString blocked = CoefficientWritesBlocked();
    if (!blocked.isEmpty()) {
        TCommandSequence::TResult result;
        result.Step = writes.empty() ? QString() : writes.front().Name;
        result.Reason = blocked;
        result.Outcome = TCommandOutcome::Failed;
        finished(result);
        return;
    }
    for (const TCoefficientWrite &write : writes)
        TDevicePlc2AI6DO1::WriteCoefficient(*FCoefficientWrites, write.Location, write.Code, write.Name);
    FCoefficientWrites->Start(DeviceModel->Link, finished);
    CoefficientWritesChanged();
}

void TformPlc2AI6DO1::SendEachCoefficientWrite(std::shared_ptr<std::vector<TSentWrite>> writes, size_t next,
                                               TEachWriteEnded ended)
{
    if (next >= writes->size()) {
        if (ended)
            ended(*writes);
        return;
    }
    SendCoefficientWrites({(*writes)[next].Write}, [this, writes, next, ended](const TCommandSequence::TResult &result,
                                                                              std::vector<TCoefficientWrite>) {
        TSentWrite &sent = (*writes)[next];
        sent.Outcome = result.Ok ? TCommandOutcome::Done : result.Outcome;
        sent.StoreFailed = !result.Ok && result.Step == TDevicePlc2AI6DO1::StoreStepName(sent.Write.Name);
        SendEachCoefficientWrite(writes, next + 1, ended);
    });
}

void TformPlc2AI6DO1::LogCoefficientStates(const std::vector<TSentWrite> &writes)
{
    QString text = QStringLiteral("Регулировочные коэффициенты в модуле:");
    for (const TSentWrite &sent : writes) {
        const TCoefficientWrite &write = sent.Write;
        const bool taken = sent.Outcome == TCommandOutcome::Done;
        // The copies into the other sub-ranges are named only when the module did not take them.
        if (!write.Zeroed && taken)
            continue;
        const QString code = QStringLiteral("%1 = %2").arg(write.Name).arg(write.Code);
        const QString what = write.Kind == TWriteKind::Restore ? QStringLiteral("прежний код") : QStringLiteral("новый код");
        QString state;
        if (taken)
            state = code + ", " + what + QStringLiteral(" записан и сохранён");
        else if (sent.StoreFailed)
            state = code + ", " + what + QStringLiteral(" записан, но не сохранён (до выключения модуля)");
        else if (sent.Outcome == TCommandOutcome::Failed)
            // No answer: the module may or may not have taken it.
            state = write.Name + QStringLiteral(": не известно, модуль не ответил");
        else if (write.Zeroed)
            state = write.Name + QStringLiteral(" = 0, обнулён");
        else
            state = write.Name + QStringLiteral(": без изменений");
        text += QStringLiteral("\n    ") + state;
    }
    AddToRegLog(text, true, 0);
}

void TformPlc2AI6DO1::LogCoefficientWrites(const std::vector<TCoefficientWrite> &writes, size_t taken,
                                           const QString &step, const QString &reason)
{
    const auto done = [](TWriteKind kind) {
        return kind == TWriteKind::Zeroing ? QStringLiteral("обнулён")
             : kind == TWriteKind::Result  ? QStringLiteral("записан")
                                           : QStringLiteral("восстановлен");
    };
    const QString line = QStringLiteral("Регулировочный коэффициент %1 %2");
    for (size_t i = 0; i < taken; ++i)
        if (writes[i].Kind == TWriteKind::Zeroing)
            AddToRegLog(line.arg(writes[i].Name, done(writes[i].Kind)), true, 0);
    if (taken >= writes.size())
        return;
    const TCoefficientWrite &failed = writes[taken];
    // The module applies a code once it has taken it; the store command keeps it over a restart.
    if (step == TDevicePlc2AI6DO1::StoreStepName(failed.Name))
        AddToRegLog(line.arg(failed.Name, done(failed.Kind))
                        + QStringLiteral(" до выключения модуля: команда сохранения не выполнена (%1)").arg(reason),
                    true, 2);
    else
        AddToRegLog(line.arg(failed.Name, QStringLiteral("не ") + done(failed.Kind)) + QStringLiteral(": ") + reason,
                    true, 2);
    for (size_t i = taken + 1; i < writes.size(); ++i)
        AddToRegLog(line.arg(writes[i].Name, writes[i].Zeroed ? QStringLiteral("остался обнулённым")
                                                              : QStringLiteral("оставлен без изменений")),
                    true, 0);
}

void TformPlc2AI6DO1::CoefficientWritesChanged()
{
    btnResetGains->setEnabled(ActiveFrame && !FCoefficientWrites->Running());
    ReportBusy();
}

void TformPlc2AI6DO1::btnExecRegClickToCalcGain()
{
    if (!ActiveFrame || ActiveFrame->State() != 1 || FCoefficientWrites->Running())
        return;
    ZeroCoefficients(true);
    if (!ActiveFrame)
        return;     // the zeroing could not even start
    AddToRegLog(QStringLiteral("Запуск измерений"), true, 0);
    btnExecReg->setEnabled(false);
    ActiveFrame->SetState(2);
}

void TformPlc2AI6DO1::CalculateCoefficients()
{
    const CoefficientDescriptor *d = ActiveDescriptor();
    if (!d || !DeviceModel)
        return;
    const int option = ActiveFrame->Option();
    QString text = QStringLiteral("Расчёт регулировочных коэффициентов:");
    const bool allRanges = chbUseForAllThresholds->isChecked() && ActiveFrame == frXPhCal0;
    std::vector<TCoefficientWrite> writes;
    for (int p = 0; p < 3; ++p) {
        if (option != 1 && option != p + 2)
            continue;
        const CoefficientLocation location = MakeCoefficientLocation(d->PhaseRegisters[p], d->StoreCodes[p]);
        const QString name = PhaseLetter(p) + d->RegisterName;
        if (!ActiveFrame->ResultMeasured(p)) {
            // Not evaluated in the measuring window (the panel has said why): no code of this run
            // exists, and the module gets back the one the launch zeroed.
            for (const TCoefficientWrite &zeroed : FZeroed)
                if (zeroed.Location == location) {
                    writes.push_back({location, zeroed.Previous, name, TWriteKind::Restore, true, 0});
                    text += QStringLiteral("\n    %1 не рассчитан, восстановлен прежний: %2").arg(name).arg(zeroed.Previous);
                }
            continue;
        }
        const int32_t code = ActiveFrame->GetChannelValues(p).Code;
        text += QStringLiteral("\n    %1 = %2 (K = %3)").arg(name).arg(code).arg(FactorText(1 + code * 7.450580596923828e-9));
        writes.push_back({location, code, name, TWriteKind::Result, true, 0});
        if (allRanges)
            for (int k = 9; k <= 12; ++k) {
                const CoefficientDescriptor &other = CoefficientDescriptors[k];
                writes.push_back({MakeCoefficientLocation(other.PhaseRegisters[p], other.StoreCodes[p]), code,
                                  PhaseLetter(p) + other.RegisterName, TWriteKind::Result, false, 0});
            }
    }
    FResultsWritten = true;
    AddToRegLog(text, true, 0);
    // Readings wait for the writes (AccumulateAdjustValues): the error is estimated against codes the
    // module has taken. Each result goes on its own, so one the module does not take keeps none of the
    // others from it; the run then ends as a failure, never as completed.
    const uint64_t run = FRunNumber;
    auto each = std::make_shared<std::vector<TSentWrite>>();
    for (TCoefficientWrite &write : writes)
        each->push_back({std::move(write), std::nullopt, false});
    SendEachCoefficientWrite(std::move(each), 0, [this, run](const std::vector<TSentWrite> &sent) {
        if (std::all_of(sent.begin(), sent.end(), [](const TSentWrite &w) { return w.Outcome == TCommandOutcome::Done; }))
            return;
        LogCoefficientStates(sent);
        if (ActiveFrame && run == FRunNumber)
            StopRunAsFailure();
    });
}

void TformPlc2AI6DO1::btnExecRegClickToStartRegulation()
{
    if (ActiveFrame || !DeviceModel)
        return;
    chbUseForAllThresholds->setChecked(true);
    chbUseInterval[1]->setChecked(true);
    chbUseIntervalClick(1);
    grdIntervals->item(2, 0)->setText(UiNumberText(3.95));
    grdIntervals->item(1, 1)->setText(UiNumberText(4.05));
    TypicalStep = 1;
    AddToRegLog(QStringLiteral("Старт типовой регулировки"), true, 0);
    BeginTypicalStep();
}

void TformPlc2AI6DO1::BeginTypicalStep()
{
    static const int panels[6] = {-1, 0, 8, 1, 4, 2};   // VGAIN, PHCAL0, IGAIN, IGAIN1, PGAIN
    if (TypicalStep < 1 || TypicalStep > 5)
        return;
    TFrameP3Reg *panel = Frame(panels[TypicalStep]);
    FStartingTypicalStep = true;
    if (panel->rbAllChanels->isChecked())
        CoefficientFrameOptionSelected(panel, 1);
    else
        panel->rbAllChanels->setChecked(true);
    FStartingTypicalStep = false;
}

void TformPlc2AI6DO1::CoefficientFrameMeasured(TFrameP3Reg *, int option)
{
    ProductsChecked = true;
    for (int p = 0; p < 3; ++p)
        if (option == 1 || option == p + 2)
            CheckCoefficientProducts(p);
    if (TypicalStep < 1)
        return;
    ++TypicalStep;
    if (TypicalStep == 6) {
        AddToRegLog(QStringLiteral("Типовая регулировка завершена"), true, 0);
        TypicalStep = -1;
        return;
    }
    // The next step's instruction must not open inside the link event that brought this sample.
    QPointer<TformPlc2AI6DO1> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->ActiveFrame)
            self->BeginTypicalStep();
    }, Qt::QueuedConnection);
}

void TformPlc2AI6DO1::CheckCoefficientProducts(int phase)
{
    const int u = HighestIntervalInUse();
    const auto code = [this, phase](int index) { return Frame(index)->GetChannelValues(phase).Code; };
    const auto k = [](int32_t c) { return 1 + c * 7.450580596923828e-9; };
    const QString letter = QLatin1String(phase == 0 ? "A" : phase == 1 ? "B" : "C");
    const double base = k(code(1)) * k(code(0)) * k(code(2));
    for (int n = 0; n <= u; ++n) {
        const double product = k(code(3 + n)) * base;
        if (product < 3.75)
            continue;
        ProductsChecked = false;
        const auto line = [&](const QString &name, int index) {
            return QStringLiteral("\n    %1%2 = %3 (K = %4)")
                .arg(letter, name)
                .arg(code(index))
                .arg(FactorText(k(code(index))));
        };
        AddToRegLog(QStringLiteral("Произведение регулировочных коэффициентов фазы %1 для интервала %2 (%3) не проходит "
                                   "по критерию\n    |IGAIN · VGAIN · PGAIN · IGAIN%2| < 3,75")
                            .arg(letter)
                            .arg(n)
                            .arg(FactorText(product))
                        + line(QStringLiteral("IGAIN"), 1) + line(QStringLiteral("VGAIN"), 0)
                        + line(QStringLiteral("PGAIN"), 2) + line(QStringLiteral("IGAIN%1").arg(n), 3 + n),
                    true, 2);
    }
}

void TformPlc2AI6DO1::btnResetGainsClick()
{
    if (!ActiveFrame || FCoefficientWrites->Running())
        return;
    ZeroCoefficients(false);
    // Zeroing is what the user asked for here: nothing to give back.
    FResultsWritten = true;
    ActiveFrame->rbNoChange->setChecked(true);
}
