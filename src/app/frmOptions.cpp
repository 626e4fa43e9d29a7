/*
 * Runs the settings dialog: a list on the left picks one of three scrolling pages, and all edits
 * stay in the widgets until OK. Each showing loads the fields from the shared options, so a
 * cancelled edit leaves no trace. OK checks the fields, writes them to the options, passes the
 * link settings to the current connection and then has them saved. The owner must hand over the
 * instruments, options and connection before showing the dialog. The instrument test pages create
 * the port lists and address field that are loaded and saved here.
 */
#include "app/frmOptions.h"

#include "instruments/InstrumentTestPages.h"
#include "link/thrConnectionInterface.h"
#include "platform/ColorValue.h"
#include "platform/FieldCheck.h"
#include "platform/ScreenFit.h"
#include "platform/TextRoom.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

// Points to the dialog built last; set at the end of the constructor and cleared by the
// destructor. Users must check it for null.
TformOptions *formOptions = nullptr;

// ---- colour swatch ----------------------------------------------------------------------------

namespace {

// Stands for the system's window colour and is not a colour to paint with: DisplayColor looks up
// the real one.
constexpr uint32_t SystemWindowColor = 0xFF000005;

// Gives the colour to paint for a stored value. The swatch keeps the stored value itself, so a
// system colour stays one through load and save and follows the palette of the widget.
QColor DisplayColor(uint32_t value, const QWidget *widget)
{
    if (value == SystemWindowColor)
        return widget->palette().color(QPalette::Base);
    return ColorFromValue(value);
}

// Page icons: simple drawings of our own.
QIcon PageIcon(int page)
{
    QPixmap pixmap(64, 64);
    // A new pixmap has undefined contents, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 70, 120), 3));
    switch (page) {
    case TformOptions::PageCommon: // three sliders
        // The lines lie at heights 16, 32 and 48, and the knobs step right with them, at 18, 32
        // and 46.
        for (int i = 0; i < 3; ++i) {
            const int y = 16 + i * 16;
            p.drawLine(10, y, 54, y);
            p.setBrush(QColor(80, 140, 210));
            p.drawEllipse(QPointF(18 + i * 14, y), 6, 6);
        }
        break;
    case TformOptions::PageCalibrator: // a dial with a needle
        p.setBrush(QColor(235, 240, 248));
        p.drawEllipse(QRectF(8, 8, 48, 48));
        p.setPen(QPen(QColor(200, 40, 40), 3));
        p.drawLine(QPointF(32, 32), QPointF(46, 18));
        break;
    default: // a controller box with terminals
        p.setBrush(QColor(220, 228, 238));
        p.drawRect(QRectF(12, 10, 40, 44));
        p.setBrush(QColor(60, 160, 80));
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(18 + i * 8, 16, 4, 8));
        break;
    }
    return QIcon(pixmap);
}

// The layouts of `root` and of everything inside it, innermost first, so that each takes its
// contents' present size hints.
void ActivateLayouts(QWidget *root)
{
    // findChildren lists a parent before its children, so the list is walked backwards: a group
    // box settles before the page that holds it.
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (auto inner = widgets.crbegin(); inner != widgets.crend(); ++inner)
        if (QLayout *layout = (*inner)->layout())
            layout->activate();
    // The root comes last, when everything inside it has its final size hints.
    if (QLayout *layout = root->layout())
        layout->activate();
}

// A page of the dialog in a scroll area of its own: the page takes the room shown and scrolls where
// it needs more. The area asks for the room that shows the whole page.
class TPageArea final : public QScrollArea
{
public:
    // setWidget makes the area the owner of the page, so pages are created without a parent.
    explicit TPageArea(QWidget *page)
    {
        setFrameShape(QFrame::NoFrame);
        // No Tab stop: Tab moves between the page's controls, and the area scrolls to the one it reaches.
        setFocusPolicy(Qt::ClickFocus);
        // The page then grows with the area, and scroll bars appear only once the area is smaller
        // than the page's minimum.
        setWidgetResizable(true);
        setWidget(page);
    }
    // The size hint of QScrollArea itself is capped and would hide part of a long page. showEvent
    // relies on this one to find the dialog size that shows the pages whole.
    QSize sizeHint() const override { return widget()->minimumSizeHint(); }
};

} // namespace

