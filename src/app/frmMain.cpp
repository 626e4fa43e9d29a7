/*
 * Builds the main window and keeps its menus, tool bar, indicators, log and status bar in step
 * with the device link, the instruments and the stored settings. The constructor creates the
 * widgets before the settings and instruments; the first show loads the settings and posts the
 * opening of a command-line file and the update check. UpdateCommandStates derives the available
 * commands from the link, the module window, office mode and the busy flag. Closing asks the user,
 * closes the module windows and then saves the settings. The destructor cuts the callbacks before
 * it releases the objects they use.
 */
#include "app/frmMain.h"

#include "app/UpdateCheckUi.h"
#include "app/frmConnectionBox.h"
#include "device/Device.h"
#include "instruments/Instruments.h"
#include "platform/BalloonHint.h"
#include "platform/ColorValue.h"
#include "platform/ApplicationEvents.h"
#include "platform/Delay.h"
#include "platform/FieldCheck.h"
#include "platform/ProtocolWorkbook.h"
#include "platform/ScreenFit.h"
#include "settings/OptionsStorage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Set at the start of the constructor and cleared by the destructor, so it is null while no main
// window exists.
TformMain *formMain = nullptr;

namespace {

// While set, it answers message boxes in place of the real dialog. It belongs to the program and
// not to one window, so it stays set until SetMessageBoxHook replaces it.
TformMain::MessageBoxHook gMessageBoxHook;

// Pixels by panel index. They add up to 1015, which fits the starting width of 1056. A missing
// value would become 0 and give a panel of no width, so the list has to grow with
// StatusPanelCount.
constexpr int StatusPanelWidths[TformMain::StatusPanelCount] = {25, 50, 190, 200, 100, 150, 100, 100, 100};

// The path points into the compiled-in resources, so the constructor has to register them before
// the first call.
QIcon Icon(const char *name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

} // namespace

void Selectable_Edit::TEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Posted, so that the selection survives the mouse press that brought the focus.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

TIndicator::TIndicator(const QString &label, const QString &hint, QWidget *parent)
    : QWidget(parent), FLabel(label)
{
    setToolTip(hint);
    setFixedSize(30, 30);
}

void TIndicator::SetConnected(bool connected)
{
    FConnected = connected;
    SetColor(connected ? Lime : Red);
}

// The connected flag follows the colour: Lime means connected, and the white, Yellow and Red used
// for the test bench do not. It is set before the early return, so it is right even when no
// repaint is needed.
void TIndicator::SetColor(const QColor &color)
{
    FConnected = color == Lime;
    if (FColor == color)
        return;
    FColor = color;
    update();
}

void TIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = FColor;
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(fill);
    // At 30 by 30 pixels this is a 25-pixel circle with 2.5 pixels free on each side, which leaves
    // room for the outline.
    p.drawEllipse(QRectF(2.5, 2.5, width() - 5, height() - 5));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    // Keeps the label readable on any fill. White has lightness 255 and gets black text; a fill of
    // lightness 160 or less gets white text.
    p.setPen(FColor.lightness() > 160 ? Qt::black : Qt::white);
    p.drawText(rect(), Qt::AlignCenter, FLabel);
}

namespace {

// A handle with a grip in its middle and an edge on either side.
class TLogSplitterHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        constexpr int Dots = 9, Step = 5, Dot = 2;
        // Nine dots at a step of 5 cover 8 * 5 + 2 = 42 pixels. On a handle 400 wide the first one
        // starts at (400 - 40 - 2) / 2 = 179, which centres the row.
        const int left = (width() - (Dots - 1) * Step - Dot) / 2;
        const int top = (height() - Dot) / 2;
        for (int i = 0; i < Dots; ++i)
            p.fillRect(left + i * Step, top, Dot, Dot, palette().color(QPalette::Dark));
    }
};

} // namespace

// FLogHeight is the height the user asked for, and Arrange works out the actual sizes from it
// without changing it. A log squeezed by a small window therefore gets its height back when the
// window grows.
TLogSplitter::TLogSplitter(int logHeight, QWidget *parent) : QSplitter(Qt::Vertical, parent), FLogHeight(logHeight)
{
    setHandleWidth(HandleHeight);
    // A drag stops at a pane's minimum height and cannot fold it away, so the remembered log
    // height does not drop to 0 that way.
    setChildrenCollapsible(false);
    // Only a drag of the handle says what the user wants; a window too small for the log says nothing.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        // Pane 1 is the log. With fewer panes it does not exist, and while hidden it has no height
        // worth remembering.
        if (count() == 2 && widget(1)->isVisible())
            FLogHeight = sizes().at(1);
    });
}

void TLogSplitter::SetLogHeight(int height)
{
    FLogHeight = height;
    Arrange();
}

// Does nothing until both panes are in place, while the log is hidden, or when there is no height
// to share. isVisibleTo asks about the log relative to the splitter, so this also works before the
// window itself is shown.
void TLogSplitter::Arrange()
{
    if (count() != 2 || !widget(1)->isVisibleTo(this) || height() <= handleWidth())
        return;
    const int room = height() - handleWidth();
    // The work area keeps at least half of the whole height, rounded up. With a height of 600 and,
    // say, a handle of 8, room is 592 and the log gets at most 292: a wish of 400 becomes 292, a
    // wish of 150 stays 150.
    const int log = std::min(FLogHeight, room - (height() + 1) / 2);
    setSizes({room - log, log});
}

// The base class first shares out the new height in its own way; Arrange then replaces that with
// the remembered log height, so it has to come second.
void TLogSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    Arrange();
}

// QSplitter calls this for each pane it takes in, and the handle belongs to the splitter through
// its parent.
QSplitterHandle *TLogSplitter::createHandle()
{
    return new TLogSplitterHandle(orientation(), this);
}

