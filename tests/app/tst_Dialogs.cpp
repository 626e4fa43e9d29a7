#include "RecordingWindowServices.h"

#include "app/frmAboutBox.h"
#include "app/frmConnectionBox.h"
#include "app/frmDataInfoBox.h"
#include "app/frmHelp.h"
#include "app/frmMain.h"
#include "device/Device.h"
#include "modules/discrete/frmPlc2CPU.h"
#include "platform/BalloonHint.h"
#include "settings/OptionsStorage.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

namespace {

// Answers the next message box that appears (so no test ever blocks on one) and records its text.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer)
        : Answer(answer)
    {
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
        Timer.start();
    }

    QStringList Texts;

private:
    void Poll()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *w : widgets) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            Texts << box->text();
            if (QAbstractButton *b = box->button(Answer))
                b->click();
            else
                box->reject();
        }
    }

    QMessageBox::StandardButton Answer;
    QTimer Timer;
};

template <class T>
T *Child(QWidget *parent, const char *name)
{
    T *child = parent->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

int PageIndexOfTag(QTabWidget *tabs, int tag)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->property("Tag").toInt() == tag)
            return i;
    return -1;
}

// Chooses the page by its tag and types every field as a user would; a negative speed row leaves
// the speed list as it is.
void FillConnectionFields(TformConnectionBox &box, int tag, const QString &ip, const QString &port,
                          const QString &slave, const QString &comPort, int offlineRow, int speedRow = -1)
{
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    tabs->setCurrentIndex(PageIndexOfTag(tabs, tag));
    Child<QLineEdit>(&box, "edTCPIP")->setText(ip);
    Child<QLineEdit>(&box, "edTCPPort")->setText(port);
    Child<QLineEdit>(&box, "edRTUSlaveID")->setText(slave);
    Child<QComboBox>(&box, "cbComPort")->setEditText(comPort);
    if (speedRow >= 0)
        Child<QComboBox>(&box, "cbSpeed")->setCurrentIndex(speedRow);
    Child<QComboBox>(&box, "cbOfflineDevices")->setCurrentIndex(offlineRow);
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void connectionDefaultsFromSettings();
    void connectionRefusesBadField_data();
    void connectionRefusesBadField();
    void connectionAcceptsGoodFields_data();
    void connectionAcceptsGoodFields();
    void connectionLeavingEmptyAddressIsRejected();
    void connectionComListSortedWithStoredPosition();
    void connectionKeepsTypedDevicePath();
    void connectionStoresFieldsIntoSettings();
    void connectionOfflineRowsCarryModuleIds();

    void dataInfoShowsFileHeader();
    void dataInfoCancelAndContinue();

    void helpLoadsIndexAndTracksHistory();
    void helpMissingFileShowsNothing();
    void aboutShowsBuildVersion();

    void cpuPlaceholderAsksOnClose_data();
    void cpuPlaceholderAsksOnClose();

private:
    QTemporaryDir FTemp;
    std::unique_ptr<TOptionsStorage> NewOptions();
    QString FixturePath(const QString &name) const { return FTemp.filePath(name); }
};

