// The shared rejection of a bad field: where the balloon points, its title, the focus given back, the
// balloon staying with its field, and the balloon drawn whole on any desktop.
#include "platform/BalloonHint.h"
#include "platform/FieldCheck.h"

#include "UserInput.h"

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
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

    // Two tabs; on the first a page taller than its scroll area, a field half-way down it.
    struct PagedWindow
    {
        QTabWidget Top;
        QScrollArea *Area = new QScrollArea;
        QWidget *Page = new QWidget;
        QLineEdit *Field = new QLineEdit(Page);

        PagedWindow()
        {
            Page->setFixedSize(400, 1200);
            Field->setGeometry(20, 600, 120, 24);
            Area->setWidget(Page);
            Top.addTab(Area, QStringLiteral("Конфигурация"));
            Top.addTab(new QWidget, QStringLiteral("Мониторинг"));
            Top.resize(500, 300);
        }
        // Shown, the field rejected, the balloon at the field.
        bool Rejected()
        {
            Top.show();
            if (!QTest::qWaitForWindowExposed(&Top))
                return false;
            FieldCheck::RejectField(Field, FieldCheck::IntegerRuleText());
            return QTest::qWaitFor([] { return SharedBalloonHint()->isVisible(); });
        }
        QPoint ViewportPoint() const { return Area->viewport()->rect().center(); }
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

    void wholeFieldScrolledIntoView_data()
    {
        QTest::addColumn<int>("cut");    // pixels of the field below (> 0) or above (< 0) the page's visible part
        QTest::newRow("last pixel row below") << 1;
        QTest::newRow("first pixel row above") << -1;
        QTest::newRow("far below") << 500;
        QTest::newRow("far above") << -500;
    }

    // The rejection brings the whole field into view, its lower edge (where the balloon points) too.
    void wholeFieldScrolledIntoView()
    {
        QFETCH(int, cut);
        PagedWindow w;
        w.Top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.Top));
        QScrollBar *bar = w.Area->verticalScrollBar();
        const int fieldTop = w.Field->y();
        bar->setValue(cut > 0 ? fieldTop + w.Field->height() - cut - w.Area->viewport()->height() : fieldTop - cut);
        QCOMPARE(w.Field->visibleRegion().boundingRect().height(), std::max(0, w.Field->height() - std::abs(cut)));
        FieldCheck::RejectField(w.Field, FieldCheck::IntegerRuleText());
        QCOMPARE(w.Field->visibleRegion().boundingRect(), w.Field->rect());
        SharedBalloonHint()->HideHint();
    }

    // The wheel scrolls the page: the balloon goes with its field, and hides once the field is
    // scrolled out rather than point at whatever comes there.
    void balloonFollowsItsFieldOverAScroll()
    {
        PagedWindow w;
        QVERIFY(w.Rejected());
        TBalloonHint *hint = SharedBalloonHint();
        const QScrollBar *bar = w.Area->verticalScrollBar();
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);    // scrolled to the field
        const QPoint placed = hint->pos();

        TurnWheel(w.Area->viewport(), w.ViewportPoint(), -1);
        const int moved = bar->value() - scrolled;
        QVERIFY(moved > 0);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->Point(), FieldCheck::BalloonPoint(w.Field));
        QCOMPARE(hint->pos(), placed - QPoint(0, moved));

        TurnWheel(w.Area->viewport(), w.ViewportPoint(), 1);
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(hint->pos(), placed);

        // Down until the field has gone above the page's visible part.
        while (!w.Field->visibleRegion().isEmpty() && bar->value() < bar->maximum())
            TurnWheel(w.Area->viewport(), w.ViewportPoint(), -1);
        QVERIFY(w.Field->visibleRegion().isEmpty());
        QVERIFY(!hint->isVisible());
        QVERIFY(!hint->IsPending());
        // Scrolled back, the field shows no balloon of old.
        TurnWheel(w.Area->viewport(), w.ViewportPoint(), 3);
        QVERIFY(!hint->IsPending());
    }

    void balloonHidesWithItsField_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("beforeItShows");
        for (bool early : {false, true}) {
            const char *when = early ? ", during the show delay" : "";
            QTest::addRow("another tab%s", when) << "tab" << early;
            QTest::addRow("window closed%s", when) << "close" << early;
            QTest::addRow("field gone%s", when) << "delete" << early;
        }
    }

    // Once its field is no longer shown, the balloon hides (or never shows).
    void balloonHidesWithItsField()
    {
        QFETCH(QString, how);
        QFETCH(bool, beforeItShows);
        PagedWindow w;
        TBalloonHint *hint = SharedBalloonHint();
        if (beforeItShows) {
            w.Top.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.Top));
            FieldCheck::RejectField(w.Field, FieldCheck::IntegerRuleText());
            QVERIFY(hint->IsPending() && !hint->isVisible());
        } else {
            QVERIFY(w.Rejected());
        }
        if (how == u"tab")
            QTest::mouseClick(w.Top.tabBar(), Qt::LeftButton, {}, w.Top.tabBar()->tabRect(1).center());
        else if (how == u"close")
            QVERIFY(w.Top.close());
        else
            delete w.Field;
        QVERIFY(!hint->isVisible());
        QVERIFY(!hint->IsPending());
    }
    void balloonShowsOnlyWhatItPaints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("one line") << FieldCheck::IntegerRuleText() << QString();
        QTest::newRow("three lines, long title")
            << QStringLiteral("Значение вне диапазона.\nДопустимо от 0 до 65535.\nВведите другое значение.")
            << QStringLiteral("Ошибка ввода значения уставки");
    }

    // The balloon's window shows exactly the pixels it paints, its stem's tip at the field's point
    // among them, and each of them opaque: a desktop without a compositor shows every pixel of a
    // translucent window that is left unpainted or partly painted, black or darkened.
    void balloonShowsOnlyWhatItPaints()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        Window w(200);
        w.Top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.Top));
        FieldCheck::RejectField(w.Field, text, TBalloonAnchor::LowerEdge, title);
        TBalloonHint *hint = SharedBalloonHint();
        QTRY_VERIFY(hint->isVisible());
        const QRegion shown = hint->mask();
        QVERIFY(!shown.isEmpty());
        QVERIFY(shown.contains(hint->mapFromGlobal(hint->Point())));

        QImage drawn(hint->size(), QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        hint->render(&drawn, QPoint(), QRegion(),
                     QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const bool inside = shown.contains(QPoint(x, y));
                const int alpha = qAlpha(drawn.pixel(x, y));
                if (alpha != (inside ? 255 : 0))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) %3 the shape has alpha %4")
                                         .arg(x).arg(y).arg(inside ? "inside" : "outside").arg(alpha)));
            }
        hint->HideHint();
    }
};

QTEST_MAIN(tst_FieldCheck)
#include "tst_FieldCheck.moc"
