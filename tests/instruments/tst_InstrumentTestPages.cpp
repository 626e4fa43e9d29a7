// The instrument and test-bench pages on their own: the output mask, and a calibrator library that
// is not there.

#include "RecordingWindowServices.h"

#include "instruments/InstrumentTestPages.h"
#include "instruments/Instruments.h"
#include "instruments/Metran510Simulator.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Drives the pages through their widgets and reads the outcome from labels, button states and
// recorded message boxes. Each data row builds its own Fixture, which joins the pages to a fresh
// TInstruments and sends their boxes to the recording services, so no modal box opens. The mask
// test clicks outputs by object name; the calibrator tests press the test button, either with a
// simulator whose result codes the row sets or with no library installed.
class tst_InstrumentTestPages : public QObject
{
    Q_OBJECT

private:
    // Member order matters: the window comes before the panels it owns, and pages comes last, so
    // it is destroyed while the panels, instruments and services it refers to still exist.
    struct Fixture
    {
        QWidget window;
        QWidget *calibrator = new QWidget(&window);
        QWidget *bench = new QWidget(&window);
        TInstruments instruments;
        TRecordingWindowServices services;
        TInstrumentTestPages pages{calibrator, bench};
        Fixture()
        {
            pages.SetInstruments(&instruments);
            pages.MessageBox = [this](QWidget *w, QMessageBox::Icon i, const QString &c, const QString &t,
                                      QMessageBox::StandardButtons b) { return services.MessageBox(w, i, c, t, b); };
            pages.FormShow();
        }
    };

private slots:
    void outputMask_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hex");
        // Output n is bit n-1 of the mask, so output 3 gives 1 << 2 = 4.
        QTest::newRow("label 3") << QStringList{"lbPLC_DO3"} << "4" << "0x04";
        // Label and swatch toggle the same bit: the first click sets 4, the second clears it to 0.
        QTest::newRow("label 3, then its swatch") << QStringList{"lbPLC_DO3", "shPLC_DO3"} << "0" << "0x00";
        QTest::newRow("all eight")
            << QStringList{"lbPLC_DO1", "lbPLC_DO2", "lbPLC_DO3", "lbPLC_DO4", "shPLC_DO5", "shPLC_DO6", "shPLC_DO7", "shPLC_DO8"}
            << "255" << "0xFF";
        // Bits 4 and 7: 16 + 128 = 144, or 0x90.
        QTest::newRow("outputs 5 and 8") << QStringList{"shPLC_DO5", "lbPLC_DO8"} << "144" << "0x90";
    }
    void outputMask()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, code);
        QFETCH(QString, hex);
        Fixture f;
        f.window.show();
        for (const QString &name : clicks) {
            auto *widget = f.window.findChild<QWidget *>(name);
            QVERIFY2(widget, qPrintable(name));
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(1, 1));
        }
        QCOMPARE(f.pages.lbCode->text(), code);
        QCOMPARE(f.pages.lbCodeHEX->text(), hex);
        // Before any confirmation nothing is queued and the swatches stay white.
        QCOMPARE(f.instruments.ServicePLC().QueueSize(), size_t(0));
        QCOMPARE(f.pages.shPLC_DO[0]->palette().color(QPalette::Window), QColor(Qt::white));

        // Release clears the mask, and showing the pages again must not bring the old one back.
        f.pages.Release();
        QCOMPARE(f.pages.lbCode->text(), QStringLiteral("0"));
        QCOMPARE(f.pages.lbCodeHEX->text(), QStringLiteral("0x00"));
        f.pages.FormShow();
        QCOMPARE(f.pages.ServicePLCOutputMask(), uint8_t(0));
    }

    void calibratorConnectResults_data()
    {
        QTest::addColumn<int>("openResult");
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("message");
        QTest::newRow("connected") << 0 << 0 << QString();
        // An open result other than 0 fails the connection even though the check would return 0;
        // the next row opens the port and fails at the check. Each stage has its own message.
        QTest::newRow("port did not open") << 2 << 0 << "Неправильный порт!";
        QTest::newRow("not confirmed") << 0 << 5 << "Неопознанная ошибка!";
    }
    void calibratorConnectResults()
    {
        QFETCH(int, openResult);
        QFETCH(int, check);
        QFETCH(QString, message);
        Fixture f;
        auto simulator = std::make_unique<TMetran510Simulator>();
        simulator->OpenPortResult = openResult;
        simulator->CheckConnectionDefault = check;
        // Taken before the move below, because the instruments own the simulator afterwards; the
        // log stays readable through this pointer.
        const auto calls = simulator->CallLog();
        QVERIFY(f.instruments.UseMetranLibrary(std::move(simulator)).isEmpty());
        // The fixture already ran FormShow without a library, so it runs again for the pages to
        // take up the simulator.
        f.pages.FormShow();
        // isVisible is false for any child of a hidden window, so without this the label check
        // below would pass whatever the pages did.
        f.window.show();
        QVERIFY(!f.pages.lbMetranLibrary->isVisible());
        f.pages.cbCalibComPort->addItems({"a", "b", "c"}); // the port list position gives the number
        f.pages.cbCalibComPort->setCurrentIndex(2);
        f.pages.btnCalibratorTest->click();
        // List index 2 becomes port number 3. The call is looked for in second place in the log,
        // so an extra library call before it breaks this check.
        QCOMPARE(calls->at(1), (TMetran510Simulator::TCall{"PKMSetComPortNo", {3}}));
        QCOMPARE(f.services.Boxes.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(f.services.Boxes[0].Text, message);
        // Exactly one of the two buttons is enabled: success opens the measuring test and locks
        // the connection test, failure leaves it the other way round.
        QCOMPARE(f.pages.btnMetranTest->isEnabled(), message.isEmpty());
        QCOMPARE(f.pages.btnCalibratorTest->isEnabled(), !message.isEmpty());
        // Matters most for the connected row, where Release has to drop a live connection.
        f.pages.Release();
        QVERIFY(!f.instruments.Metran().IsConnected());
    }

    void noCalibratorLibrary()
    {
        Fixture f;
        f.window.show();
        QVERIFY(f.pages.lbMetranLibrary->isVisible());
        QCOMPARE(f.pages.lbMetranLibrary->text(), TMetran510Unavailable::NotPresentText);
        // The button stays clickable without a library; pressing it repeats the label's text in a
        // box and connects nothing.
        f.pages.btnCalibratorTest->click();
        QCOMPARE(f.services.Boxes.size(), 1);
        QCOMPARE(f.services.Boxes[0].Text, TMetran510Unavailable::NotPresentText);
        QVERIFY(!f.pages.btnMetranTest->isEnabled());
        QVERIFY(!f.instruments.Metran().IsConnected());
    }
};

// Widgets need a full QApplication, so the guiless main would not do here.
QTEST_MAIN(tst_InstrumentTestPages)
#include "tst_InstrumentTestPages.moc"
