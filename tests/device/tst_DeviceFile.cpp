/*
 * Checks that device settings survive being saved to and loaded from XML files, and that bad files
 * or failed saves change nothing. A small test model stores one speed and one value per section;
 * its section writers and readers are called back by the device's file methods, and its switches
 * make those callbacks fail on demand. Most tests build a file from a well-formed template with
 * one part altered, load it, then look at the return value, the error text, the event count and
 * the untouched fields. All tests write into one temporary folder, so a file stays there from one
 * data row to the next.
 */
#include "device/Device.h"
#include "device/DeviceFileNumber.h"

#include "ThreadCpuTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A model with one value per section, written and read back through the file-number helpers.
// The readers only take the values when the whole section converted.
class TTestModel : public TDevice
{
public:
    using TDevice::TDevice;

    // Indexed by section: 0 monitoring, 1 configuration, 2 calibration, the same order as the Kind
    // enumerators. A value that lands under the wrong index shows that a section went to the wrong
    // reader.
    float Value[3] = {0, 0, 0};
    int32_t Speed[3] = {0, 0, 0};
    // Load looks at this switch last, so ReaderRefuses and ReaderThrows take effect whatever it
    // holds.
    bool ReaderResult = true;
    bool ReaderRefuses = false;     // throws EDeviceFileError, the readers' refusal with a reason
    bool ReaderThrows = false;      // throws an error that is no refusal
    bool WriterThrows = false;
    // Set on entry to Load, before any failure switch is looked at. An empty string therefore
    // proves that no section reader ran at all, which several tests rely on.
    QString SeenSectionName;
    bool SeenEmptySection = false;

    void SaveMonitoringXml(TDeviceElement section) override { Save(section, 0); }
    void SaveConfigurationXml(TDeviceElement section) override { Save(section, 1); }
    void SaveCalibrationXml(TDeviceElement section) override { Save(section, 2); }
    bool LoadMonitoringXml(QDomElement section) override { return Load(section, 0); }
    bool LoadConfigurationXml(QDomElement section) override { return Load(section, 1); }
    bool LoadCalibrationXml(QDomElement section) override { return Load(section, 2); }

private:
    void Save(TDeviceElement section, int kind)
    {
        // Throws before the section gets an attribute or a child, by which time the save is
        // already under way; the save has to turn this into a false result with an error text.
        if (WriterThrows)
            throw std::runtime_error("writer failed");
        section.SetAttribute("PortSpeed", QString::number(Speed[kind]));
        SetDeviceChildText(section, "Value", FileNumberText(Value[kind]));
    }

    bool Load(QDomElement section, int kind)
    {
        SeenSectionName = section.tagName();
        // Counts as empty only with neither children nor attributes, which is the form in which an
        // absent section reaches the reader.
        SeenEmptySection = !section.hasChildNodes() && !section.hasAttributes();
        // The kind of exception matters to the caller: a refusal keeps its text in LoadError and
        // the event still comes, while the runtime_error below suppresses the event.
        if (ReaderRefuses)
            throw EDeviceFileError("reader refused");
        if (ReaderThrows)
            throw std::runtime_error("reader failed");
        if (!ReaderResult)
            return false;
        // Both conversions go into locals before either field is assigned, because a failed
        // conversion leaves by exception. With PortSpeed 5 and Value "2,5" the speed converts, the
        // value does not, and Speed stays at 0.
        const int32_t speed = int32_t(FileInteger(section.attribute("PortSpeed"), 0, 8));
        const float value = FileSingle(DeviceChild(section, "Value").text());
        Speed[kind] = speed;
        Value[kind] = value;
        return true;
    }
};

// The numeric values double as indexes into the model's Value and Speed arrays, so the order must
// match the 0, 1, 2 passed by the section overrides.
enum Kind { Monitoring, Configuration, Calibration };

// Lets one data-driven test run over the three file types. Any number other than the first two
// enumerators falls to calibration.
bool SaveKind(TDevice &model, int kind, const QString &path, QString *error = nullptr)
{
    switch (kind) {
    case Monitoring: return model.SaveMonitoringFile(path, error);
    case Configuration: return model.SaveConfigurationFile(path, error);
    default: return model.SaveCalibrationFile(path, error);
    }
}

bool LoadKind(TDevice &model, int kind, const QString &path)
{
    switch (kind) {
    case Monitoring: return model.LoadMonitoringFile(path);
    case Configuration: return model.LoadConfigurationFile(path);
    default: return model.LoadCalibrationFile(path);
    }
}

