/*
 * Writes small ini files, loads them through TOptionsStorage and checks the fields, or changes
 * fields, saves and reads the file again. Most tests name their file through iniPath, which is new
 * for each case; the first one uses the default location, redirected into a temporary home before
 * anything is loaded. The office flag also depends on a second file, chosen through the static
 * TServiceFile::UseFile, so that choice has to be made before Load and outlives the storage
 * object.
 */
#include "platform/ServiceFile.h"
#include "settings/OptionsStorage.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Replaces the whole file and makes its folder first, because the folder of a new case does not
// exist yet. A failed QVERIFY here returns from this helper only: the test is marked as failed,
// but its remaining lines still run.
void WriteText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Reads one "Section/Key" through a separate QSettings, so a test sees what was stored and not
// what the storage object holds. A missing key gives an empty string.
QString FileValue(const QString &path, const QString &key)
{
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

using Field = std::function<qint64(const TOptionsStorage &)>;

// Every integer-like field by its file key, as the value a reader sees.
Field FieldOf(const QString &key)
{
    // The common type is qint64 so that one expected column serves booleans, ports and unsigned
    // 32-bit colours: 0xFF00000F stays positive instead of turning into a negative int.
    static const QHash<QString, Field> fields = {
        {"Interface/LogSize", [](const TOptionsStorage &o) { return o.LogSize; }},
        {"Interface/CheckUpdatesWhenStart", [](const TOptionsStorage &o) { return o.CheckUpdatesWhenStart; }},
        {"Connection/ComPort", [](const TOptionsStorage &o) { return o.ComPort; }},
        {"Connection/TcpIpPort", [](const TOptionsStorage &o) { return o.TcpIpPort; }},
        {"Connection/ComSpeed", [](const TOptionsStorage &o) { return o.ComSpeed; }},
        {"Connection/ComSlaveId", [](const TOptionsStorage &o) { return o.ComSlaveId; }},
        {"Connection/OfflineDevice", [](const TOptionsStorage &o) { return o.OfflineDevice; }},
        {"Connection/Type", [](const TOptionsStorage &o) { return o.Type; }},
        {"Connection/UpdateRate", [](const TOptionsStorage &o) { return o.UpdateRate; }},
        {"Connection/QueueSize", [](const TOptionsStorage &o) { return o.QueueSize; }},
        {"Connection/MaxErrors", [](const TOptionsStorage &o) { return o.MaxErrors; }},
        {"Connection/DisconnectAfterMaxErrors", [](const TOptionsStorage &o) { return o.DisconnectAfterMaxErrors; }},
        {"Connection/Timeout", [](const TOptionsStorage &o) { return o.Timeout; }},
        {"Connection/ServicePLCGreetingAnswer", [](const TOptionsStorage &o) { return o.ServicePLCExchange.GreetingAnswer; }},
        {"Connection/ServicePLCConfirmation", [](const TOptionsStorage &o) { return o.ServicePLCExchange.Confirmation; }},
        {"Graph/ColorBackground", [](const TOptionsStorage &o) { return o.ColorBackground; }},
        {"Graph/Color3", [](const TOptionsStorage &o) { return o.Color3; }},
        {"Calibration/AutoMetran", [](const TOptionsStorage &o) { return o.AutoMetran; }},
        {"Calibration/MetranPort", [](const TOptionsStorage &o) { return o.MetranPort; }},
    };
    // A key that is not in the table gives an empty std::function, and calling that throws; a data
    // row with a new key therefore needs an entry above.
    return fields.value(key);
}

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row.
class tst_OptionsStorage : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Part of the folder name, so the path stays the same within one case and a second storage
    // object can read what the first one saved.
    int caseNumber = 0;
    // A fresh file per case: QSettings caches a file's contents by path, size and time stamp.
    QString iniPath() const { return home.filePath(QStringLiteral("case%1/Options.ini").arg(caseNumber)); }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // The user's real settings file must never be touched.
        qputenv("HOME", home.path().toUtf8());
        // On Linux QSettings looks here for user files, and this variable takes precedence over
        // HOME. Both are set before the first storage object is made.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        TServiceFile::UseFile(QString());
    }

    // Runs before each test function and before each data row, so rows of one table do not share a
    // file.
    void init() { ++caseNumber; }

    void freshProfileGetsDefaultsAndFirstSaveCreatesFile()
    {
        const QString expectedPath = home.filePath("config/Zelvik/Configurator/Options.ini");
        QCOMPARE(TOptionsStorage::DefaultFileName(), expectedPath);
        // Nothing may exist yet, otherwise the defaults below could come from a stored file. It
        // also shows that asking for the default name creates no folder.
        QVERIFY(!QFileInfo::exists(home.filePath("config/Zelvik")));

        // Built without a path, so it works on the default file; the other tests pass a path of
        // their own.
        TOptionsStorage o;
        o.Load();
        QCOMPARE(o.LogSize, 350);
        QVERIFY(o.CheckUpdatesWhenStart && o.ShowApplicationExitConfirmation && o.JumpToModePageOnModeChange
                && o.ShowDeviceCloseConfirmation);
        QVERIFY(o.UpdateServer.startsWith("https://"));
        QCOMPARE(o.ComPort, 0);
        QCOMPARE(o.TcpIpAddress, QString("127.0.0.1"));
        QCOMPARE(o.ServicePLC, QString("127.0.0.1"));
        QCOMPARE(o.TcpIpPort, 502);
        QCOMPARE(o.ComSpeed, 5);
        QCOMPARE(o.ComSlaveId, 1);
        QCOMPARE(o.OfflineDevice, 0);
        QCOMPARE(o.Type, 0);
        QCOMPARE(o.UpdateRate, 100);
        QCOMPARE(o.QueueSize, 80);
        QCOMPARE(o.MaxErrors, 3);
        QVERIFY(o.DisconnectAfterMaxErrors);
        QCOMPARE(o.Timeout, 3000);
        QCOMPARE(o.ServicePLCExchange.GreetingAnswer, uint16_t(0x5A3C));
        QCOMPARE(o.ServicePLCExchange.Confirmation, uint8_t(0xC3));
        QCOMPARE(o.ColorBackground, 0xFF000005u);
        QCOMPARE(o.ColorGrid, 0xC0C0C0u);
        // Default line colours in the order of Color1 to Color10, while LineColor counts from 0:
        // index 0 is Color1.
        const uint32_t lines[10] = {0xB16A39, 0x2925CC, 0x51963E, 0x307FD9, 0x9A4C6B,
                                    0x545153, 0x282492, 0x3D8B94, 0x948B3D, 0x463000};
        for (int i = 0; i < 10; ++i)
            QCOMPARE(o.LineColor(i), lines[i]);
        // Ties the last index to the last field: LineColor(9) and Color10 are the same colour.
        QCOMPARE(o.Color10, 0x463000u);
        QVERIFY(!o.AutoMetran && !o.AutoCommutation);
        QCOMPARE(o.MetranPort, 0);
        QCOMPARE(o.KM300Port, 0);
        QCOMPARE(o.AG34401APort, 0);
        QVERIFY(!o.OfficeMode);

        // Neither the file nor its folders exist at this point, so Save has to make both.
        QVERIFY(o.Save());
        QFile file(expectedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const char *section : {"[Interface]", "[Connection]", "[Graph]", "[Calibration]"})
            QVERIFY2(text.contains(section), section);
        // Save must not introduce the section that holds the office key.
        QVERIFY(!text.contains("[Zelvik]"));
        // Colours are stored as signed 32-bit decimals: 0xFF000005 is 4278190085, and less
        // 4294967296 that is -16777211.
        QVERIFY(text.contains("ColorBackground=-16777211"));
        // Booleans are stored as 1 and not as the word "true".
        QVERIFY(text.contains("DisconnectAfterMaxErrors=1"));
        QVERIFY(text.contains("Color1=11627065")); // 0xB16A39
    }

    void storedValueFallsBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<qint64>("expected");

        // Each row gives a key, the raw text in the file and the value expected after Load. "Kept"
        // rows stand on an allowed value, often the limit itself, and their neighbours one step
        // outside give the default: for UpdateRate 0 and 10000 stay, while -1 and 10001 become
        // 100.
        QTest::newRow("UpdateRate 0 kept") << "Connection/UpdateRate" << QByteArray("0") << qint64(0);
        QTest::newRow("UpdateRate 10000 kept") << "Connection/UpdateRate" << QByteArray("10000") << qint64(10000);
        QTest::newRow("UpdateRate 10001") << "Connection/UpdateRate" << QByteArray("10001") << qint64(100);
        QTest::newRow("UpdateRate -1") << "Connection/UpdateRate" << QByteArray("-1") << qint64(100);
        QTest::newRow("UpdateRate text") << "Connection/UpdateRate" << QByteArray("fast") << qint64(100);
        // Only a plain decimal number counts: neither a hex prefix nor a unit after the digits is
        // accepted, and no leading part such as 50 is taken over.
        QTest::newRow("UpdateRate hex") << "Connection/UpdateRate" << QByteArray("0x10") << qint64(100);
        QTest::newRow("UpdateRate trailing") << "Connection/UpdateRate" << QByteArray("50ms") << qint64(100);
        QTest::newRow("UpdateRate empty") << "Connection/UpdateRate" << QByteArray("") << qint64(100);
        // QSettings reads an unquoted comma as a list separator, so this value arrives as a list
        // of two strings and not as text.
        QTest::newRow("UpdateRate list") << "Connection/UpdateRate" << QByteArray("1,2") << qint64(100);
        QTest::newRow("UpdateRate overflow") << "Connection/UpdateRate" << QByteArray("4294967396") << qint64(100);
        // Port 0 is refused although 0 is fine for UpdateRate, MaxErrors and Timeout: each key has
        // its own lower limit.
        QTest::newRow("TcpIpPort 0") << "Connection/TcpIpPort" << QByteArray("0") << qint64(502);
        QTest::newRow("TcpIpPort 1") << "Connection/TcpIpPort" << QByteArray("1") << qint64(1);
        QTest::newRow("QueueSize 0") << "Connection/QueueSize" << QByteArray("0") << qint64(80);
        QTest::newRow("MaxErrors -1") << "Connection/MaxErrors" << QByteArray("-1") << qint64(3);
        QTest::newRow("MaxErrors 0 kept") << "Connection/MaxErrors" << QByteArray("0") << qint64(0);
        QTest::newRow("LogSize -1") << "Interface/LogSize" << QByteArray("-1") << qint64(350);
        QTest::newRow("Timeout 0 kept") << "Connection/Timeout" << QByteArray("0") << qint64(0);
        QTest::newRow("Timeout text") << "Connection/Timeout" << QByteArray("long") << qint64(3000);
        QTest::newRow("ComPort -2") << "Connection/ComPort" << QByteArray("-2") << qint64(0);
        QTest::newRow("greeting answer 65535 kept") << "Connection/ServicePLCGreetingAnswer" << QByteArray("65535") << qint64(65535);
        // The field has 16 bits, so plain narrowing would turn 65536 into 0 and -1 into 65535. The
        // range has to be checked on the wider number, before it is narrowed.
        QTest::newRow("greeting answer 65536") << "Connection/ServicePLCGreetingAnswer" << QByteArray("65536") << qint64(0x5A3C);
        QTest::newRow("greeting answer -1") << "Connection/ServicePLCGreetingAnswer" << QByteArray("-1") << qint64(0x5A3C);
        QTest::newRow("confirmation 0 kept") << "Connection/ServicePLCConfirmation" << QByteArray("0") << qint64(0);
        // The same for the 8-bit field: 256 must give the default 0xC3 and not 0, which is itself
        // a valid stored value.
        QTest::newRow("confirmation 256") << "Connection/ServicePLCConfirmation" << QByteArray("256") << qint64(0xC3);
        QTest::newRow("Disconnect 0") << "Connection/DisconnectAfterMaxErrors" << QByteArray("0") << qint64(0);
        QTest::newRow("Disconnect 1") << "Connection/DisconnectAfterMaxErrors" << QByteArray("1") << qint64(1);
        // For a switch any whole number other than 0 means on, negative ones included.
        QTest::newRow("Disconnect 7") << "Connection/DisconnectAfterMaxErrors" << QByteArray("7") << qint64(1);
        QTest::newRow("Disconnect -1") << "Connection/DisconnectAfterMaxErrors" << QByteArray("-1") << qint64(1);
        QTest::newRow("switch 0") << "Interface/CheckUpdatesWhenStart" << QByteArray("0") << qint64(0);
        // Text is not taken as off; the switch falls back to its default, which is on.
        QTest::newRow("switch text") << "Interface/CheckUpdatesWhenStart" << QByteArray("no") << qint64(1);
        QTest::newRow("AutoMetran 5") << "Calibration/AutoMetran" << QByteArray("5") << qint64(1);
        // This port has no lower limit, unlike ComPort, where -2 gives 0.
        QTest::newRow("MetranPort -3 kept") << "Calibration/MetranPort" << QByteArray("-3") << qint64(-3);
        // List positions stay inside their lists.
        QTest::newRow("ComSpeed 7 kept") << "Connection/ComSpeed" << QByteArray("7") << qint64(7);
        QTest::newRow("ComSpeed 99") << "Connection/ComSpeed" << QByteArray("99") << qint64(5);
        QTest::newRow("ComSpeed -1") << "Connection/ComSpeed" << QByteArray("-1") << qint64(5);
        // Accepted values are 1 to 247, so both 0 and 248 lead to the default 1.
        QTest::newRow("ComSlaveId 0") << "Connection/ComSlaveId" << QByteArray("0") << qint64(1);
        QTest::newRow("ComSlaveId 247 kept") << "Connection/ComSlaveId" << QByteArray("247") << qint64(247);
        QTest::newRow("ComSlaveId 248") << "Connection/ComSlaveId" << QByteArray("248") << qint64(1);
        QTest::newRow("OfflineDevice 8 kept") << "Connection/OfflineDevice" << QByteArray("8") << qint64(8);
        QTest::newRow("OfflineDevice 9") << "Connection/OfflineDevice" << QByteArray("9") << qint64(0);
        QTest::newRow("Type 3 kept") << "Connection/Type" << QByteArray("3") << qint64(3);
        QTest::newRow("Type 4") << "Connection/Type" << QByteArray("4") << qint64(0);
        // The reverse of the signed form used by Save: -16777201 plus 4294967296 is 4278190095, or
        // 0xFF00000F.
        QTest::newRow("colour negative") << "Graph/ColorBackground" << QByteArray("-16777201") << qint64(0xFF00000F);
        QTest::newRow("colour text") << "Graph/Color3" << QByteArray("green") << qint64(0x51963E);
    }

    void storedValueFallsBack()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(qint64, expected);
        const QStringList parts = key.split('/');
        // Turns "Connection/UpdateRate" into a section header and a single key line. Nothing else
        // is in the file, so the value is judged without influence from other stored settings.
        WriteText(iniPath(), "[" + parts[0].toUtf8() + "]\n" + parts[1].toUtf8() + "=" + stored + "\n");

        TOptionsStorage o(iniPath());
        o.Load();
        QCOMPARE(FieldOf(key)(o), expected);
    }

    void oddBooleansAreWrittenBackAsOne()
    {
        // One switch is on by default and the other is off, so a 1 in the file cannot come from
        // the defaults in both cases.
        WriteText(iniPath(), "[Connection]\nDisconnectAfterMaxErrors=7\n[Calibration]\nAutoMetran=5\n");
        TOptionsStorage o(iniPath());
        o.Load();
        // Nothing is changed between Load and Save: the 7 and the 5 are turned into plain booleans
        // by loading, and saving writes these.
        QVERIFY(o.Save());
        QCOMPARE(FileValue(iniPath(), "Connection/DisconnectAfterMaxErrors"), QString("1"));
        QCOMPARE(FileValue(iniPath(), "Calibration/AutoMetran"), QString("1"));
    }

    void km300PortIsHandedOnDuringLoad_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("port");
        // The callback gets the stored number plus one, as a uint8_t: 2 gives 3, 255 gives 256 and
        // wraps to 0, and a missing key uses the default 0 and gives 1.
        QTest::newRow("2") << QByteArray("2") << 3;
        QTest::newRow("255 wraps") << QByteArray("255") << 0;
        QTest::newRow("missing") << QByteArray() << 1;
    }

    void km300PortIsHandedOnDuringLoad()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, port);
        WriteText(iniPath(), stored.isEmpty() ? QByteArray() : "[Calibration]\nKM300Port=" + stored + "\n");
        TOptionsStorage o(iniPath());
        // -1 lies outside uint8_t, so a callback that never ran cannot be mistaken for the port 0
        // of the wrapping row.
        int seen = -1;
        // Has to be set before Load, because the port is handed over while loading.
        o.OnKM300Port = [&](uint8_t p) { seen = p; };
        o.Load();
        QCOMPARE(seen, port);
    }

    void saveThenLoadRoundTrips()
    {
        {
            // The inner block ends the life of the first object, so the values checked later can
            // only have come through the file.
            TOptionsStorage o(iniPath());
            o.Load();
            o.LogSize = 120;
            o.CheckUpdatesWhenStart = false;
            o.ShowDeviceCloseConfirmation = false;
            o.UpdateServer = "http://127.0.0.1:8080";
            o.ComPort = 4;
            o.TcpIpAddress = "192.168.0.17";
            o.ServicePLC = "10.0.0.5";
            o.TcpIpPort = 1502;
            // Several values here sit on the edge of what Load accepts, such as 7, 247, 8, 3 and
            // the zeros below. A number beyond the edge would be saved and then come back as its
            // default.
            o.ComSpeed = 7;
            o.ComSlaveId = 247;
            o.OfflineDevice = 8;
            o.Type = 3;
            o.UpdateRate = 0;
            o.QueueSize = 5;
            o.MaxErrors = 0;
            o.DisconnectAfterMaxErrors = false;
            o.Timeout = 250;
            // Filled in order: GreetingAnswer first, then Confirmation.
            o.ServicePLCExchange = {0x1234, 0x5A};
            // The top bit is set, so this colour passes through the negative decimal form in both
            // directions.
            o.ColorBackground = 0xFF00000F;
            o.ColorGrid = 0x123456;
            o.Color7 = 0xFFFFFF;
            o.AutoCommutation = true;
            o.MetranPort = 2;
            o.KM300Port = 3;
            o.AG34401APort = 4;
            QVERIFY(o.Save());
        }
        TOptionsStorage o(iniPath());
        o.Load();
        QCOMPARE(o.LogSize, 120);
        QVERIFY(!o.CheckUpdatesWhenStart);
        // Never changed above and still at its default, as are Color6 and AutoMetran below; this
        // would show a value stored under a neighbour's key.
        QVERIFY(o.ShowApplicationExitConfirmation);
        QVERIFY(!o.ShowDeviceCloseConfirmation);
        QCOMPARE(o.UpdateServer, QString("http://127.0.0.1:8080"));
        QCOMPARE(o.ComPort, 4);
        QCOMPARE(o.TcpIpAddress, QString("192.168.0.17"));
        QCOMPARE(o.ServicePLC, QString("10.0.0.5"));
        QCOMPARE(o.TcpIpPort, 1502);
        QCOMPARE(o.ComSpeed, 7);
        QCOMPARE(o.ComSlaveId, 247);
        QCOMPARE(o.OfflineDevice, 8);
        QCOMPARE(o.Type, 3);
        QCOMPARE(o.UpdateRate, 0);
        QCOMPARE(o.QueueSize, 5);
        QCOMPARE(o.MaxErrors, 0);
        QVERIFY(!o.DisconnectAfterMaxErrors);
        QCOMPARE(o.Timeout, 250);
        QCOMPARE(o.ServicePLCExchange.GreetingAnswer, uint16_t(0x1234));
        QCOMPARE(o.ServicePLCExchange.Confirmation, uint8_t(0x5A));
        QCOMPARE(o.ColorBackground, 0xFF00000Fu);
        QCOMPARE(o.ColorGrid, 0x123456u);
        QCOMPARE(o.Color7, 0xFFFFFFu);
        QCOMPARE(o.Color6, 0x545153u);
        QVERIFY(!o.AutoMetran);
        QVERIFY(o.AutoCommutation);
        QCOMPARE(o.MetranPort, 2);
        // The field keeps the number as stored; the increase by one concerns only what OnKM300Port
        // receives.
        QCOMPARE(o.KM300Port, 3);
        QCOMPARE(o.AG34401APort, 4);
    }

    void unknownKeysAndHiddenSectionSurviveSave()
    {
        // Holds three things Save has no field for: the office key, an unknown key in a known
        // section and a whole unknown section. Save therefore has to update the file in place and
        // not write it anew from its own fields.
        WriteText(iniPath(), "[Zelvik]\nOffice=something\n"
                             "[Interface]\nLogSize=200\nFutureSwitch=on\n"
                             "[Plugins]\nPath=/opt/zelvik\n");
        TOptionsStorage o(iniPath());
        o.Load();
        // A real change, so the last check can tell that Save wrote to the file and did not merely
        // leave it alone.
        o.LogSize = 210;
        QVERIFY(o.Save());
        QCOMPARE(FileValue(iniPath(), "Zelvik/Office"), QString("something"));
        QCOMPARE(FileValue(iniPath(), "Interface/FutureSwitch"), QString("on"));
        QCOMPARE(FileValue(iniPath(), "Plugins/Path"), QString("/opt/zelvik"));
        QCOMPARE(FileValue(iniPath(), "Interface/LogSize"), QString("210"));
    }

    void saveReportsAnUnwritableFile()
    {
        // A plain file where the folder should be: the folder cannot be made, whoever runs the test.
        WriteText(home.filePath("blocked"), "x");
        TOptionsStorage o(home.filePath("blocked/Options.ini"));
        o.Load();
        // The object holds a full set of defaults, so there is something to write, and the false
        // result is how the caller learns that it was not stored.
        QVERIFY(!o.Save());
    }

    void officeFlag_data()
    {
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<QByteArray>("office");
        QTest::addColumn<bool>("expected");

        // 32-bit FNV-1a of "Ключ-7" as UTF-16LE bytes, worked out independently.
        const QByteArray service = "[Service]\nOfficeHash=0x05768FF7\n";
        QTest::newRow("right value") << service << QByteArray("Ключ-7") << true;
        // Differs from the right value only in the case of its first letter, so the comparison
        // must not fold case.
        QTest::newRow("wrong value") << service << QByteArray("ключ-7") << false;
        QTest::newRow("empty") << service << QByteArray("") << false;
        // A null QByteArray, which the test treats differently from the empty one in the row
        // above: no Office line is written at all.
        QTest::newRow("no key") << service << QByteArray() << false;
        QTest::newRow("no service file") << QByteArray() << QByteArray("Ключ-7") << false;
        // The service file is there but has another key only, so a missing hash must leave the
        // flag off just as a missing file does.
        QTest::newRow("service file without hash") << QByteArray("[Service]\nUnlockConstant=1\n")
                                                   << QByteArray("Ключ-7") << false;
        // An empty key hashes to the offset basis; it must not switch the flag on.
        QTest::newRow("empty against offset basis") << QByteArray("[Service]\nOfficeHash=2166136261\n")
                                                    << QByteArray("") << false;
    }

    void officeFlag()
    {
        QFETCH(QByteArray, service);
        QFETCH(QByteArray, office);
        QFETCH(bool, expected);

        const QString servicePath = home.filePath("service.ini");
        // All rows use the same service path, so the file of the previous row has to go; otherwise
        // the row without a service file would still find a hash.
        QFile::remove(servicePath);
        if (!service.isEmpty())
            WriteText(servicePath, service);
        // Must come before Load, which works out OfficeMode from the hash in this file.
        TServiceFile::UseFile(servicePath);
        // Tests isNull and not isEmpty, because an empty key still has to appear in the file as
        // "Office=" with nothing after it.
        WriteText(iniPath(), office.isNull() ? QByteArray("[Interface]\nLogSize=1\n")
                                             : "[Zelvik]\nOffice=" + office + "\n");

        TOptionsStorage o(iniPath());
        o.Load();
        QCOMPARE(o.OfficeMode, expected);
        // Saving follows even when the flag is on, to show that neither state makes Save alter the
        // stored key.
        QVERIFY(o.Save());
        // The key is only ever read.
        QCOMPARE(FileValue(iniPath(), "Zelvik/Office"), QString::fromUtf8(office));
        // The path is held outside the storage object, so it is set back to what initTestCase
        // chose.
        TServiceFile::UseFile(QString());
    }
};

QTEST_GUILESS_MAIN(tst_OptionsStorage)
#include "tst_OptionsStorage.moc"
