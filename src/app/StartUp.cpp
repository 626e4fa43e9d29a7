#include "app/StartUp.h"

#include "app/frmConnectionBox.h"
#include "app/frmDataInfoBox.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "app/frmOptions.h"
#include "device/UiNumber.h"
#include "instruments/frmCalibrator.h"
#include "instruments/frmThermalPairSelector.h"
#include "platform/ApplicationEvents.h"
#include "platform/InputRules.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The threads of this process, 0 where the system does not say.
int ThreadCount()
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    return error ? 0 : count;
}

} // namespace

bool TStartUp::UseRussianSystemLocale()
{
    // Another thread may read the environment while it is changed (getenv is not safe against
    // setenv), and the application object has read it already.
    const char *late = QCoreApplication::instance() ? "the application object exists"
                       : ThreadCount() > 1          ? "another thread runs"
                                                    : nullptr;
    if (late) {
        qWarning("Qt's system locale stays the desktop's: it can be made Russian only before the application "
                 "object and before any other thread; %s, so the environment was not changed.", late);
        return false;
    }
    // Every variable Qt reads for it, in the order it reads them.
    static const char *const variables[] = {"LC_ALL",         "LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MESSAGES",
                                            "LC_MEASUREMENT", "LC_COLLATE", "LANG",    "LANGUAGE"};
    std::vector<std::pair<const char *, std::optional<QByteArray>>> saved;
    for (const char *name : variables) {
        saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qunsetenv(name);
    }
    qputenv("LANG", "ru_RU.UTF-8");
    (void)QLocale::system();
    for (const auto &[name, value] : saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    return true;
}

int TStartUp::Run(int &argc, char **argv)
{
    // First of all: it changes the environment for a moment (see there).
    const bool russianSystemLocale = UseRussianSystemLocale();
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Конфигуратор"));
    try {
        TStartUp program;
        if (!russianSystemLocale)
            program.MainWindow()->AddToLog(
                QStringLiteral("Системный язык Qt не переключён на русский: при запуске в программе уже работал другой "
                               "поток, и менять окружение было небезопасно. В окнах выбора файлов и календарях даты, "
                               "размеры и названия могут быть на языке рабочего стола."),
                LogColor::Red, false);
        program.MainWindow()->show();
        app.exec();
    } catch (const std::exception &e) {
        qCritical("%s", e.what());
    } catch (...) {
        qCritical("Unhandled exception");
    }
    return 0;
}

TStartUp::TStartUp()
{
    // Before the first window: a window takes the default locale when it is made and passes it to
    // its children (calendars, file dialogs, number fields), and standard buttons take their texts
    // when they are made. Numbers in the windows use ',' and no grouping.
    QLocale::setDefault(UiLocale());
    FQtTexts = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (FQtTexts->load(QStringLiteral("qtbase_ru"), folder))
        QCoreApplication::installTranslator(FQtTexts.get());
    else
        qWarning("Qt's Russian texts (qtbase_ru.qm) not found in %s: qt6-translations-l10n is not installed",
                 qPrintable(folder));

    FMainWindow = new TformMain;
    formConnectionBox = new TformConnectionBox(FMainWindow);
    formOptions = new TformOptions(FMainWindow);
    // The settings dialog's messages go through the program's one message-box path.
    formOptions->MessageBox = &TformMain::ShowMessageBox;
    formCalibrator = new TformCalibrator(&TformMain::ShowMessageBox, FMainWindow);
    formThermalPairSelector = new TformThermalPairSelector(&TformMain::ShowMessageBox, FMainWindow);
    formDataInfoBox = new TformDataInfoBox(FMainWindow);
    formHelp = new TformHelp(FMainWindow);
    FInputRules = std::make_unique<TInputRules>();
    QCoreApplication::instance()->installEventFilter(FInputRules.get());
}

TStartUp::~TStartUp()
{
    formConnectionBox = nullptr;
    formOptions = nullptr;
    formCalibrator = nullptr;
    formThermalPairSelector = nullptr;
    formDataInfoBox = nullptr;
    formHelp = nullptr;
    delete FMainWindow;
    QCoreApplication::instance()->removeEventFilter(FInputRules.get());
    QCoreApplication::removeTranslator(FQtTexts.get());
}