// An unreadable file and an empty one both give an empty array, so a caller that must tell them
// apart has to check for emptiness itself.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY leaves the enclosing function with a bare return, so this helper has to return void. The
// bytes are flushed when the QFile goes out of scope, so the caller can read the file straight
// after the call.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A well-formed header with one element replaced.
QByteArray HeaderFile(const QByteArray &type = "769", const QByteArray &serial = "65543",
                      const QByteArray &version = "1.2.3.4", const QByteArray &timestamp = "05.03.2024 14:07:09",
                      const QByteArray &user = "operator", const QByteArray &computer = "BENCH-7")
{
    // Tests edit this text by exact substring, so spacing and tag spelling matter. The first 39
    // bytes are the XML declaration with its line break, which the entity test cuts off by that
    // count.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator>\n <Device>\n  <Identification>\n";
    // A value of "-" leaves the element out, while an empty value writes an element without text.
    // That separates the "no Type" row from the "empty Type" row.
    auto add = [&xml](const char *name, const QByteArray &value) {
        if (value != "-")
            xml += "   <" + QByteArray(name) + ">" + value + "</" + QByteArray(name) + ">\n";
    };
    add("Type", type);
    add("SerialNumber", serial);
    add("Version", version);
    add("Timestamp", timestamp);
    add("User", user);
    add("Computer", computer);
    // The two sections carry different numbers, 5 and 2.5 against 3 and 0.5, so a test can tell
    // which one was read. There is no Monitoring section here.
    xml += "  </Identification>\n  <Configuration PortSpeed=\"5\"><Value>2.5</Value></Configuration>\n"
           "  <Calibration PortSpeed=\"3\"><Value>0.5</Value></Calibration>\n </Device>\n</ZelvikConfigurator>\n";
    return xml;
}

} // namespace

// QTest runs each private slot as a test and feeds it the rows of the slot with the same name plus
// _data. The slots share one object, hence one folder, and keep apart by using different file
// names.
class TestDeviceFile : public QObject
{
    Q_OBJECT

private:
    // Created with the test object and deleted with its contents when the object is destroyed, so
    // single tests need no cleanup at their end.
    QTemporaryDir Dir;

    QString Path(const QString &name) const { return Dir.filePath(name); }

private slots:
    void modelNames_data()
    {
        QTest::addColumn<int>("moduleId");
        QTest::addColumn<QString>("name");
        QTest::newRow("0x0101") << 0x0101 << "ЛОРК-M1 модификация 3";
        QTest::newRow("0x0102") << 0x0102 << "ЛОРК-M1 модификация 4";
        QTest::newRow("0x0103") << 0x0103 << "ЛОРК-M1 модификация 2";
        QTest::newRow("0x0201") << 0x0201 << "ЛОРК2-C0 CPU";
        QTest::newRow("0x0301") << 0x0301 << "ЛОРК2-D1 DI-16";
        QTest::newRow("0x0401") << 0x0401 << "ЛОРК2-D2 DO-8";
        QTest::newRow("0x0501") << 0x0501 << "ЛОРК2-A1 AI-8";
        QTest::newRow("0x0601") << 0x0601 << "ЛОРК2-A2 AO-4";
        QTest::newRow("0x0701 latin TP") << 0x0701 << "ЛОРК2-T1 TP";
        QTest::newRow("0x0801") << 0x0801 << "ЛОРК2-D3 DO4-DI4";
        // The two escapes are Cyrillic capitals that look just like Latin T and C. Retyping them
        // in Latin would look the same on screen and fail the comparison.
        QTest::newRow("0x0901 cyrillic ТС") << 0x0901 << QString::fromUtf8("ЛОРК2-T2 \u0422\u0421");
        QTest::newRow("0x1001") << 0x1001 << "ЛОРК2-A3 AO-4";
        QTest::newRow("0x1101") << 0x1101 << "ЛОРК2-P1 3-фазный";
        // An identifier outside the list yields a fixed warning text, not an empty name. The same
        // goes for 0, the value ModuleId has in a freshly made model.
        QTest::newRow("0x0202 unknown") << 0x0202 << "[!] Неопознанный идентификатор устройства";
        QTest::newRow("0 unknown") << 0 << "[!] Неопознанный идентификатор устройства";
    }

    void modelNames()
    {
        QFETCH(int, moduleId);
        QFETCH(QString, name);
        QCOMPARE(DeviceModelName(moduleId), name);

        // The same name is the comment of a saved file's identification.
        TTestModel model;
        model.ModuleId = moduleId;
        const QString path = Path("names.zvconf");
        QVERIFY(model.SaveConfigurationFile(path));
        QDomDocument doc;
        QVERIFY(doc.setContent(ReadAll(path)));
        // Uses firstChild rather than firstChildElement for the last step, since the latter skips
        // comments. The comment must therefore come before the Type element and the rest of the
        // header.
        const QDomNode first = doc.documentElement().firstChildElement("Device").firstChildElement("Identification").firstChild();
        QVERIFY(first.isComment());
        QCOMPARE(first.nodeValue(), name);
    }

