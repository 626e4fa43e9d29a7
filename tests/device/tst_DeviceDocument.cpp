// The writer of device files: attributes and children in the order they were set, the layout of the
// files (declaration, two blanks per level, texts kept with their elements), and values that read back
// exactly whatever characters they hold.

#include "device/DeviceDocument.h"

#include <QDomDocument>
#include <QTest>

// Elements are held by value but act as handles: changes made through them appear in the
// document's ToBytes. The first two tests compare the written text itself, while the last parses
// it with QDomDocument, so the writer is checked against an independent reader.
class TestDeviceDocument : public QObject
{
    Q_OBJECT

private slots:
    void attributesKeepTheirOrder()
    {
        TDeviceDocument document("Root");
        TDeviceElement section = document.DocumentElement().AppendElement("Configuration");
        // Not alphabetical, and long enough that a hash order would differ.
        const QStringList names{"PortSpeed", "PortAddress", "PortSwDelay", "SensorTypeCh1", "SensorTypeCh2",
                                "SensorTypeConn1", "ColdSpaiUSE", "ColdSpaiVALUE", "AO1Mode", "AO1Safe", "h2", "delayOff"};
        for (int i = 0; i < names.size(); ++i)
            section.SetAttribute(names[i], QString::number(i));
        section.SetAttribute("PortAddress", "247");    // set again: the value changes, the place stays
        QString expected = "<Configuration";
        // Each value is the index of its name, except the one set twice, so the expected text runs
        // PortSpeed="0" PortAddress="247" PortSwDelay="2" and so on. Appending PortAddress again
        // at the end, or keeping its old value 1, would break the match.
        for (int i = 0; i < names.size(); ++i)
            expected += QStringLiteral(" %1=\"%2\"").arg(names[i], names[i] == "PortAddress" ? "247" : QString::number(i));
        QVERIFY2(QString::fromUtf8(document.ToBytes()).contains(expected + "/>"), document.ToBytes().constData());
    }

    void layout()
    {
        TDeviceDocument document("ZelvikConfigurator");
        TDeviceElement device = document.DocumentElement().AppendElement("Device");
        TDeviceElement identification = device.AppendElement("Identification");
        identification.AppendComment("ЛОРК2-D1 DI-16");
        identification.AppendTextElement("Type", "769");
        // An element given an empty text keeps separate opening and closing tags, whereas Empty
        // below, which never gets a text, is written as a single self-closing tag.
        identification.AppendTextElement("User", "");
        TDeviceElement section = device.AppendElement("Monitoring");
        TDeviceElement channel = section.AppendElement("DI");
        channel.SetAttribute("portID", "0");
        // The first child of a name is found again; its text is replaced.
        channel.ChildElement("Value").SetText("1");
        // Nothing appended Value, so the first call created it and this one finds it. The expected
        // output has one Value holding 0, not two.
        channel.ChildElement("Value").SetText("0");
        section.AppendElement("Empty");
        // The whole output is compared, so the indentation and the final line break are part of
        // the contract.
        QCOMPARE(QString::fromUtf8(document.ToBytes()),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<ZelvikConfigurator>\n"
                                "  <Device>\n"
                                "    <Identification>\n"
                                "      <!--ЛОРК2-D1 DI-16-->\n"
                                "      <Type>769</Type>\n"
                                "      <User></User>\n"
                                "    </Identification>\n"
                                "    <Monitoring>\n"
                                "      <DI portID=\"0\">\n"
                                "        <Value>0</Value>\n"
                                "      </DI>\n"
                                "      <Empty/>\n"
                                "    </Monitoring>\n"
                                "  </Device>\n"
                                "</ZelvikConfigurator>\n"));
    }

    void valuesReadBackExactly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("markup") << "a<b>c&d\"e'f";
        // An XML parser turns a raw CR LF or CR into LF, and raw tabs and line breaks in
        // attributes into blanks. They survive only when written as character references.
        QTest::newRow("line breaks and tabs") << "1\r\n2\n3\r4\t5";
        // XML forbids this sequence as plain text in an element, so its closing bracket has to be
        // escaped.
        QTest::newRow("end of a CDATA") << "x]]>y";
        QTest::newRow("Cyrillic") << "Иванов И. И.";
        QTest::newRow("blanks") << "  4,012300  ";
    }

    void valuesReadBackExactly()
    {
        QFETCH(QString, value);
        TDeviceDocument document("Root");
        TDeviceElement element = document.DocumentElement().AppendElement("E");
        element.SetAttribute("a", value);
        // The same value goes into an attribute and a text because the two need different
        // escaping; a quote, for example, matters only in the attribute.
        element.AppendTextElement("T", value);
        QDomDocument read;
        // Fails when the output is not well-formed, so a missed escape of markup shows here before
        // the values are compared.
        QVERIFY(read.setContent(document.ToBytes()));
        const QDomElement e = read.documentElement().firstChildElement("E");
        QCOMPARE(e.attribute("a"), value);
        // The text must come back without any of the layout's indentation, which is why the writer
        // keeps a text on the line of its tags.
        QCOMPARE(e.firstChildElement("T").text(), value);
    }
};

QTEST_GUILESS_MAIN(TestDeviceDocument)
#include "tst_DeviceDocument.moc"