TformMain::TformMain(QWidget *parent) : QMainWindow(parent)
{
    // Registers the resources explicitly, as is needed when they are linked from a static library.
    // It must come before the first icon or pixmap is loaded, or the pictures would be empty.
    Q_INIT_RESOURCE(zvicons);
    formMain = this;
    setObjectName(QStringLiteral("formMain"));
    setWindowTitle(QStringLiteral("Zelvik Конфигуратор"));
    setMinimumSize(500, 500);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    bhMainHint = new TBalloonHint(this);
    SetSharedBalloonHint(bhMainHint);
    // This callback is held outside the window and captures it, so the destructor has to clear it.
    FieldCheck::SetRefusalLog([this](const QString &text) { AddToLog(text, LogColor::Red, false); });
    FModeSwitch = new TWorkModeSwitch([this](const QString &text) { AddToLog(text, LogColor::Red, false); }, this);

    FStatusBlack.load(QStringLiteral(":/StatusBlack16"));
    FStatusGreen.load(QStringLiteral(":/StatusGreen16"));
    FStatusYellow.load(QStringLiteral(":/StatusYellow16"));

    // The order counts: BuildTopBar attaches the pmWorkMode menu made in BuildMenus, and
    // BuildCentre puts the finished pnMainBar into its column. ConnectCommands comes last, when
    // all the controls exist.
    BuildMenus();
    BuildTopBar();
    BuildCentre();
    BuildStatusBar();
    ConnectCommands();

    FOptions = std::make_shared<TOptionsStorage>(TOptionsStorage::DefaultFileName());
    // Protocols need no office program here, only their embedded template.
    FExcelAvailable = TProtocolWorkbook::TemplateAvailable(ProtocolLayout::TemplateKind::AnalogInput);

    // The instruments: none opens a port here. The KM300 gets its port while the settings are read.
    FInstruments = std::make_unique<TInstruments>();
    // The callback uses FInstruments, so the instruments have to exist before LoadOptionsToUI
    // loads the settings.
    FOptions->OnKM300Port = [this](uint8_t port) { FInstruments->KM300().SetPort(port); };
    TServicePLCLink &bench = FInstruments->ServicePLC();
    bench.OnLog = [this](const QString &text, uint32_t color, bool bold) { AddToLog(text, color, bold); };
    connect(&bench, &TServicePLCLink::StateChanged, this, [this](TServicePLCLink::TState state) {
        // Indexed by the number of the state, so the colours must stand in the order of TState and
        // a further state needs a further entry; without it the read would go past the end.
        static const QColor colors[] = {Qt::white, TIndicator::Yellow, TIndicator::Lime, TIndicator::Red};
        FIndicators[InstrumentServicePLC]->SetColor(colors[int(state)]);
    });
    tmCalibStatusUpd = new QTimer(this);
    tmCalibStatusUpd->setObjectName(QStringLiteral("tmCalibStatusUpd"));
    // Three of the instruments are polled, so their indicators can lag by about a second. The test
    // bench is not polled, because its indicator follows StateChanged.
    tmCalibStatusUpd->setInterval(1000);
    connect(tmCalibStatusUpd, &QTimer::timeout, this, &TformMain::tmCalibStatusUpdTimer);
    tmCalibStatusUpd->start();
    // Held outside the window as well, so the destructor resets it.
    TApplication::OnException = [this](const QString &className) { apEvMainException(className); };

    // The wanted client size; a smaller screen reduces it.
    FitOnScreen(QSize(1056, 788));
}

TformMain::~TformMain()
{
    // The module window goes with this window's children; it must not call back into it then.
    disconnect(FDeviceFormWatch);
    // These two callbacks capture this window and outlive it, so they go before anything they use
    // is destroyed.
    TApplication::OnException = nullptr;
    FieldCheck::SetRefusalLog(nullptr);
    // The settings object is shared, so another holder may keep it after this window. Its callback
    // reaches into FInstruments and has to be cleared before the instruments are released.
    if (FOptions)
        FOptions->OnKM300Port = nullptr;
    FInstruments.reset();
    FOptions.reset();
    FDevice.reset();
    FConnection.reset();
    // Leaves the global alone if it already points to another main window.
    if (formMain == this)
        formMain = nullptr;
}