    // Compares a saved configuration byte for byte with a stored file, after masking the three
    // texts that depend on when, where and by whom it was saved. Any change in indentation,
    // element order or number format shows up here.
    void goldenFile()
    {
        TTestModel model;
        // Fills the identification from a raw reply, not by setting fields, so the path from
        // device registers to file text is covered too. The first word, 0x0301, is 769 in decimal.
        model.ParseIdentification([] {
            TConnectionQueueElement e;
            e.Address = 0;
            e.Count = 8;
            e.Data = {0x0301, 7, 1, 0x0102, 0x0304, 1, 5, 6};
            return e;
        }());
        model.Speed[Configuration] = 7;
        // 0.1 has no exact binary form, so the stored file also pins how many digits a
        // single-precision value is written with.
        model.Value[Configuration] = 0.1f;
        const QString path = Path("golden.zvconf");
        QVERIFY(model.SaveConfigurationFile(path));

        QByteArray written = ReadAll(path);
        QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
        // The circumstances of the save differ from run to run.
        const QRegularExpression timestamp(R"(<Timestamp>(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)</Timestamp>)");
        const auto match = timestamp.match(QString::fromUtf8(written));
        QVERIFY2(match.hasMatch(), written.constData());
        // The pattern checks only digit positions and would accept 99.99.2024; parsing the
        // captured text rejects a date that does not exist.
        QVERIFY(QDateTime::fromString(match.captured(1), "dd.MM.yyyy HH:mm:ss").isValid());
        QString text = QString::fromUtf8(written);
        text.replace(timestamp, "<Timestamp>*</Timestamp>");
        // The masks demand content: at least one character for User, 1 to 15 for Computer. An
        // empty or overlong text stays unmasked and makes the comparison below fail.
        text.replace(QRegularExpression("<User>[^<]+</User>"), "<User>*</User>");
        text.replace(QRegularExpression("<Computer>[^<]{1,15}</Computer>"), "<Computer>*</Computer>");

        const QByteArray golden = ReadAll(QStringLiteral(ZV_TESTS_DIR "/device/data/golden.zvconf"));
        // ReadAll gives an empty array when the file cannot be opened, so this reports an absent
        // reference file as such instead of as a content difference.
        QVERIFY(!golden.isEmpty());
        QCOMPARE(text.toUtf8(), golden);
    }

