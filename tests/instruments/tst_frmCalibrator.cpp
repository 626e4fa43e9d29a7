// The calibration wizard window: pages, buttons, the cancel question and the restart on showing.

#include "instruments/frmCalibrator.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QWizard>

// Each test builds its own form around the injected message box, so a cancel question is answered
// in code and never blocks the run in a modal loop. Questions collects what was asked and is
// emptied before each test.
class tst_frmCalibrator : public QObject
{
    Q_OBJECT

private:
    QStringList Questions;
    // init() does not reset this, so a test whose result depends on the reply sets it before the
    // click that asks.
    QMessageBox::StandardButton Answer = QMessageBox::No;

    // The lambda reads Answer when the box is asked for, not when the form is built, so one form
    // can be told No first and Yes later.
    TformCalibrator::MessageBoxFn Recorder()
    {
        return [this](QWidget *, QMessageBox::Icon icon, const QString &, const QString &text, QMessageBox::StandardButtons buttons) {
            Questions << text;
            // A wrong icon or button set adds a second entry, so the tests' comparisons of the
            // list or its size fail without a check of their own.
            if (icon != QMessageBox::Warning || buttons != (QMessageBox::Yes | QMessageBox::No))
                Questions << QStringLiteral("unexpected box");
            return Answer;
        };
    }
    static QAbstractButton *Button(TformCalibrator &form, QWizard::WizardButton which)
    {
        return form.Wizard()->button(which);
    }
    // isVisible() is true only when the ancestors are shown too, so the form must be shown before
    // this is asked.
    static bool Usable(QAbstractButton *b) { return b->isVisible() && b->isEnabled(); }

private slots:
    void init() { Questions.clear(); }

    void pagesAndButtons()
    {
        TformCalibrator form(Recorder());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Автоматическая калибровка"));
        QCOMPARE(form.size(), QSize(745, 546));
        QWizard *wizard = form.findChild<QWizard *>(QStringLiteral("MainWizard"));
        QVERIFY(wizard);
        // QWizard is a dialog and would normally be a window of its own; here it has to be
        // embedded in the form.
        QVERIFY(!wizard->isWindow());
        QCOMPARE(wizard->currentPage()->objectName(), QStringLiteral("wpStart"));
        QCOMPARE(wizard->currentPage()->subTitle(), QStringLiteral("Калибровка устройства в автоматическом режиме"));
        for (auto which : {QWizard::CustomButton1, QWizard::CustomButton2, QWizard::NextButton, QWizard::FinishButton,
                           QWizard::CancelButton, QWizard::HelpButton})
            QVERIFY2(Usable(Button(form, which)), qPrintable(Button(form, which)->text()));
        QCOMPARE(Button(form, QWizard::CustomButton1)->text(), QStringLiteral("В начало"));
        QCOMPARE(Button(form, QWizard::CustomButton2)->text(), QStringLiteral("В конец"));

        QTest::mouseClick(Button(form, QWizard::NextButton), Qt::LeftButton);
        QCOMPARE(wizard->currentPage()->objectName(), QStringLiteral("wpGetReadyStats"));
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Подготовка устройств"));
        for (const char *name : {"lbMetranStatus", "lbCommutatorStatus", "lbEndDeviceStatus"})
            QCOMPARE(form.findChild<QLabel *>(QLatin1String(name))->text(), QStringLiteral("не готов"));
        for (const char *name : {"shMetranStatus", "shCommutatorStatus", "shEndDeviceStatus"})
            QCOMPARE(form.findChild<QFrame *>(QLatin1String(name))->palette().color(QPalette::Window), QColor(255, 0, 0));
        // The click must leave the status as it was: still "не готов".
        QTest::mouseClick(form.findChild<QAbstractButton *>(QStringLiteral("btnCalibratorConf")), Qt::LeftButton);
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lbMetranStatus"))->text(), QStringLiteral("не готов"));

        // To the summary: only "Готово" is left, and it closes without a question.
        QTest::mouseClick(Button(form, QWizard::CustomButton2), Qt::LeftButton);
        QCOMPARE(wizard->currentPage()->objectName(), QStringLiteral("wpFinish"));
        QVERIFY(Usable(Button(form, QWizard::FinishButton)));
        // Visibility alone is checked here, since a button that is merely disabled would still be
        // on the page.
        for (auto which : {QWizard::CustomButton1, QWizard::CustomButton2, QWizard::BackButton, QWizard::NextButton,
                           QWizard::CancelButton, QWizard::HelpButton})
            QVERIFY2(!Button(form, which)->isVisible(), qPrintable(Button(form, which)->text()));
        QTest::mouseClick(Button(form, QWizard::FinishButton), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QVERIFY(Questions.isEmpty());

        // Shown again: the welcome page.
        form.show();
        // The same form was left on wpFinish, so finding wpStart proves that showing it restarts
        // the wizard. Cancel, hidden on the summary, must be back as well.
        QCOMPARE(wizard->currentPage()->objectName(), QStringLiteral("wpStart"));
        QVERIFY(Usable(Button(form, QWizard::CancelButton)));
    }

    void cancelAsks()
    {
        TformCalibrator form(Recorder());
        form.show();
        // Leaves the first page, so that a refused cancel, which stays on PageGetReadyStats, can
        // be told from a restart.
        QTest::mouseClick(Button(form, QWizard::NextButton), Qt::LeftButton);
        Answer = QMessageBox::No;
        QTest::mouseClick(Button(form, QWizard::CancelButton), Qt::LeftButton);
        QCOMPARE(Questions, QStringList{QStringLiteral("Отменить калибровку?")});
        QVERIFY(form.isVisible());
        QCOMPARE(form.Wizard()->currentId(), int(TformCalibrator::PageGetReadyStats));

        Answer = QMessageBox::Yes;
        // Escape goes to the form, not to the wizard, and must ask the same question. The list
        // still holds the entry from the refused click, hence two.
        QTest::keyClick(&form, Qt::Key_Escape);
        QCOMPARE(Questions.size(), 2);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(tst_frmCalibrator)
#include "tst_frmCalibrator.moc"
