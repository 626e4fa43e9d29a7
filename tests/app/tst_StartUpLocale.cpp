// The locale start-up (TStartUp::UseRussianSystemLocale), each case in a fresh process that starts as
// the program does (StartUpProbe.cpp): Qt's system locale is Russian whatever the desktop's language,
// while the environment and the C library's locale stay the user's. Called after the application
// object or beside another thread, it changes nothing and says why; the program starts all the same.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *const LocaleVariables[] = {"LC_ALL",         "LC_NUMERIC", "LC_TIME",  "LC_MONETARY", "LC_MESSAGES",
                                       "LC_MEASUREMENT", "LC_COLLATE", "LC_CTYPE", "LANG",        "LANGUAGE"};

using TValues = QMap<QString, QString>;

// "NAME=value;NAME=value" as a map.
TValues Parse(const QString &text, QChar separator)
{
    TValues values;
    for (const QString &item : text.split(separator, Qt::SkipEmptyParts))
        values.insert(item.section(u'=', 0, 0), item.section(u'=', 1));
    return values;
}

struct TProbe
{
    TValues Output;
    QStringList Log;    // the program's log lines
    QString Errors;
};

// Runs the probe in a user's environment holding `user`'s locale variables and no other. The program
// runs offscreen on settings of its own in `home`.
TProbe RunProbe(const TValues &user, const QString &order = {}, const QString &home = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : LocaleVariables)
        environment.remove(QString::fromLatin1(name));
    for (auto it = user.begin(); it != user.end(); ++it)
        environment.insert(it.key(), it.value());
    if (!home.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(ZV_STARTUP_PROBE), order.isEmpty() ? QStringList() : QStringList{order});
    TProbe result;
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        result.Errors = QStringLiteral("the probe failed: ") + probe.errorString() + u' '
                        + QString::fromLocal8Bit(probe.readAllStandardError());
        return result;
    }
    for (const QString &line : QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("log=")))
            result.Log << line.mid(4);
        else
            result.Output.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    result.Errors = QString::fromLocal8Bit(probe.readAllStandardError());
    return result;
}

} // namespace

class tst_StartUpLocale : public QObject
{
    Q_OBJECT

private slots:
    void userLocaleStays_data()
    {
        QTest::addColumn<QString>("user");
        // What the C library's numbers follow once the application object has taken the user's locale.
        QTest::addColumn<QString>("numeric");
        QTest::newRow("LANG") << "LANG=C.UTF-8" << "C.UTF-8";
        QTest::newRow("LC_ALL, LANG and LANGUAGE") << "LC_ALL=C.UTF-8;LANG=POSIX;LANGUAGE=de:en" << "C.UTF-8";
        QTest::newRow("LC_NUMERIC and LC_CTYPE") << "LC_NUMERIC=C.UTF-8;LC_CTYPE=C.UTF-8" << "C.UTF-8";
        QTest::newRow("every variable")
            << "LC_ALL=POSIX;LC_NUMERIC=C.UTF-8;LC_TIME=C.UTF-8;LC_MONETARY=C;LC_MESSAGES=C.UTF-8;"
               "LC_MEASUREMENT=C;LC_COLLATE=C.UTF-8;LC_CTYPE=C.UTF-8;LANG=C.UTF-8;LANGUAGE=fr:de"
            << "C";
        QTest::newRow("none") << "" << "C";
    }

    // Qt's system locale (file dialogs' sizes and dates) is Russian; every locale variable is the
    // user's again, set or unset as it was, so the C library and the programs started from this one
    // follow the user's locale; the start-up itself leaves the C library's locale alone.
    void userLocaleStays()
    {
        QFETCH(QString, user);
        QFETCH(QString, numeric);
        const TValues given = Parse(user, u';');
        const TProbe probe = RunProbe(given);
        QVERIFY2(!probe.Output.isEmpty(), qPrintable(probe.Errors));
        QCOMPARE(probe.Output.value(QStringLiteral("used")), QStringLiteral("1"));
        QCOMPARE(probe.Output.value(QStringLiteral("system")), QStringLiteral("ru_RU"));
        for (const char *name : LocaleVariables) {
            const QString variable = QString::fromLatin1(name);
            QVERIFY2(probe.Output.contains(variable), name);
            QCOMPARE(probe.Output.value(variable), given.value(variable, QStringLiteral("<unset>")));
        }
        QCOMPARE(probe.Output.value(QStringLiteral("c-numeric-before-application")), QStringLiteral("C"));
        QCOMPARE(probe.Output.value(QStringLiteral("c-numeric")), numeric);
    }