    void writtenAndReadBack_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("section");
        QTest::newRow("monitoring") << int(Monitoring) << "Monitoring";
        QTest::newRow("configuration") << int(Configuration) << "Configuration";
        QTest::newRow("calibration") << int(Calibration) << "Calibration";
    }

    void writtenAndReadBack()
    {
        QFETCH(int, kind);
        QFETCH(QString, section);

        TTestModel saved;
        saved.ModuleId = 0x1101;
        // Larger than 2147483647, so a serial number passing through a signed 32-bit integer would
        // come back wrong.
        saved.SerialNumber = 4000000000u;
        saved.Version = 0x03040102;
        // 8 is the last argument Load hands to FileInteger, so this is the top end of what its
        // reader asks for.
        saved.Speed[kind] = 8;
        saved.Value[kind] = 4.01f;
        const QString path = Path("roundtrip." + section);
        QVERIFY(SaveKind(saved, kind, path));

        QDomDocument doc;
        QVERIFY(doc.setContent(ReadAll(path)));
        const QDomElement device = doc.documentElement().firstChildElement("Device");
        // A saved file holds exactly two elements under Device: the identification first, then the
        // one section that was asked for. The null check after them proves that nothing else was
        // written.
        QCOMPARE(device.firstChildElement().tagName(), QStringLiteral("Identification"));
        QCOMPARE(device.firstChildElement().nextSiblingElement().tagName(), section);
        QVERIFY(device.firstChildElement().nextSiblingElement().nextSiblingElement().isNull());
        // 4.01 as a float is really 4.0100002288..., and the file carries 15 significant digits of
        // it. Reading this text back gives the identical float, which the exact comparison further
        // down depends on.
        QCOMPARE(device.firstChildElement(section).firstChildElement("Value").text(), QStringLiteral("4.01000022888184"));

        TTestModel loaded;
        int configurationEvents = 0;
        int calibrationEvents = 0;
        int monitoringEvents = 0;
        loaded.OnConfiguration = [&] { ++configurationEvents; };
        loaded.OnCalibration = [&] { ++calibrationEvents; };
        loaded.OnMonitoring = [&] { ++monitoringEvents; };
        QVERIFY(LoadKind(loaded, kind, path));
        QCOMPARE(loaded.SeenSectionName, section);
        QCOMPARE(loaded.Speed[kind], 8);
        QCOMPARE(loaded.Value[kind], 4.01f);
        QCOMPARE(configurationEvents, kind == Configuration ? 1 : 0);
        QCOMPARE(calibrationEvents, kind == Calibration ? 1 : 0);
        // Loading a monitoring file succeeds without raising OnMonitoring, unlike the other two
        // kinds, which raise their own event once.
        QCOMPARE(monitoringEvents, 0);
        // Only a calibration load takes over the file's serial number, and it goes to
        // SerialNumberToWrite. SerialNumber stays 0, so a number from a file is never mistaken for
        // the one a device reported.
        QCOMPARE(loaded.SerialNumberToWrite, kind == Calibration ? 4000000000u : 0u);
        QCOMPARE(loaded.SerialNumber, 0u);
        // The frame never compares the file's type with the model.
        QCOMPARE(loaded.ModuleId, 0);

        const auto header = ReadDeviceFileHeader(path);
        QVERIFY(header);
        QCOMPARE(header->ModuleId, 0x1101);
        QCOMPARE(header->SerialNumberToWrite, 4000000000u);
        QCOMPARE(header->SerialNumber, 0u);
        QCOMPARE(header->Version, 0x03040102u);
        QCOMPARE(header->VersionText(), QStringLiteral("1.2.3.4"));
        QVERIFY(!header->User.isEmpty());
        QVERIFY(!header->Computer.isEmpty());
        QVERIFY(header->Computer.size() <= 15);
        // The file stores local time in whole seconds, so the check allows a minute instead of
        // asking for equality.
        QVERIFY(qAbs(header->Timestamp.secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(!header->Link);
        QCOMPARE(header->WorkMode, 0);
        QCOMPARE(header->UnlockValue, 0u);
    }

    void headerReader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("read");
        QTest::addColumn<uint32_t>("version");

        const uint32_t v1234 = 0x03040102;
        QTest::newRow("well-formed") << HeaderFile() << true << v1234;
        // Numbers after the fourth are ignored, whereas fewer than four make the header
        // unreadable.
        QTest::newRow("five version numbers") << HeaderFile("769", "65543", "1.2.3.4.5") << true << v1234;
        // Both edges of a byte in one row: 255 and 0 form the low half 0xFF00, 1 and 2 the high
        // half 0x0102.
        QTest::newRow("255 is the largest version number") << HeaderFile("769", "65543", "255.0.1.2") << true << 0x0102FF00u;
        QTest::newRow("ISO timestamp") << HeaderFile("769", "65543", "1.2.3.4", "2024-03-05T14:07:09") << true << v1234;
        QTest::newRow("with BOM") << QByteArray("\xEF\xBB\xBF") + HeaderFile() << true << v1234;
        QByteArray extras = HeaderFile();
        // Unknown attributes and elements are added at two levels, and a second Device with Type 1
        // follows the first. The expected Type stays 769, so the first Device wins.
        extras.replace("<ZelvikConfigurator>", "<ZelvikConfigurator a=\"1\"><Other/>");
        extras.replace("<Identification>", "<Identification b=\"2\"><Extra>x</Extra>");
        extras.replace("</Device>", "</Device><Device><Identification><Type>1</Type></Identification></Device>");
        QTest::newRow("extras ignored, first Device") << extras << true << v1234;

        QTest::newRow("three version numbers") << HeaderFile("769", "65543", "1.2.3") << false << 0u;
        QTest::newRow("version number 256") << HeaderFile("769", "65543", "256.1.1.1") << false << 0u;
        QTest::newRow("negative version number") << HeaderFile("769", "65543", "1.2.-3.4") << false << 0u;
        // 4294967300 is 2 to the power 32 plus 4. Cut to 32 bits it would become 4 and pass as the
        // valid version 1.2.3.4.
        QTest::newRow("version number wrapping 32 bits") << HeaderFile("769", "65543", "1.2.3.4294967300") << false << 0u;
        // 66305 is 0x10301, so keeping only the low 16 bits would turn it into the known type
        // 0x0301.
        QTest::newRow("Type 66305 is no 0x0301") << HeaderFile("66305") << false << 0u;
        QTest::newRow("negative Type") << HeaderFile("-1") << false << 0u;
        QTest::newRow("version not numeric") << HeaderFile("769", "65543", "a.b.c.d") << false << 0u;
        QTest::newRow("no Type") << HeaderFile("-") << false << 0u;
        QTest::newRow("empty Type") << HeaderFile("") << false << 0u;
        QTest::newRow("Type not a number") << HeaderFile("7x") << false << 0u;
        QTest::newRow("no SerialNumber") << HeaderFile("769", "-") << false << 0u;
        QTest::newRow("negative SerialNumber") << HeaderFile("769", "-1") << false << 0u;
        // One more than 4294967295, the largest value an unsigned 32-bit number can hold.
        QTest::newRow("SerialNumber over 32 bits") << HeaderFile("769", "4294967296") << false << 0u;
        QTest::newRow("no Version") << HeaderFile("769", "65543", "-") << false << 0u;
        QTest::newRow("no Timestamp") << HeaderFile("769", "65543", "1.2.3.4", "-") << false << 0u;
        QTest::newRow("bad Timestamp") << HeaderFile("769", "65543", "1.2.3.4", "yesterday") << false << 0u;
        QTest::newRow("empty User") << HeaderFile("769", "65543", "1.2.3.4", "05.03.2024 14:07:09", "") << false << 0u;
        QTest::newRow("no Computer") << HeaderFile("769", "65543", "1.2.3.4", "05.03.2024 14:07:09", "u", "-") << false << 0u;
        QByteArray noIdentification = HeaderFile();
        // The search text starts after the bracket, so it matches the opening and the closing tag
        // alike. The XML stays well-formed and the refusal comes from the absent element, not from
        // a parse error.
        noIdentification.replace("Identification>", "Identity>");
        QTest::newRow("no Identification") << noIdentification << false << 0u;
        QByteArray deviceRoot = HeaderFile();
        deviceRoot.replace("ZelvikConfigurator>", "Root>");
        QTest::newRow("other root") << deviceRoot << false << 0u;
        QByteArray caseRoot = HeaderFile();
        caseRoot.replace("ZelvikConfigurator>", "zelvikconfigurator>");
        QTest::newRow("root in other case") << caseRoot << false << 0u;
        QTest::newRow("not XML") << QByteArray("Type=769\nSerialNumber=1\n") << false << 0u;
        // The first 200 bytes end inside the Timestamp text, after "05.03.202", so the elements
        // before it are complete but the document is not.
        QTest::newRow("cut short") << HeaderFile().left(200) << false << 0u;
        QTest::newRow("empty file") << QByteArray() << false << 0u;
    }

    void headerReader()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, read);
        QFETCH(uint32_t, version);

        const QString path = Path("header.zvconf");
        WriteAll(path, file);
        const auto header = ReadDeviceFileHeader(path);
        QCOMPARE(bool(header), read);
        // Rows that must be refused have nothing further to compare; their version column is just
        // a filler.
        if (!read)
            return;
        // Readable rows differ from the template only in version, timestamp notation or ignored
        // extras, so the other expected values are constants. The ISO row must give the same
        // moment as the dotted one.
        QCOMPARE(header->ModuleId, 769);
        QCOMPARE(header->SerialNumberToWrite, 65543u);
        QCOMPARE(header->SerialNumber, 0u);
        QCOMPARE(header->Version, version);
        QCOMPARE(header->User, QStringLiteral("operator"));
        QCOMPARE(header->Computer, QStringLiteral("BENCH-7"));
        QCOMPARE(header->Timestamp, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    }

    // Files that would freeze or exhaust the program are refused at once, with a reason, and load
    // nothing: the model keeps its values and raises no event.
    void hostileFilesRefused_data()
    {
        QTest::addColumn<QString>("special");    // "", "fifo", "directory" or a device path
        QTest::addColumn<QByteArray>("file");

        // Puts the given bytes at the start of an otherwise valid configuration section, so a
        // refusal can only come from what was inserted.
        const auto withSection = [](const QByteArray &inside) {
            QByteArray file = HeaderFile();
            file.replace("<Configuration PortSpeed=\"5\">", "<Configuration PortSpeed=\"5\">" + inside);
            return file;
        };
        // About 700 KB in all, well below the 4 MB of the size row, so depth is what has to stop
        // this file.
        QTest::newRow("100000 nested elements") << QString() << withSection(QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000));
        QByteArray attributes = "<a";
        // Comes to roughly 3.2 MB, so it too stays below the size row's 4 MB and must be refused
        // for its attributes.
        for (int i = 0; i < 300000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("300000 attributes on one element") << QString() << withSection(attributes + "/>");
        QByteArray spread;
        // Here no single element stands out with its 250 attributes; the sum of 500 times 250
        // does. The values use single quotes, the other quoting style XML allows.
        for (int i = 0; i < 500; ++i) {
            spread += "<a";
            for (int k = 0; k < 250; ++k)
                spread += " a" + QByteArray::number(k) + "='x'";
            spread += "/>";
        }
        QTest::newRow("125000 attributes, 250 per element") << QString() << withSection(spread);
        QTest::newRow("200000 elements") << QString() << withSection(QByteArray("<v/>").repeated(200000));
        // The bulk sits in one comment, adding no element or attribute, so only the byte count can
        // trigger the refusal.
        QTest::newRow("over 4 MB") << QString() << withSection("<!--" + QByteArray(5 * 1024 * 1024, 'x') + "-->");
        QByteArray entities = "<?xml version=\"1.0\"?>\n<!DOCTYPE ZelvikConfigurator [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n";
        // Dropping the template's first 39 bytes removes its XML declaration, as the new prologue
        // brings its own and a document may have just one. Expanded, c would be ten times b, b ten
        // times a, 1000 characters in total.
        QTest::newRow("entity declarations") << QString() << entities + withSection("<Value>&c;</Value>").mid(39);
        QTest::newRow("fifo") << QStringLiteral("fifo") << QByteArray();
        QTest::newRow("directory") << QStringLiteral("directory") << QByteArray();
        // Reading this device never reaches an end, so a reader that waits for end of file would
        // not return.
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << QByteArray();
    }

    void hostileFilesRefused()
    {
        QFETCH(QString, special);
        QFETCH(QByteArray, file);

        QString path = Path("hostile.zvconf");
        // The previous row may have left a file, a fifo or a folder under this name. One of the
        // two calls removes it and the other fails without effect. A leftover would make mkfifo or
        // mkdir fail, and opening an old fifo for writing would block.
        QFile::remove(path);
        QDir(Dir.path()).rmdir("hostile.zvconf");
        if (special.isEmpty())
            WriteAll(path, file);
        else if (special == QLatin1String("fifo"))
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (special == QLatin1String("directory"))
            QVERIFY(QDir(Dir.path()).mkdir("hostile.zvconf"));
        else
            path = special;

        TTestModel model;
        model.Speed[Configuration] = 7;
        model.Value[Configuration] = 1.5f;
        int events = 0;
        model.OnConfiguration = [&] { ++events; };

        QElapsedTimer clock;
        clock.start();
        // Processor time and wall time are both taken. The strict limit of one second applies to
        // work done, so a busy machine does not fail the test; the loose 20 seconds catch a wait
        // that uses no processor, such as on the fifo.
        const qint64 cpu = ThreadCpuMs();
        QString error;
        QVERIFY(!ReadDeviceFileHeader(path, &error));
        QVERIFY(!error.isEmpty());
        // The measured span covers two separate readings of the file, one for the header and one
        // for the section, so both must give up quickly.
        QVERIFY(!model.LoadConfigurationFile(path));
        QVERIFY(!model.LoadError.isEmpty());
        const qint64 worked = ThreadCpuMs() - cpu;
        const qint64 elapsed = clock.elapsed();
        qInfo("refused in %lld ms (%lld ms of processor time): %s", elapsed, worked, qPrintable(error));
        QVERIFY2(worked < 1000, qPrintable(QString::number(worked)));
        QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
        QCOMPARE(model.Speed[Configuration], 7);
        QCOMPARE(model.Value[Configuration], 1.5f);
        QCOMPARE(events, 0);
        // The refusal has to come before the section reader is called, not out of it.
        QVERIFY(model.SeenSectionName.isEmpty());
    }

    // The limits leave room: a file near them still loads.
    void fileWithinLimitsLoads()
    {
        // The root, Device and Configuration already take three levels, so the innermost element
        // sits at MaxDepth - 1.
        QByteArray inside = QByteArray("<a>").repeated(TDeviceFile::MaxDepth - 4) + QByteArray("</a>").repeated(TDeviceFile::MaxDepth - 4);
        inside += "<b";
        for (int k = 0; k < TDeviceFile::MaxAttributesPerElement - 1; ++k)
            inside += " a" + QByteArray::number(k) + "=\"x>y\"";    // a '>' inside a value is no tag end
        // The tag-like texts inside the comment and the CDATA block are not markup. Counting them
        // as elements or attributes, or waiting for their end tags, would refuse a valid file.
        inside += "/><!-- <a><a><a> --><![CDATA[<a b=c>]]>";
        QByteArray file = HeaderFile();
        file.replace("<Value>2.5</Value></Configuration>", "<Value>2.5</Value>" + inside + "</Configuration>");
        const QString path = Path("near.zvconf");
        WriteAll(path, file);
        TTestModel model;
        QVERIFY(ReadDeviceFileHeader(path));
        QVERIFY(model.LoadConfigurationFile(path));
        QVERIFY(model.LoadError.isEmpty());
        QCOMPARE(model.Speed[Configuration], 5);
    }

    // Header and section come from one reading: a file changed on disk in between does not mix in.
    void headerAndSectionFromOneReading()
    {
        const QString path = Path("once.zvconf");
        WriteAll(path, HeaderFile());
        const TDeviceFile file(path);
        QVERIFY(file.IsValid());
        // The replacement is a valid file too, so a second reading would succeed unnoticed and
        // show 1025 and 6 instead of 769 and 5.
        QByteArray other = HeaderFile("1025");
        other.replace("PortSpeed=\"5\"", "PortSpeed=\"6\"");
        WriteAll(path, other);

        const auto header = ReadDeviceFileHeader(file);
        QVERIFY(header);
        QCOMPARE(header->ModuleId, 769);
        TTestModel model;
        QVERIFY(model.LoadConfigurationFile(file));
        QCOMPARE(model.Speed[Configuration], 5);
    }

    // A file that cannot be opened raises no event, in contrast to one whose section the reader
    // refuses.
    void missingFileHasNoHeader()
    {
        QVERIFY(!ReadDeviceFileHeader(Path("nowhere.zvconf")));
        TTestModel model;
        int events = 0;
        model.OnConfiguration = [&] { ++events; };
        QVERIFY(!model.LoadConfigurationFile(Path("nowhere.zvconf")));
        QCOMPARE(events, 0);
    }

    void wrongRootFailsEveryLoader_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("monitoring") << int(Monitoring);
        QTest::newRow("configuration") << int(Configuration);
        QTest::newRow("calibration") << int(Calibration);
    }

    void wrongRootFailsEveryLoader()
    {
        QFETCH(int, kind);
        QByteArray file = HeaderFile();
        // Changes just the letter case, in both tags, so the document still parses and differs
        // only by its root name. XML names are case-sensitive.
        file.replace("ZelvikConfigurator>", "ZELVIKConfigurator>");
        const QString path = Path("root.zvconf");
        WriteAll(path, file);
        TTestModel model;
        int events = 0;
        model.OnConfiguration = [&] { ++events; };
        model.OnCalibration = [&] { ++events; };
        QVERIFY(!LoadKind(model, kind, path));
        QCOMPARE(events, 0);
        QVERIFY(model.SeenSectionName.isEmpty());
    }

    // Pins which failures still raise the event: a reader returning false or throwing
    // EDeviceFileError does, any other exception does not. The counter runs on through the first
    // three cases, so it reads 1, then 2, then still 2.
    void sectionLoadRules()
    {
        const QString path = Path("rules.zvconf");
        WriteAll(path, HeaderFile());

        // Reader returns false: false, the event still comes.
        TTestModel model;
        int events = 0;
        model.OnConfiguration = [&] { ++events; };
        model.ReaderResult = false;
        QVERIFY(!model.LoadConfigurationFile(path));
        QCOMPARE(events, 1);

        // Reader refuses with its reason: the same false, the reason kept, the event still comes.
        model.ReaderResult = true;
        model.ReaderRefuses = true;
        QVERIFY(!model.LoadConfigurationFile(path));
        QCOMPARE(model.LoadError, QStringLiteral("reader refused"));
        QCOMPARE(events, 2);
        QCOMPARE(model.Speed[Configuration], 0);

        // Reader fails with another error: false, no event.
        model.ReaderRefuses = false;
        model.ReaderThrows = true;
        QVERIFY(!model.LoadConfigurationFile(path));
        QVERIFY(!model.LoadError.isEmpty());
        QCOMPARE(events, 2);

        // A missing section element reaches the reader as an empty element.
        QByteArray noSection = HeaderFile();
        noSection.replace("<Configuration PortSpeed=\"5\"><Value>2.5</Value></Configuration>", "");
        WriteAll(path, noSection);
        TTestModel bare;
        QVERIFY(!bare.LoadConfigurationFile(path));    // its reader needs PortSpeed
        QCOMPARE(bare.SeenSectionName, QStringLiteral("Configuration"));
        QVERIFY(bare.SeenEmptySection);
        QCOMPARE(bare.Speed[Configuration], 0);

        // A section with a text that does not convert ("," is no decimal point) loads nothing.
        QByteArray comma = HeaderFile();
        comma.replace("<Value>2.5</Value></Configuration>", "<Value>2,5</Value></Configuration>");
        WriteAll(path, comma);
        TTestModel commaModel;
        int commaEvents = 0;
        commaModel.OnConfiguration = [&] { ++commaEvents; };
        QVERIFY(!commaModel.LoadConfigurationFile(path));
        QCOMPARE(commaModel.Speed[Configuration], 0);
        QVERIFY2(commaModel.LoadError.contains(QStringLiteral("2,5")), qPrintable(commaModel.LoadError));
        QCOMPARE(commaEvents, 1);
    }

    void fileWithoutIdentification()
    {
        QByteArray file = HeaderFile();
        file.replace("Identification>", "Identity>");
        const QString path = Path("noident.zvconf");
        WriteAll(path, file);

        TTestModel model;
        // A configuration load does not need the identification; only the calibration load below
        // depends on it, because it takes the serial number from there.
        QVERIFY(model.LoadConfigurationFile(path));
        QCOMPARE(model.Speed[Configuration], 5);
        QCOMPARE(model.Value[Configuration], 2.5f);

        // Without the serial number the adjustment file is not read at all: no section, no event.
        int events = 0;
        model.OnCalibration = [&] { ++events; };
        // The configuration load above has left its section name here; without clearing it, the
        // later check for an untouched reader would fail.
        model.SeenSectionName.clear();
        QVERIFY(!model.LoadCalibrationFile(path));
        QCOMPARE(events, 0);
        QCOMPARE(model.Speed[Calibration], 0);
        QVERIFY(model.SeenSectionName.isEmpty());
        QVERIFY2(model.LoadError.contains(QStringLiteral("SerialNumber")), qPrintable(model.LoadError));
    }

    // Section values and serial number change together or not at all. The number starts at 42 and
    // must survive three kinds of reader failure, until a clean load finally sets it to 65543.
    void calibrationLoadIsAllOrNothing()
    {
        const QString path = Path("cal.zvcal");
        WriteAll(path, HeaderFile());

        TTestModel model;
        model.SerialNumberToWrite = 42;
        model.ReaderResult = false;
        QVERIFY(!model.LoadCalibrationFile(path));
        QCOMPARE(model.SerialNumberToWrite, 42u);

        model.ReaderResult = true;
        model.ReaderThrows = true;
        QVERIFY(!model.LoadCalibrationFile(path));
        QCOMPARE(model.SerialNumberToWrite, 42u);

        // A refused section: the event shows the number the page had.
        QList<uint32_t> shownNumbers;
        // Records the number at the moment of the event, so setting it early and putting it back
        // afterwards would be noticed. It is connected after the first two failures, so the list
        // holds one entry when compared.
        model.OnCalibration = [&] { shownNumbers << model.SerialNumberToWrite; };
        model.ReaderThrows = false;
        model.ReaderRefuses = true;
        QVERIFY(!model.LoadCalibrationFile(path));
        QCOMPARE(model.SerialNumberToWrite, 42u);
        QCOMPARE(shownNumbers, QList<uint32_t>{42u});

        model.ReaderRefuses = false;
        QVERIFY(model.LoadCalibrationFile(path));
        QCOMPARE(model.SerialNumberToWrite, 65543u);
        QCOMPARE(model.Speed[Calibration], 3);
        QCOMPARE(model.Value[Calibration], 0.5f);
    }

    // Runs through saves that fail at different stages over an existing file and checks each time
    // that the old bytes are intact, then that a good save does replace them.
    void failedSaveKeepsPreviousFile()
    {
        const QString path = Path("keep.zvconf");
        const QByteArray previous = HeaderFile();
        WriteAll(path, previous);
        TTestModel model;
        model.ModuleId = 0x0301;
        QString error;

        // The section writer fails half-way.
        model.WriterThrows = true;
        QVERIFY(!model.SaveConfigurationFile(path, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(ReadAll(path), previous);
        model.WriterThrows = false;

        // The file system refuses the bytes: a file-size limit below the document's size.
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Writing past the file-size limit sends SIGXFSZ, which by default ends the process. With
        // the signal ignored the write just fails with an error, and that is the path under test.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Lowers only the soft limit. The hard limit keeps its value, so the process may raise the
        // soft one again without special rights.
        small.rlim_cur = 64;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        error.clear();
        const bool saved64 = model.SaveConfigurationFile(path, &error);
        // Limit and signal handler are restored before the result is checked, because a failing
        // QVERIFY returns at once and would leave later tests with a 64-byte file limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        QVERIFY(!saved64);
        QVERIFY(!error.isEmpty());
        QCOMPARE(ReadAll(path), previous);

        // No half-written temporary file is left behind.
        QCOMPARE(QDir(Dir.path()).entryList({"keep.zvconf*"}, QDir::Files), QStringList{"keep.zvconf"});

        // The target is a folder, or its parent is a file.
        QVERIFY(QDir(Dir.path()).mkpath("folder.zvconf"));
        QVERIFY(!model.SaveConfigurationFile(Path("folder.zvconf"), &error));
        // Here the parent in the path is the ordinary file from above, so nothing can be created
        // beneath it.
        QVERIFY(!model.SaveConfigurationFile(path + "/inside.zvconf", &error));
        QCOMPARE(ReadAll(path), previous);

        // And a save that works replaces it.
        QVERIFY(model.SaveConfigurationFile(path, &error));
        QVERIFY(ReadAll(path) != previous);
        QVERIFY(ReadDeviceFileHeader(path));
    }

    void documentHelpers()
    {
        // A window that writes its own section builds on the same frame.
        TDeviceDocument doc = CreateDeviceDocument();
        QCOMPARE(doc.DocumentElement().TagName(), QStringLiteral("ZelvikConfigurator"));
        QCOMPARE(doc.ToBytes(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator/>\n"));
        TDevice device;
        device.ModuleId = 0x1101;
        // Returns the Device element with the identification already in it, so the caller appends
        // its own section there and keeps the order a normal save has.
        TDeviceElement deviceElement = WriteDeviceIdentification(device, doc);
        QCOMPARE(deviceElement.TagName(), QStringLiteral("Device"));
        TDeviceElement section = deviceElement.AppendElement("Calibration");
        // Setting a text reuses the first element of the name.
        SetDeviceChildText(section, "Value", "1");
        SetDeviceChildText(section, "Value", "2");
        const QString path = Path("own.zvcal");
        QVERIFY(SaveDeviceDocument(doc, path));
        const auto header = ReadDeviceFileHeader(path);
        QVERIFY(header);
        QCOMPARE(header->ModuleId, 0x1101);
        QDomDocument written;
        QVERIFY(written.setContent(ReadAll(path)));
        const QDomElement calibration = written.documentElement().firstChildElement("Device").firstChildElement("Calibration");
        // The count proves that the second call replaced the text and did not add another Value
        // element.
        QCOMPARE(calibration.elementsByTagName("Value").size(), 1);
        QCOMPARE(DeviceChild(calibration, "Value").text(), QStringLiteral("2"));

        // Lookup creates a missing element in memory only.
        QDomElement parent = written.createElement("P");
        // The result is a usable element with empty text, not a null one, so readers can ask for
        // the text of a child without checking first and let the conversion refuse it.
        QDomElement missing = DeviceChild(parent, "Missing");
        QVERIFY(!missing.isNull());
        QVERIFY(missing.text().isEmpty());
    }

    // The writer has one notation, day first, while the parser accepts that and the ISO form. Any
    // other text, such as month-first with PM or an empty string, gives an invalid QDateTime, not
    // a guess.
    void timestampTexts()
    {
        const QDateTime time(QDate(2024, 12, 31), QTime(23, 59, 58));
        QCOMPARE(DeviceTimestampText(time), QStringLiteral("31.12.2024 23:59:58"));
        QCOMPARE(ParseDeviceTimestamp("31.12.2024 23:59:58"), time);
        QCOMPARE(ParseDeviceTimestamp("2024-12-31T23:59:58"), time);
        QVERIFY(!ParseDeviceTimestamp("12/31/2024 11:59:58 PM").isValid());
        QVERIFY(!ParseDeviceTimestamp("").isValid());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestDeviceFile)
#include "tst_DeviceFile.moc"
