// Keeping Reports and the logs small: only what the program wrote goes, unchanged, and only by its age.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "reports/ReportRetention.h"
#include "reports/RunHistory.h"

using namespace Qt::StringLiterals;

namespace {

// Fixed instant handed to every retention call as the current time, so each age below is counted
// from one known moment and no result depends on when the test runs.
const QDateTime Now(QDate(2026, 12, 16), QTime(3, 0));

void make(const QDir& dir, const QString& name, int daysOld)
{
    // One byte is written, so a recorded size of 1 in the table matches an untouched file and a
    // recorded size of 2 stands for a file whose size changed.
    QFile file(dir.filePath(name));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    file.write("x");
    QVERIFY(file.flush()); // a later flush would make the file new again
    // The extra minute puts the file strictly past daysOld days, so a file made 30 days back is
    // already older than a 30-day limit rather than exactly on it.
    QVERIFY(file.setFileTime(Now.addDays(-daysOld).addSecs(-60), QFileDevice::FileModificationTime));
}

QStringList names(const QDir& dir)
{
    // Hidden files are listed too, and the name sort is case-sensitive, so every comparison sees
    // all files in one fixed order.
    QStringList list = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return list;
}

} // namespace

class TestReportRetention : public QObject
{
    Q_OBJECT

private slots:
    // Only what a run recorded as written goes, and only as it wrote it.
    void reportsGoOnlyAsTheProgramWroteThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("daysOld");
        // recorded says whether the run lists the three report names, recordedSize is the size
        // stored for each of them, and runEndedDaysAgo sets when that run ended.
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<int>("recordedSize");
        QTest::addColumn<int>("runEndedDaysAgo");
        QTest::addColumn<bool>("removed");
        const QString stamped = u"01.11.2026 03.00.07_Табель Т-13_Все.pdf"_s;
        // Trace: the file is 45 days old, past the 30-day limit passed below, and its recorded
        // size of 1 matches, so it goes and the count is 1.
        QTest::newRow("written, old, unchanged") << stamped << 45 << true << 1 << 45 << true;
        QTest::newRow("written under a plain name") << u"Табель Т-13_Все.pdf"_s << 45 << true << 1 << 45 << true;
        // One day old is within 30 days, so this file stays even though the run wrote it.
        QTest::newRow("written, new") << u"15.12.2026 03.00.07_Табель Т-13_Все.pdf"_s << 1 << true << 1 << 1 << false;
        QTest::newRow("written, then its size changed") << stamped << 45 << true << 2 << 45 << false;
        // The file is 40 days old but the run ended 45 days ago, so the file changed after the run
        // that wrote it and must stay.
        QTest::newRow("written, then written again by hand") << stamped << 40 << true << 1 << 45 << false;
        // No run lists these names, so age alone never removes them.
        QTest::newRow("a plain name placed by hand") << u"Табель Т-13_Табель.pdf"_s << 45 << false << 1 << 45 << false;
        QTest::newRow("an entry's plain name placed by hand")
            << u"Эвакуационный отчет_Внутри.xls"_s << 45 << false << 1 << 45 << false;
        QTest::newRow("a stamped report of no template here")
            << u"01.12.2026 10.00.00_Чужой отчет_Пресет.html"_s << 45 << false << 1 << 45 << false;
    }
    void reportsGoOnlyAsTheProgramWroteThem()
    {
        QFETCH(QString, name);
        QFETCH(int, daysOld);
        QFETCH(bool, recorded);
        QFETCH(int, recordedSize);
        QFETCH(int, runEndedDaysAgo);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QDir reports(dir.path());
        make(reports, name, daysOld);
        // An unlisted file 400 days old; it must survive every row.
        make(reports, u"keep.txt"_s, 400);
        reports::RunRecord run;
        run.end = Now.addDays(-runEndedDaysAgo);
        if (recorded)
            run.files = {{u"01.11.2026 03.00.07_Табель Т-13_Все.pdf"_s, recordedSize},
                         {u"Табель Т-13_Все.pdf"_s, recordedSize},
                         {u"15.12.2026 03.00.07_Табель Т-13_Все.pdf"_s, recordedSize}};
        // 30 is the age limit in days, and writtenReports turns the one run into the set of names
        // and sizes that removeOldReports may delete.
        const int count = reports::removeOldReports(reports.path(), 30, reports::writtenReports({run}), Now);
        QCOMPARE(count, removed ? 1 : 0);
        QCOMPARE(QFile::exists(reports.filePath(name)), !removed);
        QVERIFY(QFile::exists(reports.filePath(u"keep.txt"_s)));
        // removedReportsLine builds the status text from the count, checked here for both 0 and 1.
        QCOMPARE(reports::removedReportsLine(count), u"Удалены старые отчеты: "_s + QString::number(count));
    }

    // What a killed run left goes; the folder of a letter in the making stays.
    void staleLetterFoldersGo()
    {
        QTemporaryDir dir;
        const QDir reports(dir.path());
        // A hidden letters folder holding a nested folder and a file, so removing it must take the
        // whole tree.
        QVERIFY(reports.mkpath(u".letters-AbC123/inner"_s));
        make(QDir(reports.filePath(u".letters-AbC123/inner"_s)), u"Табель.pdf"_s, 0);
        make(reports, u"01.11.2026 03.00.07_Табель Т-13_Все.pdf"_s, 0);
        // Without the leading dot the name does not match, so this folder must stay.
        QVERIFY(reports.mkdir(u"letters-kept"_s));
        // made is the folder's own modification time, and the second argument of
        // removeStaleLetterFolders marks when the run in progress started.
        const QDateTime made = QFileInfo(reports.filePath(u".letters-AbC123"_s)).lastModified();
        QCOMPARE(reports::removeStaleLetterFolders(reports.path(), made), 0); // a run in progress since it was made
        // Here the run started a minute after the folder was made, so the folder predates the run
        // and counts as stale.
        QCOMPARE(reports::removeStaleLetterFolders(reports.path(), made.addSecs(60)), 1);
        QVERIFY(!reports.exists(u".letters-AbC123"_s));
        QVERIFY(reports.exists(u"letters-kept"_s));
        QVERIFY(reports.exists(u"01.11.2026 03.00.07_Табель Т-13_Все.pdf"_s));
        QVERIFY(reports.mkdir(u".letters-XyZ789"_s));
        QCOMPARE(reports::removeStaleLetterFolders(reports.path(), QDateTime()), 1); // no run in progress
    }

    void zeroDaysKeepsEverything()
    {
        QTemporaryDir dir;
        const QDir reports(dir.path());
        make(reports, u"01.01.2020 03.00.07_Табель Т-13_Все.pdf"_s, 2000);
        make(reports, u"01_01_2020_Log.txt"_s, 2000);
        reports::RunRecord run;
        run.end = Now.addDays(-2000);
        run.files = {{u"01.01.2020 03.00.07_Табель Т-13_Все.pdf"_s, 1}};
        // A limit of 0 turns retention off: even a listed report and a dated log, both 2000 days
        // old, stay.
        QCOMPARE(reports::removeOldReports(reports.path(), 0, reports::writtenReports({run}), Now), 0);
        QCOMPARE(reports::removeOldLogs(reports.path(), 0, Now), 0);
        QCOMPARE(names(reports).size(), 2);
    }

    void logsGoByAgeAndOnlyTheDatedOnes()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        // This log is 45 days old, past the 30-day limit, and carries a valid date in its name, so
        // it is the only log that goes.
        make(folder, u"01_11_2026_Log.txt"_s, 45);
        make(folder, u"15_12_2026_Log.txt"_s, 1);
        make(folder, u"31_02_2026_Log.txt"_s, 300); // no such date: not a name the program makes
        make(folder, u"old_Log.txt"_s, 300);
        make(folder, u"TelvarixReportSend.ini"_s, 300);
        QVERIFY(folder.mkdir(u"01_01_2020_Log.txt"_s)); // a folder of that name is no log file
        QCOMPARE(reports::removeOldLogs(folder.path(), 30, Now), 1);
        // Digits sort before capitals and capitals before lower case, which gives this order; the
        // 45-day log is gone.
        QCOMPARE(names(folder),
                 (QStringList{u"15_12_2026_Log.txt"_s, u"31_02_2026_Log.txt"_s, u"TelvarixReportSend.ini"_s, u"old_Log.txt"_s}));
        // removedLogsLine formats any count, not only the one just returned.
        QCOMPARE(reports::removedLogsLine(3), u"Удалены старые журналы: 3"_s);
    }
};

QTEST_GUILESS_MAIN(TestReportRetention)
#include "tst_ReportRetention.moc"