TColorSwatch::TColorSwatch(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setCursor(Qt::PointingHandCursor);
    // The swatch has no contents to give it a size, so without a minimum a layout could shrink it
    // to nothing.
    setMinimumSize(40, 18);
}

// Takes the stored form of the colour, system colour included; the picture changes with the next
// paint event.
void TColorSwatch::SetColor(uint32_t color)
{
    FColor = color;
    update();
}

void TColorSwatch::mousePressEvent(QMouseEvent *event)
{
    // Any mouse button asks for a colour. Accepting the event keeps it from going on to the parent
    // widget.
    event->accept();
    emit ChooseRequested();
}

void TColorSwatch::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    emit ChooseRequested();
}

void TColorSwatch::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before the base class opens its own, as a widget can
        // have only one active painter. The frame comes second so that the fill does not cover it.
        QPainter p(this);
        p.fillRect(rect(), DisplayColor(FColor, this));
    }
    QFrame::paintEvent(event);
}

// ---- dialog -----------------------------------------------------------------------------------

QString TformOptions::IntegerRuleText()
{
    return FieldCheck::IntegerRuleText();
}

QString TformOptions::AddressRuleText()
{
    return QStringLiteral("-Поле не может быть пустым   \n-Может содеражть только IP адрес, формата XXX.XXX.XXX.XXX   \n");
}

