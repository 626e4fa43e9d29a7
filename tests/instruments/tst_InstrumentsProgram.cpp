// The instruments as a user reaches them in the running program: the settings dialog's instrument
// and test-bench pages (F8) against a calibrator and a meter on pty pairs, the Metran simulator and a
// simulated bench; the indicators, the refusal of the settings while an instrument works, the
// exception handler and the hidden wizard item.

#include "MainWindowFixture.h"
#include "ScriptedInstruments.h"
#include "SimulatedBench.h"
#include "UserInput.h"

#include "app/frmMain.h"
#include "app/frmOptions.h"
#include "instruments/InstrumentTestPages.h"
#include "instruments/Instruments.h"
#include "instruments/KM300.h"
#include "instruments/SerialPorts.h"
#include "instruments/frmCalibrator.h"
#include "platform/ApplicationEvents.h"
#include "platform/ServiceFile.h"
#include "settings/OptionsStorage.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QWizard>

namespace {

// One paragraph of the main log, cut down to the three things the tests compare. Log() fills it by
// brace initialisation, so the order of the fields matters.
struct TLine
{
    // What follows the first "> " of the paragraph, or the whole paragraph when it has no such
    // mark.
    QString Text;
    // The foreground of the paragraph's first text fragment; a later fragment in another colour
    // would go unnoticed.
    QColor Color;
    // Not read from the font: it is true when the raw paragraph begins with "[!]". A "[!]" that
    // comes after the "> " mark stays in Text and leaves this false, which is why
    // benchWithOtherExchangeValues looks for its error line without asking for bold.
    bool Bold;
};

} // namespace

// Drives one long-lived main window through all the test functions. Qt Test runs the slots in the
// order of declaration, and the window, its instruments and its log carry over from one to the
// next, so a test has to release the instruments it took: an instrument left connected makes the
// next F8 end in a refusal instead of the dialog.
class tst_InstrumentsProgram : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and destroyed in cleanupTestCase. Calls and BoxTexts() tell the
    // tests which message boxes came up.
    MainWindowFixture F;
    TformMain *Main() const { return F.Window; }
    TInstruments &Instruments() const { return *Main()->Instruments(); }
    // Goes through the global dialog object, which is still there after it is closed; the tests
    // use that to check that closing has reset the pages.
    TInstrumentTestPages &Pages() const { return *formOptions->InstrumentPages(); }

    // Walks the document anew on each call, so a QTRY_ macro that polls Logged or CountLogged sees
    // lines added while it waits.
    std::vector<TLine> Log() const
    {
        std::vector<TLine> lines;
        for (QTextBlock b = Main()->MainLog()->document()->begin(); b.isValid(); b = b.next()) {
            const QString text = b.text();
            const qsizetype at = text.indexOf(QStringLiteral("> "));
            const QTextCharFormat format = b.begin().fragment().charFormat();
            // With "x> abc" the mark is found at 1, and mid(3) leaves "abc". The prefix is dropped
            // because the tests compare the message alone.
            lines.push_back({at < 0 ? text : text.mid(at + 2), format.foreground().color(),
                             text.startsWith(QStringLiteral("[!]"))});
        }
        return lines;
    }
    // Counts exact matches of text, colour and boldness together. A test that expects a message
    // which may already be in the log from an earlier test compares the count before and after.
    int CountLogged(const QString &text, const QColor &color, bool bold = false) const
    {
        int count = 0;
        for (const TLine &line : Log())
            count += line.Text == text && line.Color == color && line.Bold == bold;
        return count;
    }
    bool Logged(const QString &text, const QColor &color, bool bold = false) const
    {
        return CountLogged(text, color, bold) > 0;
    }
    // One input made on the settings dialog as the user makes it (UserInput.h); false, with the test
    // failed, when it could not be made.
    static bool Input(const QString &spec)
    {
        const QString failure = UserInput::Input(formOptions, spec);
        if (!failure.isEmpty())
            QTest::qFail(qPrintable(spec + ": " + failure), __FILE__, __LINE__);
        return failure.isEmpty();
    }
    // Gives null for an unknown name, and the callers use the result directly, so a renamed
    // indicator shows up as a crash.
    TIndicator *Indicator(const char *name) const { return Main()->findChild<TIndicator *>(QLatin1String(name)); }

    // F8 as the user presses it on the main window.
    void PressF8()
    {
        Main()->activateWindow();
        // The key is a window shortcut and reaches its command when the main window is active.
        // QVERIFY leaves this helper alone on failure; the caller carries on, so callers check the
        // outcome themselves.
        QVERIFY(QTest::qWaitForWindowActive(Main()));
        QTest::keyClick(Main(), Qt::Key_F8);
    }

    // Runs scenario inside the settings dialog opened by F8; the dialog is closed afterwards.
    void InSettings(const std::function<void()> &scenario)
    {
        // Proves that the timer fired before F8 came back. Without it, a scenario that was not
        // reached would look like one that passed.
        bool ran = false;
        // Armed before the key press because control comes back from PressF8 when the dialog has
        // closed; the scenario therefore has to run from the dialog's own event loop. The captures
        // by reference rely on this function still waiting there.
        QTimer::singleShot(0, this, [&] {
            ran = true;
            if (formOptions->isVisible())
                scenario();
            // Reached even when a check in the scenario fails, because QVERIFY and QCOMPARE return
            // from the scenario's lambda and not from this one. The dialog's loop is thus ended in
            // either case.
            formOptions->reject();
        });
        PressF8();
        QVERIFY(ran);
        QVERIFY(!formOptions->isVisible());
    }

