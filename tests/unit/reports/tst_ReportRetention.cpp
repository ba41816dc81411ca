// Keeping Reports and the logs small: only the program's own names go, and only by their age.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "reports/ReportRetention.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime Now(QDate(2026, 12, 16), QTime(3, 0));

void make(const QDir& dir, const QString& name, int daysOld)
{
    QFile file(dir.filePath(name));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    file.write("x");
    QVERIFY(file.flush()); // a later flush would make the file new again
    QVERIFY(file.setFileTime(Now.addDays(-daysOld).addSecs(-60), QFileDevice::FileModificationTime));
}

QStringList names(const QDir& dir)
{
    QStringList list = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return list;
}

} // namespace

class TestReportRetention : public QObject
{
    Q_OBJECT

private slots:
    void reportsGoByAgeAndOnlyTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("daysOld");
        QTest::addColumn<bool>("removed");
        QTest::newRow("old, time-stamped") << u"01.11.2026 03.00.07_Табель Т-13_Все.pdf"_s << 45 << true;
        QTest::newRow("old, time-stamped, second of a run") << u"01.11.2026 03.00.07_Табель Т-13_Все (2).pdf"_s << 45 << true;
        QTest::newRow("old, an entry's plain name") << u"Рабочий график_Бухгалтерия.xls"_s << 45 << true;
        QTest::newRow("new, time-stamped") << u"15.12.2026 03.00.07_Табель Т-13_Все.pdf"_s << 1 << false;
        QTest::newRow("just inside the days") << u"20.11.2026 03.00.07_Табель Т-13_Все.pdf"_s << 29 << false;
        QTest::newRow("old, another entry's plain name") << u"Чужой отчет_Все.pdf"_s << 45 << false;
        QTest::newRow("old, a stamp that is no date") << u"41.13.2026 03.00.07_Табель Т-13_Все.pdf"_s << 45 << false;
        QTest::newRow("old, a stamp without the names") << u"01.11.2026 03.00.07.pdf"_s << 45 << false;
        QTest::newRow("old, not a report extension") << u"01.11.2026 03.00.07_Табель Т-13_Все.txt"_s << 45 << false;
        QTest::newRow("old, a user's own file") << u"notes.pdf"_s << 45 << false;
        QTest::newRow("old, a render in progress") << u"~render-a1B2c3.tmp"_s << 45 << false;
    }
    void reportsGoByAgeAndOnlyTheProgramsOwn()
    {
        QFETCH(QString, name);
        QFETCH(int, daysOld);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QDir reports(dir.path());
        make(reports, name, daysOld);
        make(reports, u"keep.txt"_s, 400);
        const int count =
            reports::removeOldReports(reports.path(), 30, {u"Рабочий график/Бухгалтерия"_s, u"Табель Т-13/Все"_s}, Now);
        QCOMPARE(count, removed ? 1 : 0);
        QCOMPARE(QFile::exists(reports.filePath(name)), !removed);
        QVERIFY(QFile::exists(reports.filePath(u"keep.txt"_s)));
    }

    void zeroDaysKeepsEverything()
    {
        QTemporaryDir dir;
        const QDir reports(dir.path());
        make(reports, u"01.01.2020 03.00.07_Табель Т-13_Все.pdf"_s, 2000);
        make(reports, u"01_01_2020_Log.txt"_s, 2000);
        QCOMPARE(reports::removeOldReports(reports.path(), 0, {}, Now), 0);
        QCOMPARE(reports::removeOldLogs(reports.path(), 0, Now), 0);
        QCOMPARE(names(reports).size(), 2);
    }

    void logsGoByAgeAndOnlyTheDatedOnes()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        make(folder, u"01_11_2026_Log.txt"_s, 45);
        make(folder, u"15_12_2026_Log.txt"_s, 1);
        make(folder, u"31_02_2026_Log.txt"_s, 300); // no such date: not a name the program makes
        make(folder, u"old_Log.txt"_s, 300);
        make(folder, u"TelvarixReportSend.ini"_s, 300);
        QVERIFY(folder.mkdir(u"01_01_2020_Log.txt"_s)); // a folder of that name is no log file
        QCOMPARE(reports::removeOldLogs(folder.path(), 30, Now), 1);
        QCOMPARE(names(folder),
                 (QStringList{u"15_12_2026_Log.txt"_s, u"31_02_2026_Log.txt"_s, u"TelvarixReportSend.ini"_s, u"old_Log.txt"_s}));
        QCOMPARE(reports::removedLine(3), u"Удалены старые файлы: 3"_s);
    }
};

QTEST_GUILESS_MAIN(TestReportRetention)
#include "tst_ReportRetention.moc"