void TformMain::BuildMenus()
{
    // Adds one named item. An empty key sequence gives it no shortcut.
    auto action = [this](QMenu *menu, const char *name, const QString &text, const QKeySequence &key) {
        auto *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        return a;
    };

    QMenu *file = menuBar()->addMenu(QStringLiteral("Файл"));
    miOpen = action(file, "miOpen", QStringLiteral("Загрузить..."), QKeySequence(QStringLiteral("Ctrl+O")));
    miSave = action(file, "miSave", QStringLiteral("Сохранить..."), QKeySequence(QStringLiteral("Ctrl+S")));
    file->addSeparator();
    N3 = action(file, "N3", QStringLiteral("Закрыть "), QKeySequence(QStringLiteral("Ctrl+W")));
    file->addSeparator();
    miExit = action(file, "miExit", QStringLiteral("В&ыход"), QKeySequence(QStringLiteral("Alt+X")));
    connect(miOpen, &QAction::triggered, this, &TformMain::miOpenClick);
    connect(miSave, &QAction::triggered, this, &TformMain::miSaveClick);
    connect(miExit, &QAction::triggered, this, &TformMain::miExitClick);

    QMenu *device = menuBar()->addMenu(QStringLiteral("Прибор"));
    miConnect = action(device, "miConnect", QStringLiteral("Подключить..."), QKeySequence(Qt::Key_F3));
    miDisconnect = action(device, "miDisconnect", QStringLiteral("Отключить"), QKeySequence(Qt::Key_F4));
    device->addSeparator();
    miWorkModes = device->addMenu(QStringLiteral("Режим"));
    miWorkModes->setObjectName(QStringLiteral("miWorkModes"));
    miWorkModeMonitoring = action(miWorkModes, "miWorkModeMonitoring", QStringLiteral("Мониторинг"),
                                  QKeySequence(Qt::Key_F9));
    miWorkModeConfig = action(miWorkModes, "miWorkModeConfig", QStringLiteral("Изменение конфигурации"),
                              QKeySequence(Qt::Key_F10));
    miWorkModeCalibration = action(miWorkModes, "miWorkModeCalibration", QStringLiteral("Регулировка"),
                                   QKeySequence(Qt::Key_F11));
    auto *modes = new QActionGroup(this);
    for (QAction *a : {miWorkModeMonitoring, miWorkModeConfig, miWorkModeCalibration}) {
        a->setCheckable(true);
        modes->addAction(a);
    }
    // At most one mode is checked, but the checked one can also be cleared, so the group can show
    // no mode at all. A plain exclusive group would not allow that.
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    device->addSeparator();
    miConfig = action(device, "miConfig", QStringLiteral("Настройки..."), QKeySequence(Qt::Key_F8));
    connect(miConnect, &QAction::triggered, this, &TformMain::miConnectClick);
    connect(miDisconnect, &QAction::triggered, this, &TformMain::miDisconnectClick);
    connect(miConfig, &QAction::triggered, this, &TformMain::miConfigClick);
    N5 = action(device, "N5", QStringLiteral("Калибровка DEBUG..."), QKeySequence());
    // Hidden and without a shortcut, so the user cannot reach it from the menu or the keyboard.
    N5->setVisible(false);
    device->addSeparator();

    QMenu *view = menuBar()->addMenu(QStringLiteral("Вид"));
    miToggleLogPanel = action(view, "miToggleLogPanel", QStringLiteral("Панель журнала"), QKeySequence(Qt::Key_F6));
    miToggleLogPanel->setCheckable(true);
    // Matches the panel, which is built visible. setChecked does not emit triggered, so the
    // handler does not run.
    miToggleLogPanel->setChecked(true);
    connect(miToggleLogPanel, &QAction::triggered, this, &TformMain::miToggleLogPanelClick);
    // Tab stays inside a module window, so the log and its buttons are reached by this key.
    miFocusLog = action(view, "miFocusLog", QStringLiteral("Перейти в журнал / в окно модуля"),
                        QKeySequence(Qt::SHIFT | Qt::Key_F6));
    connect(miFocusLog, &QAction::triggered, this, &TformMain::miFocusLogClick);

    QMenu *help = menuBar()->addMenu(QStringLiteral("Помощь"));
    miCheckUpdate = action(help, "miCheckUpdate", QStringLiteral("Проверить обновления"), QKeySequence());
    miAbout = action(help, "miAbout", QStringLiteral("О программе..."), QKeySequence());
    help->addSeparator();
    N19 = action(help, "N19", QStringLiteral("Справка"), QKeySequence(Qt::Key_F1));
    connect(miCheckUpdate, &QAction::triggered, this, [this] { CheckUpdate(false); });
    connect(miAbout, &QAction::triggered, this, &TformMain::miAboutClick);
    connect(N19, &QAction::triggered, this, &TformMain::N19Click);

    // A second set of the three mode actions, for the tool bar button. They are separate objects,
    // so UpdateCommandStates has to set the state of both sets.
    pmWorkMode = new QMenu(this);
    pmWorkMode->setObjectName(QStringLiteral("pmWorkMode"));
    const QString modeHint = QStringLiteral("Сменить режим работы устройства");
    miMainMenuWorkModeMonitoring = action(pmWorkMode, "miMainMenuWorkModeMonitoring", QStringLiteral("Мониторинг"),
                                          QKeySequence(Qt::Key_F9));
    miMainMenuWorkModeConfig = action(pmWorkMode, "miMainMenuWorkModeConfig",
                                      QStringLiteral("Изменение конфигурации"), QKeySequence(Qt::Key_F10));
    miMainMenuWorkModeCalibration = action(pmWorkMode, "miMainMenuWorkModeCalibration", QStringLiteral("Регулировка"),
                                           QKeySequence(Qt::Key_F11));
    for (QAction *a : {miMainMenuWorkModeMonitoring, miMainMenuWorkModeConfig, miMainMenuWorkModeCalibration}) {
        a->setToolTip(modeHint);
        a->setStatusTip(modeHint);
        // The main menu's items own these shortcuts; the popup's copies show them only.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
}

// Makes the bar with its tools, indicators and module close button. BuildCentre places it in the
// window.
void TformMain::BuildTopBar()
{
    pnMainBar = new QWidget(this);
    pnMainBar->setObjectName(QStringLiteral("pnMainBar"));
    pnMainBar->setFixedHeight(42);
    auto *row = new QHBoxLayout(pnMainBar);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(1);

    auto *tools = new QWidget(pnMainBar);
    tools->setObjectName(QStringLiteral("tbMainTools"));
    auto *toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(1);
    // Makes a tool button and adds it to the row at once, so the order of the calls is the order
    // on screen.
    auto button = [&](const char *name, const char *icon, const QString &hint) {
        auto *b = new QToolButton(tools);
        b->setObjectName(QLatin1String(name));
        b->setIcon(Icon(icon));
        b->setIconSize(QSize(28, 28));
        b->setFixedSize(38, 38);
        b->setAutoRaise(true);
        b->setToolTip(hint);
        toolRow->addWidget(b);
        return b;
    };
    auto separator = [&] {
        auto *line = new QFrame(tools);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        toolRow->addWidget(line);
    };
    tbOpen = button("tbOpen", "open", QStringLiteral("Загрузить..."));
    tbSave = button("tbSave", "save", QStringLiteral("Сохранить..."));
    separator();
    tbConnect = button("tbConnect", "connect", QStringLiteral("Подключить..."));
    tbDisconnect = button("tbDisconnect", "disconnect", QStringLiteral("Отключить"));
    separator();
    connect(tbOpen, &QToolButton::clicked, this, &TformMain::miOpenClick);
    connect(tbSave, &QToolButton::clicked, this, &TformMain::miSaveClick);
    connect(tbConnect, &QToolButton::clicked, this, &TformMain::miConnectClick);
    connect(tbDisconnect, &QToolButton::clicked, this, &TformMain::miDisconnectClick);
    tbToggleLogPanel = button("tbToggleLogPanel", "log", QStringLiteral("Показать/скрыть панель журнала"));
    tbToggleLogPanel->setCheckable(true);
    tbToggleLogPanel->setChecked(true);
    connect(tbToggleLogPanel, &QToolButton::clicked, this, &TformMain::tbToggleLogPanelClick);
    tbConfig = button("tbConfig", "config", QStringLiteral("Настройки..."));
    connect(tbConfig, &QToolButton::clicked, this, &TformMain::miConfigClick);
    separator();
    tbSwitchWorkMode = new QToolButton(tools);
    tbSwitchWorkMode->setObjectName(QStringLiteral("tbSwitchWorkMode"));
    tbSwitchWorkMode->setText(QStringLiteral("Мониторинг"));
    tbSwitchWorkMode->setIcon(Icon("workmode"));
    tbSwitchWorkMode->setIconSize(QSize(28, 28));
    tbSwitchWorkMode->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbSwitchWorkMode->setFixedHeight(38);
    tbSwitchWorkMode->setAutoRaise(true);
    tbSwitchWorkMode->setMenu(pmWorkMode);
    // The arrow opens the mode menu, while the main part of the button still sends an ordinary
    // click.
    tbSwitchWorkMode->setPopupMode(QToolButton::MenuButtonPopup);
    toolRow->addWidget(tbSwitchWorkMode);
    row->addWidget(tools);
    row->addSpacing(8);

    // FIndicators is indexed by Instrument elsewhere, so these rows must stand in the order of
    // that enum. The loop runs over the size of FIndicators, so there must be a row for each
    // entry.
    const struct { const char *name; const char *label; const char *hint; } indicators[] = {
        {"shAG34401A", "AG", "Состояние связи с мультиметром \"AG34401A\""},
        {"shKM300", "KM", "Состояние связи с калибратором \"КМ300Р\""},
        {"shMetran", "ME", "Состояние связи с калибратором \"Метран\""},
        {"shServicePLC", "SP", "Состояние связи с сервисным ПЛК"},
    };
    for (size_t i = 0; i < FIndicators.size(); ++i) {
        FIndicators[i] = new TIndicator(QString::fromUtf8(indicators[i].label),
                                        QString::fromUtf8(indicators[i].hint), pnMainBar);
        FIndicators[i]->setObjectName(QLatin1String(indicators[i].name));
        row->addWidget(FIndicators[i]);
    }
    row->addStretch(1);

    btnModuleClose = new QToolButton(pnMainBar);
    btnModuleClose->setObjectName(QStringLiteral("btnModuleClose"));
    btnModuleClose->setFixedSize(40, 40);
    btnModuleClose->setIcon(Icon("moduleclose"));
    btnModuleClose->setIconSize(QSize(28, 28));
    btnModuleClose->setAutoRaise(true);
    btnModuleClose->setToolTip(QStringLiteral("Завершить работу модуля"));
    // Stays off until UpdateCommandStates finds a module window open.
    btnModuleClose->setEnabled(false);
    row->addWidget(btnModuleClose);
}

void TformMain::BuildCentre()
{
    auto *centre = new QWidget(this);
    auto *column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pnMainBar);

    // Starts with the default height; LoadOptionsToUI puts in the stored one on the first show.
    spltLog = new TLogSplitter(TOptionsStorage::DefaultLogSize, centre);
    spltLog->setObjectName(QStringLiteral("spltLog"));
    column->addWidget(spltLog, 1);

    mdiArea = new QMdiArea(spltLog);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setMinimumHeight(50);
    // The logo is a child of the viewport and is lowered, so module windows cover it. No layout
    // places it, which is why the event filter below watches the viewport's size.
    imgLogo = new QLabel(mdiArea->viewport());
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(QIcon(QStringLiteral(":/icons/logo.svg")).pixmap(QSize(240, 120)));
    imgLogo->adjustSize();
    imgLogo->lower();
    mdiArea->viewport()->installEventFilter(this);

    pnLogPanel = new QWidget(spltLog);
    pnLogPanel->setObjectName(QStringLiteral("pnLogPanel"));
    pnLogPanel->setMinimumHeight(50);
    auto *logRow = new QHBoxLayout(pnLogPanel);
    logRow->setContentsMargins(0, 0, 0, 0);
    logRow->setSpacing(2);
    reMainLog = new QTextEdit(pnLogPanel);
    reMainLog->setObjectName(QStringLiteral("reMainLog"));
    reMainLog->setReadOnly(true);
    // Without undo history the document does not record a step for each appended line, so a long
    // session does not pile them up.
    reMainLog->setUndoRedoEnabled(false);
    reMainLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Courier New"), 10);
    // Asks for a typewriter-style font as a substitute where Courier New is not installed, so the
    // time stamps still line up.
    mono.setStyleHint(QFont::TypeWriter);
    reMainLog->setFont(mono);
    // This is the first line of the document; AddToLog starts a new paragraph after it.
    reMainLog->setPlainText(QStringLiteral("Zelvik Конфигуратор"));
    reMainLog->setContextMenuPolicy(Qt::CustomContextMenu);
    logRow->addWidget(reMainLog, 1);

    pmTextContext = new QMenu(reMainLog);
    pmTextContext->setObjectName(QStringLiteral("pmTextContext"));
    // The slot is passed as a member pointer of QTextEdit, and auto lets the one helper take any
    // of them.
    auto addContext = [this](const QString &text, const QKeySequence &key, auto slot) {
        auto *a = pmTextContext->addAction(text);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, reMainLog, slot);
        return a;
    };
    addContext(QStringLiteral("Копировать"), QKeySequence::Copy, &QTextEdit::copy);
    addContext(QStringLiteral("Вставить"), QKeySequence::Paste, &QTextEdit::paste);
    auto *del = pmTextContext->addAction(QStringLiteral("Удалить"));
    del->setShortcut(QKeySequence::Delete);
    connect(del, &QAction::triggered, reMainLog, [this] {
        // Read-only stops the user's typing but not edits made through a QTextCursor. Without this
        // test the command would delete log lines.
        if (!reMainLog->isReadOnly())
            reMainLog->textCursor().removeSelectedText();
    });
    pmTextContext->addSeparator();
    addContext(QStringLiteral("Выделить все"), QKeySequence::SelectAll, &QTextEdit::selectAll);
    pmTextContext->addSeparator();
    addContext(QStringLiteral("Отменить"), QKeySequence::Undo, &QTextEdit::undo);
    pmTextContext->addSeparator();
    auto *find = pmTextContext->addAction(QStringLiteral("Найти..."));
    find->setShortcut(QKeySequence::Find);
    // The log panel owns the shortcut, so Ctrl+F works while the log has the focus, not only in the
    // open menu, and on the log's buttons, where a new line moves the focus; the other items' keys the
    // log handles itself.
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    pnLogPanel->addAction(find);
    connect(find, &QAction::triggered, this, &TformMain::FindInLog);
    // For a scroll area the reported point is in viewport coordinates, so it is mapped from the
    // viewport; mapping from reMainLog would ignore the frame.
    connect(reMainLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmTextContext->popup(reMainLog->viewport()->mapToGlobal(pos)); });

    auto *logButtons = new QVBoxLayout;
    logButtons->setSpacing(2);
    auto logButton = [&](const char *name, const QString &hint, QStyle::StandardPixmap pixmap) {
        auto *b = new QToolButton(pnLogPanel);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(28, 28);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(pixmap));
        logButtons->addWidget(b);
        return b;
    };
    btnCloseLogging = logButton("btnCloseLogging", QStringLiteral("Скрыть лог"), QStyle::SP_TitleBarMinButton);
    btnSaveLog = logButton("btnSaveLog", QStringLiteral("Сохранить лог"), QStyle::SP_DialogSaveButton);
    btnClearLog = logButton("btnClearLog", QStringLiteral("Очистить лог"), QStyle::SP_DialogResetButton);
    logButtons->addStretch(1);
    logRow->addLayout(logButtons);
    connect(btnCloseLogging, &QToolButton::clicked, this, &TformMain::btnCloseLoggingClick);

    // The order counts: TLogSplitter takes pane 1 for the log.
    spltLog->addWidget(mdiArea);
    spltLog->addWidget(pnLogPanel);
    // Extra height goes to the work area and not to the log.
    spltLog->setStretchFactor(0, 1);
    spltLog->setStretchFactor(1, 0);

    setCentralWidget(centre);
}