void TestDialogs::initTestCase()
{
    QVERIFY(FTemp.isValid());
    qputenv("HOME", FTemp.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", FTemp.path().toLocal8Bit());
}

void TestDialogs::cleanup()
{
    TformConnectionBox::SetPortListSource({});
    SharedBalloonHint()->HideHint();
}

std::unique_ptr<TOptionsStorage> TestDialogs::NewOptions()
{
    auto options = std::make_unique<TOptionsStorage>(FTemp.filePath(QStringLiteral("Options.ini")));
    options->Load();
    return options;
}

void TestDialogs::connectionDefaultsFromSettings()
{
    auto options = NewOptions();
    TformConnectionBox box;
    box.LoadFromOptions(*options);
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tsTCP"));
    QCOMPARE(box.LinkKind(), int(TformConnectionBox::TagTcp));
    QCOMPARE(Child<QLineEdit>(&box, "edTCPIP")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(Child<QLineEdit>(&box, "edTCPPort")->text(), QStringLiteral("502"));
    QCOMPARE(Child<QComboBox>(&box, "cbSpeed")->currentText(), QStringLiteral("38400"));
    QCOMPARE(Child<QLineEdit>(&box, "edRTUSlaveID")->text(), QStringLiteral("1"));
    QCOMPARE(Child<QComboBox>(&box, "cbOfflineDevices")->currentIndex(), 0);
}

void TestDialogs::connectionRefusesBadField_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("slave");
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<int>("offlineRow");
    QTest::addColumn<QString>("badField");
    QTest::addColumn<QString>("rule");

    const QString ipRule = TformConnectionBox::AddressRuleText();
    const QString intRule = QStringLiteral("-Поле не может быть пустым   \n-Может содеражть целые числа   \n");
    const QString ok = QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("empty ip") << 0 << "" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    QTest::newRow("ip with three parts") << 0 << "192.168.1" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    QTest::newRow("ip part over 255") << 0 << "192.168.1.256" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    QTest::newRow("ip as name") << 0 << "localhost" << "502" << "1" << ok << 0 << "edTCPIP" << ipRule;
    QTest::newRow("port 0") << 0 << "10.0.0.1" << "0" << "1" << ok << 0 << "edTCPPort" << intRule;
    QTest::newRow("port 65536") << 0 << "10.0.0.1" << "65536" << "1" << ok << 0 << "edTCPPort" << intRule;
    QTest::newRow("port empty") << 0 << "10.0.0.1" << "" << "1" << ok << 0 << "edTCPPort" << intRule;
    QTest::newRow("port text") << 0 << "10.0.0.1" << "5o2" << "1" << ok << 0 << "edTCPPort" << intRule;
    QTest::newRow("slave 0") << 1 << "10.0.0.1" << "502" << "0" << ok << 0 << "edRTUSlaveID" << intRule;
    QTest::newRow("slave 248") << 1 << "10.0.0.1" << "502" << "248" << ok << 0 << "edRTUSlaveID" << intRule;
    QTest::newRow("slave empty") << 1 << "10.0.0.1" << "502" << "" << ok << 0 << "edRTUSlaveID" << intRule;
    QTest::newRow("no com port") << 1 << "10.0.0.1" << "502" << "1" << "" << 0 << "cbComPort"
                                 << "-Поле не может быть пустым   \n";
    QTest::newRow("no offline row") << 3 << "10.0.0.1" << "502" << "1" << ok << -1 << "cbOfflineDevices"
                                    << "-Выберите целевое устройство   \n";
}

void TestDialogs::connectionRefusesBadField()
{
    QFETCH(int, tag);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, slave);
    QFETCH(QString, comPort);
    QFETCH(int, offlineRow);
    QFETCH(QString, badField);
    QFETCH(QString, rule);

    auto options = NewOptions();
    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.LoadFromOptions(*options);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    FillConnectionFields(box, tag, ip, port, slave, comPort, offlineRow);

    QSignalSpy accepted(&box, &QDialog::accepted);
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    Child<QPushButton>(&box, "btnConnect")->click();

    QCOMPARE(answerer.Texts, QStringList{QStringLiteral("Введены неверные данные.")});
    QCOMPARE(accepted.count(), 0);
    QVERIFY(box.isVisible());
    TBalloonHint *hint = SharedBalloonHint();
    QVERIFY(hint->IsPending());
    QCOMPARE(hint->Title(), QStringLiteral("Предупреждение"));
    QCOMPARE(hint->Text(), rule);
    QVERIFY(box.focusWidget());
    QCOMPARE(box.focusWidget()->objectName(), badField);
}

