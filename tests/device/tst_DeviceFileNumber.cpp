#include "device/DeviceFileNumber.h"
#include "device/UiNumber.h"
#include "device/Util.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

enum Width { Single, Double };
enum Style { Usual, From1E5, NanUpper };

TNumberTextFormat FormatOf(int style)
{
    switch (style) {
    case From1E5: return FileNumberFormatFrom1E5();
    case NanUpper: return FileNumberFormatNanUpper();
    default: return FileNumberFormat();
    }
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

} // namespace

class TestDeviceFileNumber : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("text");

        auto row = [](const char *name, double value, Width width, const char *text, Style style = Usual) {
            QTest::newRow(name) << value << int(width) << int(style) << QString::fromLatin1(text);
        };
        // Integral values, halves, signs.
        row("1", 1.0, Double, "1");
        row("1.5", 1.5, Double, "1.5");
        row("0.5", 0.5, Double, "0.5");
        row("-5", -5.0, Double, "-5");
        row("-5 single", -5.0f, Single, "-5");
        row("4 single", 4.0f, Single, "4");
        row("12.5 single", 12.5f, Single, "12.5");
        row("20.5", 20.5, Double, "20.5");
        row("50", 50.0, Double, "50");
        row("100", 100.0, Double, "100");
        row("1000 without grouping", 1000.0, Double, "1000");
        row("230.25", 230.25, Double, "230.25");
        row("230.5", 230.5, Double, "230.5");
        row("-0.25", -0.25, Double, "-0.25");
        row("zero", 0.0, Double, "0");
        row("negative zero", -0.0, Double, "0");
        row("code 2^32-1", 4294967295.0, Double, "4294967295");
        // Singles are widened exactly before the 15 digits.
        row("0.1 single", 0.1f, Single, "0.100000001490116");
        row("0.1 double", 0.1, Double, "0.1");
        row("1.1 single", 1.1f, Single, "1.10000002384186");
        row("3.7 single", 3.7f, Single, "3.70000004768372");
        row("4.01 single", 4.01f, Single, "4.01000022888184");
        row("12.34 single", 12.34f, Single, "12.3400001525879");
        row("23.4567 single", 23.4567f, Single, "23.4566993713379");
        row("1/3", 1.0 / 3.0, Double, "0.333333333333333");
        row("0.1+0.2 rounds to 0.3", 0.1 + 0.2, Double, "0.3");
        // Exponent form below 0.0001 and from 10^15 on.
        row("0.0001", 0.0001, Double, "0.0001");
        row("0.00005", 0.00005, Double, "5E-5");
        row("0.000001", 0.000001, Double, "1E-6");
        row("1.5E-6", 1.5e-6, Double, "1.5E-6");
        row("0.0001 single", 0.0001f, Single, "9.99999974737875E-5");
        row("0.00001 single", 0.00001f, Single, "9.99999974737875E-6");
        row("0.000003 single", 0.000003f, Single, "3.00000010611257E-6");
        row("1E15", 1e15, Double, "1E15");
        row("999999999999999", 999999999999999.0, Double, "999999999999999");
        row("rounds up to 1E15", 999999999999999.9, Double, "1E15");
        row("1.5E20", 1.5e20, Double, "1.5E20");
        row("1E20", 1e20, Double, "1E20");
        row("-1E-6", -1e-6, Double, "-1E-6");
        // Special values.
        row("NaN", NaN, Double, "NaN");
        row("NaN single", double(std::numeric_limits<float>::quiet_NaN()), Single, "NaN");
        row("INF", Inf, Double, "INF");
        row("-INF", -Inf, Double, "-INF");
        // The power meter's monitoring section spells NaN in capitals.
        row("NAN power meter monitoring", NaN, Double, "NAN", NanUpper);
        row("0.00005 power meter monitoring", 0.00005, Double, "5E-5", NanUpper);
        // The power meter's adjustment section keeps plain notation down to 0.00001.
        row("0.00005 from 1E-5", 0.00005, Double, "0.00005", From1E5);
        row("0.00001 from 1E-5", 0.00001, Double, "0.00001", From1E5);
        row("0.000005 from 1E-5", 0.000005, Double, "5E-6", From1E5);
        row("1E15 from 1E-5", 1e15, Double, "1E15", From1E5);
        row("-2.5 from 1E-5", -2.5, Double, "-2.5", From1E5);
    }

    void numberText()
    {
        QFETCH(double, value);
        QFETCH(int, width);
        QFETCH(int, style);
        QFETCH(QString, text);

        // Files hold '.' whatever the process-wide separator is.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const TNumberTextFormat format = FormatOf(style);
        const QString written = width == Single ? FileNumberText(float(value), format) : FileNumberText(value, format);
        QCOMPARE(written, text);

        // And the text reads back as the value it was written from.
        if (std::isnan(value)) {
            QVERIFY(std::isnan(ParseFileNumber(written).value()));
        } else if (width == Single) {
            QCOMPARE(ParseFileSingle(written).value(), float(value));
        } else if (QByteArray(QTest::currentDataTag()).contains("round")) {
            QCOMPARE(ParseFileNumber(written).value(), ParseFileNumber(text).value());
        } else {
            QCOMPARE(ParseFileNumber(written).value(), value);
        }
    }

    void singlesSurviveTheirText()
    {
        for (float value : {0.1f, 3.7f, 1e-7f, 123456.789f, -0.0001f, 3.4028235e38f, 1.17549435e-38f, 1e-45f,
                            16777217.0f, 2.5e-5f, 9.99e14f, 7e15f}) {
            const QString text = FileNumberText(value);
            QCOMPARE(ParseFileSingle(text).value(), value);
        }
    }

    void numberParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<double>("value");

        QTest::newRow("1.5") << "1.5" << true << 1.5;
        QTest::newRow("integer") << "42" << true << 42.0;
        QTest::newRow("signs") << "-0.25" << true << -0.25;
        QTest::newRow("plus") << "+2" << true << 2.0;
        QTest::newRow("5E-5") << "5E-5" << true << 5e-5;
        QTest::newRow("lower e, plus exponent") << "1.5e+20" << true << 1.5e20;
        QTest::newRow("blanks around") << "  12.5 " << true << 12.5;
        QTest::newRow("point first") << ".5" << true << 0.5;
        QTest::newRow("point last") << "5." << true << 5.0;
        QTest::newRow("underflow is zero") << "1E-400" << true << 0.0;
        QTest::newRow("INF") << "INF" << true << Inf;
        QTest::newRow("+inf") << "+inf" << true << Inf;
        QTest::newRow("-Inf") << "-Inf" << true << -Inf;
        QTest::newRow("comma refused") << "1,5" << false << 0.0;
        QTest::newRow("grouping refused") << "1 000" << false << 0.0;
        QTest::newRow("grouping comma refused") << "1,000.5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blank") << "  " << false << 0.0;
        QTest::newRow("two points") << "1.5.2" << false << 0.0;
        QTest::newRow("lone point") << "." << false << 0.0;
        QTest::newRow("exponent without digits") << "1E" << false << 0.0;
        QTest::newRow("exponent only") << "E5" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        QTest::newRow("text after") << "1.5V" << false << 0.0;
        QTest::newRow("overflow") << "1E400" << false << 0.0;
        QTest::newRow("infinity word") << "infinity" << false << 0.0;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661") << false << 0.0;
    }

    void numberParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(double, value);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const auto parsed = ParseFileNumber(text);
        QCOMPARE(parsed.has_value(), number);
        if (number)
            QCOMPARE(*parsed, value);
    }

    void nanWordsInAnyCase()
    {
        for (const char *word : {"NaN", "NAN", "nan", " NaN "})
            QVERIFY(std::isnan(ParseFileNumber(word).value()));
    }

    void singleRange()
    {
        QCOMPARE(ParseFileSingle("3.4028235E38").value(), std::numeric_limits<float>::max());
        QVERIFY(!ParseFileSingle("1E39"));
        QVERIFY(!ParseFileSingle("-1E39"));
        QVERIFY(std::isinf(ParseFileSingle("-INF").value()));
        QCOMPARE(ParseFileSingle("4.01000022888184").value(), 4.01f);
    }

    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("decimal") << "769" << true << 769LL;
        QTest::newRow("negative") << "-1" << true << -1LL;
        QTest::newRow("plus") << "+7" << true << 7LL;
        QTest::newRow("blanks") << " 12 " << true << 12LL;
        QTest::newRow("large") << "4294967295" << true << 4294967295LL;
        QTest::newRow("true") << "TRUE" << true << 1LL;
        QTest::newRow("false") << "false" << true << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("real") << "1.5" << false << 0LL;
        QTest::newRow("two signs") << "+-3" << false << 0LL;
        QTest::newRow("word") << "yes" << false << 0LL;
    }

    void integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(qlonglong, value);
        const auto parsed = ParseFileInteger(text);
        QCOMPARE(parsed.has_value(), number);
        if (number)
            QCOMPARE(qlonglong(*parsed), value);
    }

    void throwingForms()
    {
        QCOMPARE(FileDouble("2.5"), 2.5);
        QVERIFY_THROWS_EXCEPTION(EDeviceFileError, FileDouble("2,5"));
        QVERIFY_THROWS_EXCEPTION(EDeviceFileError, FileSingle(""));
        QCOMPARE(FileInteger("65535", 0, 65535), int64_t(65535));
        QVERIFY_THROWS_EXCEPTION(EDeviceFileError, FileInteger("70000", 0, 65535));
        QVERIFY_THROWS_EXCEPTION(EDeviceFileError, FileInteger("-1", 0, 65535));
        QCOMPARE(FileBoolText(true), QStringLiteral("true"));
        QCOMPARE(FileBoolText(false), QStringLiteral("false"));
    }

    void pointFormatSettings()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const QLocale point = PointFormatSettings();
        QCOMPARE(point.toString(1.5), QStringLiteral("1.5"));
        QCOMPARE(point.toString(1234567.0, 'f', 0), QStringLiteral("1234567"));
        bool ok = false;
        QCOMPARE(point.toDouble(QStringLiteral("1.5"), &ok), 1.5);
        QVERIFY(ok);
        point.toDouble(QStringLiteral("1,5"), &ok);
        QVERIFY(!ok);
    }

    void movingAverage()
    {
        MovingAverageBuffer buffer;
        buffer.Samples[0] = 100;    // stale samples are never read
        ResetMovingAverage(buffer);
        QCOMPARE(MovingAverage(buffer, 1), 1.0);
        QCOMPARE(MovingAverage(buffer, 2), 1.5);
        QCOMPARE(MovingAverage(buffer, 3), 2.0);
        QCOMPARE(MovingAverage(buffer, 4), 2.5);
        QCOMPARE(MovingAverage(buffer, 5), 3.0);
        QCOMPARE(MovingAverage(buffer, 6), 4.0);      // the sixth replaces the first
        QCOMPARE(MovingAverage(buffer, 7), 5.0);
        for (int i = 0; i < 12; ++i)
            MovingAverage(buffer, 10);
        QCOMPARE(MovingAverage(buffer, 20), 12.0);    // only the last five count
        ResetMovingAverage(buffer);
        QCOMPARE(MovingAverage(buffer, -3), -3.0);
    }

    void uiNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<double>("value");
        QTest::newRow("comma") << "1,5" << true << 1.5;
        QTest::newRow("integer") << "230" << true << 230.0;
        QTest::newRow("negative") << "-0,25" << true << -0.25;
        QTest::newRow("exponent") << "5E-5" << true << 5e-5;
        QTest::newRow("point refused") << "1.5" << false << 0.0;
        QTest::newRow("grouping refused") << "1 000" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("NaN is no input") << "NaN" << false << 0.0;
    }

    void uiNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(double, value);
        const auto parsed = ParseUiNumber(text);
        QCOMPARE(parsed.has_value(), number);
        if (number)
            QCOMPARE(*parsed, value);
    }

    void uiTexts()
    {
        QCOMPARE(UiNumberText(1.5), QStringLiteral("1,5"));
        QCOMPARE(UiNumberText(1000.0), QStringLiteral("1000"));
        QCOMPARE(UiNumberText(double(0.1f)), QStringLiteral("0,100000001490116"));
        QCOMPARE(UiNumberText(0.00005), QStringLiteral("5E-5"));
        QCOMPARE(UiNumberText(0.00005, -5), QStringLiteral("0,00005"));
        // Five significant digits (coefficient factors in the adjustment log).
        QCOMPARE(UiNumberText(1 + 591000 * 7.450580596923828e-9, -5, 5), QStringLiteral("1,0044"));
        QCOMPARE(UiNumberText(2.0, -5, 5), QStringLiteral("2"));
        QCOMPARE(UiNumberText(0.99999999, -5, 5), QStringLiteral("1"));
        QCOMPARE(UiNumberText(-0.123456, -5, 5), QStringLiteral("-0,12346"));
        QCOMPARE(UiNumberText(123456.0, -5, 5), QStringLiteral("1,2346E5"));
        QCOMPARE(UiFixedText(25.4, 2), QStringLiteral("25,40"));
        QCOMPARE(UiFixedText(1234.5, 1), QStringLiteral("1234,5"));
        QCOMPARE(ParseUiInteger(" 247 ").value(), 247);
        QVERIFY(!ParseUiInteger("2147483648"));
        QVERIFY(!ParseUiInteger("1,5"));
        QVERIFY(!ParseUiInteger("true"));
        QCOMPARE(UiLocale().decimalPoint(), QStringLiteral(","));
        QCOMPARE(UiLocale().toString(1234.5, 'f', 1), QStringLiteral("1234,5"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceFileNumber)
#include "tst_DeviceFileNumber.moc"
