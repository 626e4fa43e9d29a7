/*
 * Wraps a QWizard in a fixed-size dialog and keeps the two in step. The constructor assembles the
 * pages, then rewires the wizard's signals so that finishing and cancelling end in the form's own
 * handlers. A page change leads to UpdateButtons, which picks the button row for the new page.
 * Showing the form restarts the wizard, so no page position carries over from the last use.
 * Finishing accepts the dialog at once, while cancelling first asks through the message box
 * function given to the constructor.
 */
#include "instruments/frmCalibrator.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizard>

namespace {

// Title of the welcome, calibration, report and summary pages; the readiness page has its own.
const QString DeviceNamePlaceholder = QStringLiteral("<наименование устройства>");

// A red status swatch of the readiness table.
QFrame *StatusShape(QWidget *parent, const char *name)
{
    auto *shape = new QFrame(parent);
    shape->setObjectName(QLatin1String(name));
    shape->setFixedSize(16, 16);
    shape->setFrameShape(QFrame::Box);
    // Without this the widget would not paint the palette's Window colour set below, and the red
    // would not show.
    shape->setAutoFillBackground(true);
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    shape->setPalette(palette);
    return shape;
}

QLabel *Bold(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Null until set from outside: the constructor does not store its instance here.
TformCalibrator *formCalibrator = nullptr;

TformCalibrator::TformCalibrator(MessageBoxFn messageBox, QWidget *parent)
    : QDialog(parent), FMessageBox(std::move(messageBox))
{
    setObjectName(QStringLiteral("formCalibrator"));
    setWindowTitle(QStringLiteral("Автоматическая калибровка"));
    setFixedSize(745, 546);

    MainWizard = new QWizard(this);
    // A dialog made with no window type becomes a window of its own: this one fills the form.
    MainWizard->setWindowFlags(Qt::Widget);
    MainWizard->setObjectName(QStringLiteral("MainWizard"));
    MainWizard->setWizardStyle(QWizard::ModernStyle);
    // setOptions replaces the whole option set, so an option left out here is off. The early
    // Finish option keeps "Готово" in sight on pages that are not final, but disabled there.
    MainWizard->setOptions(QWizard::HaveCustomButton1 | QWizard::HaveCustomButton2 | QWizard::HaveHelpButton |
                           QWizard::HaveFinishButtonOnEarlyPages | QWizard::NoBackButtonOnStartPage);
    MainWizard->setButtonText(QWizard::CustomButton1, QStringLiteral("В начало"));
    MainWizard->setButtonText(QWizard::CustomButton2, QStringLiteral("В конец"));
    MainWizard->setButtonText(QWizard::BackButton, QStringLiteral("< Назад"));
    MainWizard->setButtonText(QWizard::NextButton, QStringLiteral("Далее >"));
    MainWizard->setButtonText(QWizard::FinishButton, QStringLiteral("Готово"));
    MainWizard->setButtonText(QWizard::CancelButton, QStringLiteral("Отменить"));
    MainWizard->setButtonText(QWizard::HelpButton, QStringLiteral("Помощь"));

    QWizardPage *start = MakePage("wpStart", DeviceNamePlaceholder, QStringLiteral("Калибровка устройства в автоматическом режиме"));
    start->setFinalPage(true); // "Готово" is available on the welcome page too
    // The page ids are also the order: by default a page is followed by the next higher id, so the
    // Page enum must keep the sequence in which the pages are walked.
    MainWizard->setPage(PageStart, start);
    MainWizard->setPage(PageGetReadyStats, MakeReadinessPage());
    MainWizard->setPage(PageCalibration, MakePage("wpCalibration", DeviceNamePlaceholder, QStringLiteral("Процесс калибровки")));
    MainWizard->setPage(PageReport, MakePage("wpReport", DeviceNamePlaceholder,
                                             QStringLiteral("Отчет по автоматической калибровке")));
    MainWizard->setPage(PageFinish, MakePage("wpFinish", DeviceNamePlaceholder, QStringLiteral("Резюме")));
    MainWizard->setStartId(PageStart);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MainWizard);

    // The wizard's own cancel would end it without a question.
    QAbstractButton *cancel = MainWizard->button(QWizard::CancelButton);
    // Cuts only the button's connections to the wizard; the handler connected next becomes the
    // only way a click is answered.
    cancel->disconnect(MainWizard);
    connect(cancel, &QAbstractButton::clicked, this, &TformCalibrator::MainWizardCancelButtonClick);
    connect(MainWizard, &QWizard::accepted, this, &TformCalibrator::MainWizardFinishButtonClick);
    connect(MainWizard, &QWizard::customButtonClicked, this, [this](int which) {
        if (which == QWizard::CustomButton1) {
            MainWizard->restart();
        } else if (which == QWizard::CustomButton2) {
            // Steps rather than jumps, so the pages passed land in the history and "< Назад" can
            // walk them: from PageStart that is four calls, 0 to 4. The loop relies on each page
            // letting next() through; one that refused to be left would keep it running forever.
            while (MainWizard->currentId() != PageFinish)
                MainWizard->next();
        }
    });
    connect(MainWizard, &QWizard::currentIdChanged, this, &TformCalibrator::UpdateButtons);
}

QWizardPage *TformCalibrator::MakePage(const char *name, const QString &title, const QString &subTitle)
{
    // Made without a parent: setPage() hands the page to the wizard, which then owns it.
    auto *page = new QWizardPage;
    page->setObjectName(QLatin1String(name));
    page->setTitle(title);
    page->setSubTitle(subTitle);
    return page;
}

// Fills the grid top down with one running row counter: heading 0, two helper devices in 1 and 2,
// heading 3, the calibrated device in 4. The form keeps no pointers to these widgets, so their
// object names are the handle for finding them later.
QWizardPage *TformCalibrator::MakeReadinessPage()
{
    QWizardPage *page = MakePage("wpGetReadyStats", QStringLiteral("Подготовка устройств"),
                                 QStringLiteral("Проверка подключения и готовности конечного и вспомогательных устройств"));
    auto *grid = new QGridLayout(page);
    int row = 0;
    // Appends caption, swatch, status text and settings button in columns 0 to 3, then advances
    // the shared counter, which is captured by reference.
    auto addRow = [&](QLabel *label, const char *shape, const char *status, const char *button) {
        grid->addWidget(label, row, 0);
        grid->addWidget(StatusShape(page, shape), row, 1);
        auto *text = new QLabel(QStringLiteral("не готов"), page);
        text->setObjectName(QLatin1String(status));
        grid->addWidget(text, row, 2);
        auto *configure = new QPushButton(QStringLiteral("..."), page);
        configure->setObjectName(QLatin1String(button));
        configure->setFixedWidth(30);
        grid->addWidget(configure, row, 3);
        ++row;
    };
    grid->addWidget(Bold(QStringLiteral("Устройства калибровки:"), page), row, 0);
    grid->addWidget(Bold(QStringLiteral("Статус:"), page), row++, 1, 1, 2);
    addRow(new QLabel(QStringLiteral("МЕТРАН 510-ПКМ:"), page), "shMetranStatus", "lbMetranStatus", "btnCalibratorConf");
    addRow(new QLabel(QStringLiteral("Автокоммутатор:"), page), "shCommutatorStatus", "lbCommutatorStatus",
           "btnCommutatorConf");
    grid->addWidget(Bold(QStringLiteral("Калибруемое устройство:"), page), row, 0);
    grid->addWidget(Bold(QStringLiteral("Статус:"), page), row++, 1, 1, 2);
    auto *name = new QLabel(QStringLiteral("<наименование>"), page);
    name->setObjectName(QStringLiteral("lbEndDevName"));
    addRow(name, "shEndDeviceStatus", "lbEndDeviceStatus", "btnEndDevConf");
    grid->setColumnStretch(4, 1);
    // The counter is now 5, an empty row that takes the spare height and keeps the table at the
    // top; empty column 4 does the same for the width.
    grid->setRowStretch(row, 1);
    return page;
}

void TformCalibrator::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

// The wizard hides itself when it is accepted, and an explicitly hidden child does not reappear
// with its parent, so it has to be shown again before the restart.
void TformCalibrator::FormShow()
{
    // Every showing starts on the welcome page.
    MainWizard->show();
    MainWizard->restart();
    UpdateButtons(MainWizard->currentId());
}

// Replaces the whole button row, so a button not listed disappears. Ids other than PageFinish,
// including the -1 a restart reports in passing, get the full row.
void TformCalibrator::UpdateButtons(int pageId)
{
    // On the summary only "Готово" remains.
    using B = QWizard::WizardButton;
    if (pageId == PageFinish)
        MainWizard->setButtonLayout({QWizard::Stretch, QWizard::FinishButton});
    else
        MainWizard->setButtonLayout({QWizard::HelpButton, QWizard::Stretch, B::CustomButton1, B::CustomButton2,
                                     QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton,
                                     QWizard::CancelButton});
}

void TformCalibrator::MainWizardFinishButtonClick()
{
    // The wizard has only finished itself at this point; this closes the surrounding form with
    // Accepted.
    accept();
}

void TformCalibrator::MainWizardCancelButtonClick()
{
    // Called without a check, so the constructor must be given a callable function.
    const auto answer = FMessageBox(this, QMessageBox::Warning, windowTitle(), QStringLiteral("Отменить калибровку?"),
                                    QMessageBox::Yes | QMessageBox::No);
    // The base version is named on purpose: the overridden reject() leads back here and would ask
    // again. An answer other than Yes leaves the form open on the same page.
    if (answer == QMessageBox::Yes)
        QDialog::reject();
}

void TformCalibrator::reject()
{
    // Escape and the window's close button ask like "Отменить".
    MainWizardCancelButtonClick();
}
