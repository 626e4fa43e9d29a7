// The shared rejection of a bad field: where the balloon points, its title, and the focus given back.
#include "platform/BalloonHint.h"
#include "platform/FieldCheck.h"

#include <QLineEdit>
#include <QTest>

using FieldCheck::TBalloonAnchor;

class tst_FieldCheck : public QObject
{
    Q_OBJECT

    // A window holding one 120 x 24 field at (x, 40) and a second field.
    struct Window
    {
        QWidget Top;
        QLineEdit *Field = new QLineEdit(&Top);
        QLineEdit *Other = new QLineEdit(&Top);

        explicit Window(int x)
        {
            Top.setGeometry(0, 0, 600, 200);
            Field->setGeometry(x, 40, 120, 24);
            Other->setGeometry(0, 120, 120, 24);
        }
    };

private slots:
    void balloonPoint_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<TBalloonAnchor>("anchor");
        QTest::addColumn<QPoint>("expected");     // relative to the field's top-left corner
        QTest::newRow("x 50: right end of the lower edge") << 50 << TBalloonAnchor::LowerEdge << QPoint(115, 23);
        QTest::newRow("x 199: right end of the lower edge") << 199 << TBalloonAnchor::LowerEdge << QPoint(115, 23);
        QTest::newRow("x 200: left end of the lower edge") << 200 << TBalloonAnchor::LowerEdge << QPoint(0, 23);
        QTest::newRow("x 300: left end of the lower edge") << 300 << TBalloonAnchor::LowerEdge << QPoint(0, 23);
        QTest::newRow("middle of the top edge") << 50 << TBalloonAnchor::TopMiddle << QPoint(60, 1);
        QTest::newRow("centre") << 300 << TBalloonAnchor::Centre << QPoint(60, 12);
    }

    void balloonPoint()
    {
        QFETCH(int, x);
        QFETCH(TBalloonAnchor, anchor);
        QFETCH(QPoint, expected);
        Window w(x);
        w.Top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.Top));
        // The platform may place the window off the screen's origin: the field's screen x is what counts.
        w.Field->move(x - w.Top.mapToGlobal(QPoint(0, 0)).x(), 40);
        const QPoint corner = w.Field->mapToGlobal(QPoint(0, 0));
        QCOMPARE(corner.x(), x);
        QCOMPARE(FieldCheck::BalloonPoint(w.Field, anchor), corner + expected);
    }

    // The rejection shows the balloon at that point with its title, and gives the field the focus back
    // with its whole text selected.
    void rejection_data()
    {
        QTest::addColumn<TBalloonAnchor>("anchor");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownTitle");
        QTest::newRow("leaving check") << TBalloonAnchor::LowerEdge << QString() << QStringLiteral("Предупреждение");
        QTest::newRow("whole check") << TBalloonAnchor::Centre << QStringLiteral("Ошибка") << QStringLiteral("Ошибка");
    }

    void rejection()
    {
        QFETCH(TBalloonAnchor, anchor);
        QFETCH(QString, title);
        QFETCH(QString, shownTitle);
        Window w(50);
        w.Top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.Top));
        w.Top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.Top));
        w.Field->setText(QStringLiteral("abc"));
        w.Other->setFocus();
        FieldCheck::RejectField(w.Field, FieldCheck::IntegerRuleText(), anchor, title);
        TBalloonHint *hint = SharedBalloonHint();
        QVERIFY(hint->IsPending());
        QCOMPARE(hint->Title(), shownTitle);
        QCOMPARE(hint->Text(), FieldCheck::IntegerRuleText());
        QCOMPARE(hint->Point(), FieldCheck::BalloonPoint(w.Field, anchor));
        QVERIFY(w.Field->hasFocus());
        QCOMPARE(w.Field->selectedText(), QStringLiteral("abc"));
        hint->HideHint();
    }
};

QTEST_MAIN(tst_FieldCheck)
#include "tst_FieldCheck.moc"