// Builds the pages once; their values come later, with each showing. List rows, icons and stacked
// pages share one numbering, so a new page needs the same position in all three.
TformOptions::TformOptions(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formOptions"));
    setWindowTitle(QStringLiteral("Настройки среды"));
    setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint)
                   & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);
    resize(DesignedClientSize);

    // Messages and the colour choice go through replaceable callbacks; these defaults open the
    // ordinary modal dialogs.
    MessageBox = [](QWidget *owner, QMessageBox::Icon icon, const QString &caption, const QString &text,
                    QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, caption, text, buttons, owner);
        return QMessageBox::StandardButton(box.exec());
    };
    ChooseColor = [this](const QColor &initial) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(initial, this);
        // A cancelled colour dialog returns an invalid colour, which becomes an empty result, and
        // the swatch keeps its colour.
        if (!chosen.isValid())
            return std::nullopt;
        return chosen;
    };

    lvConfigTabs = new QListWidget(this);
    lvConfigTabs->setObjectName(QStringLiteral("lvConfigTabs"));
    lvConfigTabs->setViewMode(QListView::IconMode);
    lvConfigTabs->setIconSize(QSize(64, 64));
    lvConfigTabs->setMovement(QListView::Static);
    lvConfigTabs->setFlow(QListView::TopToBottom);
    lvConfigTabs->setWrapping(false);
    lvConfigTabs->setSpacing(6);
    lvConfigTabs->setFixedWidth(130);
    lvConfigTabs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont bold = lvConfigTabs->font();
    bold.setBold(true);
    const QString captions[] = {QStringLiteral("Общие"), QStringLiteral("Калибратор"),
                                QStringLiteral("Сервисный ПЛК")};
    // The row number is also the page number passed to PageIcon and the index in pcConfigs.
    for (int i = 0; i < 3; ++i) {
        auto *item = new QListWidgetItem(PageIcon(i), captions[i], lvConfigTabs);
        item->setFont(bold);
        item->setTextAlignment(Qt::AlignHCenter);
    }
    GrowListToItems(lvConfigTabs);

    pcConfigs = new QStackedWidget(this);
    pcConfigs->setObjectName(QStringLiteral("pcConfigs"));
    // The order of these calls sets the page indexes. The calibrator page must also exist before
    // the service PLC page is built, because that step fills both.
    BuildCommonPage();
    BuildCalibratorPage();
    BuildServicePLCPage();

    btnOk = new QPushButton(QStringLiteral("ОК"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *top = new QHBoxLayout;
    top->addWidget(lvConfigTabs);
    top->addWidget(pcConfigs, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // Connected only now, when the list and all the pages exist.
    connect(lvConfigTabs, &QListWidget::currentRowChanged, this, &TformOptions::lvConfigTabsChange);
    connect(btnOk, &QPushButton::clicked, this, &TformOptions::btnOkClick);
    // Cancel closes without touching the options, since the edits live only in the widgets.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    formOptions = this;
}

TformOptions::~TformOptions()
{
    // Another dialog may have taken over the pointer since; only the one it names clears it.
    if (formOptions == this)
        formOptions = nullptr;
}

void TformOptions::BuildCommonPage()
{
    tsConfigsCommon = new QWidget;
    tsConfigsCommon->setObjectName(QStringLiteral("tsConfigsCommon"));
    auto *page = new QVBoxLayout(tsConfigsCommon);

    // Typing is limited to digits, but an empty field and a number of any length still pass.
    // FieldExit and ValidateOptions catch those. The dialog owns this one validator for all three
    // fields.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto makeEdit = [&](const char *name) {
        auto *edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        edit->setValidator(digits);
        edit->setMaximumWidth(90);
        FieldCheck::InstallFocusHighlight(edit);
        // Lets eventFilter see the field lose focus, which starts the check in FieldExit.
        edit->installEventFilter(this);
        return edit;
    };

    auto *link = new QGroupBox(QStringLiteral("Подключение"));
    auto *linkGrid = new QGridLayout(link);
    edQueueSize = makeEdit("edQueueSize");
    edMaxErrors = makeEdit("edMaxErrors");
    edTimeout = makeEdit("edTimeout");
    chbDisconnectAfterMaxErrors = new QCheckBox(QStringLiteral("Отключаться после достижения"));
    chbDisconnectAfterMaxErrors->setObjectName(QStringLiteral("chbDisconnectAfterMaxErrors"));
    linkGrid->addWidget(new QLabel(QStringLiteral("Размер очереди")), 0, 0);
    linkGrid->addWidget(edQueueSize, 0, 1);
    linkGrid->addWidget(new QLabel(QStringLiteral("Максимум ошибок")), 1, 0);
    linkGrid->addWidget(edMaxErrors, 1, 1);
    linkGrid->addWidget(chbDisconnectAfterMaxErrors, 1, 2);
    linkGrid->addWidget(new QLabel(QStringLiteral("Таймаут")), 2, 0);
    linkGrid->addWidget(edTimeout, 2, 1);
    linkGrid->addWidget(new QLabel(QStringLiteral("в миллисекундах")), 2, 2);
    linkGrid->setColumnStretch(3, 1);
    page->addWidget(link);

    auto *ui = new QGroupBox(QStringLiteral("Интерфейс"));
    auto *uiLayout = new QVBoxLayout(ui);
    auto makeCheck = [&](const char *name, const QString &caption) {
        auto *check = new QCheckBox(caption);
        check->setObjectName(QLatin1String(name));
        uiLayout->addWidget(check);
        return check;
    };
    chbCheckUpdatesWhenStart =
        makeCheck("chbCheckUpdatesWhenStart", QStringLiteral("Проверять наличие обновлений при запуске"));
    chbShowApplicationExitConfirmation =
        makeCheck("chbShowApplicationExitConfirmation", QStringLiteral("Подтверждать выход из приложения"));
    chbShowDeviceCloseConfirmation =
        makeCheck("chbShowDeviceCloseConfirmation", QStringLiteral("Подтверждать закрытие устройства"));
    chbJumpToModePageOnModeChange = makeCheck(
        "chbJumpToModePageOnModeChange",
        QStringLiteral("При переключении режима переключаться на вкладку соответствующего режима"));
    page->addWidget(ui);

    // The shared handler only sets whether the error limit can be edited, so it does no harm for
    // the other boxes. It listens to clicked, which setChecked does not emit; LoadOptionsToUI
    // therefore calls it directly.
    for (QCheckBox *check : {chbDisconnectAfterMaxErrors, chbCheckUpdatesWhenStart,
                             chbShowApplicationExitConfirmation, chbShowDeviceCloseConfirmation})
        connect(check, &QCheckBox::clicked, this, &TformOptions::chbDisconnectAfterMaxErrorsClick);

    auto *graphs = new QGroupBox(QStringLiteral("Графики"));
    auto *graphGrid = new QGridLayout(graphs);
    // All swatches share one slot, which finds the swatch meant through sender().
    auto makeSwatch = [&](const QString &name) {
        auto *swatch = new TColorSwatch;
        swatch->setObjectName(name);
        connect(swatch, &TColorSwatch::ChooseRequested, this, &TformOptions::shGraphColorBackgroundMouseDown);
        return swatch;
    };
    shGraphColorBackground = makeSwatch(QStringLiteral("shGraphColorBackground"));
    shGraphColorGrid = makeSwatch(QStringLiteral("shGraphColorGrid"));
    graphGrid->addWidget(shGraphColorBackground, 0, 0);
    graphGrid->addWidget(new QLabel(QStringLiteral("Цвет фона")), 0, 1);
    graphGrid->addWidget(shGraphColorGrid, 0, 2);
    graphGrid->addWidget(new QLabel(QStringLiteral("Цвет сетки")), 0, 3);
    // Two columns of five under the background and grid colours. For i = 7 the swatch is
    // shGraphColor8, in row 1 + 7 % 5 = 3 and column 2, with its label in column 3.
    for (int i = 0; i < 10; ++i) {
        shGraphColor[i] = makeSwatch(QStringLiteral("shGraphColor%1").arg(i + 1));
        const int row = 1 + i % 5;
        const int column = i < 5 ? 0 : 2;
        graphGrid->addWidget(shGraphColor[i], row, column);
        graphGrid->addWidget(new QLabel(QStringLiteral("Цвет графика %1").arg(i + 1)), row, column + 1);
    }
    btnRestoreDefaultColors = new QPushButton(QStringLiteral("Восстановить значения по умолчанию"));
    btnRestoreDefaultColors->setObjectName(QStringLiteral("btnRestoreDefaultColors"));
    connect(btnRestoreDefaultColors, &QPushButton::clicked, this, &TformOptions::btnRestoreDefaultColorsClick);
    // Row 6 follows the five rows of line colours; the button spans both pairs of columns.
    graphGrid->addWidget(btnRestoreDefaultColors, 6, 0, 1, 4, Qt::AlignLeft);
    graphGrid->setColumnStretch(4, 1);
    page->addWidget(graphs);
    page->addStretch();

    // The stack holds the scroll area, not the page, so pcConfigs->widget() returns the area.
    pcConfigs->addWidget(new TPageArea(tsConfigsCommon));
}

// Adds only an empty page; its controls come from TInstrumentTestPages in BuildServicePLCPage.
void TformOptions::BuildCalibratorPage()
{
    tsConfigsCalibrator = new QWidget;
    tsConfigsCalibrator->setObjectName(QStringLiteral("tsConfigsCalibrator"));
    pcConfigs->addWidget(new TPageArea(tsConfigsCalibrator));
}

void TformOptions::BuildServicePLCPage()
{
    tsServicePLC = new QWidget;
    tsServicePLC->setObjectName(QStringLiteral("tsServicePLC"));
    pcConfigs->addWidget(new TPageArea(tsServicePLC));

    // The instrument and test-bench tests fill both pages; the port lists and the address are settings.
    FInstrumentPages = new TInstrumentTestPages(tsConfigsCalibrator, tsServicePLC, this);
    // The callback is looked up at the time of each message, so one set on the dialog later is
    // used here too. Without a callback the answer is Ok.
    FInstrumentPages->MessageBox = [this](QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                                          const QString &text, QMessageBox::StandardButtons buttons) {
        return MessageBox ? MessageBox(owner, icon, caption, text, buttons) : QMessageBox::Ok;
    };
    // These point to widgets made by the test pages. They are kept here so that loading, saving
    // and checking treat them like the dialog's own fields.
    cbCalibComPort = FInstrumentPages->cbCalibComPort;
    cbCalibKM300Port = FInstrumentPages->cbCalibKM300Port;
    cbAG34401APort = FInstrumentPages->cbAG34401APort;
    edPLCIP = FInstrumentPages->edPLCIP;
    FieldCheck::InstallFocusHighlight(edPLCIP);
    // The address gets the same check on leaving as the number fields; FieldExit tells it apart by
    // its pointer.
    edPLCIP->installEventFilter(this);
    // Closing the dialog, however it closes, releases what the tests connected.
    connect(this, &QDialog::finished, FInstrumentPages, &TInstrumentTestPages::Release);
}

void TformOptions::SetInstruments(TInstruments *instruments)
{
    // The pointer is passed on without ownership; the caller keeps the instruments alive while the
    // dialog uses them.
    FInstrumentPages->SetInstruments(instruments);
}

void TformOptions::SetOptions(std::shared_ptr<TOptionsStorage> options)
{
    // The object is shared with the main window, so what OK writes is seen there without copying
    // back.
    FOptions = std::move(options);
}

void TformOptions::SetConnection(std::shared_ptr<TConnectionInterface> connection)
{
    // May be null when nothing has been connected; ApplyToConnection then does nothing.
    FConnection = std::move(connection);
}

void TformOptions::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window.
    // Reloading then would throw away what the user has typed.
    if (!event->spontaneous()) {
        FormShow();
        // A page not shown would take what the showing changed on it (a note shown or hidden) only once
        // it shows: the dialog's layouts take it now, the pages' areas asking anew for their pages' room.
        for (int page = 0; page < pcConfigs->count(); ++page)
            pcConfigs->widget(page)->updateGeometry();
        // Must follow FormShow and the updateGeometry calls, since sizeHint() below is read from
        // these layouts.
        ActivateLayouts(this);
        // The designed size, or what the pages need whole if more; on a lower screen the pages scroll.
        KeepOnScreen(this, DesignedClientSize.expandedTo(sizeHint()));
    }
}

