// Which names the reports folder takes: a name accepted here must stay a file of that folder on
// Linux and on Windows, must not open a device on Windows, and must fit each platform's file systems.
#include <QTest>

#include "reports/ReportFiles.h"

using namespace Qt::StringLiterals;
using reports::FileNameRule;

// Checks isSafeFileName under both rules on every build, so the Windows cases also run on Linux.
class TestReportFiles : public QObject
{
    Q_OBJECT

private slots:
    void safeFileName_data();
    void safeFileName();
};

// Each row gives a name and the expected answer under the Posix rule and the Windows rule.
void TestReportFiles::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("posix");
    QTest::addColumn<bool>("windows");
    QTest::newRow("report") << u"16.12.2026 03.00.07_Рабочий график_Все.pdf"_s << true << true;
    QTest::newRow("dots inside") << u"a..b.pdf"_s << true << true;
    QTest::newRow("leading dot") << u".hidden"_s << true << true;
    // CONSOLE only begins with a device name, so it is accepted.
    QTest::newRow("device prefix only") << u"CONSOLE.pdf"_s << true << true;
    // COM10 names no device; COM1 to COM9 and the superscript forms do.
    QTest::newRow("COM10") << u"COM10.pdf"_s << true << true;
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("dot") << u"."_s << false << false;
    QTest::newRow("dot dot") << u".."_s << false << false;
    // Trailing blanks and dots are dropped by Windows, so ".. " still means "..".
    QTest::newRow("dot dot blank") << u".. "_s << false << false;
    QTest::newRow("three dots") << u"..."_s << false << false;
    QTest::newRow("dot blank dot") << u". ."_s << false << false;
    QTest::newRow("slash") << u"a/b.pdf"_s << false << false;
    QTest::newRow("backslash") << u"..\\b.pdf"_s << false << false;
    QTest::newRow("stream") << u"a.pdf:x"_s << false << false;
    QTest::newRow("control") << u"a\tb.pdf"_s << false << false;
    QTest::newRow("CON") << u"con.pdf"_s << false << false;
    // Blanks before the extensions still leave the name NUL, a device.
    QTest::newRow("NUL with blanks") << u"NUL  .tar.gz"_s << false << false;
    QTest::newRow("COM1") << u"Com1.pdf"_s << false << false;
    QTest::newRow("COM0") << u"COM0"_s << false << false;
    QTest::newRow("LPT0") << u"lpt0.txt"_s << false << false;
    // Superscript digits count as COM and LPT port numbers on Windows.
    QTest::newRow("COM superscript one") << u"COM\u00B9.pdf"_s << false << false;
    QTest::newRow("LPT superscript three") << u"LPT\u00B3"_s << false << false;
    QTest::newRow("CONIN$") << u"CONIN$.pdf"_s << false << false;
    QTest::newRow("conout$") << u"conout$"_s << false << false;
    // 256 units is too long under both rules.
    QTest::newRow("too long") << QString(256, u'я') << false << false;

    // A time-stamped name with 90 Cyrillic letters in its preset: 145 UTF-16 units, 263 UTF-8 bytes.
    QTest::newRow("time stamp, long Cyrillic preset")
        << QStringLiteral("13.03.2024 14.07.09_Отработанное время расширенный_") + QString(90, u'ж') + QStringLiteral(".xls")
        << false << true;
    // 251 letters plus ".pdf" makes 255 units and 255 UTF-8 bytes, the longest accepted name under
    // both rules.
    QTest::newRow("255 ASCII") << QString(251, u'a') + QStringLiteral(".pdf") << true << true;
    QTest::newRow("256 ASCII") << QString(252, u'a') + QStringLiteral(".pdf") << false << false;
    // 255 Cyrillic letters are 255 UTF-16 units but 510 UTF-8 bytes: the Posix rule counts UTF-8
    // bytes, the Windows rule UTF-16 units.
    QTest::newRow("255 Cyrillic letters") << QString(255, u'я') << false << true;
    QTest::newRow("256 Cyrillic letters") << QString(256, u'я') << false << false;
    // 127 two-byte letters and one ASCII byte give exactly 255 UTF-8 bytes.
    QTest::newRow("127 Cyrillic letters and one ASCII") << QString(127, u'я') + u'a' << true << true;
    // 128 two-byte letters give 256 UTF-8 bytes, one too many for Posix.
    QTest::newRow("128 Cyrillic letters") << QString(128, u'я') << false << true;
    // U+1F4C4: two UTF-16 units, four UTF-8 bytes.
    QTest::newRow("surrogate pairs at 255 units") << QString(251, u'a') + QStringLiteral("\U0001F4C4\U0001F4C4") << false << true;
    // 252 letters plus two pairs make 256 units; the row at 255 units has 259 UTF-8 bytes, so
    // Posix rejects it while Windows accepts it.
    QTest::newRow("surrogate pairs at 256 units")
        << QString(252, u'a') + QStringLiteral("\U0001F4C4\U0001F4C4") << false << false;
    // A colon is rejected under both rules, as in the stream row.
    QTest::newRow("colon") << QStringLiteral("Отчет: март.pdf") << false << false;
}

void TestReportFiles::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, posix);
    QFETCH(bool, windows);
    // Both explicit rules are checked, then the overload without a rule.
    QCOMPARE(reports::isSafeFileName(name, FileNameRule::Posix), posix);
    QCOMPARE(reports::isSafeFileName(name, FileNameRule::Windows), windows);
    // The build's own rule is one of the two, and the one used by default.
    QCOMPARE(reports::isSafeFileName(name), reports::nativeFileNameRule() == FileNameRule::Windows ? windows : posix);
}

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_ReportFiles.moc"
