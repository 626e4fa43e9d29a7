// The power meter's calibration data set and adjustment files against the simulated module: code and
// threshold encodings, the count of sub-ranges in use, the model's section writer (golden file), and
// the upload of a loaded file: its exact order, its pause, all-or-nothing reading, a small queue, and
// a command the module refuses or does not answer, which ends the upload.
#include "DeviceFileText.h"
#include "ModelLink.h"
#include "RegisterRuns.h"
#include "RequestLog.h"
#include "SimulatedModule.h"

#include "link/ModbusTcpConnection.h"
#include "modules/power_meter/DevicePlc2AI6DO1.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using Request = SimulatedModule::Request;
using Fault = SimulatedModule::Fault;

Q_DECLARE_METATYPE(SimulatedModule::Fault)

namespace {

QString Text(const Request &r)
{
    QString line = QStringLiteral("%1@%2:%3").arg(r.Function).arg(r.Address).arg(r.Count);
    if (r.Function != 3) {
        QStringList values;
        for (uint16_t v : r.Values)
            values << QString::number(v);
        line += "[" + values.join(',') + "]";
    }
    return line;
}

QStringList Log(const SimulatedModule &module)
{
    QStringList lines;
    for (const Request &r : module.Requests())
        lines << Text(r);
    return lines;
}

QStringList WritesOf(const SimulatedModule &module)
{
    QStringList lines;
    for (const Request &r : module.Requests())
        if (r.Function != 3)
            lines << Text(r);
    return lines;
}

QString Words(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    QStringList words;
    for (int i = 0; i < 4; ++i)
        words << QString::number(uint16_t(bits >> (16 * i)));
    return words.join(',');
}

struct RecordingView : TPowerMeterView
{
    int Calibration = 0;
    QList<bool> Uploads;
    void UpdateConfigurationView() override {}
    void UpdateCalibrationView() override { ++Calibration; }
    void CalibrationUploadFinished(bool completed) override { Uploads << completed; }
};

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char *const CoefficientNames[13] = {"IGAIN", "VGAIN", "PGAIN", "IGAIN0", "IGAIN1", "IGAIN2", "IGAIN3",
                                          "IGAIN4", "PHCAL0", "PHCAL1", "PHCAL2", "PHCAL3", "PHCAL4"};
const int CoefficientKinds[13] = {2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// A model whose 39 codes all differ (some negative) with bounds for sub-ranges 0 to 4.
void FillCalibration(TDevicePlc2AI6DO1 &m)
{
    for (int e = 0; e < 13; ++e)
        for (int p = 0; p < 3; ++p) {
            const int32_t code = (e * 3 + p + 1) * 1000 * ((e + p) % 2 ? -1 : 1);
            switch (CoefficientKinds[e]) {
            case 1: m.VGAIN[p] = code; break;
            case 2: m.IGAIN[p] = code; break;
            case 3: m.PGAIN[p] = code; break;
            default:
                if (CoefficientKinds[e] < 9)
                    m.IGAINRange[CoefficientKinds[e] - 4][p] = code;
                else
                    m.PHCALRange[CoefficientKinds[e] - 9][p] = code;
            }
        }
    const double bounds[10] = {0.00005, 0.15, 0.2, 1.1, 1.2, 3.95, 4.05, 10, 10.5, 0.000005};
    for (int i = 0; i < 10; ++i)
        m.SetThreshold(i, bounds[i]);
}

// A complete section with the given texts replacing one piece.
QString SectionXml()
{
    QString xml = "<Calibration>";
    for (int e = 0; e < 13; ++e)
        xml += QStringLiteral("<%1 A=\"%2\" B=\"%3\" C=\"%4\"/>").arg(CoefficientNames[e]).arg(e * 3 + 1).arg(e * 3 + 2).arg(e * 3 + 3);
    xml += R"(<Thresholds Level="4"><Interval0 L="0" H="0.2"/><Interval1 L="0.15" H="1.2"/>)"
           R"(<Interval2 L="1.1" H="4.05"/><Interval3 L="3.95" H="10.5"/><Interval4 L="10" H="0"/></Thresholds>)";
    return xml + "</Calibration>";
}

// The first `count` coefficient writes of SectionXml's upload, each code with its store code.
QStringList SectionWrites(int count)
{
    QStringList writes;
    for (int i = 0; i < count; ++i) {
        const CoefficientLocation l = TDevicePlc2AI6DO1::CoefficientLocationOf(i % 3, CoefficientKinds[i / 3]);
        writes << QStringLiteral("16@%1:2[%2,0]").arg(CoefficientRegister(l)).arg(i + 1)
               << QStringLiteral("6@11:1[%1]").arg(CoefficientStoreCode(l));
    }
    return writes;
}

} // namespace

class TestPowerMeterCalibration : public QObject, private ModelLink
{
    Q_OBJECT