// Runs at each opening. The options are loaded after the test pages' own step, so the stored ports
// and address are what the shared fields finally show.
void TformOptions::FormShow()
{
    FInstrumentPages->FormShow();
    LoadOptionsToUI();
    SelectPage(PageCommon);
}

void TformOptions::SelectPage(int page)
{
    // A changed row already turns the page through lvConfigTabsChange. If the row was current
    // before, no signal comes, and the next call makes sure the page matches.
    lvConfigTabs->setCurrentRow(page);
    pcConfigs->setCurrentIndex(page);
}

void TformOptions::lvConfigTabsChange()
{
    const int row = lvConfigTabs->currentRow();
    // With no current row the value is -1, and the page shown stays.
    if (row >= 0)
        pcConfigs->setCurrentIndex(row);
}

// The error limit can be edited only while disconnecting at that limit is switched on.
void TformOptions::chbDisconnectAfterMaxErrorsClick()
{
    edMaxErrors->setEnabled(chbDisconnectAfterMaxErrors->isChecked());
}

// Copies the options into the widgets without checking ranges: a stored value outside them is
// shown as it is and met by ValidateOptions on OK. Without options the fields stay untouched.
void TformOptions::LoadOptionsToUI()
{
    if (!FOptions)
        return;
    const TOptionsStorage &o = *FOptions;
    edQueueSize->setText(QString::number(o.QueueSize));
    edMaxErrors->setText(QString::number(o.MaxErrors));
    chbDisconnectAfterMaxErrors->setChecked(o.DisconnectAfterMaxErrors);
    edTimeout->setText(QString::number(o.Timeout));
    chbCheckUpdatesWhenStart->setChecked(o.CheckUpdatesWhenStart);
    chbShowApplicationExitConfirmation->setChecked(o.ShowApplicationExitConfirmation);
    chbShowDeviceCloseConfirmation->setChecked(o.ShowDeviceCloseConfirmation);
    chbJumpToModePageOnModeChange->setChecked(o.JumpToModePageOnModeChange);
    shGraphColorBackground->SetColor(o.ColorBackground);
    shGraphColorGrid->SetColor(o.ColorGrid);
    for (int i = 0; i < 10; ++i)
        shGraphColor[i]->SetColor(FOptions->LineColor(i));
    // A stored port outside the list leaves no selection rather than a wrong one.
    auto position = [](const QComboBox *list, int32_t stored) { return stored >= 0 && stored < list->count() ? stored : -1; };
    // A stored port 5 in a list of four gives -1, so nothing is selected. SaveOptionsFromUI skips
    // -1, and the 5 survives until the user picks a port.
    cbCalibComPort->setCurrentIndex(position(cbCalibComPort, o.MetranPort));
    cbCalibKM300Port->setCurrentIndex(position(cbCalibKM300Port, o.KM300Port));
    cbAG34401APort->setCurrentIndex(position(cbAG34401APort, o.AG34401APort));
    edPLCIP->setText(o.ServicePLC);
    // setChecked above raised no click, so the state of the error limit field is set here.
    chbDisconnectAfterMaxErrorsClick();
}