private slots:
    // The order matters: the service file and the settings are put in place before F.Create builds
    // the program that reads them.
    void initTestCase()
    {
        // A path that does not exist, so the run does not depend on a service file present on the
        // machine.
        TServiceFile::UseFile(QStringLiteral("/nonexistent/service.ini"));
        {
            // The inner block ends the life of this object before the program is created; its
            // destructor writes the pending values to the file.
            QSettings ini(TOptionsStorage::DefaultFileName(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Interface/CheckUpdatesWhenStart"), 0);
            ini.setValue(QStringLiteral("Interface/ShowApplicationExitConfirmation"), 0);
            ini.setValue(QStringLiteral("Calibration/MetranLibrary"), Metran510SimulatorName);
            // Stored counting from 0, while the driver counts from 1: startsWithInstrumentsOff
            // expects port 3 for it.
            ini.setValue(QStringLiteral("Calibration/KM300Port"), 2);
            // A site's bench with firmware values of its own.
            ini.setValue(QStringLiteral("Connection/ServicePLCGreetingAnswer"), 0x1234);
            ini.setValue(QStringLiteral("Connection/ServicePLCConfirmation"), 0x5A);
        }
        F.Create();
        F.Answer = QMessageBox::Yes;
        Main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Main()));
    }
    void cleanupTestCase()
    {
        F.Destroy();
        // km300AndMeterTests clears its port list in its last line, which a failed check there
        // would skip; clearing it here as well covers that case.
        SerialPorts::SetSource({});
    }
    // Runs before each test function, so a check that no box appeared concerns the present test
    // and not an earlier one.
    void init() { F.Calls.clear(); }

    // Has to stay the first test: the later ones connect instruments, change their ports and write
    // to the log.
    void startsWithInstrumentsOff()
    {
        for (const char *name : {"shAG34401A", "shKM300", "shMetran", "shServicePLC"})
            QCOMPARE(Indicator(name)->Color(), TIndicator::Red);
        QVERIFY(Instruments().Metran().LibraryAvailable()); // the simulator named by the settings
        QCOMPARE(Instruments().KM300().Port(), uint8_t(3));  // the stored port + 1, given while reading
        QVERIFY(!Main()->findChild<QAction *>(QStringLiteral("N5"))->isVisible());
    }

    // Runs in three stages: both instruments are worked from the settings pages, then the closed
    // dialog must have released them, then a calibrator connected outside the dialog must block
    // F8.
    void km300AndMeterTests()
    {
        SocatPtyPair calibratorPair;
        SocatPtyPair meterPair;
        if (!calibratorPair.IsValid() || !meterPair.IsValid())
            QSKIP("socat did not make a pty pair");
        // The lambda is needed because GoodCalibrator has a further parameter with a default, and
        // a default argument is lost when a function is passed as a callable. GoodMeter can be
        // handed over as it is.
        TSerialPeer calibrator(calibratorPair.ServerEnd(), SplitKM300Frame, [](const QByteArray &r) { return GoodCalibrator(r); });
        TSerialPeer meter(meterPair.ServerEnd(), SplitLine, GoodMeter);
        const QStringList ports{calibratorPair.ClientEnd(), meterPair.ClientEnd()};
        // Captures the list by value, so the source stays usable after this function has been left
        // early.
        SerialPorts::SetSource([ports] { return ports; });
        // Looked up in the list the program sees instead of assuming its order. It counts from 0;
        // the driver gets it plus 1 further down.
        const int calibratorPort = int(SerialPorts::Names().indexOf(ports[0]));

        InSettings([&] {
            TInstrumentTestPages &p = Pages();
            QCOMPARE(p.cbCalibKM300Port->count(), 2);
            // Setting a mode needs a connected calibrator, so the button stays disabled until the
            // connection test has succeeded.
            QVERIFY(!p.btnKM300SetMode->isEnabled());
            QVERIFY(Input(QStringLiteral("item|lvConfigTabs|Калибратор")));
            QVERIFY(Input("combo|cbCalibKM300Port|" + ports[0]));
            p.btnKM300Test->click();
            // The scripted calibrator reports year 21 and serial number 0x1234; the page shows
            // them as 2021 and, in decimal, 4660.
            QCOMPARE(p.lbKM300InfoVal->text(), QStringLiteral("\nKM300P\n2021\n4660"));
            QVERIFY(p.btnKM300SetMode->isEnabled());
            // After a successful test the calibrator stays connected and cannot be tested again
            // until the dialog is closed. The multimeter's button behaves differently, as checked
            // below.
            QVERIFY(!p.btnKM300Test->isEnabled());
            // Waits instead of comparing at once, as the indicator may follow the connection only
            // after further events have been handled.
            QTRY_COMPARE(Indicator("shKM300")->Color(), TIndicator::Lime);

            QVERIFY(Input(QStringLiteral("click|rbKM300VMes")));
            p.btnKM300SetMode->click();
            QCOMPARE(p.lbKM300VVal->text(), QStringLiteral("5,000000 В"));
            QCOMPARE(p.btnKM300SetMode->text(), QStringLiteral("Выставить выбранный режим и параметр"));

            // A value that is no number is refused; nothing is sent.
            QVERIFY(Input(QStringLiteral("click|rbKM300VGen")));
            // The decimal separator here is the comma: "5.5" is refused, while "2,5" goes through
            // below.
            QVERIFY(Input(QStringLiteral("edit|edVoltageKM300TestVal|5.5")));
            // Taken before both clicks. The total is expected to grow by two, and the accepted
            // click accounts for both requests, so the refused one must have added nothing.
            const size_t sent = calibrator.Requests().size();
            p.btnKM300SetMode->click();
            QVERIFY(Input(QStringLiteral("edit|edVoltageKM300TestVal|2,5")));
            // The two spaces at the end belong to the text of the item.
            QVERIFY(Input(QStringLiteral("combo|cbMetranDia|Диапазон 0..1V  ")));
            p.btnKM300SetMode->click();
            // The refused value has to be dropped without a message box, too.
            QVERIFY(F.Calls.empty());
            const auto requests = calibrator.Requests();
            QCOMPARE(requests.size(), sent + 2); // out of measuring, then the output
            // Skips the five bytes in front of the data. In the 0..1V range a set point has one
            // digit before the decimal point and seven after it, so 2.5 becomes the digits 25 00
            // 00 00, and the range byte is 0x80 plus range 1.
            QCOMPARE(requests.back().mid(5, 5).toHex(' '), QByteArray("25 00 00 00 81"));

            // The multimeter: its test stays available, a measurement shows mA.
            QVERIFY(Input("combo|cbAG34401APort|" + ports[1]));
            p.btnAG34401ATest->click();
            QCOMPARE(p.lbAG34401AInfoVal->text(), QStringLiteral("\nHEWLETT-PACKARD\n34401A\n11-5-2"));
            // Unlike the calibrator's, this button stays enabled once the instrument is connected,
            // which lets the failing attempt below use it again.
            QVERIFY(p.btnAG34401ATest->isEnabled());
            QVERIFY(Input(QStringLiteral("click|rbAG34401ACurAC")));
            p.btnAG34401ASetMode->click();
            QCOMPARE(p.lbAG34401AVal->text(), QStringLiteral("-0,001235 мА"));
            QTRY_COMPARE(Indicator("shAG34401A")->Color(), TIndicator::Lime);

            // A connection that fails: the plain message.
            p.cbAG34401APort->setCurrentIndex(-1);
            p.btnAG34401ATest->click();
            // Compares the whole list: the failed connection must be the first and sole cause of a
            // box in this test.
            QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Не удалось подключится!")});
        });

        // Closing released both and reset the page.
        QVERIFY(!Instruments().KM300().IsConnected());
        QVERIFY(!Instruments().AG34401A().IsConnected());
        // Read with the dialog closed; the page object survives and has to be back in its starting
        // state for the next opening.
        QCOMPARE(Pages().lbKM300InfoVal->text(), TInstrumentTestPages::NoInfoText);
        QCOMPARE(Pages().lbKM300VVal->text(), QStringLiteral("0 В"));
        QVERIFY(!Pages().btnKM300SetMode->isEnabled());
        QVERIFY(Pages().btnKM300Test->isEnabled());
        QTRY_COMPARE(Indicator("shKM300")->Color(), TIndicator::Red);
        QTRY_COMPARE(Indicator("shAG34401A")->Color(), TIndicator::Red);

        // A calibrator in use (as a procedure holds it) refuses the settings command.
        Instruments().KM300().SetPort(uint8_t(calibratorPort + 1));
        QVERIFY(Instruments().KM300().Connect());
        // Not InSettings, since no dialog is expected to open. The refusal is a message box, which
        // the fixture records.
        PressF8();
        // Guards the next line: last() must not be called on an empty list.
        QVERIFY(!F.Calls.empty());
        QCOMPARE(F.BoxTexts().last(), QStringLiteral("Нельзя изменить параметры во время работы одного из внешних модулей!"));
        QVERIFY(!formOptions->isVisible());
        // Without this the calibrator would still count as working, and the F8 of the following
        // tests would be refused.
        Instruments().KM300().Disconnect();
        SerialPorts::SetSource({});
    }

    // Runs on the library simulator that initTestCase names in the settings, so it needs neither
    // socat nor a port list.
    void metranTests()
    {
        InSettings([&] {
            TInstrumentTestPages &p = Pages();
            QVERIFY(!p.rbGetVoltage->isEnabled());
            QVERIFY(!p.btnMetranTest->isEnabled());
            // Connects to the simulator. Success disables this button and enables the one that
            // sets and measures.
            p.btnCalibratorTest->click();
            QVERIFY(F.Calls.empty());
            QVERIFY(!p.btnCalibratorTest->isEnabled());
            QVERIFY(p.btnMetranTest->isEnabled());
            QTRY_COMPARE(Indicator("shMetran")->Color(), TIndicator::Lime);

            QVERIFY(Input(QStringLiteral("item|lvConfigTabs|Калибратор")));
            QVERIFY(Input(QStringLiteral("click|rbSetCurrent")));
            QVERIFY(Input(QStringLiteral("edit|edCurrentTestVal|4,5")));
            // The same button serves both directions, and the selected radio button decides: first
            // it generates 4.5, then, with rbGetCurrent, it measures. The simulator gives back the
            // current generated last, so 4,50000 proves both halves.
            p.btnMetranTest->click();
            QVERIFY(Input(QStringLiteral("click|rbGetCurrent")));
            p.btnMetranTest->click();
            QCOMPARE(p.lbMeasuredCurrent->text(), QStringLiteral("4,50000"));
            QVERIFY(F.Calls.empty());
        });
        QVERIFY(!Instruments().Metran().IsConnected());
        QCOMPARE(Pages().lbMeasuredCurrent->text(), QStringLiteral("0 мА"));
        QTRY_COMPARE(Indicator("shMetran")->Color(), TIndicator::Red);

        // The procedures' connect uses the stored port + 1.
        QVERIFY(Main()->ConnectMetran());
        // initTestCase stores no port for this instrument, so the 1 comes from a default of 0 plus
        // 1.
        QCOMPARE(Instruments().Metran().Port(), 1);
        PressF8();
        QVERIFY(!F.Calls.empty());
        QCOMPARE(F.BoxTexts().last(), QStringLiteral("Нельзя изменить параметры во время работы одного из внешних модулей!"));
        // Lets benchPage open the settings again.
        Main()->DisconnectMetran();
        QVERIFY(!Instruments().Metran().IsConnected());
    }

    // Follows the bench through one dialog session: output clicks before the connection, the
    // greeting, output clicks after it, and the release and reset on closing.
    void benchPage()
    {
        SimulatedBench bench;
        // Gives the bench the exchange values from the file the program reads. Without this call
        // it keeps its built-in ones and the exchange is not confirmed, as
        // benchWithOtherExchangeValues shows.
        bench.UseSettings(TOptionsStorage::DefaultFileName());
        Instruments().ServicePLC().SetPort(bench.Port());
        InSettings([&] {
            TInstrumentTestPages &p = Pages();
            QCOMPARE(p.lbFirmwareVersion->text(), TInstrumentTestPages::NotAskedText);
            // Outputs toggled before the confirmation change the code but send nothing.
            QTest::mouseClick(p.lbPLC_DO[1], Qt::LeftButton);
            QCOMPARE(p.lbCode->text(), QStringLiteral("2"));
            QTest::mouseClick(p.lbPLC_DO[1], Qt::LeftButton);
            QCOMPARE(p.lbCodeHEX->text(), QStringLiteral("0x00"));

            QVERIFY(Input(QStringLiteral("item|lvConfigTabs|Сервисный ПЛК")));
            QVERIFY(Input(QStringLiteral("edit|edPLCIP|127.0.0.1")));
            p.btnPLCTest->click();
            QTRY_COMPARE(Indicator("shServicePLC")->Color(), TIndicator::Lime);
            // The greeting and its confirmation cross a socket, so this takes several turns of the
            // event loop. The labels after it are compared at once because they are filled by
            // then.
            QTRY_COMPARE(p.lbConnectionOK->text(), QStringLiteral("OK"));
            QCOMPARE(p.lbFirmwareVersion->text(), QStringLiteral("1.2.3.4"));
            QCOMPARE(p.lbStendID->text(), QStringLiteral("0"));
            QVERIFY(!p.btnPLCTest->isEnabled());
            // One packet in total, the greeting answer. This also proves that the two clicks
            // before the connection were not kept back and sent later.
            QVERIFY(bench.Received().size() == 1);
            QCOMPARE(bench.Received()[0].mid(4), QByteArray("\x34\x12", 2));   // the settings' greeting answer

            QTest::mouseClick(p.lbPLC_DO[2], Qt::LeftButton);
            QCOMPARE(p.lbCode->text(), QStringLiteral("4"));
            QCOMPARE(p.lbCodeHEX->text(), QStringLiteral("0x04"));
            // The code labels change with the click itself, but the colour of the square is waited
            // for. Output 0, which was not clicked, must stay white.
            QTRY_COMPARE(p.shPLC_DO[2]->palette().color(QPalette::Window), QColor(255, 0, 255));
            QCOMPARE(p.shPLC_DO[0]->palette().color(QPalette::Window), QColor(Qt::white));
            // The square can be clicked as well as its label. Bit 7 joins bit 2: 0x80 + 0x04 =
            // 0x84.
            QTest::mouseClick(p.shPLC_DO[7], Qt::LeftButton, {}, QPoint(2, 2));
            QCOMPARE(p.lbCodeHEX->text(), QStringLiteral("0x84"));
            QTRY_COMPARE(p.shPLC_DO[7]->palette().color(QPalette::Window), QColor(255, 0, 255));
            // Byte 4 is the first one after the packet's four-byte head, the same offset as the
            // mid(4) above.
            QCOMPARE(uint8_t(bench.Received().back()[4]), uint8_t(0x84));
        });
        QVERIFY(!Instruments().ServicePLC().Active());
        QTRY_COMPARE(Indicator("shServicePLC")->Color(), TIndicator::Red);
        QCOMPARE(Pages().lbFirmwareVersion->text(), TInstrumentTestPages::NotAskedText);
        QCOMPARE(Pages().lbConnectionOK->text(), TInstrumentTestPages::NotAskedText);
        QCOMPARE(Pages().lbCode->text(), QStringLiteral("0"));
        QVERIFY(Pages().btnPLCTest->isEnabled());
        QVERIFY(Logged(QStringLiteral("Адекватность обмена c сервисным ПЛК подтверждена"), Qt::black));
        QVERIFY(Logged(QStringLiteral("Отключен сервисный ПЛК..."), QColor(255, 0, 0)));
    }

    // The values of the bench's firmware are settings: a bench with other values is not confirmed.
    void benchWithOtherExchangeValues()
    {
        SimulatedBench bench;     // the built-in values, not the settings'
        TServicePLCLink &link = Instruments().ServicePLC();
        link.SetPort(bench.Port());
        link.SetActive(true);
        // LastGreetingAnswer is an optional that stays empty until the program has answered, so it
        // has to be filled before it is dereferenced.
        QTRY_VERIFY(bench.LastGreetingAnswer().has_value());
        QCOMPARE(bench.LastGreetingAnswer()->mid(4), QByteArray("\x34\x12", 2));
        // Answering the greeting is not enough; the link counts as confirmed when the bench has
        // sent back the expected check byte.
        QVERIFY(!link.ExchangeConfirmed());
        // Its confirmation with the built-in check byte is refused as bad data.
        bench.Send(SimulatedBench::Packet(TServicePLCLink::CmdConfirmation, QByteArray(1, char(0xC3))));
        QTRY_VERIFY(!link.Active());
        QVERIFY(!link.ExchangeConfirmed());
        QVERIFY(Logged(QStringLiteral("[!] Ошибка (Сервисный ПЛК: некорректные данные в буфере)."), QColor(255, 0, 0)));
    }

    void benchIndicatorWhileConnecting()
    {
        // A bench that never answers the connection request (a non-routable address).
        TServicePLCLink &link = Instruments().ServicePLC();
        link.SetHost(QStringLiteral("10.255.255.1"));
        // Short enough for the wait for the red indicator below, which gives up after five seconds
        // by default.
        link.ConnectTimeoutMs = 300;
        link.SetActive(true);
        // Compared without waiting: the indicator has to turn yellow inside SetActive, before the
        // connection attempt has any outcome.
        QCOMPARE(Indicator("shServicePLC")->Color(), TIndicator::Yellow);
        QVERIFY(Logged(QStringLiteral("Запрос подключения к сервисному ПЛК..."), Qt::black));
        QTRY_COMPARE(Indicator("shServicePLC")->Color(), TIndicator::Red);
        QVERIFY(!link.Active());
        // The link belongs to the program and outlives this test. exceptionsAreLogged sets just
        // its port and relies on the host and timeout restored here.
        link.SetHost(QStringLiteral("127.0.0.1"));
        link.ConnectTimeoutMs = TServicePLCLink::DefaultConnectTimeoutMs;
    }

    // Compares two kinds of exception: an ordinary one is logged and leaves the bench connected,
    // whereas a socket error also closes the link.
    void exceptionsAreLogged()
    {
        SimulatedBench bench;
        bench.UseSettings(TOptionsStorage::DefaultFileName());
        Instruments().ServicePLC().SetPort(bench.Port());
        Instruments().ServicePLC().SetActive(true);
        QTRY_VERIFY(Instruments().ServicePLC().ExchangeConfirmed());

        // Thrown from a timer so that it leaves through the event loop and reaches the
        // application's handler; thrown in the test body it would not pass there.
        QTimer::singleShot(0, [] { throw std::out_of_range("index"); });
        // The logged line is the name of the exception's type, not its text "index".
        QTRY_VERIFY(Logged(QStringLiteral("std::out_of_range"), QColor(255, 0, 0), true));
        QVERIFY(Instruments().ServicePLC().Active());

        const QString closed = QStringLiteral("Сервисный ПЛК отключен!");
        // Earlier tests may have left the same line in the log, so what counts is one more of
        // them, not its mere presence.
        const int before = CountLogged(closed, QColor(255, 0, 0), true);
        QTimer::singleShot(0, [] { throw ESocketError("socket"); });
        QTRY_COMPARE(CountLogged(closed, QColor(255, 0, 0), true), before + 1);
        QVERIFY(!Instruments().ServicePLC().Active());
        // The program goes on running after both exceptions.
        QVERIFY(Main()->isVisible());
    }

    void wizardItem()
    {
        QAction *item = Main()->findChild<QAction *>(QStringLiteral("N5"));
        QVERIFY(!item->isVisible());
        bool shown = false;
        // Armed first, as in InSettings: trigger() comes back once the wizard has been closed, so
        // the wizard has to be examined and finished from its own event loop.
        QTimer::singleShot(0, this, [&] {
            // Kept in a variable and checked after trigger(), so that a wizard that did not open
            // fails the test as well.
            shown = formCalibrator->isVisible();
            QCOMPARE(formCalibrator->Wizard()->currentPage()->objectName(), QStringLiteral("wpStart"));
            formCalibrator->Wizard()->button(QWizard::FinishButton)->click();
        });
        // Triggered in code because the hidden item offers the user nothing to click.
        item->trigger();
        QVERIFY(shown);
        QVERIFY(!formCalibrator->isVisible());
        QVERIFY(!item->isVisible());
    }
};

// Written out instead of QTEST_MAIN because the environment must be set up before the application
// object exists, and that object has to be a TApplication, whose handling of exceptions the tests
// check.
int main(int argc, char *argv[])
{
    // The settings live in a temporary folder, before anything reads them.
    QTemporaryDir home;
    MainWindowFixture::SetUpEnvironment(home);
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Конфигуратор"));
    // Declared after the application, so its fixture is gone before the application object is
    // destroyed.
    tst_InstrumentsProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_InstrumentsProgram.moc"