void TestDialogs::connectionAcceptsGoodFields_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("slave");
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<int>("speedRow");
    QTest::addColumn<int>("offlineRow");
    QTest::addColumn<int>("expectedPort");
    QTest::addColumn<int>("expectedBaud");
    QTest::addColumn<int>("expectedSlave");
    QTest::addColumn<int>("expectedModuleId");

    QTest::addColumn<QString>("expectedAddress");

    QTest::newRow("tcp") << 0 << "192.168.0.10" << "1502" << "1" << "" << 0 << 0 << 1502 << 2400 << 1 << 0x0301
                         << "192.168.0.10";
    QTest::newRow("tcp port 1") << 0 << "10.0.0.1" << "1" << "1" << "" << 0 << 0 << 1 << 2400 << 1 << 0x0301
                                << "10.0.0.1";
    QTest::newRow("tcp port 65535") << 0 << "255.255.255.255" << "65535" << "0" << "" << 0 << 0 << 65535 << 2400
                                    << 0 << 0x0301 << "255.255.255.255";
    QTest::newRow("tcp leading zeros") << 0 << "010.001.0.00" << "502" << "1" << "" << 0 << 0 << 502 << 2400 << 1
                                       << 0x0301 << "10.1.0.0";
    QTest::newRow("tcp blanks") << 0 << " 192 . 168.0.10 " << "502" << "1" << "" << 0 << 0 << 502 << 2400 << 1
                                << 0x0301 << "192.168.0.10";
    QTest::newRow("com pty path") << 1 << "" << "" << "247" << "/dev/pts/7" << 7 << 0 << 0 << 115200 << 247
                                  << 0x0301 << "";
    QTest::newRow("com by-id") << 1 << "x" << "0" << "1" << "/dev/serial/by-id/usb-FTDI_A1-if00-port0" << 2 << 0
                               << 0 << 9600 << 1 << 0x0301 << "";
    QTest::newRow("offline TC row") << 3 << "" << "" << "" << "" << 0 << 4 << 0 << 2400 << 0 << 0x0701 << "";
    QTest::newRow("offline power meter") << 3 << "" << "" << "" << "" << 0 << 8 << 0 << 2400 << 0 << 0x1101 << "";
    QTest::newRow("usb checks nothing") << 2 << "" << "" << "" << "" << 0 << 0 << 0 << 2400 << 0 << 0x0301 << "";
}

void TestDialogs::connectionAcceptsGoodFields()
{
    QFETCH(int, tag);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, slave);
    QFETCH(QString, comPort);
    QFETCH(int, speedRow);
    QFETCH(int, offlineRow);

    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    TformConnectionBox box;
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    FillConnectionFields(box, tag, ip, port, slave, comPort, offlineRow, speedRow);

    QSignalSpy accepted(&box, &QDialog::accepted);
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    Child<QPushButton>(&box, "btnConnect")->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(answerer.Texts.isEmpty());
    QCOMPARE(box.result(), int(QDialog::Accepted));

    QCOMPARE(box.LinkKind(), tag);
    if (tag == TformConnectionBox::TagTcp) {
        QFETCH(QString, expectedAddress);
        QCOMPARE(box.TcpAddress(), expectedAddress);
        QFETCH(int, expectedPort);
        QCOMPARE(box.TcpPort(), expectedPort);
    } else if (tag == TformConnectionBox::TagCom) {
        QCOMPARE(box.ComPortName(), comPort);
        QFETCH(int, expectedBaud);
        QFETCH(int, expectedSlave);
        QCOMPARE(box.BaudRate(), expectedBaud);
        QCOMPARE(box.SlaveId(), expectedSlave);
    } else if (tag == TformConnectionBox::TagOffline) {
        QFETCH(int, expectedModuleId);
        QCOMPARE(box.OfflineModuleId(), expectedModuleId);
    }
}

