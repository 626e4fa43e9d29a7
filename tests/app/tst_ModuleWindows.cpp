// What every module window of the catalog shares, opened from the main window as a user gets it:
// the client area scrolls in a small main window, every button can be scrolled into view, and a save
// that fails names the file in Russian. A new family is walked without a new test.
#include "MainWindowFixture.h"
#include "UserInput.h"

#include "device/Device.h"
#include "device/DeviceForm.h"
#include "device/ModuleCatalog.h"

#include <QAbstractButton>
#include <QAction>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

namespace {

QString IdText(uint16_t moduleId)
{
    return QStringLiteral("0x%1").arg(moduleId, 4, 16, QLatin1Char('0'));
}

// A point of `page` where no child lies (an empty part of the page), or (-1, -1).
QPoint EmptyPoint(QWidget *page)
{
    for (int y = 2; y < page->height(); y += 4)
        for (int x = 2; x < page->width(); x += 4)
            if (!page->childAt(x, y))
                return {x, y};
    return {-1, -1};
}

} // namespace

class tst_ModuleWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        MainWindowFixture::SetUpEnvironment(Dir);
        // The office mode: the controller windows show their adjustment tab.
        QVERIFY(MainWindowFixture::WriteServiceFile(Dir, false));
        QVERIFY(MainWindowFixture::WriteSettings({}, true));
    }
    void init()
    {
        F.Create();
        F.Window->resize(900, 640);
        F.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Window));
    }
    void cleanup()
    {
        TDeviceForm::SetSaveFileNameHook(nullptr);
        F.Destroy();
    }

    void clientAreaScrolls_data()
    {
        QTest::addColumn<int>("moduleId");
        // Every known model, so that a family missing from the catalog fails here.
        for (uint16_t moduleId : KnownModuleIds())
            QTest::newRow(qPrintable(IdText(moduleId))) << int(moduleId);
    }

    // In a 900 x 640 main window each tab's page keeps the room its controls need: the page scrolls
    // (also by the wheel over an empty part of it) in a scroll area of its own under a tab bar that
    // stays in place, brings every button into view, and keeps its own scroll position when another
    // tab is shown.
    void clientAreaScrolls()
    {
        QFETCH(int, moduleId);
        QWidget *window = F.OpenModuleWindow(uint16_t(moduleId));
        QVERIFY(window);
        QVERIFY2(window->findChild<QScrollArea *>(ClientAreaName), "no scrolling client area");
        auto *tabs = window->findChild<TPageControl *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        QTabBar *bar = tabs->tabBar();
        QWidget *firstScrolled = nullptr;
        for (int index = 0; index < tabs->count(); ++index) {
            if (!tabs->isTabVisible(index))
                continue;
            tabs->setCurrentIndex(index);
            QWidget *page = tabs->widget(index);
            const QByteArray where = IdText(uint16_t(moduleId)).toLatin1() + " " + page->objectName().toLatin1();
            QScrollArea *client = tabs->ScrollArea(index);
            QVERIFY2(client && client->objectName() == ClientAreaName, where);
            QScrollBar *vertical = client->verticalScrollBar();
            QScrollBar *horizontal = client->horizontalScrollBar();
            QVERIFY(vertical->hasTracking());
            QVERIFY(horizontal->hasTracking());
            QTRY_VERIFY2(page->size().expandedTo(page->minimumSizeHint()) == page->size(), where);
            QVERIFY2(client->isAncestorOf(page), where);
            QVERIFY2(client->isVisible(), where);
            // The scroll area shows or hides its scroll bars after their ranges change (queued).
            QTRY_VERIFY2(vertical->isVisible() == (vertical->maximum() > 0)
                             && horizontal->isVisible() == (horizontal->maximum() > 0),
                         where);
            // A page shown for the first time starts at its top, whatever another page was scrolled to.
            QCOMPARE(vertical->value(), 0);
            QCOMPARE(vertical->maximum(), qMax(0, page->height() - client->viewport()->height()));
            QCOMPARE(horizontal->maximum(), qMax(0, page->width() - client->viewport()->width()));

            const QPoint barAt = bar->mapTo(window, QPoint());
            const QPoint pageAt = page->mapTo(window, QPoint());
            if (vertical->maximum() > 0) {
                const QPoint empty = EmptyPoint(page);
                QVERIFY2(empty.x() >= 0, where);
                TurnWheel(page, empty, -1);
                QVERIFY2(vertical->value() > 0, where + " does not scroll by the wheel");
            }
            vertical->setValue(vertical->maximum());
            horizontal->setValue(horizontal->maximum());
            QCOMPARE(page->mapTo(window, QPoint()), pageAt - QPoint(horizontal->maximum(), vertical->maximum()));
            QVERIFY2(bar->mapTo(window, QPoint()) == barAt, where + " moves the tab bar");
            QVERIFY2(bar->visibleRegion().boundingRect() == bar->rect(), where + " hides the tab bar");
            if (vertical->maximum() > 0 && !firstScrolled)
                firstScrolled = page;

            for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
                if (!button->isVisibleTo(page) || ScrollAreaOf(button) != client)
                    continue;
                client->ensureWidgetVisible(button, 0, 0);
                const QRect shown = button->visibleRegion().boundingRect();
                QVERIFY2(shown == button->rect(), where + " " + button->objectName().toUtf8() + " \""
                                                      + button->text().toUtf8() + "\" cannot be scrolled into view");
            }
            vertical->setValue(vertical->maximum());
        }
        // A window of its designed size does not fit a 900 x 640 main window; the placeholders' empty pages do.
        if (!qobject_cast<TDeviceForm *>(window))
            return;
        QVERIFY2(firstScrolled, "no page scrolls");
        tabs->setCurrentWidget(firstScrolled);
        const QScrollBar *vertical = tabs->ScrollArea(tabs->indexOf(firstScrolled))->verticalScrollBar();
        QCOMPARE(vertical->value(), vertical->maximum());
    }

    void failedSaveNamesTheFile_data()
    {
        QTest::addColumn<int>("moduleId");
        for (const TModuleCatalog::TRow &row : TModuleCatalog::Instance().Rows())
            if (row.CreateForm)
                QTest::newRow(qPrintable(IdText(row.ModuleId))) << int(row.ModuleId);
    }

    // The save command on a module window whose file cannot be written: our sentence with the path,
    // then the system's reason; never the system's English text alone.
    void failedSaveNamesTheFile()
    {
        QFETCH(int, moduleId);
        QVERIFY(F.OpenModuleWindow(uint16_t(moduleId)));
        const QString path = Dir.filePath(QStringLiteral("missing-folder/values.zvval"));
        TDeviceForm::SetSaveFileNameHook([&](auto &&...) { return path; });
        F.Calls.clear();
        QMetaObject::invokeMethod(F.Window, "miSaveClick");
        QCOMPARE(F.Calls.size(), size_t(1));
        QCOMPARE(F.Calls.front().Caption, QStringLiteral("Ошибка"));
        const QString sentence = QStringLiteral("Не удалось сохранить файл %1: ").arg(path);
        QVERIFY2(F.Calls.front().Text.startsWith(sentence) && F.Calls.front().Text.size() > sentence.size(),
                 qPrintable(F.Calls.front().Text));
        QVERIFY(!QFile::exists(path));
    }

private:
    QTemporaryDir Dir;
    MainWindowFixture F;
};

QTEST_MAIN(tst_ModuleWindows)
#include "tst_ModuleWindows.moc"