void TformMain::BuildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("sbStatus"));
    bar->setSizeGripEnabled(true);
    // The panels side by side without the status bar's gaps between its widgets: with those gaps the
    // nine panels would not fit the window's starting width and the last one would be cut.
    auto *panels = new QWidget(bar);
    auto *row = new QHBoxLayout(panels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < StatusPanelCount; ++i) {
        auto *panel = new QLabel(panels);
        panel->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        panel->setFixedWidth(StatusPanelWidths[i]);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        if (i == 1)
            panel->setAlignment(Qt::AlignCenter);
        row->addWidget(panel);
        FPanels[i] = panel;
    }
    bar->addWidget(panels);
    // A child of panel 0 with a fixed place, as the panel has no layout. The 16-pixel picture at x
    // = 3 fits the panel's width of 25.
    imgConnection = new QLabel(FPanels[0]);
    imgConnection->setObjectName(QStringLiteral("imgConnection"));
    imgConnection->setGeometry(3, 1, 16, 16);
}

// An index out of range gives an empty string, and SetStatusText ignores one, so callers need not
// check it.
QString TformMain::StatusPanelText(int panel) const
{
    return (panel >= 0 && panel < StatusPanelCount) ? FPanels[panel]->text() : QString();
}

void TformMain::SetStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < StatusPanelCount)
        FPanels[panel]->setText(text);
}

