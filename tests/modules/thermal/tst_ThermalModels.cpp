// The thermal input models: the sensor catalogue and verification table, the register map against
// the simulated module over Modbus TCP, and the device-file sections with the page upload.
#include "DeviceFileText.h"
#include "HeldReply.h"
#include "RequestLog.h"
#include "ModelLink.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"
#include "modules/thermal/DevicePlcTP.h"
#include "modules/thermal/DevicePlcTPISOL.h"
#include "modules/thermal/SensorCatalogue.h"
#include "modules/thermal/ThermalVerificationRanges.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

using Request = SimulatedModule::Request;

// Lets a Fault stand in a column of a data table, as pageSelectOrReadFails_data() needs.
Q_DECLARE_METATYPE(SimulatedModule::Fault)

namespace {

// Writes the requests as "function@address:count" in the order Requests() holds them. A
// single-register write also shows its value, so selecting page 3 reads "6@65:1[3]", while a block
// write such as "16@66:32" shows only its length.
QStringList Log(const SimulatedModule &module)
{
    QStringList lines;
    for (const Request &r : module.Requests()) {
        QString line = QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
        if (r.Function == 6)
            line += QStringLiteral("[%1]").arg(r.Values.at(0));
        lines << line;
    }
    return lines;
}

// Builds a reply from nothing but an address and its words; the other members of the element keep
// their defaults. A page reply made this way therefore belongs to no page select.
TConnectionQueueElement Reply(uint16_t address, std::vector<uint16_t> words)
{
    TConnectionQueueElement e;
    e.Address = address;
    // The count has to be taken before the words are moved out, or it would be read from an
    // emptied vector.
    e.Count = uint16_t(words.size());
    e.Data = std::move(words);
    return e;
}

// Nine significant digits tell any two floats apart, so a float field shows its stored value and
// not the literal: 23.45f becomes "23.4500008". Doubles are cut to the same nine digits.
QString Join(const auto &values)
{
    QStringList texts;
    for (auto v : values)
        texts << QString::number(double(v), 'g', 9);
    return texts.join(' ');
}

// The model's fields as one text, so a table row names what a reply must change.
QString Fields(const TDevicePlc2TP &m)
{
    // The tests find a field by the text before "=", and monitoringReading() takes the first part
    // as the temperatures, so "T=" must stay in front and each key must stay unique. The two
    // single floats are printed with the default six digits.
    return QStringList{
        "T=" + Join(m.Temperature), "U=" + Join(m.Voltage), "R=" + Join(m.Resistance),
        "P=" + Join(m.PageValues), "KZ=" + Join(m.ShortCircuit), "OR=" + Join(m.Overrange),
        "ST=" + Join(m.SensorType), "SC=" + Join(m.SensorConnection),
        QStringLiteral("CU=%1").arg(m.ColdSpaiUse), "CV=" + QString::number(double(m.ColdSpaiValue)),
        "CJ=" + QString::number(double(m.ColdJunctionTemperature)), "TAB=" + Join(m.ColdJunctionTable),
        QStringLiteral("PORT=%1,%2,%3").arg(m.PortSpeed).arg(m.PortAddress).arg(m.PortSwDelay),
        QStringLiteral("SN=%1,%2").arg(m.SerialNumber).arg(m.SerialNumberToWrite)}
        .join(QLatin1Char('|'));
}

QByteArray ReadAll(const QString &path)
{
    // A file that cannot be opened gives an empty array, so a missing golden file shows up as a
    // failed comparison with the saved text.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A saved file with the circumstances of the save replaced by "*".
QByteArray Normalised(const QString &path)
{
    return MaskedDeviceFile(ReadAll(path));
}

QString Golden(const QString &name)
{
    // ZV_TESTS_DIR must be a string literal, since it is joined with the rest of the path at
    // compile time.
    return QStringLiteral(ZV_TESTS_DIR "/modules/thermal/data/") + name;
}

// A device file around one section, written as text.
void WriteFile(const QString &path, int moduleId, const QString &sectionXml)
{
    QFile file(path);
    // QVERIFY returns from this helper alone: the failure is recorded, but the calling test runs
    // on without the file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The module type is written in decimal, so 0x0701 stands in the file as 1793. The section is
    // put in last, so percent signs within it are not taken for place markers.
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZelvikConfigurator><Device>"
                              "<Identification><Type>%1</Type><SerialNumber>4242</SerialNumber>"
                              "<Version>1.0.0.0</Version><Timestamp>01.02.2024 10:00:00</Timestamp>"
                              "<User>u</User><Computer>c</Computer></Identification>%2</Device>"
                              "</ZelvikConfigurator>\n")
                   .arg(moduleId)
                   .arg(sectionXml)
                   .toUtf8());
}

// An adjustment section whose values name their place: value k of page p is p * 10 + k, so value 3
// of page 5 is 53, and cold-junction value k is k + 0.5, from 1.5 to 12.5. Pages count from 1, so
// the default skipPage of 0 leaves none out; `extra` follows page 11.
QString PagesXml(int skipPage = 0, const QString &extra = {})
{
    QString xml;
    for (int p = 1; p <= 11; ++p) {
        if (p == skipPage)
            continue;
        xml += QStringLiteral("<CalibrPage%1>").arg(p);
        for (int k = 1; k <= 8; ++k)
            xml += QStringLiteral("<Value%1>%2</Value%1>").arg(k).arg(p * 10 + k);
        xml += QStringLiteral("</CalibrPage%1>").arg(p);
    }
    QString cold = QStringLiteral("<ColdSpyRegulation>");
    for (int k = 1; k <= 12; ++k)
        cold += QStringLiteral("<Value%1>%2.5</Value%1>").arg(k).arg(k);
    cold += QStringLiteral("</ColdSpyRegulation>");
    return "<Calibration>" + cold + xml + extra + "</Calibration>";
}

} // namespace

// Each test that talks to a module starts it through ModelLink, then builds Model on the Link that
// this creates; cleanup() takes both down again. Tests of replies and files alone use a local
// model with a null link. A slot ending in _data fills the table for the slot of the same name,
// which then runs once for each row.
class TestThermalModels : public QObject, private ModelLink
{
    Q_OBJECT

    QTemporaryDir Dir;
    std::shared_ptr<TDevicePlc2TP> Model;   // receives every reply

    void Connect()
    {
        // The lambda looks Model up when it is called and not now, because the model can be built
        // only after this call has made the link it is given.
        StartModule([this] { return Model.get(); });
    }

    QString Path(const QString &name) const { return Dir.filePath(name); }

    // A model on a link of that time-out to a module with its page registers, ready to upload the
    // file a.zvcal (the pages of PagesXml) with short pauses; its messages go to `messages`.
    void PrepareUpload(int32_t timeout, QStringList &messages)
    {
        StartModule([this](const TConnectionQueueElement &) { return Model.get(); }, timeout);
        // A write to register 65 picks the page that the 32 registers from 66 show: eight doubles
        // of four registers each.
        Module->SetRegisterPages(65, 66, 32);
        Model = std::make_shared<TDevicePlc2TP>(Link);
        Model->UploadPauseMs = 5;
        Model->CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        Model->OnMessage = [&messages](const QString &text) { messages << text; };
        WriteFile(Path("a.zvcal"), 0x0701, PagesXml());
    }

private slots:
    void cleanup()
    {
        // Runs after each test and each data row, failed ones too. The model goes first, while the
        // link it was built on is still there.
        Model.reset();
        StopModule();
    }

    // ---- tables