    std::shared_ptr<TDevicePlc2AI6DO1> Model;
    RecordingView View;
    QTemporaryDir Dir;

    std::shared_ptr<TDevicePlc2AI6DO1> Linked()
    {
        if (Model)
            Model->SetView(nullptr);
        Model = std::make_shared<TDevicePlc2AI6DO1>(Link, nullptr);
        Model->SetView(&View);
        View = RecordingView();
        return Model;
    }

    QString WriteFile(const QString &name, const QString &section, uint32_t serial = 77)
    {
        const QString path = Dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QStringLiteral("<ZelvikConfigurator><Device><Identification><Type>4353</Type><SerialNumber>%1"
                                  "</SerialNumber></Identification>%2</Device></ZelvikConfigurator>")
                       .arg(serial)
                       .arg(section)
                       .toUtf8());
        return path;
    }

private slots:
    void init()
    {
        StartModule([this] { return Model.get(); });
    }

    void cleanup()
    {
        if (Model)
            Model->SetView(nullptr);
        Model.reset();
        StopModule();
    }

    void intervalCount_data()
    {
        QTest::addColumn<QList<int>>("words");     // pairs (word index, value)
        QTest::addColumn<int>("count");
        QTest::newRow("no sentinel") << QList<int>{} << 4;
        QTest::newRow("word 1 decides") << QList<int>{1, 0x7FFFFFF7, 3, 0x7FFFFFF9} << 0;
        QTest::newRow("word 3 before 5 and 7") << QList<int>{3, 0x7FFFFFF9, 5, 0x7FFFFFFB, 7, 0x7FFFFFFD} << 1;
        QTest::newRow("word 5") << QList<int>{5, 0x7FFFFFFB} << 2;
        QTest::newRow("word 7 alone") << QList<int>{7, 0x7FFFFFFD} << 3;
        QTest::newRow("another word's sentinel") << QList<int>{1, 0x7FFFFFF9, 2, 0x7FFFFFF7} << 4;
    }

    void intervalCount()
    {
        QFETCH(QList<int>, words);
        QFETCH(int, count);
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        for (qsizetype i = 0; i + 1 < words.size(); i += 2)
            m.IntervalWords[size_t(words[i])] = words[i + 1];
        QCOMPARE(m.GetIntervalCount(), count);
    }