// ---- services -------------------------------------------------------------------------------

void TformMain::AddToLog(const QString &text, uint32_t color, bool bold)
{
    // Moving the focus to a button also takes the caret out of the log while lines arrive.
    if (reMainLog->hasFocus()) {
        // A selection made by the user must not take the new line's format.
        QTextCursor c = reMainLog->textCursor();
        c.clearSelection();
        reMainLog->setTextCursor(c);
        btnCloseLogging->setFocus(Qt::OtherFocusReason);
    }
    QTextCharFormat format;
    format.setForeground(ColorFromValue(color));
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    // Gives, for example, "[i]14:05:09> text" for a normal line and "[!]14:05:09> text" for a bold
    // one.
    const QString line = (bold ? QStringLiteral("[!]") : QStringLiteral("[i]"))
                         + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("> ") + text;
    // A cursor of its own, so the user's caret and selection are not used for the insertion.
    QTextCursor end(reMainLog->document());
    end.movePosition(QTextCursor::End);
    // Both formats are given, so the new line does not inherit the colour or weight of the line
    // before it.
    end.insertBlock(QTextBlockFormat(), format);
    end.insertText(line, format);
    // Brings the newest line into view, even if the user had scrolled up.
    reMainLog->verticalScrollBar()->setValue(reMainLog->verticalScrollBar()->maximum());
}

