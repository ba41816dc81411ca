// Which names the reports folder takes: a name accepted here must stay a file of that folder on
// Linux and on Windows, and must not open a device on Windows.
#include <QTest>

#include "reports/ReportFiles.h"

using namespace Qt::StringLiterals;

class TestReportFiles : public QObject
{
    Q_OBJECT

private slots:
    void safeFileName_data();
    void safeFileName();
};

void TestReportFiles::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("report") << u"16.12.2026 03.00.07_Рабочий график_Все.pdf"_s << true;
    QTest::newRow("dots inside") << u"a..b.pdf"_s << true;
    QTest::newRow("leading dot") << u".hidden"_s << true;
    QTest::newRow("device prefix only") << u"CONSOLE.pdf"_s << true;
    QTest::newRow("COM10") << u"COM10.pdf"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << u"."_s << false;
    QTest::newRow("dot dot") << u".."_s << false;
    QTest::newRow("dot dot blank") << u".. "_s << false;
    QTest::newRow("three dots") << u"..."_s << false;
    QTest::newRow("dot blank dot") << u". ."_s << false;
    QTest::newRow("slash") << u"a/b.pdf"_s << false;
    QTest::newRow("backslash") << u"..\\b.pdf"_s << false;
    QTest::newRow("stream") << u"a.pdf:x"_s << false;
    QTest::newRow("control") << u"a\tb.pdf"_s << false;
    QTest::newRow("CON") << u"con.pdf"_s << false;
    QTest::newRow("NUL with blanks") << u"NUL  .tar.gz"_s << false;
    QTest::newRow("COM1") << u"Com1.pdf"_s << false;
    QTest::newRow("COM0") << u"COM0"_s << false;
    QTest::newRow("LPT0") << u"lpt0.txt"_s << false;
    QTest::newRow("COM superscript one") << u"COM\u00B9.pdf"_s << false;
    QTest::newRow("LPT superscript three") << u"LPT\u00B3"_s << false;
    QTest::newRow("CONIN$") << u"CONIN$.pdf"_s << false;
    QTest::newRow("conout$") << u"conout$"_s << false;
    QTest::newRow("too long") << QString(256, u'я') << false;
    QTest::newRow("too long in UTF-8") << QString(128, u'я') << false;
}

void TestReportFiles::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(reports::isSafeFileName(name), safe);
}

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_ReportFiles.moc"