// Writes the widgets into the shared options, in memory only. btnOkClick calls ValidateOptions
// first; this matters because toInt() turns unreadable text into 0 with no error.
void TformOptions::SaveOptionsFromUI()
{
    if (!FOptions)
        return;
    TOptionsStorage &o = *FOptions;
    // There is no field for the update rate; each save sets it to 1.
    o.UpdateRate = 1;
    o.QueueSize = edQueueSize->text().toInt();
    // A disabled field may hold an unchecked value; the stored one is kept then.
    if (chbDisconnectAfterMaxErrors->isChecked())
        o.MaxErrors = edMaxErrors->text().toInt();
    o.DisconnectAfterMaxErrors = chbDisconnectAfterMaxErrors->isChecked();
    o.Timeout = edTimeout->text().toInt();
    o.CheckUpdatesWhenStart = chbCheckUpdatesWhenStart->isChecked();
    o.ShowApplicationExitConfirmation = chbShowApplicationExitConfirmation->isChecked();
    o.ShowDeviceCloseConfirmation = chbShowDeviceCloseConfirmation->isChecked();
    o.JumpToModePageOnModeChange = chbJumpToModePageOnModeChange->isChecked();
    o.ColorBackground = shGraphColorBackground->Color();
    o.ColorGrid = shGraphColorGrid->Color();
    // LineColor returns a reference here, so the assignment changes the stored colour. A system
    // colour left alone is written back as the same value.
    for (int i = 0; i < 10; ++i)
        o.LineColor(i) = shGraphColor[i]->Color();
    // No selection keeps the stored port, as it may name one outside the list.
    if (cbCalibComPort->currentIndex() >= 0)
        o.MetranPort = cbCalibComPort->currentIndex();
    if (cbCalibKM300Port->currentIndex() >= 0)
        o.KM300Port = cbCalibKM300Port->currentIndex();
    if (cbAG34401APort->currentIndex() >= 0)
        o.AG34401APort = cbAG34401APort->currentIndex();
    // Spaces around the address are dropped before it is stored.
    o.ServicePLC = edPLCIP->text().trimmed();
}