// The leading :: picks the free function. Without it the method would call itself without end.
void TformMain::Delay(uint32_t ms)
{
    ::Delay(ms);
}

void TformMain::ShowBalloonHint(const QString &title, const QString &text, const QPoint &screenPoint, int picture)
{
    bhMainHint->ShowAt(title, text, screenPoint, picture);
}

void TformMain::ShowSerialNumber(uint32_t serial)
{
    SetStatusText(4, QStringLiteral("Зав. № %1").arg(serial));
}

// An empty hook brings the real message boxes back.
void TformMain::SetMessageBoxHook(MessageBoxHook hook)
{
    gMessageBoxHook = std::move(hook);
}

// Goes through ShowMessageBox, so a hook catches calls made on the window as well as those made by
// the update check.
QMessageBox::StandardButton TformMain::MessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                                  const QString &text, QMessageBox::StandardButtons buttons)
{
    return ShowMessageBox(parent, icon, caption, text, buttons);
}

QMessageBox::StandardButton TformMain::ShowMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                                      const QString &text, QMessageBox::StandardButtons buttons)
{
    if (gMessageBoxHook)
        return gMessageBoxHook(parent, icon, caption, text, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    // exec runs its own event loop, so timers and queued events are still handled while the box is
    // open. Code after such a call cannot assume that the window's state is unchanged.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The index is not checked, so the caller must pass a value that has an indicator.
void TformMain::SetInstrumentIndicator(Instrument instrument, bool connected)
{
    FIndicators[instrument]->SetConnected(connected);
}

// ---- instruments and the test bench ---------------------------------------------------------

bool TformMain::ConnectMetran()
{
    // Said plainly, so that a procedure waiting for the calibrator is not a mystery.
    if (!FInstruments->Metran().LibraryAvailable())
        AddToLog(FInstruments->Metran().LibraryProblem(), LogColor::Red, false);
    // Tried even when the library is unavailable; the log line gives the reason, and the caller
    // gets the result.
    return FInstruments->ConnectMetran(FOptions->MetranPort);
}

void TformMain::DisconnectMetran()
{
    FInstruments->DisconnectMetran();
}

void TformMain::SendServicePLCCommand(uint8_t code)
{
    FInstruments->ServicePLC().SendServicePLCCommand(code);
}

void TformMain::tmCalibStatusUpdTimer()
{
    SetInstrumentIndicator(InstrumentMetran, FInstruments->Metran().IsConnected());
    SetInstrumentIndicator(InstrumentKM300, FInstruments->KM300().IsConnected());
    SetInstrumentIndicator(InstrumentAG34401A, FInstruments->AG34401A().IsConnected());
}

// A socket error belongs to the test bench, so the bench is switched off and the log says so. Any
// other exception is logged by its class name and changes nothing else.
void TformMain::apEvMainException(const QString &className)
{
    if (className == QLatin1String("ESocketError")) {
        FInstruments->ServicePLC().SetActive(false);
        AddToLog(QStringLiteral("Сервисный ПЛК отключен!"), LogColor::Red, true);
    } else {
        AddToLog(className, LogColor::Red, true);
    }
}

// ---- life cycle -----------------------------------------------------------------------------

void TformMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window can be shown more than once, for example after being hidden. The flag keeps the
    // start-up work to the first time.
    if (!FShown) {
        FShown = true;
        // Checked again because the real frame may not be known before the window is shown.
        KeepOnScreen();
        FormShow();
    }
}

void TformMain::FitOnScreen(QSize size)
{
    const QScreen *where = screen();
    if (!where)
        return;
    const QMargins frame = WindowFrame(this);
    // The size passed in and the rectangle returned are those of the client area. With a frame of
    // 8 at the left and 30 at the top, a client corner at (108, 130) means moving the window to
    // (100, 100).
    const QRect client = FitToScreen(size, where->availableGeometry(), frame);
    resize(client.size());
    // A window's position is its frame's.
    move(client.topLeft() - QPoint(frame.left(), frame.top()));
}

// A window whose frame lies wholly inside the available area is left where it is; otherwise it is
// fitted again with its present size.
void TformMain::KeepOnScreen()
{
    if (const QScreen *where = screen(); where && !where->availableGeometry().contains(frameGeometry()))
        FitOnScreen(size());
}

void TformMain::FormShow()
{
    // Comes first, since the command states depend on office mode and the update check on its own
    // setting.
    LoadOptionsToUI();
    UpdateCommandStates();
    ShowConnectionState(0, StateNoLink);
    // Has to run before the posted update check, which passes the version on.
    ReadProgramVersion();
    // Posted so that the window is visible first; the file opens before the update check starts.
    if (QCoreApplication::arguments().size() >= 2)
        QMetaObject::invokeMethod(this, &TformMain::OpenCommandLineFile, Qt::QueuedConnection);
    if (FOptions->CheckUpdatesWhenStart)
        QMetaObject::invokeMethod(this, [this] { CheckUpdate(true); }, Qt::QueuedConnection);
}

void TformMain::OpenCommandLineFile()
{
    // Element 0 is the program itself, so the file is element 1; further arguments are not used
    // here.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 2)
        OpenFile(args.at(1));
}

void TformMain::CheckUpdate(bool silent)
{
    // Made at the first check and reused. The server and version are handed over at each check, so
    // changed settings apply without making a new object.
    if (!FUpdateCheck) {
        FUpdateCheck = new TUpdateCheckUi(this, this);
        FUpdateCheck->MessageBox = &TformMain::ShowMessageBox;
    }
    FUpdateCheck->CheckUpdate(silent, FOptions->UpdateServer, FProgramVersion);
}

void TformMain::closeEvent(QCloseEvent *event)
{
    // Qt has no close question without the close itself, so the program's own question comes first:
    // a Cancel there leaves the module windows untouched.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // A copy of the list, since closing a window alters the area's own list.
    const auto subWindows = mdiArea->subWindowList();
    for (QMdiSubWindow *sub : subWindows) {
        // One refusal stops the whole close. Windows closed before it stay closed, and the
        // settings are not saved, because FinishClose runs only after the loop.
        if (!sub->close()) {
            event->ignore();
            return;
        }
    }
    FinishClose();
    event->accept();
}

bool TformMain::FormCloseQuery()
{
    // With the confirmation turned off, the left side is already true and no box appears.
    // Otherwise only OK lets the close go on; Esc counts as Cancel.
    return !FOptions->ShowApplicationExitConfirmation
           || MessageBox(this, QMessageBox::Question, QStringLiteral("Предупреждение"),
                         QStringLiteral("Завершить работу?"), QMessageBox::Ok | QMessageBox::Cancel)
                  == QMessageBox::Ok;
}

void TformMain::FinishClose()
{
    SaveOptionsFromUI();
    if (FConnection)
        FConnection->DetachEvents();    // no link event may reach the window any more
}

// Goes through closeEvent, so the menu item asks and saves just as the window's close button does.
void TformMain::miExitClick()
{
    close();
}

// ---- settings <-> controls ------------------------------------------------------------------

void TformMain::LoadOptionsToUI()
{
    FOptions->Load();
    FInstruments->ServicePLC().Exchange = FOptions->ServicePLCExchange;
    // The library is loaded again only when its setting has changed. The new value is remembered
    // before the attempt, so a failure is reported once and not repeated at each call. An empty
    // setting is passed on too, but without a message.
    if (FOptions->MetranLibrary != FMetranLibrary) {
        FMetranLibrary = FOptions->MetranLibrary;
        const QString problem = FInstruments->LoadMetranLibrary(FMetranLibrary);
        if (!FMetranLibrary.isEmpty() && !problem.isEmpty())
            AddToLog(problem, LogColor::Red, false);
    }
    spltLog->SetLogHeight(FOptions->LogSize);

    // The connection dialog may not exist yet, in which case its fields are not filled here.
    if (formConnectionBox) {
        formConnectionBox->SetOptions(FOptions.get());
        formConnectionBox->LoadFromOptions(*FOptions);
    }
}

void TformMain::SaveOptionsFromUI()
{
    FOptions->LogSize = spltLog->LogHeight();
    // A connection field that does not pass its check keeps the stored value, so closing never fails on it.
    if (formConnectionBox)
        formConnectionBox->StoreToOptions(*FOptions);

    // The connection holds its own copies of these values, so they are passed on again whenever
    // the settings are saved.
    if (FConnection) {
        FConnection->UpdateRate = FOptions->UpdateRate;
        FConnection->QueueSize = FOptions->QueueSize;
        // With the option off the limit is passed as 0: a stored 10 reaches the connection as 10
        // or as 0, depending on the option.
        FConnection->MaxErrors = FOptions->DisconnectAfterMaxErrors ? FOptions->MaxErrors : 0;
        FConnection->Timeout = FOptions->Timeout;
    }
    QString reason;
    // A failed save is reported with its reason but does not stop the caller, so the program can
    // still close.
    if (!FOptions->Save(&reason))
        MessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"),
                   QStringLiteral("Не удалось сохранить настройки в файл %1: %2.")
                       .arg(QDir::toNativeSeparators(TOptionsStorage::DefaultFileName()), reason),
                   QMessageBox::Ok);
}