void TestDialogs::connectionLeavingEmptyAddressIsRejected()
{
    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    TformConnectionBox box;
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *ip = Child<QLineEdit>(&box, "edTCPIP");
    auto *port = Child<QLineEdit>(&box, "edTCPPort");
    ip->setFocus();
    QTRY_VERIFY(ip->hasFocus());
    ip->clear();
    QTest::keyClick(ip, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(SharedBalloonHint()->IsPending(), 2000);
    QCOMPARE(SharedBalloonHint()->Text(), TformConnectionBox::AddressRuleText());
    QTRY_VERIFY(ip->hasFocus());
    QVERIFY(!port->hasFocus());
}

void TestDialogs::connectionComListSortedWithStoredPosition()
{
    auto options = NewOptions();
    options->ComPort = 2;
    TformConnectionBox::SetPortListSource(
        [] { return QStringList{QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyS1")}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *ports = Child<QComboBox>(&box, "cbComPort");
    QStringList items;
    for (int i = 0; i < ports->count(); ++i)
        items << ports->itemText(i);
    QCOMPARE(items, (QStringList{QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyS2")}));
    QCOMPARE(ports->currentText(), QStringLiteral("/dev/ttyS2"));
    box.close();

    // A stored position beyond the list keeps the first port.
    options->ComPort = 3;
    box.open();
    QCOMPARE(ports->currentText(), QStringLiteral("/dev/ttyS1"));
    box.close();

    // No ports at all: the COM page stays, for a typed path.
    TformConnectionBox::SetPortListSource([] { return QStringList{}; });
    box.open();
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    QVERIFY(tabs->isTabVisible(PageIndexOfTag(tabs, TformConnectionBox::TagCom)));
    QCOMPARE(ports->count(), 0);
}

void TestDialogs::connectionKeepsTypedDevicePath()
{
    auto options = NewOptions();
    TformConnectionBox::SetPortListSource([] { return QStringList{QStringLiteral("/dev/ttyUSB0")}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    tabs->setCurrentIndex(PageIndexOfTag(tabs, TformConnectionBox::TagCom));
    Child<QComboBox>(&box, "cbComPort")->setEditText(QStringLiteral("/dev/pts/3"));
    Child<QLineEdit>(&box, "edRTUSlaveID")->setText(QStringLiteral("5"));
    Child<QPushButton>(&box, "btnConnect")->click();
    QCOMPARE(box.result(), int(QDialog::Accepted));
    QCOMPARE(box.ComPortName(), QStringLiteral("/dev/pts/3"));

    // Shown again: the typed path is still there.
    box.open();
    QCOMPARE(box.ComPortName(), QStringLiteral("/dev/pts/3"));
    QCOMPARE(options->ComPort, 0);
}

void TestDialogs::connectionStoresFieldsIntoSettings()
{
    auto options = NewOptions();
    TformConnectionBox::SetPortListSource(
        [] { return QStringList{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}; });
    TformConnectionBox box;
    box.SetOptions(options.get());
    box.LoadFromOptions(*options);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *tabs = Child<QTabWidget>(&box, "pcConnectionOpt");
    tabs->setCurrentIndex(PageIndexOfTag(tabs, TformConnectionBox::TagOffline));
    Child<QLineEdit>(&box, "edTCPIP")->setText(QStringLiteral("10.1.2.3"));
    Child<QLineEdit>(&box, "edTCPPort")->setText(QStringLiteral("70000")); // bad: keeps the stored port
    Child<QComboBox>(&box, "cbComPort")->setCurrentIndex(1);
    Child<QComboBox>(&box, "cbSpeed")->setCurrentIndex(2);
    Child<QLineEdit>(&box, "edRTUSlaveID")->setText(QStringLiteral("17"));
    Child<QComboBox>(&box, "cbOfflineDevices")->setCurrentIndex(5);

    // Cancel stores nothing.
    Child<QPushButton>(&box, "btnCancel")->click();
    QCOMPARE(options->ComPort, 0);

    box.StoreToOptions(*options);
    QVERIFY(options->Save());
    auto reread = NewOptions();
    QCOMPARE(reread->TcpIpAddress, QStringLiteral("10.1.2.3"));
    QCOMPARE(reread->TcpIpPort, 502);
    QCOMPARE(reread->ComPort, 1);
    QCOMPARE(reread->ComSpeed, 2);
    QCOMPARE(reread->ComSlaveId, 17);
    QCOMPARE(reread->OfflineDevice, 5);
    QCOMPARE(reread->Type, 3);

    TformConnectionBox other;
    other.LoadFromOptions(*reread);
    QCOMPARE(other.LinkKind(), int(TformConnectionBox::TagOffline));
    QCOMPARE(other.OfflineModuleId(), 0x0801);
    QCOMPARE(other.BaudRate(), 9600);
}

void TestDialogs::connectionOfflineRowsCarryModuleIds()
{
    TformConnectionBox box;
    auto *rows = Child<QComboBox>(&box, "cbOfflineDevices");
    QCOMPARE(rows->count(), 9);
    // Row 4: Latin T, Cyrillic С; row 7: Cyrillic Т and С.
    QCOMPARE(rows->itemText(4), QString::fromUtf8("ЛОРК2-T1 T\xD0\xA1"));
    QCOMPARE(rows->itemData(4).toInt(), 0x0701);
    QCOMPARE(rows->itemText(7), QString::fromUtf8("ЛОРК2-T2 \xD0\xA2\xD0\xA1"));
    QCOMPARE(rows->itemData(7).toInt(), 0x0901);
    QCOMPARE(rows->itemData(6).toInt(), 0x1001);
}

void TestDialogs::dataInfoShowsFileHeader()
{
    const QString path = FixturePath(QStringLiteral("di16.zvconf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<ZelvikConfigurator>\n"
               "  <Device>\n"
               "    <Identification>\n"
               "      <!--ЛОРК2-D1 DI-16-->\n"
               "      <Type>769</Type>\n"
               "      <SerialNumber>3000000001</SerialNumber>\n"
               "      <Version>1.2.3.4</Version>\n"
               "      <Timestamp>05.03.2024 14:07:09</Timestamp>\n"
               "      <User>Иванов</User>\n"
               "      <Computer>STAND-3</Computer>\n"
               "    </Identification>\n"
               "    <Configuration/>\n"
               "  </Device>\n"
               "</ZelvikConfigurator>\n");
    file.close();

    const auto header = ReadDeviceFileHeader(path);
    QVERIFY(header);
    TformDataInfoBox box;
    box.SetFileHeader(*header);
    QCOMPARE(Child<QLabel>(&box, "lbDeviceCaption")->text(), QStringLiteral("ЛОРК2-D1 DI-16"));
    QCOMPARE(Child<QLabel>(&box, "lbDeviceVersionCaption")->text(), QStringLiteral("Версия 1.2.3.4"));
    QCOMPARE(Child<QLabel>(&box, "lbDeviceSerial")->text(), QStringLiteral("3000000001"));
    QCOMPARE(Child<QLabel>(&box, "lbDataDate")->text(),
             QStringLiteral("05.03.2024"));
    QCOMPARE(Child<QLabel>(&box, "lbDataTime")->text(), QStringLiteral("14:07:09"));
    QCOMPARE(Child<QLabel>(&box, "lbUser")->text(), QStringLiteral("Иванов"));
    QCOMPARE(Child<QLabel>(&box, "lbComputer")->text(), QStringLiteral("STAND-3"));

    // An unknown module ID shows the name table's text for it.
    TDevice unknown;
    unknown.ModuleId = 0x1234;
    box.SetFileHeader(unknown);
    QCOMPARE(Child<QLabel>(&box, "lbDeviceCaption")->text(), DeviceModelName(0x1234));
}

void TestDialogs::dataInfoCancelAndContinue()
{
    TformDataInfoBox box;
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QCOMPARE(box.result(), int(QDialog::Rejected));
    box.open();
    Child<QPushButton>(&box, "btnCancel")->click();
    QCOMPARE(box.result(), int(QDialog::Rejected));
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Return);   // "Продолжить" is the default button
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

void TestDialogs::helpLoadsIndexAndTracksHistory()
{
    const QString index = QStringLiteral(ZV_TESTS_DIR "/../resources/Help/index.html");
    TformHelp help;
    QVERIFY(help.ShowIndex(index));
    QVERIFY(help.isVisible());
    QTextBrowser *browser = Child<QTextBrowser>(&help, "wbObserver");
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Zelvik Конфигуратор")));
    auto *back = Child<QToolButton>(&help, "btnBack");
    auto *forw = Child<QToolButton>(&help, "btnForw");
    QVERIFY(!back->isEnabled());
    QVERIFY(!forw->isEnabled());

    // Following a link inside the help enables going back; going back enables going forward.
    QUrl target = browser->source();
    target.setFragment(QStringLiteral("modes"));
    browser->setSource(target);
    QVERIFY(back->isEnabled());
    back->click();
    QVERIFY(forw->isEnabled());
    QVERIFY(browser->source().fragment().isEmpty());
    forw->click();
    QCOMPARE(browser->source().fragment(), QStringLiteral("modes"));
}

void TestDialogs::helpMissingFileShowsNothing()
{
    TformHelp help;
    QVERIFY(!help.ShowIndex(FixturePath(QStringLiteral("nowhere/Help/index.html"))));
    QVERIFY(!help.isVisible());
    QCOMPARE(TformHelp::DefaultIndexPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Help/index.html"));
}

void TestDialogs::aboutShowsBuildVersion()
{
    QPointer<TformAboutBox> seen;
    QString versionSeen;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<TformAboutBox *>(QApplication::activeModalWidget());
        if (!seen)
            return;
        versionSeen = Child<QLabel>(seen, "lbVersion")->text();
        Child<QPushButton>(seen, "btnOk")->click();
    });
    TformAboutBox::ShowModal(nullptr);
    QVERIFY(!versionSeen.isEmpty());
    QVERIFY(seen.isNull()); // freed once the showing ended
    QStringList parts = QStringLiteral(ZV_PROGRAM_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    QCOMPARE(versionSeen, QStringLiteral("Версия: ") + parts.join(QLatin1Char('.')));
}

void TestDialogs::cpuPlaceholderAsksOnClose_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("no keeps it open") << int(QMessageBox::No) << false;
    QTest::newRow("yes frees it") << int(QMessageBox::Yes) << true;
}

void TestDialogs::cpuPlaceholderAsksOnClose()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);

    QMdiArea area;
    area.resize(640, 480);
    area.show();
    TRecordingWindowServices services;
    services.Answers.push_back(QMessageBox::StandardButton(answer));
    TformPlc2CPU::OpenIn(&area, services);
    QPointer<QMdiSubWindow> sub = area.activeSubWindow();
    QVERIFY(sub);
    QPointer<TformPlc2CPU> form = qobject_cast<TformPlc2CPU *>(sub->widget());
    QVERIFY(form);
    QCOMPARE(formPlc2CPU, form.data());
    QVERIFY(sub->isMaximized());
    QCOMPARE(form->windowTitle(), QStringLiteral("ЛОРК2-C0 CPU"));
    auto *tabs = Child<TPageControl>(form, "pcMainPanel");
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tsMonitoring"));
    for (int picture : {TabImage::Monitoring, TabImage::Configuration, TabImage::Adjustment}) {
        const QImage expected = TabImages().Pixmap(picture, 24).toImage();
        QVERIFY(!expected.isNull());
        QCOMPARE(tabs->tabIcon(picture).pixmap(24, 24).toImage(), expected);   // tab n shows picture n
    }

    sub->close();
    QCOMPARE(services.BoxTexts(), QStringList{QStringLiteral("Завершить работу с устройством?")});
    if (closed) {
        QTRY_VERIFY(sub.isNull());
        QVERIFY(form.isNull());
        QVERIFY(formPlc2CPU == nullptr);
    } else {
        QVERIFY(!sub.isNull());
        QVERIFY(sub->isVisible());
        QCOMPARE(area.subWindowList().size(), 1);
    }
}

QTEST_MAIN(TestDialogs)
#include "tst_Dialogs.moc"