// Stops at the first wrong field, so the user gets one message at a time. It changes no option,
// and on false the caller must not save.
bool TformOptions::ValidateOptions()
{
    struct Check
    {
        QLineEdit *Field;
        int Min;
        int Max;
        // False skips the row, whatever its field contains.
        bool Applies;
        const char *Message;
    };
    const Check checks[] = {
        {edQueueSize, 1, 1000, true, "Неверное значение размера очереди (1..1000)."},
        // Without the switch the limit is not used, so a disabled field is not held against the user.
        {edMaxErrors, 1, 10000, chbDisconnectAfterMaxErrors->isChecked(),
         "Неверное значение максимального количества ошибок (1..10000)."},
        {edTimeout, 1, 100000, true, "Неверное значение таймаута (1..100000)."},
    };
    // Reports the error, turns to the page with the field and then moves the focus there, in that
    // order, because a field on a hidden page cannot take the focus. It returns false so that a
    // check can end with it.
    auto refuse = [this](QLineEdit *field, int page, const QString &message) {
        MessageBox(this, QMessageBox::Warning, QStringLiteral("Введены неверные данные"), message, QMessageBox::Ok);
        SelectPage(page);
        // A disabled field cannot take the focus.
        if (field->isEnabled())
            field->setFocus(Qt::OtherFocusReason);
        return false;
    };
    for (const Check &check : checks) {
        if (!check.Applies)
            continue;
        qint64 value = 0;
        // Every field in the table is on the common page, so that page is fixed here; a field from
        // another page would need its page in the table.
        if (!FieldCheck::ParseIntText(check.Field->text(), check.Min, check.Max, value))
            return refuse(check.Field, PageCommon, QString::fromUtf8(check.Message));
    }
    // The address goes to the test-bench link as its host: checked here too, not only on leaving the field.
    if (!IsValidIPv4(edPLCIP->text()))
        return refuse(edPLCIP, PageServicePLC, QStringLiteral("Неверный IP адрес сервисного ПЛК."));
    return true;
}