    void codeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("code");
        QTest::newRow("2.9") << "2.9" << true << 2;
        QTest::newRow("-2.9") << "-2.9" << true << -2;
        QTest::newRow("2.5e9") << "2.5e9" << true << -1794967296;
        QTest::newRow("2^32-1 unsigned form") << "4294967295" << true << -1;
        QTest::newRow("-2^31") << "-2147483648" << true << int(INT32_MIN);
        QTest::newRow("2^31") << "2147483648" << true << int(INT32_MIN);
        QTest::newRow("2^32") << "4294967296" << false << 0;
        QTest::newRow("2^32 + 5") << "4294967301" << false << 0;
        QTest::newRow("below -2^31") << "-2147483649" << false << 0;
        QTest::newRow("NaN") << "NaN" << false << 0;
        QTest::newRow("INF") << "INF" << false << 0;
        QTest::newRow("abc") << "abc" << false << 0;
        QTest::newRow("comma") << "1,5" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void codeTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, code);
        try {
            const int32_t read = TDevicePlc2AI6DO1::CalibrationCode(text);
            QVERIFY(valid);
            QCOMPARE(read, code);
        } catch (const EDeviceFileError &) {
            QVERIFY(!valid);
        }
    }

    void accessors()
    {
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        m.VGAIN[0] = 11;
        m.IGAINRange[0][1] = 22;
        m.PHCALRange[4][2] = 33;
        QCOMPARE(m.GetCoefficient(0, 1), 11);
        QCOMPARE(m.GetCoefficient(1, 4), 22);
        QCOMPARE(m.GetCoefficient(2, 13), 33);
        QCOMPARE(m.GetCoefficient(3, 1), 0);
        QCOMPARE(m.GetCoefficient(0, 0), 0);
        m.SetThreshold(9, 2.5);
        m.SetThreshold(-1, 7);
        QCOMPARE(m.GetThreshold(9), 2.5);
        QCOMPARE(m.GetThreshold(10), 0.0);
    }

    // The model's writer: unsigned codes, bounds by sub-range, Level from the sub-range words.
    void writerGolden()
    {
        TDevicePlc2AI6DO1 m(nullptr, nullptr);
        FillCalibration(m);
        m.IntervalWords[7] = 0x7FFFFFFD;    // sub-ranges 0 to 3 in use
        const QString path = Dir.filePath("golden.zvcal");
        QVERIFY(m.SaveCalibrationFile(path));
        QCOMPARE(MaskedDeviceFile(ReadAll(path)), ReadAll(ZV_TESTS_DIR "/modules/power_meter/data/calibration.zvcal"));
    }

    // A file written by the model loads back into another model and reaches the module in the
    // upload's order: each code then its store code, the thresholds with 53, a pause, the read-back.
    void roundTripAndUpload()
    {
        TDevicePlc2AI6DO1 saved(nullptr, nullptr);
        FillCalibration(saved);
        saved.VGAIN[2] = -2;
        saved.SerialNumber = 4000000000u;
        const QString path = Dir.filePath("upload.zvcal");
        QVERIFY(saved.SaveCalibrationFile(path));

        auto m = Linked();
        int calibrated = 0;
        m->OnCalibration = [&] { ++calibrated; };
        QVERIFY(m->LoadCalibrationFile(path));
        QCOMPARE(calibrated, 1);
        QCOMPARE(m->SerialNumberToWrite, 4000000000u);
        QVERIFY(m->IsUploading());
        // Stored at once, before the read-back.
        for (int kind = 1; kind <= 13; ++kind)
            for (int p = 0; p < 3; ++p)
                QCOMPARE(m->GetCoefficient(p, kind), saved.GetCoefficient(p, kind));
        QVERIFY(Module->WaitForRequest([](const Request &r) { return r.Function == 6 && r.Values == std::vector<uint16_t>{53}; }));
        QVERIFY(Module->WaitForRequest(3, 1, 2));
        // The pause begins once the link has taken the 53, so after the thresholds' write was answered.
        const qint64 paused = ReceivedApartMs(*Module, SimulatedModule::Write(261), SimulatedModule::Read(1, 2));
        QVERIFY2(paused >= 250, qPrintable(QString::number(paused)));
        QTRY_COMPARE_WITH_TIMEOUT(View.Uploads, QList<bool>{true}, 5000);
        QVERIFY(!m->IsUploading());
        Settle();

        QStringList expected;
        for (int e = 0; e < 13; ++e)
            for (int p = 0; p < 3; ++p) {
                const CoefficientLocation l = TDevicePlc2AI6DO1::CoefficientLocationOf(p, CoefficientKinds[e]);
                const uint32_t code = uint32_t(saved.GetCoefficient(p, CoefficientKinds[e]));
                expected << QStringLiteral("16@%1:2[%2,%3]").arg(CoefficientRegister(l)).arg(code & 0xFFFF).arg(code >> 16)
                         << QStringLiteral("6@11:1[%1]").arg(CoefficientStoreCode(l));
            }
        QStringList thresholds;
        for (int i = 0; i < 10; ++i)
            thresholds << Words(saved.GetThreshold(i));
        expected << "16@261:40[" + thresholds.join(',') + "]" << "6@11:1[53]"
                 << "3@1:2" << "3@165:6" << "3@301:6" << "3@313:6" << "3@181:28" << "3@331:2" << "3@209:30"
                 << "6@11:1[54]" << "3@241:20" << "3@261:40" << "6@11:1[54]" << "3@241:20" << "3@261:40" << "3@1000:1";
        QCOMPARE(Log(*Module), expected);
        QCOMPARE(expected[0], QString("16@165:2[1000,0]"));
        QVERIFY(expected.contains("16@305:2[65534,65535]"));    // -2, low word first
        QVERIFY(expected.contains("6@11:1[15]"));               // IGAIN0 of phase B at 331
        QCOMPARE(expected.indexOf(QRegularExpression("16@331:2.*")) + 1, expected.indexOf("6@11:1[15]"));

        // The read-back brought the module's values (the simulated module keeps what was written).
        QCOMPARE(m->GetCoefficient(2, 1), -2);
        QCOMPARE(m->GetThreshold(5), 3.95);
        QCOMPARE(m->GetThreshold(9), 0.000005);
        QCOMPARE(View.Calibration, 4);   // factory number, phase block, thresholds twice
    }

    // A section is read and checked whole before anything is stored or written.
    void faultySectionsWriteNothing_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("empty section") << "" << "";
        QTest::newRow("no IGAIN") << R"(<IGAIN A="1" B="2" C="3"/>)" << "";
        QTest::newRow("no PHCAL4") << R"(<PHCAL4 A="37" B="38" C="39"/>)" << "";
        QTest::newRow("missing phase") << R"(<PGAIN A="7" B="8" C="9"/>)" << R"(<PGAIN A="7" C="9"/>)";
        QTest::newRow("abc") << R"(B="38")" << R"(B="abc")";
        QTest::newRow("2^32") << R"(C="39")" << R"(C="4294967296")";
        QTest::newRow("NaN") << R"(A="37")" << R"(A="NaN")";
        QTest::newRow("comma") << R"(A="1")" << R"(A="1,5")";
        QTest::newRow("no Level") << R"( Level="4")" << "";
        QTest::newRow("Level not an integer") << R"(Level="4")" << R"(Level="x")";
        QTest::newRow("Level 5") << R"(Level="4")" << R"(Level="5")";
        QTest::newRow("no Interval3") << R"(<Interval3 L="3.95" H="10.5"/>)" << "";
        QTest::newRow("no H") << R"(<Interval1 L="0.15" H="1.2"/>)" << R"(<Interval1 L="0.15"/>)";
        QTest::newRow("start of 1 not below end of 0") << R"(L="0.15")" << R"(L="0.2")";
        QTest::newRow("start of 1 at 0") << R"(L="0.15")" << R"(L="0")";
        QTest::newRow("end of 3 below start of 4") << R"(H="10.5")" << R"(H="9")";
        QTest::newRow("no Thresholds") << "Thresholds" << "Other";
        // One place in the module for each element: a second one refuses the section.
        QTest::newRow("second IGAIN") << R"(<IGAIN A="1" B="2" C="3"/>)" << R"(<IGAIN A="1" B="2" C="3"/><IGAIN A="9" B="9" C="9"/>)";
        QTest::newRow("second Interval2") << R"(<Interval2 L="1.1" H="4.05"/>)"
                                          << R"(<Interval2 L="1.1" H="4.05"/><Interval2 L="1.1" H="4.05"/>)";
        QTest::newRow("second Thresholds") << "</Calibration>" << R"(<Thresholds Level="0"/></Calibration>)";
    }

    void faultySectionsWriteNothing()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QString xml = SectionXml();
        if (from.isEmpty()) {
            xml = "<Calibration/>";
        } else {
            QVERIFY2(xml.contains(from), qPrintable(from));
            xml.replace(from, to);
        }
        auto m = Linked();
        FillCalibration(*m);
        m->SerialNumberToWrite = 5;
        const TPowerMeterCalibration before = *m;
        int calibrated = 0;
        m->OnCalibration = [&] { ++calibrated; };
        QVERIFY(!m->LoadCalibrationFile(WriteFile("faulty.zvcal", xml)));
        QVERIFY(!m->IsUploading());
        Settle();
        QCOMPARE(WritesOf(*Module), QStringList{});
        TDevicePlc2AI6DO1 unchanged(nullptr, nullptr);
        static_cast<TPowerMeterCalibration &>(unchanged) = before;
        for (int kind = 1; kind <= 13; ++kind)
            for (int p = 0; p < 3; ++p)
                QCOMPARE(m->GetCoefficient(p, kind), unchanged.GetCoefficient(p, kind));
        QCOMPARE(m->Thresholds, before.Thresholds);
        QCOMPARE(m->SerialNumberToWrite, 5u);
    }

    void bothCodeFormsReadTheSame()
    {
        QString xml = SectionXml();
        xml.replace(R"(<IGAIN A="1")", R"(<IGAIN A="4294967294")");     // the model writer's form of -2
        xml.replace(R"(<VGAIN A="4")", R"(<VGAIN A="-2")");             // the window writer's form
        xml.replace(R"(<Thresholds Level="4">)", R"(<Other/><Thresholds Level="2" Extra="1">)");
        auto m = Linked();
        QVERIFY(m->LoadCalibrationFile(WriteFile("forms.zvcal", xml)));
        QCOMPARE(m->GetCoefficient(0, TDevicePlc2AI6DO1::KindIGAIN), -2);
        QCOMPARE(m->GetCoefficient(0, TDevicePlc2AI6DO1::KindVGAIN), -2);
        QVERIFY(Module->WaitForRequest([](const Request &r) { return r.Address == 165 && r.Values == std::vector<uint16_t>{65534, 65535}; }));
        QVERIFY(Module->WaitForRequest([](const Request &r) { return r.Address == 301 && r.Values == std::vector<uint16_t>{65534, 65535}; }));
        QTRY_COMPARE_WITH_TIMEOUT(View.Uploads, QList<bool>{true}, 5000);
    }

    void refusedWithoutAConnectedLink()
    {
        TDevicePlc2AI6DO1 unlinked(nullptr, nullptr);
        QVERIFY(!unlinked.LoadCalibrationFile(WriteFile("unlinked.zvcal", SectionXml())));
        QCOMPARE(unlinked.GetCoefficient(0, 2), 0);
        QCOMPARE(unlinked.GetThreshold(2), 0.0);

        auto m = Linked();
        Link->RequestDisconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!Link->IsConnected(), 5000);
        QVERIFY(!m->LoadCalibrationFile(WriteFile("disconnected.zvcal", SectionXml())));
        QCOMPARE(m->GetCoefficient(0, 2), 0);
        QVERIFY(!m->IsUploading());
    }

    // A small queue takes the upload bit by bit: nothing is lost and nothing overtakes.
    void smallQueueGetsEverythingInOrder()
    {
        auto m = Linked();
        Link->QueueSize = 3;
        Module->SetReplyDelay(2);
        QVERIFY(m->LoadCalibrationFile(WriteFile("slow.zvcal", SectionXml())));
        QVERIFY(!m->LoadCalibrationFile(WriteFile("second.zvcal", SectionXml())));    // one at a time
        QTRY_COMPARE_WITH_TIMEOUT(View.Uploads, QList<bool>{true}, 20000);
        Link->QueueSize = 2048;
        Module->SetReplyDelay(0);
        Settle();
        const QStringList log = Log(*Module);
        QCOMPARE(log.size(), 78 + 2 + 7 + 3 + 3 + 1);
        QCOMPARE(log[0], QString("16@165:2[1,0]"));
        QCOMPARE(log[1], QString("6@11:1[2]"));
        QCOMPARE(log[76], QString("16@237:2[39,0]"));
        QCOMPARE(log[77], QString("6@11:1[44]"));
        QCOMPARE(log[79], QString("6@11:1[53]"));
        QCOMPARE(log[80], QString("3@1:2"));
    }

    // A command the module refuses or does not answer ends the upload: nothing after it goes out (no
    // store code after a code it did not take, no thresholds after a coefficient), the view hears of
    // it with the step and the reason, and the calibration is read back, so that the model holds what
    // the module does.
    void refusedCommandEndsTheUpload_data()
    {
        QTest::addColumn<int>("address");           // the faulted write: its register and first word
        QTest::addColumn<int>("word");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("taken");             // coefficients written with their store codes before it
        QTest::addColumn<QStringList>("after");     // what went out of the upload after them
        QTest::addColumn<QString>("step");
        QTest::newRow("AVGAIN refused") << 301 << 4 << Fault::Exception << 3 << QStringList{"16@301:2[4,0]"} << "«AVGAIN»";
        QTest::newRow("AVGAIN unanswered") << 301 << 4 << Fault::Silence << 3 << QStringList{"16@301:2[4,0]"} << "«AVGAIN»";
        QTest::newRow("store code of AVGAIN refused")
            << 11 << 46 << Fault::Exception << 3 << QStringList{"16@301:2[4,0]", "6@11:1[46]"} << "«код сохранения AVGAIN»";
        QStringList thresholds;
        for (double bound : {0.0, 0.15, 0.2, 1.1, 1.2, 3.95, 4.05, 10.0, 10.5, 0.0})
            thresholds << Words(bound);
        QTest::newRow("thresholds refused") << 261 << 0 << Fault::Exception << 39
                                            << QStringList{"16@261:40[" + thresholds.join(',') + "]"} << "«пороги»";
    }

    void refusedCommandEndsTheUpload()
    {
        QFETCH(int, address);
        QFETCH(int, word);
        QFETCH(Fault, fault);
        QFETCH(int, taken);
        QFETCH(QStringList, after);
        QFETCH(QString, step);
        auto m = Linked();
        Module->SetFaultAt(SimulatedModule::Write(uint16_t(address), {uint16_t(word)}), fault);
        QVERIFY(m->LoadCalibrationFile(WriteFile("refused.zvcal", SectionXml())));
        QTRY_COMPARE_WITH_TIMEOUT(View.Uploads, QList<bool>{false}, 10000);
        QVERIFY(!m->IsUploading());
        QVERIFY2(m->LoadError.contains(step), qPrintable(m->LoadError));
        // The sub-ranges are read back once the module has taken 54.
        QVERIFY(Module->WaitForRequest(3, 261, 40));
        Settle();
        const QStringList readBack{"3@1:2", "3@165:6", "3@301:6", "3@313:6", "3@181:28", "3@331:2",
                                   "3@209:30", "6@11:1[54]", "3@241:20", "3@261:40", "3@1000:1"};
        QCOMPARE(Log(*Module), SectionWrites(taken) + after + readBack);
        // The read-back brought the module's codes: those it took, and the old ones after them.
        QCOMPARE(m->GetCoefficient(0, TDevicePlc2AI6DO1::KindIGAIN), 1);
        QCOMPARE(m->GetCoefficient(0, TDevicePlc2AI6DO1::KindPGAIN), taken > 6 ? 7 : 0);
    }

    // A loaded file gives the model the words it took (the codes and the ten bounds) with the header's
    // factory number, from the moment the load is accepted: a window on the module saves and writes
    // them as given. The sub-range words stay the module's to tell. A section refused gives nothing.
    void loadedFileGivesItsWords()
    {
        auto refused = Linked();
        QVERIFY(!refused->LoadCalibrationFile(WriteFile("no-level.zvcal", QString(SectionXml()).replace(" Level=\"4\"", ""))));
        QVERIFY(!refused->Given(165, 6) && !refused->Given(261, 40) && !refused->Given(1, 2));

        auto m = Linked();
        const std::vector<TRegisterBlock> file = m->FileBlocks(TDeviceFileKind::Calibration);
        QCOMPARE(RunsText(m->Unread(file)), RunsText(MergedRuns(file)));
        QVERIFY(m->LoadCalibrationFile(WriteFile("given.zvcal", SectionXml())));
        // Before any read-back.
        QVERIFY(!Module->WaitForRequest(3, 1, 2, 0));
        QVERIFY(m->Given(TDevice::RegSerialNumber, 2));
        QVERIFY(m->Given(TDevicePlc2AI6DO1::RegThresholds, 40));
        for (int kind = 1; kind <= 13; ++kind)
            for (int p = 0; p < 3; ++p) {
                const TRegisterBlock words = TDevicePlc2AI6DO1::CoefficientWords(p, kind);
                QVERIFY2(m->Given(words.Address, words.Count), qPrintable(QString::number(words.Address)));
            }
        const std::vector<TRegisterBlock> subRanges{{243, 2}, {247, 2}, {251, 2}, {255, 2}};
        QCOMPARE(RunsText(m->Unread(file)), RunsText(subRanges));
        QTRY_COMPARE_WITH_TIMEOUT(View.Uploads, QList<bool>{true}, 10000);
    }

    // The upload belongs to the model: a model that goes away mid-upload stops it quietly.
    void modelGoneDuringUpload()
    {
        auto m = Linked();
        QVERIFY(m->LoadCalibrationFile(WriteFile("gone.zvcal", SectionXml())));
        m->SetView(nullptr);
        m.reset();
        Model.reset();
        // No read-back follows, and the view hears nothing.
        QVERIFY(!Module->WaitForRequest(3, 1, 2, TDevicePlc2AI6DO1::UploadPauseMs + 300));
        QVERIFY(View.Uploads.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPowerMeterCalibration)
#include "tst_PowerMeterCalibration.moc"
