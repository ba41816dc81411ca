// Report file names against the file systems' limits of each platform.
#include <QtTest>

#include "reports/ReportFiles.h"

using reports::FileNameRule;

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
    QTest::addColumn<bool>("posix");
    QTest::addColumn<bool>("windows");

    // A time-stamped name with 90 Cyrillic letters in its preset: 145 UTF-16 units, 263 UTF-8 bytes.
    QTest::newRow("time stamp, long Cyrillic preset")
        << QStringLiteral("13.03.2024 14.07.09_Отработанное время расширенный_") + QString(90, u'ж') + QStringLiteral(".xls")
        << false << true;
    QTest::newRow("255 ASCII") << QString(251, u'a') + QStringLiteral(".pdf") << true << true;
    QTest::newRow("256 ASCII") << QString(252, u'a') + QStringLiteral(".pdf") << false << false;
    QTest::newRow("255 Cyrillic letters") << QString(255, u'я') << false << true;
    QTest::newRow("256 Cyrillic letters") << QString(256, u'я') << false << false;
    QTest::newRow("127 Cyrillic letters and one ASCII") << QString(127, u'я') + u'a' << true << true;
    QTest::newRow("128 Cyrillic letters") << QString(128, u'я') << false << true;
    // U+1F4C4: two UTF-16 units, four UTF-8 bytes.
    QTest::newRow("surrogate pairs at 255 units") << QString(251, u'a') + QStringLiteral("\U0001F4C4\U0001F4C4") << false << true;
    QTest::newRow("surrogate pairs at 256 units")
        << QString(252, u'a') + QStringLiteral("\U0001F4C4\U0001F4C4") << false << false;
    QTest::newRow("colon") << QStringLiteral("Отчет: март.pdf") << false << false;
    QTest::newRow("device name") << QStringLiteral("CON.pdf") << false << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false << false;
}

void TestReportFiles::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, posix);
    QFETCH(bool, windows);
    QCOMPARE(reports::isSafeFileName(name, FileNameRule::Posix), posix);
    QCOMPARE(reports::isSafeFileName(name, FileNameRule::Windows), windows);
    // The build's own rule is one of the two, and the one used by default.
    QCOMPARE(reports::isSafeFileName(name), reports::nativeFileNameRule() == FileNameRule::Windows ? windows : posix);
}

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_ReportFiles.moc"
