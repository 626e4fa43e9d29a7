// The verification stage selector: its forty stages, the refused close with nothing ticked, Esc,
// and the order in which a run walks the ticked stages.

#include "instruments/frmThermalPairSelector.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using Stages = QList<int>;

class tst_ThermalPairSelector : public QObject
{
    Q_OBJECT

private:
    QStringList Messages;
    QStringList Captions;

    TformThermalPairSelector::MessageBoxFn Recorder()
    {
        return [this](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                      QMessageBox::StandardButtons) {
            Messages << text;
            Captions << caption;
            return QMessageBox::Ok;
        };
    }
    static void Tick(TformThermalPairSelector &form, const Stages &stages)
    {
        for (int stage : stages)
            form.lbStages->item(stage)->setCheckState(Qt::Checked);
    }
    static Stages Ticked(const TformThermalPairSelector &form)
    {
        Stages ticked;
        for (int i = 0; i < form.lbStages->count(); ++i)
            if (form.lbStages->item(i)->checkState() == Qt::Checked)
                ticked << i;
        return ticked;
    }
    // Shows the window modally as the verification does and runs `operate` inside its loop.
    static int RunModal(TformThermalPairSelector &form, std::function<void()> operate)
    {
        QTimer::singleShot(0, &form, [&form, operate] {
            QTRY_VERIFY(form.isVisible());
            operate();
        });
        return form.exec();
    }

private slots:
    void init()
    {
        Messages.clear();
        Captions.clear();
    }

    void stagesAndWindow()
    {
        TformThermalPairSelector form(Recorder());
        QCOMPARE(form.windowTitle(), QStringLiteral(" Выберете стартовый этап процедуры поверки"));
        // The designed size, grown where the font needs more room: every stage shows without scrolling.
        QCOMPARE(form.size().expandedTo(QSize(265, 639)), form.size());
        QCOMPARE(form.minimumSize(), form.maximumSize());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int stage = 0; stage < form.lbStages->count(); ++stage)
            QVERIFY2(form.lbStages->viewport()->rect().contains(form.lbStages->visualItemRect(form.lbStages->item(stage))),
                     qPrintable(form.lbStages->item(stage)->text()));
        form.hide();
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(form.lbStages->count(), 40);
        QCOMPARE(form.lbStages->item(0)->text(), QStringLiteral("1. Pt 10"));
        QCOMPARE(form.lbStages->item(14)->text(), QStringLiteral("15. 53М"));
        QCOMPARE(form.lbStages->item(24)->text(), QStringLiteral("25. R (ТПП13)"));
        QCOMPARE(form.lbStages->item(37)->text(), QStringLiteral("38. Напряжение -80..80 мВ"));
        QCOMPARE(form.lbStages->item(39)->text(), QStringLiteral("40. Сопротивление 0-2100"));
        QCOMPARE(form.lbStages->currentRow(), 0);
        QCOMPARE(form.CurrentStage, 0);
        QVERIFY(Ticked(form).isEmpty());
        QCOMPARE(form.btnSelectAll->text(), QStringLiteral("Включить ВСЕ"));
        QCOMPARE(form.btnUnSelectAll->text(), QStringLiteral("Снять ВСЕ"));
        QCOMPARE(form.btnNext->text(), QStringLiteral("Продолжить >>"));

        form.btnSelectAll->click();
        QCOMPARE(Ticked(form).size(), 40);
        form.btnUnSelectAll->click();
        QVERIFY(Ticked(form).isEmpty());
    }

    // "Продолжить >>" with nothing ticked keeps the window open with its message; once a stage is
    // ticked it closes on the first ticked one, whatever the order of ticking.
    void closeNeedsATick()
    {
        TformThermalPairSelector form(Recorder());
        const int result = RunModal(form, [&] {
            form.btnNext->click();
            QVERIFY(form.isVisible());
            QCOMPARE(form.CurrentStage, -1);
            QCOMPARE(Messages, QStringList{QStringLiteral("Должен быть включен хотябы один диапазон!")});
            QCOMPARE(Captions, QStringList{QApplication::applicationDisplayName()});   // a plain message box
            form.close();     // any other way of closing is refused too
            QVERIFY(form.isVisible());
            QCOMPARE(Messages.size(), 2);
            Tick(form, {31});
            Tick(form, {7});
            form.btnNext->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
        QCOMPARE(form.CurrentStage, 7);
    }

    void escapeCancels()
    {
        TformThermalPairSelector form(Recorder());
        const int result = RunModal(form, [&] {
            Tick(form, {3});
            QTest::keyClick(&form, Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!form.isVisible());
        QVERIFY(Messages.isEmpty());
        QCOMPARE(Ticked(form), Stages{3});
    }

    void nextStage_data()
    {
        QTest::addColumn<Stages>("ticked");
        QTest::addColumn<Stages>("walk");   // the first stage, then each NextStage result
        QTest::newRow("one stage") << Stages{5} << Stages{5, 41};
        QTest::newRow("last only") << Stages{39} << Stages{39, 41};
        QTest::newRow("list order") << Stages{39, 0, 32, 24, 37} << Stages{0, 24, 32, 37, 39, 41};
        QTest::newRow("neighbours") << Stages{10, 11, 12} << Stages{10, 11, 12, 41};
        Stages all;
        for (int i = 0; i < 40; ++i)
            all << i;
        QTest::newRow("all") << all << (Stages(all) << 41);
    }
    void nextStage()
    {
        QFETCH(Stages, ticked);
        QFETCH(Stages, walk);
        TformThermalPairSelector form(Recorder());
        RunModal(form, [&] {
            if (ticked.size() == 40)
                form.btnSelectAll->click();
            else
                Tick(form, ticked);
            form.btnNext->click();
        });
        Stages walked{form.CurrentStage};
        while (walked.last() < 40 && walked.size() <= 41)
            walked << int(form.NextStage());
        QCOMPARE(walked, walk);
        // A completed run leaves nothing ticked; CurrentStage stays on the last stage run.
        QVERIFY(Ticked(form).isEmpty());
        QCOMPARE(form.CurrentStage, walk[walk.size() - 2]);
        QVERIFY(Messages.isEmpty());
    }

    // A run stopped midway keeps the ticks of the running stage and of those it had not got to;
    // the next showing starts there.
    void stoppedRunKeepsTicks()
    {
        TformThermalPairSelector form(Recorder());
        RunModal(form, [&] {
            Tick(form, {2, 20, 30});
            form.btnNext->click();
        });
        QCOMPARE(form.NextStage(), 20u);
        QCOMPARE(Ticked(form), (Stages{20, 30}));
        RunModal(form, [&] { form.btnNext->click(); });
        QCOMPARE(form.CurrentStage, 20);
    }
};

QTEST_MAIN(tst_ThermalPairSelector)
#include "tst_ThermalPairSelector.moc"