    void refusedWhenLate_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("reason");
        QTest::newRow("after the application object") << "application" << "the application object exists";
        QTest::newRow("beside another thread") << "thread" << "another thread runs";
    }

    // Too late the start-up refuses, loudly, and leaves the environment as it was.
    void refusedWhenLate()
    {
        QFETCH(QString, order);
        QFETCH(QString, reason);
        const TValues given{{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
                            {QStringLiteral("LANGUAGE"), QStringLiteral("de:en")}};
        const TProbe probe = RunProbe(given, order);
        QVERIFY2(!probe.Output.isEmpty(), qPrintable(probe.Errors));
        QCOMPARE(probe.Output.value(QStringLiteral("used")), QStringLiteral("0"));
        QVERIFY2(probe.Errors.contains(reason), qPrintable(probe.Errors));
        for (const char *name : LocaleVariables) {
            const QString variable = QString::fromLatin1(name);
            QCOMPARE(probe.Output.value(variable), given.value(variable, QStringLiteral("<unset>")));
        }
        QVERIFY(probe.Output.value(QStringLiteral("system")) != QStringLiteral("ru_RU"));
        QCOMPARE(probe.Output.value(QStringLiteral("c-numeric")), QStringLiteral("C.UTF-8"));
    }

    void programStarts_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("alone");
        QTest::newRow("alone") << "program" << true;
        QTest::newRow("beside another thread") << "program-thread" << false;
    }

    // The program starts beside another thread too (one a preloaded library started, say): the
    // environment stays the user's, the windows' locale and Qt's own texts are Russian; only Qt's
    // system locale stays the desktop's then, and the log says so.
    void programStarts()
    {
        QFETCH(QString, order);
        QFETCH(bool, alone);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // No update check at start, no question at the end.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config/Zelvik/Configurator")));
        QFile settings(home.filePath(QStringLiteral("config/Zelvik/Configurator/Options.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Interface]\nCheckUpdatesWhenStart=0\nShowApplicationExitConfirmation=0\n");
        settings.close();

        const TValues given{{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
                            {QStringLiteral("LANGUAGE"), QStringLiteral("de:en")}};
        const TProbe probe = RunProbe(given, order, home.path());
        QVERIFY2(!probe.Output.isEmpty(), qPrintable(probe.Errors));
        QCOMPARE(probe.Output.value(QStringLiteral("started")), QStringLiteral("1"));
        for (const char *name : LocaleVariables) {
            const QString variable = QString::fromLatin1(name);
            QCOMPARE(probe.Output.value(variable), given.value(variable, QStringLiteral("<unset>")));
        }
        QCOMPARE(probe.Output.value(QStringLiteral("default")), QStringLiteral("ru_RU"));
        QCOMPARE(probe.Output.value(QStringLiteral("window")), QStringLiteral("ru_RU"));
        QCOMPARE(probe.Output.value(QStringLiteral("cancel")), QStringLiteral("Отмена"));
        QCOMPARE(probe.Output.value(QStringLiteral("system")) == QStringLiteral("ru_RU"), alone);
        const QString notSet = QStringLiteral(
            "Системный язык Qt не переключён на русский: при запуске в программе уже работал другой поток, и менять "
            "окружение было небезопасно. В окнах выбора файлов и календарях даты, размеры и названия могут быть на "
            "языке рабочего стола.");
        QCOMPARE(probe.Log.filter(QStringLiteral("> ") + notSet).size(), alone ? 0 : 1);
        QCOMPARE(probe.Errors.contains(QStringLiteral("another thread runs")), !alone);
    }
};

QTEST_GUILESS_MAIN(tst_StartUpLocale)
#include "tst_StartUpLocale.moc"