// ---- commands and status --------------------------------------------------------------------

void TformMain::UpdateCommandStates()
{
    // The states are worked out anew at each call, so a caller need not say what has changed. It
    // has to be called after each change of the link, the module window or office mode.
    const bool connected = FConnection && FConnection->IsConnected();
    const bool office = FOptions->OfficeMode;

    miConnect->setEnabled(!connected);
    tbConnect->setEnabled(!connected);
    miDisconnect->setEnabled(connected);
    tbDisconnect->setEnabled(connected);
    // Saving depends on the module window and not on the link, so it also works without a
    // connection.
    miSave->setEnabled(FDeviceFormOpen);
    tbSave->setEnabled(FDeviceFormOpen);
    // No procedure waits for the test bench without its module window.
    if (!FDeviceFormOpen)
        FInstruments->ServicePLC().ServicePLCWaitTimer = nullptr;
    btnModuleClose->setEnabled(FDeviceFormOpen);
    tbSwitchWorkMode->setEnabled(connected);
    miWorkModeMonitoring->setEnabled(connected);
    miWorkModeConfig->setEnabled(connected);
    // Needs both a link and office mode. Without office mode the item is hidden as well, and
    // disabling it also stops its F11 shortcut.
    miWorkModeCalibration->setEnabled(connected && office);
    miWorkModeCalibration->setVisible(office);
    // The popup's copy looks at office mode alone, since the button that opens the popup is
    // already off without a link.
    miMainMenuWorkModeCalibration->setEnabled(office);
    miMainMenuWorkModeCalibration->setVisible(office);

    // Must stay last, as it overrides the states set above. It also turns off the Open commands
    // and two popup items that the code above does not set; WindowBusy turns those on again.
    if (FWindowBusy) {
        for (QAction *a : {miConnect, miDisconnect, miOpen, miSave, miWorkModeMonitoring, miWorkModeConfig,
                           miWorkModeCalibration, miMainMenuWorkModeMonitoring, miMainMenuWorkModeConfig,
                           miMainMenuWorkModeCalibration})
            a->setEnabled(false);
        for (QWidget *w : std::initializer_list<QWidget *>{tbConnect, tbDisconnect, tbOpen, tbSave, tbSwitchWorkMode,
                                                           btnModuleClose})
            w->setEnabled(false);
    }
}