    void catalogue_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("temperature");
        QTest::newRow("0") << 0 << "R" << 0 << "°C" << true;
        QTest::newRow("5") << 5 << "K" << 0 << "°C" << true;
        QTest::newRow("12") << 12 << "A3" << 0 << "°C" << true;
        QTest::newRow("13") << 13 << "Pt 10" << 1 << "°C" << true;
        QTest::newRow("19 Cyrillic П") << 19 << "10\u041F" << 1 << "°C" << true;
        // The escape pins the Cyrillic letter, which looks the same as the Latin H on screen; a
        // catalogue entry typed with the Latin one would fail here. The millivolt unit in the next
        // row is spelled out for the same reason.
        QTest::newRow("36") << 36 << "1000\u041D (Ni 1000)" << 1 << "°C" << true;
        QTest::newRow("37") << 37 << "Напряжение -80..80 \u043C\u0412" << 0 << "\u043C\u0412" << false;
        QTest::newRow("38") << 38 << "Сопротивление 0..1000 Ом" << 1 << "Ом" << false;
        QTest::newRow("39") << 39 << "Сопротивление 0..2100 Ом" << 1 << "Ом" << false;
    }

    void catalogue()
    {
        QFETCH(int, index);
        const SensorCatalogueEntry *entry = SensorCatalogueEntryAt(index);
        QVERIFY(entry);
        QTEST(entry->Name, "name");
        QTEST(int(entry->InputKind), "kind");
        QTEST(entry->Unit, "unit");
        QTEST(entry->IsTemperature, "temperature");
        // The list of names must keep the order of the catalogue, so that one index serves both.
        QCOMPARE(SensorCatalogueNames().at(index), entry->Name);
    }

    void catalogueShape()
    {
        QCOMPARE(SensorCatalogueNames().size(), 40);
        // An index outside 0 to 39 gives a null pointer, on either side of the range.
        QVERIFY(!SensorCatalogueEntryAt(40));
        QVERIFY(!SensorCatalogueEntryAt(-1));
        for (int i = 0; i < 40; ++i) {
            const auto &e = SensorCatalogue()[size_t(i)];
            QCOMPARE(e.IsTemperature, i < 37);
            QCOMPARE(e.Unit == "°C", i < 37);
            // The conditional applies to the whole "or": kind 1 is expected for entries 13 to 36,
            // 38 and 39, and kind 0 for 0 to 12 and for 37.
            QCOMPARE(int(e.InputKind), (i >= 13 && i <= 36) || i >= 38 ? 1 : 0);
        }
    }

    // Ties each row of the verification table to its catalogue entry, so that a change to one
    // table without the other is noticed.
    void verificationRanges()
    {
        const auto &rows = ThermalVerificationRanges();
        std::set<int> indexes;
        std::set<int> jumperRows;
        for (int r = 0; r < ThermalVerificationRangeCount; ++r) {
            const auto &row = rows[size_t(r)];
            // The rows stand in another order than the catalogue: rows 0 to 23 are entries 13 to
            // 36, rows 24 to 36 are entries 0 to 12, and the last three keep their index. Row 23
            // is thus entry 36 and row 24 is entry 0.
            const int expectedIndex = r < 24 ? r + 13 : r < 37 ? r - 24 : r;
            QCOMPARE(row.CatalogueIndex, expectedIndex);
            indexes.insert(row.CatalogueIndex);
            const auto &entry = SensorCatalogue()[size_t(row.CatalogueIndex)];
            QCOMPARE(row.IsTemperature, entry.IsTemperature);
            // The two tables number the kinds of signal differently: input kind 0 of the catalogue
            // is signal kind 1 here, and input kind 1 is signal kind 3.
            QCOMPARE(row.SignalKind, entry.InputKind == 0 ? 1 : 3);
            QVERIFY2(std::is_sorted(row.Points.begin(), row.Points.end()), qPrintable(row.PrintedName));
            if (row.Jumper)
                jumperRows.insert(r);
            // A jumper row is a row of signal kind 3 whose fifth point lies above 1100. Row 38,
            // printed as 0-1100, needs no jumper; row 39 does.
            QCOMPARE(row.Jumper, row.SignalKind == 3 && row.Points[4] > 1100);
        }
        // Forty different indexes mean that every catalogue entry has its row. This also catches a
        // shortened table, which the loop above would pass.
        QCOMPARE(int(indexes.size()), 40);
        // These are row numbers of this table, not catalogue indexes: row 4 is entry 17 and row 23
        // is entry 36.
        QCOMPARE(jumperRows, (std::set<int>{4, 5, 10, 11, 22, 23, 39}));
        QCOMPARE(rows[24].PrintedName, QStringLiteral("R (ТПП13)"));
        QCOMPARE(rows[38].PrintedName, QStringLiteral("Сопротивление 0-1100"));
        QCOMPARE(rows[33].Points[2], -2.0);
        QCOMPARE(rows[23].Points[3], 1603.5);
    }

    // ---- replies

    void replies_data()
    {
        QTest::addColumn<bool>("isolated");
        QTest::addColumn<int>("address");
        QTest::addColumn<std::vector<uint16_t>>("words");
        QTest::addColumn<QString>("changed");   // field=value as in Fields(), empty: nothing changes
        QTest::addColumn<QString>("event");     // the hook raised, empty: none

        const float nan = std::nanf("");
        // Four floats of two registers each. A NaN is stored like any other temperature, unlike
        // the compensation and cold-junction temperatures further down, where it leaves the old
        // value.
        QTest::newRow("temperatures, NaN kept") << false << 17 << FloatWords({23.45f, -1.5f, nan, 0.0f})
                                                << "T=23.4500008 -1.5 nan 0" << "";
        // Two floats make four registers where the model expects eight; a reply of the wrong
        // length changes nothing, not even the channels it would cover.
        QTest::newRow("(17,4) ignored") << false << 17 << FloatWords({1, 2}) << "" << "";
        QTest::newRow("voltages") << false << 33 << DoubleWords({0.9385, 1, 2, 3}) << "U=0.9385 1 2 3" << "";
        QTest::newRow("resistances") << false << 49 << DoubleWords({107.79, 1, 2, 3}) << "R=107.79 1 2 3" << "";
        // A page is taken only from the read that follows its own select (SelectCalibrationPage).
        QTest::newRow("page ignored") << false << 66 << DoubleWords({1, 0, 2, 0.5, 3, 0, 4, -1}) << "" << "";
        // Half a page, four doubles in 16 registers.
        QTest::newRow("(66,16) ignored") << false << 66 << DoubleWords({1, 2, 3, 4}) << "" << "";
        // The low word comes first: 0x5678 and 0x1234 give 0x12345678, which is 305419896. The
        // number read is also taken as the number to write.
        QTest::newRow("serial") << false << 1 << std::vector<uint16_t>{0x5678, 0x1234}
                                << "SN=305419896,305419896" << "calibration";
        // The delay has its own register, 124, so it keeps its default of 5 here; in the next row
        // it is the speed and address that keep theirs.
        QTest::newRow("speed, address") << false << 8 << std::vector<uint16_t>{7, 12} << "PORT=7,12,5" << "";
        QTest::newRow("delay") << false << 124 << std::vector<uint16_t>{40} << "PORT=2,4,40" << "";
        QTest::newRow("faults") << false << 25 << std::vector<uint16_t>{1, 0, 3, 0} << "KZ=1 0 3 0" << "";
        // Register 29 is the last block RequestMonitoring() asks for, so its reply is the one that
        // raises the hook, when the other monitoring values are already in.
        QTest::newRow("over-range ends monitoring") << false << 29 << std::vector<uint16_t>{3, 2, 0, 1}
                                                    << "OR=3 2 0 1" << "monitoring";
        // The isolated model takes just bit 0 for channel 1, so 3 becomes 1 there, while the 3 of
        // channel 2 stays as it came.
        QTest::newRow("isolated: over-range bit 0 of channel 1") << true << 29 << std::vector<uint16_t>{3, 3, 0, 0}
                                                                 << "OR=1 3 0 0" << "monitoring";
        // The value 2 has bit 0 clear, so channel 1 shows no over-range; the hook is raised all
        // the same.
        QTest::newRow("isolated: 2 is no over-range") << true << 29 << std::vector<uint16_t>{2, 0, 0, 0}
                                                      << "OR=0 0 0 0" << "monitoring";
        // The type 45 lies beyond the 40 catalogue entries and is still stored unchanged, so
        // whoever looks a type up must be ready for a null entry.
        QTest::newRow("sensor types") << false << 11 << std::vector<uint16_t>{0, 13, 39, 45} << "ST=0 13 39 45" << "";
        QTest::newRow("schemes") << false << 98 << std::vector<uint16_t>{1, 0, 1, 0} << "SC=1 0 1 0" << "";
        QTest::newRow("compensation temperature NaN") << false << 15 << FloatWords(nan) << "" << "";
        QTest::newRow("compensation temperature") << false << 15 << FloatWords(21.5f) << "CV=21.5" << "";
        QTest::newRow("adjustment cold junction NaN") << false << 248 << FloatWords(nan) << "" << "";
        QTest::newRow("adjustment cold junction") << false << 248 << FloatWords(24.25f) << "CJ=24.25" << "";
        // A 2 leaves compensation off. The hook comes in either case, since register 10 is the
        // last one RequestConfiguration() reads.
        QTest::newRow("compensation 2 is off") << false << 10 << std::vector<uint16_t>{2} << "" << "configuration";
        QTest::newRow("compensation on") << false << 10 << std::vector<uint16_t>{1} << "CU=1" << "configuration";
        QTest::newRow("cold-junction table") << false << 200 << DoubleWords({-40, -20, 0, 25, 50, 70, -39.5, -19.5, 0.5, 25.5, 50.5, 70.5})
                                             << "TAB=-40 -20 0 25 50 70 -39.5 -19.5 0.5 25.5 50.5 70.5" << "";
        QTest::newRow("work mode ignored") << false << 5 << std::vector<uint16_t>{16} << "" << "";
    }

    // Feeds one reply straight into a model without a link, then compares all its fields and the
    // hooks raised. A row names just the field that changes; the rest must stay as they were.
    void replies()
    {
        QFETCH(bool, isolated);
        QFETCH(int, address);
        QFETCH(std::vector<uint16_t>, words);
        QFETCH(QString, changed);
        QFETCH(QString, event);

        std::unique_ptr<TDevicePlc2TP> model = isolated ? std::make_unique<TDevicePlc2TPISOL>(nullptr)
                                                        : std::make_unique<TDevicePlc2TP>(nullptr);
        QStringList events;
        model->OnMonitoring = [&] { events << "monitoring"; };
        model->OnConfiguration = [&] { events << "configuration"; };
        model->OnCalibration = [&] { events << "calibration"; };
        model->OnCalibrationPage = [&] { events << "page"; };
        const QString before = Fields(*model);
        model->ProcessReply(Reply(uint16_t(address), words));

        // The expected text is the state before the reply, with the part that has the same key as
        // `changed` replaced. A row with an empty `changed` therefore demands that no field moves.
        QStringList expected = before.split('|');
        if (!changed.isEmpty())
            for (QString &part : expected)
                if (part.section('=', 0, 0) == changed.section('=', 0, 0))
                    part = changed;
        QCOMPARE(Fields(*model), expected.join('|'));
        // Exactly one hook, or none: a second call of the same hook would fail too.
        QCOMPARE(events, event.isEmpty() ? QStringList{} : QStringList{event});
    }

    // The value is kept whether or not the calibration tab shows; only the call to the window
    // depends on it.
    void coldJunctionRepliesReachTheWindowOnlyOnItsTab()
    {
        TDevicePlc2TP model(nullptr);
        bool showing = false;
        int shown = 0;
        model.CalibrationTabShowing = [&] { return showing; };
        model.OnColdJunctionTemperature = [&] { ++shown; };
        model.ProcessReply(Reply(248, FloatWords(20.0f)));
        model.ProcessReply(Reply(15, FloatWords(21.0f)));
        QCOMPARE(shown, 0);
        // The reply from register 15 must not touch this field, which is filled from register 248
        // alone, so the 20 degrees stay.
        QCOMPARE(model.ColdJunctionTemperature, 20.0f);
        showing = true;
        model.ProcessReply(Reply(248, FloatWords(22.0f)));
        model.ProcessReply(Reply(15, FloatWords(23.0f)));
        // One call for each of the two registers, 248 and 15, now that the tab shows.
        QCOMPARE(shown, 2);
    }

    void construction()
    {
        // The device found on the link passes on its serial number and work mode, but not its
        // module id: each model sets its own, 0x0701 or 0x0901, in place of the 0x0301 given here.
        TDevice identifying;
        identifying.ModuleId = 0x0301;
        identifying.SerialNumber = 99;
        identifying.WorkMode = 16;
        TDevicePlc2TP model(nullptr, &identifying);
        QCOMPARE(model.ModuleId, 0x0701);
        QCOMPARE(model.SerialNumber, 99u);
        QCOMPARE(model.WorkMode, 16);
        QCOMPARE(model.PortSpeed, 2);
        QCOMPARE(model.PortAddress, 4);
        QCOMPARE(model.PortSwDelay, 5);
        QCOMPARE(TDevicePlc2TPISOL(nullptr, &identifying).ModuleId, 0x0901);
        // One step for each of the 11 calibration pages.
        QCOMPARE(TDevicePlc2TP::AdjustmentStepTexts().size(), 11);
        QVERIFY(TDevicePlc2TP::AdjustmentStepTexts().at(4).endsWith("Переключите джампер в положение 2-3!"));
    }

    // ---- against the simulated module

    void requestsAndWrites()
    {
        Connect();
        Model = std::make_shared<TDevicePlc2TP>(Link);
        int monitoring = 0;
        Model->OnMonitoring = [&] { ++monitoring; };
        Module->SetRegisters(17, FloatWords({23.45f, 1, 2, 3}));
        Module->SetRegisters(29, {0, 1, 0, 0});

        // These calls only queue reads; the link works through them on its own thread, so the log
        // is compared after Settle().
        Model->RequestMonitoring();
        Model->RequestConfiguration();
        Model->RequestCalibration();
        QVERIFY(Model->RequestWorkMode());
        QVERIFY(Model->RequestColdJunctionTemperature());
        Settle();
        // The first five reads are the monitoring, the next six the configuration, then the table
        // at 200 and the serial number at 1 for the calibration. The order matters, because the
        // hook of a group is raised by its last reply.
        QCOMPARE(Log(*Module), (QStringList{"3@33:16", "3@49:16", "3@17:8", "3@25:4", "3@29:4",
                                            "3@8:2", "3@124:1", "3@11:4", "3@98:4", "3@15:2", "3@10:1",
                                            "3@200:48", "3@1:2", "3@5:1", "3@248:2", "3@1000:1"}));
        // Five replies, but one call of the hook.
        QCOMPARE(monitoring, 1);
        QCOMPARE(Model->Temperature[0], 23.45f);
        QCOMPARE(Model->Overrange[1], 1);

        Module->ClearRequests();
        Model->SensorType = {5, 13, 38, 39};
        Model->SensorConnection = {0, 1, 1, 0};
        Model->ColdSpaiUse = true;
        Model->PortSpeed = 2;
        Model->PortAddress = 9;
        Model->PortSwDelay = 5;
        // Sent low word first, so the module receives 3 and then 2.
        Model->SerialNumberToWrite = 0x00020003;
        Model->ColdJunctionTable[0] = 1.0;
        QVERIFY(Model->WriteConfiguration());
        QVERIFY(Model->WriteCalibration());
        QVERIFY(Model->WriteColdJunctionTable());
        // A page goes only into a page selected and read before.
        QVERIFY(!Model->WriteCalibrationPage());
        QVERIFY(Model->SelectCalibrationPage(0));
        // The select takes an index from 0, while SelectedPage() gives the page number from 1. It
        // becomes 1 only when the page has been read, which is why the test waits before it
        // writes.
        QTRY_COMPARE(Model->SelectedPage(), 1);
        QVERIFY(Model->WriteCalibrationPage());
        Settle();
        QStringList table;
        // Only the first value of the table was set, so eleven zeros follow the 1.
        for (uint16_t v : DoubleWords({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
            table << QString::number(v);
        QStringList page;
        for (uint16_t v : DoubleWords({0, 0, 0, 0, 0, 0, 0, 0}))
            page << QString::number(v);
        // The configuration and the calibration each end with the store command at register 115.
        // The table written on its own and the page do not, so a caller of those two gets no store
        // command with them.
        QCOMPARE(Writes(*Module), (QStringList{"16@8[2,9]", "6@124[5]", "16@11[5,13,38,39]", "16@98[0,1,1,0]",
                                               "6@10[1]", "6@115[1]",
                                               "16@1[3,2]", "16@200[" + table.join(',') + "]", "6@115[1]",
                                               "16@200[" + table.join(',') + "]", "6@65[1]",
                                               "16@66[" + page.join(',') + "]"}));
    }

    // A write the module acknowledged gives the model its words, as a read of them would: the model
    // takes the values from the acknowledgement, whatever its fields held meanwhile (a read answered
    // before the write). A refused write gives nothing; the page select, the page and the store
    // command are no words the model keeps.
    void acknowledgedWritesGiveTheirWords_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("acknowledged") << false;
        QTest::newRow("refused") << true;
    }
    void acknowledgedWritesGiveTheirWords()
    {
        QFETCH(bool, refused);
        Connect();
        Module->SetRegisterPages(65, 66, 32);
        Model = std::make_shared<TDevicePlc2TP>(Link);
        if (refused) {
            // With the default limit, refusals in a row could make the link give up before the
            // last write has been answered.
            Link->MaxErrors = 0;    // the refusals follow one another: the link stays
            // Reads, function 3, are still answered; every write is refused.
            Module->SetFaultEach([](const Request &r) { return r.Function != 3; }, SimulatedModule::Fault::Exception);
        }
        Model->PortSpeed = 7;
        Model->PortAddress = 9;
        Model->PortSwDelay = 12;
        Model->SensorType = {5, 13, 38, 39};
        Model->SensorConnection = {0, 1, 1, 0};
        Model->ColdSpaiUse = true;
        Model->SerialNumberToWrite = 0x00020003;
        Model->ColdJunctionTable = {-41, -21, 1, 26, 51, 71, -39, -19, -1, 24, 49, 69};
        // True means that the writes were queued, not that the module took them: the refused row
        // gets true here as well.
        QVERIFY(Model->WriteConfiguration());
        QVERIFY(Model->WriteCalibration());
        // Taken before the fields are changed below, so it holds what was sent and not what the
        // fields hold when the acknowledgements arrive.
        const QString written = Fields(*Model);
        // Meanwhile the fields change (a read answered before the writes would set them so).
        Model->PortSpeed = 2;
        Model->PortAddress = 4;
        Model->PortSwDelay = 5;
        Model->SensorType = {};
        Model->SensorConnection = {};
        Model->ColdSpaiUse = false;
        Model->SerialNumberToWrite = 0;
        Model->ColdJunctionTable = {};
        const QString meanwhile = Fields(*Model);
        // Adds a write of the page register, which the checks at the end need to show that a
        // select is not kept as a given word.
        QVERIFY(Model->SelectCalibrationPage(0));
        // A refused select must end the wait too, so this holds in both rows.
        QTRY_VERIFY(!Model->PageReadsPending());
        Settle();

        // Every block that WriteConfiguration() and WriteCalibration() send, apart from the store
        // command.
        const std::vector<TRegisterBlock> words{{8, 2}, {124, 1}, {11, 4}, {98, 4}, {10, 1}, {1, 2}, {200, 48}};
        for (const TRegisterBlock &block : words)
            QCOMPARE(Model->Given(block.Address, block.Count), !refused);
        // Only the number to write was set, so the snapshot has 0 as the serial number itself. The
        // acknowledgement fills both: 0x00020003 is 2 * 65536 + 3 = 131075. After refusals the
        // later values stay untouched.
        QCOMPARE(Fields(*Model), refused ? meanwhile : QString(written).replace("SN=0,", "SN=131075,"));
        QVERIFY(!Model->Given(65));
        QVERIFY(!Model->Given(115));
    }

    void pageSelection_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("first") << 0;
        QTest::newRow("last") << 10;
    }

    void pageSelection()
    {
        QFETCH(int, index);
        Connect();
        Module->SetRegisterPages(65, 66, 32);
        Model = std::make_shared<TDevicePlc2TP>(Link);
        int pages = 0;
        Model->OnCalibrationPage = [&] { ++pages; };
        QVERIFY(Model->SelectCalibrationPage(index));
        QVERIFY(Module->WaitForRequest(3, 66, 32));
        // The request seen above shows only that the read has reached the module; the hook tells
        // that its reply has been taken.
        QTRY_COMPARE(pages, 1);
        QCOMPARE(Model->LastPageRead, index + 1);
        QVERIFY(!Model->PageReadsPending());
        const auto log = Module->Requests();
        // One select and one read, with nothing sent twice.
        QCOMPARE(Log(*Module), (QStringList{QStringLiteral("6@65:1[%1]").arg(index + 1), "3@66:32"}));
        // Indexes run from 0 to 10, so 11 is refused.
        QVERIFY(!Model->SelectCalibrationPage(11));
        Q_UNUSED(log);
    }

    void pageReadFollowsThePause()
    {
        Connect();
        Model = std::make_shared<TDevicePlc2TP>(Link);
        QElapsedTimer clock;
        // Started before the select, so the time measured covers the whole pause. Only a lower
        // bound is checked, and a slow machine cannot break it.
        clock.start();
        QVERIFY(Model->SelectCalibrationPage(3));
        QVERIFY(Module->WaitForRequest(6, 65));
        QVERIFY(Module->WaitForRequest(3, 66, 32));
        QVERIFY(clock.elapsed() >= TDevicePlc2TP::PageSelectPauseMs);
    }

    // The same page selected twice while the link is held up: each read is named after its page by
    // the Id of its reply, so the next page's reply is still named after its page.
    void pageSelectedTwiceWhileTheLinkWaits()
    {
        // The link waits for an unanswered reply far longer than both pauses last.
        StartModule([this](const TConnectionQueueElement &) { return Model.get(); }, 3000);
        Module->SetRegisterPages(65, 66, 32);
        Model = std::make_shared<TDevicePlc2TP>(Link);
        // Set before the read is queued, so that this read is the one left unanswered and keeps
        // the link busy until the time-out of 3 s.
        Module->SetFault(SimulatedModule::Fault::Silence, 1);
        // Any read would do; this one has nothing to do with the pages and just blocks the queue
        // in front of them.
        QVERIFY(Link->ReadRegister(1000));
        QVERIFY(Module->WaitForRequest(3, 1000));     // the link thread now waits for that reply
        QVERIFY(Model->SelectCalibrationPage(0));
        QVERIFY(Model->SelectCalibrationPage(0));
        // Timers of one length fire in the order they were started: once this one has, both pauses are over.
        bool paused = false;
        QTimer::singleShot(TDevicePlc2TP::PageSelectPauseMs, [&paused] { paused = true; });
        QTRY_VERIFY(paused);
        // The 5 s leave room for the 3 s time-out of the blocked read, after which both page reads
        // have to go out and be answered.
        QTRY_VERIFY_WITH_TIMEOUT(!Model->PageReadsPending(), 5000);
        QCOMPARE(Model->LastPageRead, 1);
        QVERIFY(Model->SelectCalibrationPage(1));
        // Both reads of page 1 are over by now, so the next change of the count is the reply for
        // page 2. Waiting for the count makes sure that LastPageRead is looked at after that
        // reply.
        const uint32_t before = Model->PageReplyCount;
        QTRY_VERIFY_WITH_TIMEOUT(Model->PageReplyCount != before, 5000);
        QCOMPARE(Model->LastPageRead, 2);
    }

    // On a slow line the page read follows the module's acknowledgement of its select by the pause,
    // so a module that switches its page registers within that pause gives the page selected.
    void pageFollowsItsAcknowledgedSelect()
    {
        constexpr int ReplyDelayMs = 300;
        Connect();
        // The module switches its registers 50 ms before the pause ends. A read sent too early
        // would still find the former page.
        Module->SetRegisterPages(65, 66, 32, TDevicePlc2TP::PageSelectPauseMs - 50);
        // The value 4.125 is exact in binary and marks page 4, so the comparison below also proves
        // which page was read.
        Module->SetPageRegisters(4, DoubleWords({4.125, 0, 1, 0, 1, 0, 1, 0}));
        Model = std::make_shared<TDevicePlc2TP>(Link);
        int pages = 0;
        Model->OnCalibrationPage = [&] { ++pages; };
        Module->SetReplyDelay(ReplyDelayMs);
        QVERIFY(Model->SelectCalibrationPage(3));
        QTRY_COMPARE_WITH_TIMEOUT(pages, 1, 5000);
        Module->SetReplyDelay(0);
        QCOMPARE(Model->LastPageRead, 4);
        QCOMPARE(Model->PageValues[0], 4.125);
        const qint64 apart = ReceivedApartMs(*Module, SimulatedModule::Write(65), SimulatedModule::Read(66, 32));
        // The select is answered after 300 ms and the pause follows. A pause counted from the
        // sending of the select would put the two requests closer together than this sum.
        QVERIFY2(apart >= ReplyDelayMs + TDevicePlc2TP::PageSelectPauseMs, qPrintable(QString::number(apart)));
    }

    // A select or read of page 3 that ends without its answer: the page is not taken and the failure
    // is told with its step. After a failed select no page write goes out until a select comes
    // through (the module may still hold page 2); after a failed read the module holds page 3, where
    // a page write would go (the window writes there only values the user typed).
    void pageSelectOrReadFails_data()
    {
        QTest::addColumn<bool>("select");
        QTest::addColumn<SimulatedModule::Fault>("fault");
        QTest::newRow("select refused") << true << SimulatedModule::Fault::Exception;
        QTest::newRow("select unanswered") << true << SimulatedModule::Fault::Silence;
        QTest::newRow("read refused") << false << SimulatedModule::Fault::Exception;
        QTest::newRow("read unanswered") << false << SimulatedModule::Fault::Silence;
    }

    void pageSelectOrReadFails()
    {
        QFETCH(bool, select);
        QFETCH(SimulatedModule::Fault, fault);
        // A short time-out keeps the unanswered rows quick.
        StartModule([this](const TConnectionQueueElement &) { return Model.get(); }, 300);
        Module->SetRegisterPages(65, 66, 32);
        // The first value of each page carries its number, so a value tells which page it came
        // from.
        Module->SetPageRegisters(2, DoubleWords({2.125, 0, 1, 0, 1, 0, 1, 0}));
        Module->SetPageRegisters(3, DoubleWords({3.125, 0, 1, 0, 1, 0, 1, 0}));
        Model = std::make_shared<TDevicePlc2TP>(Link);
        QStringList failures;
        int pages = 0;
        Model->OnPageFailure = [&](const QString &text) { failures << text; };
        Model->OnCalibrationPage = [&] { ++pages; };
        QVERIFY(Model->SelectCalibrationPage(1));
        // Page 2 has to be fully read first: the test then shows that its values survive the
        // failure and that no write reaches it.
        QTRY_COMPARE(Model->SelectedPage(), 2);
        if (select)
            Module->SetFaultAt(SimulatedModule::Write(65, {3}), fault);
        else
            Module->OnRequest(SimulatedModule::Write(65, {3}), [this, fault] {
                // Armed when the select of page 3 reaches the module, so the fault meets the read
                // that follows that select.
                Module->SetFaultAt(SimulatedModule::Read(66, 32), fault);
            });
        // Drops the select of page 2, so the list of writes below starts with page 3.
        Module->ClearRequests();

        QVERIFY(Model->SelectCalibrationPage(2));
        // The selected page is given up as soon as a new select is queued, before any answer. From
        // here until the page is read, a page write is refused.
        QCOMPARE(Model->SelectedPage(), 0);
        QVERIFY(!Model->WriteCalibrationPage());    // on its way
        QTRY_VERIFY_WITH_TIMEOUT(Model->PageSelectFailed(), 5000);
        QCOMPARE(failures.size(), 1);
        const QString step = select ? QStringLiteral("выбор страницы") : QStringLiteral("чтение страницы");
        QVERIFY2(failures.at(0).startsWith(QStringLiteral("Страница калибровки 3 не получена из модуля (%1: ").arg(step)),
                 qPrintable(failures.at(0)));
        // The one call is from page 2; a failed page must not reach the window.
        QCOMPARE(pages, 1);
        QCOMPARE(Model->PageValues[0], 2.125);
        QCOMPARE(Model->SelectedPage(), 0);
        // SwitchedPage() follows the acknowledged select, and SelectedPage() the finished read.
        // After a refused or unanswered select it is 0, as the module's page is not known; after a
        // failed read it is 3.
        QCOMPARE(Model->SwitchedPage(), select ? 0 : 3);
        if (select)
            QVERIFY(!Model->WriteCalibrationPage());
        Settle();
        // A single select: the model does not repeat a failed one by itself, and none of the
        // refused page writes went out.
        QCOMPARE(Writes(*Module), QStringList{"6@65[3]"});
        QCOMPARE(DoubleFromWords(Module->PageRegisters(2)), 2.125);

        // The next select that comes through gives the page, and page writes again.
        QVERIFY(Model->SelectCalibrationPage(2));
        QTRY_COMPARE(Model->SelectedPage(), 3);
        QVERIFY(!Model->PageSelectFailed());
        QCOMPARE(Model->PageValues[0], 3.125);
        QVERIFY(Model->WriteCalibrationPage());
    }

    void unlinkedModelDoesNothing()
    {
        // Without a link the writes, the select and the work-mode request report false, so a
        // caller can tell that nothing was queued.
        TDevicePlc2TP model(nullptr);
        QVERIFY(!model.WriteConfiguration());
        QVERIFY(!model.WriteCalibration());
        QVERIFY(!model.SelectCalibrationPage(0));
        QVERIFY(!model.RequestWorkMode());
        model.RequestMonitoring();  // no crash, nothing to observe
    }

    // ---- device-file sections

    void goldenSections()
    {
        TDevicePlc2TP model(nullptr);
        model.SerialNumber = 4242;
        // Values that are hard on a text format: fractions without an exact binary form, a very
        // small one and a NaN.
        model.Temperature = {0.1f, 23.4567f, 0.0001f, std::nanf("")};
        // The 2 is there to show that a flag is saved as 0 or 1; it comes back as 1.
        model.ShortCircuit = {0, 1, 0, 2};
        model.Overrange = {1, 0, 0, 0};
        model.PortSpeed = 7;
        model.PortAddress = 12;
        model.PortSwDelay = 20;
        model.SensorType = {0, 15, 37, 39};
        model.SensorConnection = {0, 1, 0, 1};
        model.ColdSpaiUse = true;
        model.ColdSpaiValue = 23.4567f;
        model.CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        // The first value differs from page to page, 1.0 to 2.0, so pages stored in the wrong
        // order would be noticed.
        for (int p = 0; p < 11; ++p)
            (*model.CalibrationPageStore)[size_t(p)] = {1.0f + float(p) / 10, 0.1f, 1, 0, 1, -0.5f, 1, 0};
        model.ColdJunctionTable = {-40, -20, 0, 25, 50, 70, -40.1, -20.2, 0.3, 25.4, 50.5, 1e-5};

        QVERIFY(model.SaveMonitoringFile(Path("m.zvval")));
        QVERIFY(model.SaveConfigurationFile(Path("c.zvconf")));
        QVERIFY(model.SaveCalibrationFile(Path("a.zvcal")));
        // A run with ZV_WRITE_GOLDEN set rewrites the golden files from the present output, so the
        // comparisons that follow then set the output against itself. Set it only after an
        // intended change of the format, and look through the new files.
        if (qEnvironmentVariableIsSet("ZV_WRITE_GOLDEN"))
            for (const char *name : {"m.zvval", "c.zvconf", "a.zvcal"}) {
                // Dropping the first letter leaves the extension: "m.zvval" becomes
                // "golden.zvval".
                QFile out(Golden(QStringLiteral("golden") + QString(name).mid(1)));
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(Normalised(Path(name)));
            }
        QCOMPARE(Normalised(Path("m.zvval")), ReadAll(Golden("golden.zvval")));
        QCOMPARE(Normalised(Path("c.zvconf")), ReadAll(Golden("golden.zvconf")));
        QCOMPARE(Normalised(Path("a.zvcal")), ReadAll(Golden("golden.zvcal")));

        // Read back into fresh models: every field as saved (flags as 0 or 1).
        TDevicePlc2TP back(nullptr);
        // A store of its own, so that the pages compared below can come only from the file.
        back.CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        QVERIFY(back.LoadMonitoringFile(Path("m.zvval")));
        QVERIFY(back.LoadConfigurationFile(Path("c.zvconf")));
        QVERIFY(back.LoadCalibrationFile(Path("a.zvcal")));
        // Compared byte by byte, because a NaN is not equal to itself and an ordinary comparison
        // would fail on channel 4.
        QCOMPARE(std::memcmp(back.Temperature.data(), model.Temperature.data(), sizeof model.Temperature), 0);
        QCOMPARE(back.ShortCircuit, (std::array<uint16_t, 4>{0, 1, 0, 1}));
        QCOMPARE(back.Overrange, model.Overrange);
        QCOMPARE(back.PortSpeed, 7);
        QCOMPARE(back.PortAddress, 12);
        QCOMPARE(back.PortSwDelay, 20);
        QCOMPARE(back.SensorType, model.SensorType);
        QCOMPARE(back.SensorConnection, model.SensorConnection);
        QCOMPARE(back.ColdSpaiUse, true);
        QCOMPARE(back.ColdSpaiValue, model.ColdSpaiValue);
        QCOMPARE(*back.CalibrationPageStore, *model.CalibrationPageStore);
        QCOMPARE(back.ColdJunctionTable, model.ColdJunctionTable);
        // Loading a calibration file makes the serial number of that file the one to write.
        QCOMPARE(back.SerialNumberToWrite, 4242u);
    }

    void configurationReading_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("fields");    // PORT / ST / SC / CU / CV after the load
        const QString base = R"(PortSpeed="3" PortAddress="7" PortSwDelay="9" SensorTypeCh1="1" SensorTypeCh2="2" SensorTypeCh3="3" SensorTypeCh4="4" )";
        const QString conn = R"(SensorTypeConn1="1" SensorTypeConn2="1" SensorTypeConn3="1" SensorTypeConn4="1" )";
        // The state after a refused section: the port defaults and the types of 9 set by the test.
        // One bad attribute must keep the good ones out as well.
        const QString unchanged = "PORT=2,4,5|ST=9 9 9 9|SC=0 0 0 0|CU=0|CV=0";
        // The flag may be written as -1, 1 or True for on; the rows below cover these and the
        // false forms.
        QTest::newRow("complete") << base + conn + R"(ColdSpaiUSE="-1" ColdSpaiVALUE="1.5")" << true
                                  << "PORT=3,7,9|ST=1 2 3 4|SC=1 1 1 1|CU=1|CV=1.5";
        // The four connection attributes may be absent together, and the model then keeps its
        // schemes. The last row has two of the four, and that refuses the section.
        QTest::newRow("no schemes keeps them") << base + R"(ColdSpaiUSE="True" ColdSpaiVALUE="2")" << true
                                               << "PORT=3,7,9|ST=1 2 3 4|SC=0 0 0 0|CU=1|CV=2";
        QTest::newRow("flag 1") << base + R"(ColdSpaiUSE="1" ColdSpaiVALUE="2")" << true
                                << "PORT=3,7,9|ST=1 2 3 4|SC=0 0 0 0|CU=1|CV=2";
        QTest::newRow("flag false") << base + R"(ColdSpaiUSE="false" ColdSpaiVALUE="2")" << true
                                    << "PORT=3,7,9|ST=1 2 3 4|SC=0 0 0 0|CU=0|CV=2";
        QTest::newRow("flag yes") << base + R"(ColdSpaiUSE="yes" ColdSpaiVALUE="2")" << false << unchanged;
        // Numbers need a decimal point, whatever the locale of the machine.
        QTest::newRow("comma") << base + R"(ColdSpaiUSE="0" ColdSpaiVALUE="1,5")" << false << unchanged;
        QTest::newRow("speed 70000") << QString(base).replace(R"("3")", R"("70000")") + R"(ColdSpaiUSE="0" ColdSpaiVALUE="1")"
                                     << false << unchanged;
        QTest::newRow("speed -1") << QString(base).replace(R"(PortSpeed="3")", R"(PortSpeed="-1")") + R"(ColdSpaiUSE="0" ColdSpaiVALUE="1")"
                                  << false << unchanged;
        QTest::newRow("third scheme missing") << base + R"(SensorTypeConn1="1" SensorTypeConn2="1" ColdSpaiUSE="0" ColdSpaiVALUE="1")"
                                              << false << unchanged;
    }

    void configurationReading()
    {
        QFETCH(QString, attributes);
        QFETCH(bool, ok);
        QFETCH(QString, fields);
        WriteFile(Path("x.zvconf"), 0x0701, "<Configuration " + attributes + "/>");
        TDevicePlc2TP model(nullptr);
        // Nines differ both from the defaults and from the values in the file, so types that were
        // kept can be told from types that were loaded.
        model.SensorType = {9, 9, 9, 9};
        QCOMPARE(model.LoadConfigurationFile(Path("x.zvconf")), ok);
        const QStringList all = Fields(model).split('|');
        QStringList picked;
        // Picks the parts in the order the table writes them; in Fields() the port comes after the
        // others.
        for (const char *key : {"PORT=", "ST=", "SC=", "CU=", "CV="})
            for (const QString &part : all)
                if (part.startsWith(key))
                    picked << part;
        QCOMPARE(picked.join('|'), fields);
    }

    void monitoringReading_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("temperatures");
        const QString ch0 = "<Temperatures ChannelNO=\"0\"><Value>1.5</Value><KZ>-1</KZ><Overrange>0</Overrange></Temperatures>";
        // Channels are numbered from 0, an unknown element is passed over, and channels that are
        // not in the file keep their values.
        QTest::newRow("one channel, others kept") << "<Other/>" + ch0 << true << "T=1.5 7 7 7";
        // Channel 0 is complete and comes first, yet it is not taken: the section is checked as a
        // whole before a field is set.
        QTest::newRow("channel 4") << ch0 + "<Temperatures ChannelNO=\"4\"><Value>2</Value><KZ>0</KZ><Overrange>0</Overrange></Temperatures>"
                                   << false << "T=7 7 7 7";
        QTest::newRow("no KZ") << "<Temperatures ChannelNO=\"1\"><Value>2</Value><Overrange>0</Overrange></Temperatures>"
                               << false << "T=7 7 7 7";
    }

    void monitoringReading()
    {
        QFETCH(QString, section);
        QFETCH(bool, ok);
        QFETCH(QString, temperatures);
        WriteFile(Path("x.zvval"), 0x0701, "<Monitoring>" + section + "</Monitoring>");
        TDevicePlc2TP model(nullptr);
        model.Temperature = {7, 7, 7, 7};
        QCOMPARE(model.LoadMonitoringFile(Path("x.zvval")), ok);
        QCOMPARE(Fields(model).section('|', 0, 0), temperatures);
    }

    // Only a complete adjustment section is taken, and only then is anything written.
    void badCalibrationSections_data()
    {
        QTest::addColumn<QString>("section");
        QTest::newRow("empty") << "<Calibration/>";
        QTest::newRow("page 3 only") << "<Calibration><CalibrPage3><Value1>1</Value1></CalibrPage3></Calibration>";
        QTest::newRow("missing page") << PagesXml(7);
        // All 11 pages are there, and one too many is still refused.
        QTest::newRow("page 12") << PagesXml(0, "<CalibrPage12><Value1>1</Value1></CalibrPage12>");
        // Even an XML comment among the pages refuses the section, whereas a monitoring section
        // passes over elements it does not know.
        QTest::newRow("comment") << PagesXml(0, "<!-- x -->");
        // Value 3 of page 5, the only 53 in this section.
        QTest::newRow("comma") << QString(PagesXml()).replace("<Value3>53</Value3>", "<Value3>5,3</Value3>");
        QTest::newRow("no cold junction") << QString(PagesXml()).remove(QRegularExpression("<ColdSpyRegulation>.*</ColdSpyRegulation>"));
    }

    void badCalibrationSections()
    {
        QFETCH(QString, section);
        // A module is connected so that the empty list of writes at the end proves something: the
        // model could have written.
        Connect();
        Model = std::make_shared<TDevicePlc2TP>(Link);
        Model->CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        (*Model->CalibrationPageStore)[2][0] = 3.0f;
        QStringList messages;
        Model->OnMessage = [&](const QString &text) { messages << text; };
        WriteFile(Path("x.zvcal"), 0x0701, section);

        QVERIFY(!Model->LoadCalibrationFile(Path("x.zvcal")));
        QCOMPARE(messages, QStringList{"Ошибка загрузок!"});
        // The 3.0 put in before the load must survive: a refused file changes neither the store,
        // nor the table, nor the serial number.
        QCOMPARE((*Model->CalibrationPageStore)[2][0], 3.0f);
        QCOMPARE(Model->ColdJunctionTable[0], 0.0);
        QCOMPARE(Model->SerialNumberToWrite, 0u);
        QVERIFY(!Model->UploadRunning());
        Settle();
        QCOMPARE(Writes(*Module), QStringList{});
    }

    // The pages of a file go into the module one by one, each checked by reading it back; then the
    // page shown in the window is selected and read again.
    void upload()
    {
        Connect();
        Module->SetRegisterPages(65, 66, 32);
        Model = std::make_shared<TDevicePlc2TP>(Link);
        Model->UploadPauseMs = 5;
        Model->CalibrationPageStore = std::make_shared<TCalibrationPageStore>();
        // Step 4 counts from 0 and stands for page 5, the page that has to be selected again at
        // the end.
        Model->CurrentStep = [] { return 4; };
        QStringList messages;
        QList<int> progress;
        bool finished = false;
        Model->OnMessage = [&](const QString &text) { messages << text; };
        Model->OnUploadProgress = [&](int page) { progress << page; };
        Model->OnUploadFinished = [&](bool ok) { finished = ok; };
        int shownPages = 0;
        Model->OnCalibrationPage = [&] { ++shownPages; };
        WriteFile(Path("a.zvcal"), 0x0701, PagesXml());

        // Returns once the file has been taken; the upload itself goes on in the event loop, which
        // the wait below keeps running.
        QVERIFY(Model->LoadCalibrationFile(Path("a.zvcal")));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 20000);
        QCOMPARE(messages, QStringList{"Калибровки загружены"});
        QVERIFY(finished);
        QCOMPARE(progress, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        // The read-backs during the upload do not call the window; only the read of the page
        // shown, after the end, does.
        QTRY_COMPARE(shownPages, 1);
        // Value 1 of page 5: 5 * 10 + 1.
        QCOMPARE(Model->PageValues[0], 51.0);
        QCOMPARE(Model->ColdJunctionTable[11], 12.5);
        QCOMPARE(Model->SerialNumberToWrite, 4242u);

        QStringList expected;
        for (int p = 1; p <= 11; ++p) {
            // Select, write and read back for each page, with nothing in between. Since the whole
            // log is compared, this also shows that the cold-junction table and the serial number
            // go into the model and not into the module.
            expected << QStringLiteral("6@65:1[%1]").arg(p) << "16@66:32" << "3@66:32";
            std::vector<uint16_t> words;
            for (int k = 1; k <= 8; ++k) {
                // Four registers for each value, so the eight values fill the 32 registers of the
                // page.
                const std::vector<uint16_t> w = DoubleWords(p * 10 + k);
                words.insert(words.end(), w.begin(), w.end());
            }
            QCOMPARE(Module->PageRegisters(uint16_t(p)), words);
        }
        expected << "6@65:1[5]" << "3@66:32";
        QCOMPARE(Log(*Module), expected);
        // The upload sends no store command.
        QVERIFY(Writes(*Module).filter("@115").isEmpty());
    }

    // A read-back queued behind a backlog on a slow line: its time-out runs from when the link sends
    // it, and the page is checked and the upload goes on.
    void uploadReadBackBehindABacklog()
    {
        QStringList messages;
        PrepareUpload(30000, messages);
        Model->CurrentStep = [] { return 0; };
        HeldReply pageWrite;
        // Holding back the answer to the first page write gives the test time to queue its reads
        // ahead of the read-back, which is sent only after that answer.
        Module->OnRequest(SimulatedModule::Write(66), pageWrite.Hold());
        // The read-back of page 1 comes at once.
        Module->OnRequest(SimulatedModule::Read(66, 32), [this] { Module->SetReplyDelay(0); });

        QVERIFY(Model->LoadCalibrationFile(Path("a.zvcal")));
        // The backlog may be queued only once the module has the page write; reads queued earlier
        // could go out before it.
        QTRY_VERIFY(pageWrite.Reached());
        // Eight other reads, queued while the module holds the page write, each answered in 0,2 s:
        // the read-back waits 1,6 s behind them.
        for (uint16_t address = 100; address < 108; ++address)
            QVERIFY(Link->ReadRegisters(address, 1));
        // Set after the reads are queued and before the release. The hook on the read-back sets it
        // to 0 again, so the rest of the upload runs at full speed.
        Module->SetReplyDelay(200);
        pageWrite.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 30000);
        QCOMPARE(messages, QStringList{"Калибровки загружены"});
        // Behind the backlog indeed: longer than the time-out after the first of the eight.
        QVERIFY(ReceivedApartMs(*Module, SimulatedModule::Read(100, 1), SimulatedModule::Read(66, 32)) > 1000);
    }

    // How page 3 comes back decides the upload; every end selects the page shown in the window
    // again (step 5) and reads it, so that a later apply of the grid goes into that page. A command
    // that ends without its answer is the last of its page, told with its step in the log: nothing
    // follows it but that select.
    void uploadEnds_data()
    {
        QTest::addColumn<QString>("page3");
        QTest::addColumn<QString>("failedStep");   // empty: the upload succeeds
        QTest::newRow("select refused") << "select refused" << "выбор страницы";
        QTest::newRow("select unanswered") << "select unanswered" << "выбор страницы";
        QTest::newRow("write refused") << "exception" << "запись страницы";
        QTest::newRow("read-back unanswered") << "read-back unanswered" << "проверка страницы";
        // A number in the first column is the relative error of what the module keeps: with 1e-4
        // the value 31 comes back as 31.0031 and the page counts as not written.
        QTest::newRow("read back differs") << "1e-4" << "проверка страницы";
        // With 5e-7 the value 31 comes back as 31.0000155. An error of this size is rounding and
        // has to pass, so the check cannot ask for equality.
        QTest::newRow("read back in single precision") << "5e-7" << "";
    }
    void uploadEnds()
    {
        QFETCH(QString, page3);
        QFETCH(QString, failedStep);
        const bool ok = failedStep.isEmpty();
        QStringList messages;
        // The time-out of 1 s is what ends the two unanswered rows.
        PrepareUpload(1000, messages);
        Model->CurrentStep = [] { return 4; };
        QStringList failures;
        std::optional<bool> finished;
        Model->OnPageFailure = [&](const QString &text) { failures << text; };
        Model->OnUploadFinished = [&](bool done) { finished = done; };

        // Only the first value is matched; no other page starts with 31.
        const SimulatedModule::Match page3Write = SimulatedModule::Write(66, DoubleWords(31.0));   // values 31 to 38
        const SimulatedModule::Match page3Select = SimulatedModule::Write(65, {3});
        if (page3 == QLatin1String("select refused")) {
            Module->SetFaultAt(page3Select, SimulatedModule::Fault::Exception);
        } else if (page3 == QLatin1String("select unanswered")) {
            Module->SetFaultAt(page3Select, SimulatedModule::Fault::Silence);
        } else if (page3 == QLatin1String("exception")) {
            Module->SetFaultAt(page3Write, SimulatedModule::Fault::Exception);
        } else if (page3 == QLatin1String("read-back unanswered")) {
            // The fault is armed when the write of page 3 arrives, since the read-backs of pages 1
            // and 2 use the same registers and must pass.
            Module->OnRequest(page3Write, [this] {
                Module->SetFaultAt(SimulatedModule::Read(66, 32), SimulatedModule::Fault::Silence);
            });
        } else {
            // What the module keeps of the page written: each value off by that much, as its read-back shows.
            std::vector<uint16_t> words;
            for (int k = 1; k <= 8; ++k) {
                const std::vector<uint16_t> w = DoubleWords((30 + k) * (1 + page3.toDouble()));
                words.insert(words.end(), w.begin(), w.end());
            }
            // Two hooks, one inside the other: the registers are changed when the read-back of
            // page 3 arrives, by which time the written values are in place and would otherwise be
            // returned.
            Module->OnRequest(page3Write, [this, words] {
                Module->OnRequest(SimulatedModule::Read(66, 32), [this, words] { Module->SetRegisters(66, words); });
            });
        }
        QVERIFY(Model->LoadCalibrationFile(Path("a.zvcal")));
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 20000);
        QCOMPARE(*finished, ok);
        // The user gets one message, which names the page but not the step; the step is in the
        // text given to OnPageFailure.
        QCOMPARE(messages, QStringList{ok ? QStringLiteral("Калибровки загружены")
                                          : QStringLiteral("Не удалось загрузить страницу калибровки 3 в модуль!")});
        QCOMPARE(failures.size(), ok ? 0 : 1);
        if (!ok)
            QVERIFY2(failures.at(0).startsWith(QStringLiteral("Страница калибровки 3 не загружена в модуль (%1: ").arg(failedStep)),
                     qPrintable(failures.at(0)));
        QVERIFY(!Model->UploadRunning());
        // Waits, because the select and the read of page 5 may still be on their way when the end
        // of the upload is reported.
        QTRY_COMPARE(Log(*Module).mid(Log(*Module).size() - 2), (QStringList{"6@65:1[5]", "3@66:32"}));
        const QStringList log = Log(*Module);
        // After a failed select neither the write nor the read-back of page 3 may follow, as the
        // module could still hold page 2.
        if (failedStep == QLatin1String("выбор страницы"))
            QCOMPARE(log.mid(log.lastIndexOf("6@65:1[3]") + 1), (QStringList{"6@65:1[5]", "3@66:32"}));
        // After a refused write the page is not read back.
        if (failedStep == QLatin1String("запись страницы"))
            QCOMPARE(log.mid(log.lastIndexOf("16@66:32") + 1), (QStringList{"6@65:1[5]", "3@66:32"}));
        // Here the read-back did go out, so it stands between the write and the last select.
        if (page3 == QLatin1String("read-back unanswered"))
            QCOMPARE(log.mid(log.lastIndexOf("16@66:32") + 1), (QStringList{"3@66:32", "6@65:1[5]", "3@66:32"}));
        // Page 2 keeps its own values.
        QCOMPARE(DoubleFromWords(Module->PageRegisters(2)), 21.0);
        // On success as on failure, the module is left on the page the window shows and not on the
        // last page uploaded.
        QCOMPARE(Module->Register(65), uint16_t(5));
        // Page 4 is selected only if page 3 passed: a failure ends the upload and does not skip to
        // the next page.
        QCOMPARE(Log(*Module).filter(QStringLiteral("6@65:1[4]")).size(), ok ? 1 : 0);
    }

    // A read-back slower than the old fixed bound of 5 s, inside the link's time-out of 10 s: the
    // upload waits for it, as the link ends every command within its own time-out.
    void uploadWaitsForASlowReadBack()
    {
        QStringList messages;
        PrepareUpload(10000, messages);
        // The module itself takes 6 s over the read-back of page 2, on its own thread.
        Module->OnRequest(SimulatedModule::Write(65, {2}), [this] {
            // Armed by the select of page 2, so that this one read-back is slow and the others are
            // not.
            Module->OnRequest(SimulatedModule::Read(66, 32), [] { std::this_thread::sleep_for(std::chrono::seconds(6)); });
        });
        QVERIFY(Model->LoadCalibrationFile(Path("a.zvcal")));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 30000);
        QCOMPARE(messages, QStringList{"Калибровки загружены"});
        // The first value of the last page, 11 * 10 + 1, shows that the upload went on to its end
        // after the slow page.
        QCOMPARE(DoubleFromWords(Module->PageRegisters(11)), 111.0);
    }
};

// Runs the tests with an event loop but without a GUI; the timers and the QTRY waits need that
// loop. The moc output is included below because a class with Q_OBJECT is defined in this source
// file.
QTEST_GUILESS_MAIN(TestThermalModels)
#include "tst_ThermalModels.moc"