// Gives the current link the new settings without a reconnection. A link made later reads them
// from the options in ConnectFromDialog.
void TformOptions::ApplyToConnection()
{
    if (!FConnection || !FOptions)
        return;
    FConnection->UpdateRate = FOptions->UpdateRate;
    FConnection->QueueSize = FOptions->QueueSize;
    // The link gets 0 when the switch is off, by the same rule as for a new link.
    FConnection->MaxErrors = FOptions->DisconnectAfterMaxErrors ? FOptions->MaxErrors : 0;
    FConnection->Timeout = FOptions->Timeout;
}

// A refused check returns before anything is written, and the dialog stays open with the typed
// values in place.
void TformOptions::btnOkClick()
{
    if (!ValidateOptions())
        return;
    SaveOptionsFromUI();
    // Reads the options, not the widgets, so it must come after SaveOptionsFromUI.
    ApplyToConnection();
    // The owner's callback takes the place of the dialog's own saving; the two never both run.
    if (OnSaveOptions)
        OnSaveOptions();
    else if (FOptions && !FOptions->Save())
        MessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"),
                   QStringLiteral("Не удалось сохранить настройки"), QMessageBox::Ok);
    // The new values already hold in memory and in the link, so the dialog closes even if writing
    // them to storage failed.
    accept();
}

void TformOptions::shGraphColorBackgroundMouseDown()
{
    auto *swatch = qobject_cast<TColorSwatch *>(sender());
    // Without a swatch as the sender, as in a direct call, there is nothing to change.
    if (!swatch)
        return;
    // The choice starts from the colour seen on screen. Cancelling keeps the stored value, system
    // colour included; choosing replaces it with a fixed colour.
    const auto chosen = ChooseColor(DisplayColor(swatch->Color(), swatch));
    if (chosen && chosen->isValid())
        swatch->SetColor(ColorToValue(*chosen));
}

// Changes only the swatches. The defaults reach the options with OK, and Cancel still brings back
// the old colours.
void TformOptions::btnRestoreDefaultColorsClick()
{
    shGraphColorBackground->SetColor(TOptionsStorage::DefaultColorBackground);
    shGraphColorGrid->SetColor(TOptionsStorage::DefaultColorGrid);
    for (int i = 0; i < 10; ++i)
        shGraphColor[i]->SetColor(TOptionsStorage::DefaultLineColors[i]);
}

// Watches the three number fields and the address for loss of focus. It only schedules a check and
// hands every event on, so the fields' own focus handling is not disturbed.
bool TformOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        // The cast is valid only because the event type was tested just above.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Only a real move to another control counts as leaving the field, not a window change.
        if (field && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // The field may be deleted before the timer fires; the guarded pointer then turns null
            // and the check is dropped. It is dropped as well if the dialog has been closed
            // meanwhile.
            QPointer<QLineEdit> guard(field);
            // The check blinks with the event loop running: not inside the focus change itself.
            QTimer::singleShot(0, this, [this, guard] {
                if (guard && isVisible())
                    FieldExit(guard);
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The first check, made on leaving a field. Numbers are held only to the range of int here; the
// narrower limits wait for OK. A queue size of 5000 passes this check, and ValidateOptions then
// refuses it against 1..1000.
void TformOptions::FieldExit(QLineEdit *field)
{
    if (field == edPLCIP) {
        if (!IsValidIPv4(field->text()))
            FieldCheck::RejectField(field, AddressRuleText());
        return;
    }
    // Only the verdict counts here; the parsed number itself is not used.
    qint64 value = 0;
    if (!FieldCheck::ParseIntText(field->text(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                  value))
        FieldCheck::RejectField(field, IntegerRuleText());
}