void TformMain::WindowBusy(bool busy)
{
    // Set before UpdateCommandStates runs, which reads it to decide whether to turn the commands
    // off.
    FWindowBusy = busy;
    // These are on whenever the module window is not busy (never on for a moment while it is); the
    // others follow the link.
    if (!busy) {
        for (QAction *a : {miOpen, miMainMenuWorkModeMonitoring, miMainMenuWorkModeConfig})
            a->setEnabled(true);
        tbOpen->setEnabled(true);
    }
    UpdateCommandStates();
}

void TformMain::ShowConnectionState(int kind, int state)
{
    static const char *const labels[] = {"TCP", "COM", "USB", "АВТ"};
    // A kind outside 0 to 3 leaves the label as it is. This comes before the comparison of states,
    // so a new kind shows even when the state is the same.
    if (kind >= 0 && kind < 4)
        SetStatusText(1, QString::fromUtf8(labels[kind]));
    if (state == FLinkState)
        return;
    FLinkState = state;
    // Cleared first, so a state not listed below leaves no picture from the state before.
    imgConnection->clear();
    switch (state) {
    case StateReplied: imgConnection->setPixmap(FStatusGreen); break;
    case StateConnected: imgConnection->setPixmap(FStatusYellow); break;
    case StateNoLink:
        imgConnection->setPixmap(FStatusBlack);
        // Without a link the kind means nothing, so the label written above is emptied again.
        SetStatusText(1, QString());
        break;
    default: break;
    }
    statusBar()->update();
}

void TformMain::ReadProgramVersion()
{
    const QStringList parts = QStringLiteral(ZV_PROGRAM_VERSION).split(QLatin1Char('.'));
    std::array<int, 4> version{0, 0, 0, 0};
    // Missing parts stay 0 and parts after the fourth are ignored: "2.5" gives {2, 5, 0, 0}.
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        version[i] = parts.at(i).toInt(&ok);
        // A part that is not a number leaves FProgramVersion as it was, because the result is
        // stored only after the loop.
        if (!ok)
            return;
    }
    FProgramVersion = version;
}

// ---- log panel ------------------------------------------------------------------------------

void TformMain::SetLogPanelVisible(bool visible)
{
    // The menu item, the tool button and the hide button all come here. Arrange follows setVisible
    // because it skips a hidden log. setChecked emits neither triggered nor clicked, so the
    // handlers are not called again.
    pnLogPanel->setVisible(visible);
    spltLog->Arrange();
    miToggleLogPanel->setChecked(visible);
    tbToggleLogPanel->setChecked(visible);
}

// The item has already changed its check mark when triggered arrives, so isChecked gives the
// wanted state.
void TformMain::miToggleLogPanelClick()
{
    SetLogPanelVisible(miToggleLogPanel->isChecked());
}

void TformMain::tbToggleLogPanelClick()
{
    SetLogPanelVisible(tbToggleLogPanel->isChecked());
}

void TformMain::btnCloseLoggingClick()
{
    SetLogPanelVisible(false);
}

void TformMain::miFocusLogClick()
{
    // With the focus outside the log panel, or nowhere, the key leads to the log. A hidden panel
    // is shown first, because a hidden widget cannot take the focus.
    if (!pnLogPanel->isAncestorOf(QApplication::focusWidget())) {
        if (!pnLogPanel->isVisible())
            SetLogPanelVisible(true);
        reMainLog->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // Back to the control of the module window that had the focus last, as when the window is
    // activated.
    if (QMdiSubWindow *window = mdiArea->currentSubWindow()) {
        mdiArea->setActiveSubWindow(window);
        window->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void TformMain::FindInLog()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Найти"), QString(), QLineEdit::Normal,
                                               QString(), &ok);
    // Searches from the caret onward. If nothing follows, it goes on once from the top, so a match
    // above the caret is found too. A text that is nowhere in the log leaves the caret at the
    // start; Cancel or an empty text changes nothing.
    if (ok && !text.isEmpty() && !reMainLog->find(text)) {
        reMainLog->moveCursor(QTextCursor::Start);
        reMainLog->find(text);
    }
}

// Watches the work area only to centre the logo again. The event is passed on, so the area still
// handles its own resize.
bool TformMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mdiArea->viewport() && event->type() == QEvent::Resize)
        PlaceLogo();
    return QMainWindow::eventFilter(watched, event);
}

void TformMain::PlaceLogo()
{
    const QWidget *area = mdiArea->viewport();
    // Centres the logo: in an area of 800 by 400, a logo of 240 by 120 goes to (280, 140). An area
    // smaller than the logo gives negative positions, so it is cut evenly on both sides.
    imgLogo->move(area->width() / 2 - imgLogo->width() / 2, area->height() / 2 - imgLogo->height() / 2);
}
