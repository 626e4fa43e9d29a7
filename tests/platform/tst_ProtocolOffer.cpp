// The program offers protocols whenever their templates are embedded, and opens them through the
// opener that tests replace.

#include "MainWindowFixture.h"

#include "platform/ProtocolOpener.h"

#include <QTest>

class tst_ProtocolOffer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MainWindowFixture::SetUpEnvironment(Dir); }

    void offeredAtStartUp()
    {
        MainWindowFixture f;
        f.Create();
        QVERIFY(f.Window->ExcelAvailable());
        f.Destroy();
    }

    void openerIsReplaceable()
    {
        QStringList opened;
        SetProtocolOpener([&opened](const QString &path) { opened << path; });
        OpenProtocol(QStringLiteral("/tmp/Заводской №1 01.01.2026.xlsx"));
        SetProtocolOpener(nullptr);
        QCOMPARE(opened, QStringList{QStringLiteral("/tmp/Заводской №1 01.01.2026.xlsx")});
    }

private:
    QTemporaryDir Dir;
};

QTEST_MAIN(tst_ProtocolOffer)
#include "tst_ProtocolOffer.moc"
