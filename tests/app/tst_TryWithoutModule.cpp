// The way a newcomer tries the program without a module, step by step as the README tells it, for
// every model of the offline image: a monitoring file and a configuration file are saved and opened
// again, and whatever is refused on the way says why in the log.
#include "MainWindowFixture.h"

#include "device/Device.h"
#include "device/DeviceForm.h"
#include "platform/BalloonHint.h"
#include "platform/FieldCheck.h"

#include "EventWait.h"
#include "UserInput.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>

namespace {

QString IdText(uint16_t moduleId)
{
    return QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0'));
}

} // namespace

class tst_TryWithoutModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        MainWindowFixture::SetUpEnvironment(Dir);
        QVERIFY(MainWindowFixture::WriteSettings([](TOptionsStorage &options) {
            options.ShowDeviceCloseConfirmation = false;
        }));
    }
    void cleanup()
    {
        TDeviceForm::SetSaveFileNameHook(nullptr);
        F.Destroy();
    }

    void saveAndOpenAgain_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("checksAddress");    // a configuration is saved only with a good address
        for (int row = 0; row < int(std::size(TformConnectionBox::OfflineDevices)); ++row) {
            const uint16_t moduleId = TformConnectionBox::OfflineDevices[row].ModuleId;
            // The power meter saves what its page shows and checks its fields only before a write.
            QTest::newRow(qPrintable(IdText(moduleId))) << row << (moduleId != 0x1101);
        }
    }

    void saveAndOpenAgain()
    {
        QFETCH(int, row);
        QFETCH(bool, checksAddress);
        const uint16_t moduleId = TformConnectionBox::OfflineDevices[row].ModuleId;
        const QString values = Dir.filePath(QStringLiteral("%1.zvval").arg(moduleId));
        const QString configuration = Dir.filePath(QStringLiteral("%1.zvconf").arg(moduleId));

        // 1. Connected to the offline image; the window opens in the monitoring mode. A main window
        // smaller than the pages: the configuration page scrolls.
        QVERIFY(F.CreateShown());
        F.Window->resize(900, 640);
        ChooseLink(TformConnectionBox::TagOffline, row);
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.Window->DeviceFormOpen());
        TDeviceForm *form = F.Window->DeviceForm();
        auto *tabs = form->findChild<TPageControl *>();
        QVERIFY(tabs);

        // 2. The monitoring tab saves a monitoring file.
        TDeviceForm::SetSaveFileNameHook([&](const QString &, const QString &, const QString &suffix, const QString &) {
            return suffix == u"zvval" ? values : configuration;
        });
        tabs->setCurrentIndex(0);
        // A file of readings is saved once the poll has brought those it carries.
        ZV_TRY_VERIFY(form->GetDevice()->Unread(form->GetDevice()->FileBlocks(TDeviceFileKind::Monitoring)).empty());
        Action("miSave")->trigger();
        QVERIFY2(QFile::exists(values), qPrintable(F.BoxTexts().join(u'\n')));

        // 3. The configuration tab in the monitoring mode: the image's address 0 is refused, the
        // balloon points at the field (scrolled into view), and the log says why.
        auto *address = form->findChild<QLineEdit *>(QStringLiteral("edAddress"));
        QWidget *configPage = tabs->widget(1);
        tabs->setCurrentWidget(configPage);
        if (checksAddress) {
            QVERIFY(address);
            QScrollArea *client = tabs->ScrollArea(tabs->indexOf(configPage));
            QVERIFY(client && client->objectName() == ClientAreaName);
            client->ensureVisible(0, 0);
            QTRY_COMPARE(address->text(), QStringLiteral("0"));
            Action("miSave")->trigger();
            QVERIFY(!QFile::exists(configuration));
            QVERIFY2(F.LogLines().join(u'\n').contains(
                         QStringLiteral("Адрес модуля: число 0 вне пределов от 1 до 247; поле открыто для ввода только "
                                        "в режимах конфигурации (F10) и регулировки.")),
                     qPrintable(F.LogLines().join(u'\n')));
            const QRect shown(client->viewport()->mapToGlobal(QPoint(0, 0)), client->viewport()->size());
            QVERIFY2(shown.contains(SharedBalloonHint()->Point()), "the balloon points outside the window");
            QCOMPARE(address->visibleRegion().boundingRect(), address->rect());
        }

        // F10, then an address of 1..247: the configuration is saved.
        QApplication::setActiveWindow(F.Window);
        QTest::keyClick(F.Window, Qt::Key_F10);
        QTRY_COMPARE(F.Window->Device()->WorkMode, int(WorkModeConfiguration));
        form = F.Window->DeviceForm();
        QTRY_VERIFY(tabs->currentWidget() == configPage);
        // Saved once the page shows a value in every field: a read of the new mode's model may still be
        // on its way, and until it answers a field it has not given shows nothing.
        const QList<QLineEdit *> fields = configPage->findChildren<QLineEdit *>();
        QTRY_VERIFY(std::none_of(fields.begin(), fields.end(), [](const QLineEdit *f) { return f->text().isEmpty(); }));
        if (address) {
            QTRY_VERIFY(address->isEnabled());
            address->setText(QStringLiteral("17"));
        }
        F.Calls.clear();
        Action("miSave")->trigger();
        QVERIFY2(QFile::exists(configuration), qPrintable(F.BoxTexts().join(u'\n') + u'\n' + F.LogLines().join(u'\n')));

        // 4. Opened again: the configuration into the connected module in the configuration mode.
        if (address)
            address->setText(QStringLiteral("5"));
        F.Calls.clear();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(configuration);
        QVERIFY2(F.Calls.empty(), qPrintable(F.BoxTexts().join(u'\n') + u'\n' + F.LogLines().join(u'\n')));
        if (address)
            QCOMPARE(address->text(), QStringLiteral("17"));
        F.Destroy();

        // At start, without a link: the monitoring file opens (AI-8 takes none), the configuration
        // file is refused; each refusal says why in the log.
        QVERIFY(F.CreateShown());
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(values);
        QTRY_VERIFY(F.Window->DeviceFormOpen());
        if (moduleId == 0x0501) {
            QCOMPARE(F.BoxTexts(), QStringList{QStringLiteral("Не удалось загрузить данные")});
            QVERIFY(F.LogHas(FileNotLoadedText(values, QStringLiteral("значения мониторинга этого модуля из файла не "
                                                                      "загружаются, их читают из модуля"))));
        } else {
            QVERIFY2(F.Calls.empty(), qPrintable(F.BoxTexts().join(u'\n') + u'\n' + F.LogLines().join(u'\n')));
        }
        F.Calls.clear();
        MainWindowFixture::AcceptNextModal();
        F.Window->OpenFile(configuration);
        QVERIFY(F.BoxTexts().contains(QStringLiteral("Следует перейти в режим конфигурации!")));
        QVERIFY2(F.LogHas(FileNotLoadedText(configuration,
                                            QStringLiteral("модуль не подключён; конфигурация загружается в подключённый "
                                                           "модуль в режиме конфигурации (F10) или регулировки"))),
                 qPrintable(F.LogLines().join(u'\n')));
    }

    // The balloon of a refused field stays with it. The AI-8 in the configuration mode keeps the
    // image's address 0; Ctrl+S refuses it: the balloon moves with the address field while the wheel
    // scrolls the page, and hides once the field is scrolled out, another tab is chosen or the window
    // closes, rather than point at whatever field comes to lie there.
    void balloonStaysWithItsField()
    {
        QVERIFY(F.CreateShown());
        F.Window->resize(1024, 600);
        int row = 0;
        while (TformConnectionBox::OfflineDevices[row].ModuleId != 0x0501)
            ++row;
        ChooseLink(TformConnectionBox::TagOffline, row);
        F.Window->ConnectFromDialog();
        QTRY_VERIFY(F.Window->DeviceFormOpen());
        QApplication::setActiveWindow(F.Window);
        QTest::keyClick(F.Window, Qt::Key_F10);
        QTRY_COMPARE(F.Window->Device()->WorkMode, int(WorkModeConfiguration));
        TDeviceForm *form = F.Window->DeviceForm();
        auto *tabs = form->findChild<TPageControl *>();
        auto *address = form->findChild<QLineEdit *>(QStringLiteral("edAddress"));
        QVERIFY(tabs && address);
        int configTab = 0;
        while (!tabs->widget(configTab)->isAncestorOf(address))
            ++configTab;
        const auto clickTab = [tabs](int index) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        };
        clickTab(configTab);
        QTRY_VERIFY(address->isEnabled() && address->text() == QStringLiteral("0"));
        QScrollArea *client = tabs->ScrollArea(configTab);
        QScrollBar *bar = client->verticalScrollBar();
        TDeviceForm::SetSaveFileNameHook([this](auto &&...) { return Dir.filePath(QStringLiteral("unused.zvconf")); });
        TBalloonHint *hint = SharedBalloonHint();
        const auto refuse = [&] {
            hint->HideHint();
            QTest::keyClick(F.Window, Qt::Key_S, Qt::ControlModifier);
            return WaitFor([&] { return hint->isVisible(); }, 20000) && address->hasFocus();
        };

        // Scrolled to the field, the balloon at it; a notch of the wheel moves both.
        QVERIFY(refuse());
        QCOMPARE(hint->Point(), FieldCheck::BalloonPoint(address));
        const QPoint placed = hint->pos();
        const int scrolled = bar->value();
        QVERIFY2(bar->maximum() > 0, "the page does not scroll");
        const QPoint over = client->viewport()->rect().center();
        TurnWheel(client->viewport(), over, scrolled < bar->maximum() ? -1 : 1);
        const int moved = bar->value() - scrolled;
        QVERIFY(moved != 0);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->Point(), FieldCheck::BalloonPoint(address));
        QCOMPARE(hint->pos(), placed - QPoint(0, moved));
        // Five notches up: the field leaves the page's visible part, and so does the balloon.
        TurnWheel(client->viewport(), over, 5);
        QVERIFY(address->visibleRegion().isEmpty());
        QVERIFY(!hint->IsPending());

        // The monitoring tab chosen.
        QVERIFY(refuse());
        int monitoringTab = 0;
        while (monitoringTab < tabs->count() && tabs->tabText(monitoringTab).trimmed() != QStringLiteral("Мониторинг"))
            ++monitoringTab;
        clickTab(monitoringTab);
        QVERIFY(!address->isVisible());
        QVERIFY(!hint->IsPending());

        // The window closed (Ctrl+W).
        clickTab(configTab);
        QVERIFY(refuse());
        QTest::keyClick(F.Window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!hint->IsPending());
        QTRY_VERIFY(!F.Window->DeviceFormOpen());
        QVERIFY(!hint->isVisible());
    }

private:
    QAction *Action(const char *name) const
    {
        auto *action = F.Window->findChild<QAction *>(QLatin1String(name));
        if (!action)
            qFatal("no action %s", name);
        return action;
    }

    QTemporaryDir Dir;
    MainWindowFixture F;
};

QTEST_MAIN(tst_TryWithoutModule)
#include "tst_TryWithoutModule.moc"
