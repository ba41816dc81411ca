// "/status [/Name] [--max-age HOURS] [--last N] [--json]": the options anywhere, the rest cut as for
// "/check", and what is no "/status" at all.
#include <QTest>

#include "app/StatusCommand.h"

using namespace Qt::StringLiterals;

// Data-driven checks of parseStatusArguments over complete argument lists.
class TestStatusArguments : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
};

// When an option is absent, the result holds no age limit, ten runs for --last and no JSON.
// Options are taken wherever they stand, even before "/status", and even when the list is not a
// status request at all.
void TestStatusArguments::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("name");
    // maxAgeHours is optional, and the comparison uses value_or(0.0), so 0 here means no limit was
    // set.
    QTest::addColumn<double>("maxAge"); // 0: none
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("json");
    // Only the start of the message is checked, so the rest of the wording can change freely.
    QTest::addColumn<QString>("problem"); // the start of the usage error; empty: none

    QTest::newRow("alone") << QStringList{u"/status"_s} << true << QString() << 0.0 << 10 << false << QString();
    QTest::newRow("a template") << QStringList{u"/status"_s, u"/Ежедневная"_s, u"рассылка"_s} << true << u"Ежедневная рассылка"_s
                                << 0.0 << 10 << false << QString();
    QTest::newRow("one argument") << QStringList{u"/status /Эвакуация"_s} << true << u"Эвакуация"_s << 0.0 << 10 << false
                                  << QString();
    QTest::newRow("options after") << QStringList{u"/status"_s, u"/Эвакуация"_s, u"--max-age"_s, u"26"_s, u"--json"_s} << true
                                   << u"Эвакуация"_s << 26.0 << 10 << true << QString();
    // "--max-age=1.5" shows that fractional hours are accepted, and also the "=" form.
    QTest::newRow("options before") << QStringList{u"--json"_s, u"--max-age=1.5"_s, u"/status"_s} << true << QString() << 1.5
                                    << 10 << true << QString();
    QTest::newRow("options between") << QStringList{u"/status"_s, u"--last"_s, u"3"_s, u"/Табель"_s} << true << u"Табель"_s << 0.0
                                     << 3 << false << QString();
    // Zero runs is allowed for --last, whereas zero hours for --max-age is an error.
    QTest::newRow("--last=0") << QStringList{u"/status"_s, u"/Табель"_s, u"--last=0"_s} << true << u"Табель"_s << 0.0 << 0
                              << false << QString();
    QTest::newRow("quoted slash") << QStringList{u"/status"_s, u"/\"Отчеты/Неделя\""_s} << true << u"\"Отчеты/Неделя\""_s << 0.0
                                  << 10 << false << QString();
    // When a usage error occurs, the expected fields still hold their defaults.
    QTest::newRow("no value") << QStringList{u"/status"_s, u"--max-age"_s} << true << QString() << 0.0 << 10 << false
                              << u"--max-age: нет значения"_s;
    QTest::newRow("not a number") << QStringList{u"/status"_s, u"--max-age"_s, u"day"_s} << true << QString() << 0.0 << 10
                                  << false << u"--max-age: нужно число часов больше 0"_s;
    QTest::newRow("zero hours") << QStringList{u"/status"_s, u"--max-age=0"_s} << true << QString() << 0.0 << 10 << false
                                << u"--max-age: нужно число часов больше 0"_s;
    QTest::newRow("negative runs") << QStringList{u"/status"_s, u"/А"_s, u"--last"_s, u"-1"_s} << true << u"А"_s << 0.0 << 10
                                   << false << u"--last: нужно число запусков от 0"_s;
    // The value 5 is still stored even though the usage error is reported.
    QTest::newRow("--last without a template") << QStringList{u"/status"_s, u"--last"_s, u"5"_s} << true << QString() << 0.0 << 5
                                               << false << u"--last действует только с /<шаблон>"_s;
    QTest::newRow("unknown option") << QStringList{u"/status"_s, u"--help"_s} << true << QString() << 0.0 << 10 << false
                                    << u"неизвестный параметр --help"_s;
    // A monitoring definition passes its macro even when it is empty: no hours is no limit.
    QTest::newRow("empty --max-age=") << QStringList{u"/status"_s, u"/А"_s, u"--max-age="_s} << true << u"А"_s << 0.0 << 10
                                      << false << QString();
    // An empty argument after --max-age is taken as its value. The "/А" after it still names the
    // template.
    QTest::newRow("empty --max-age value") << QStringList{u"/status"_s, u"--max-age"_s, QString(), u"/А"_s} << true << u"А"_s
                                           << 0.0 << 10 << false << QString();
    QTest::newRow("blank --max-age value") << QStringList{u"/status"_s, u"--max-age= "_s} << true << QString() << 0.0 << 10
                                           << false << QString();
    // The folder value with its slashes is consumed whole, so "/srv/telvarix" never becomes a
    // template name.
    QTest::newRow("--folder") << QStringList{u"/status"_s, u"--folder"_s, u"/srv/telvarix"_s, u"/А"_s} << true << u"А"_s << 0.0
                              << 10 << false << QString();
    QTest::newRow("--folder=, a slash in the folder")
        << QStringList{u"--folder=/srv/a b/"_s, u"/status"_s} << true << QString() << 0.0 << 10 << false << QString();
    QTest::newRow("--folder without a value")
        << QStringList{u"/status"_s, u"--folder="_s} << true << QString() << 0.0 << 10 << false << u"--folder: нет значения"_s;
    QTest::newRow("upper case") << QStringList{u"/Status"_s} << false << QString() << 0.0 << 10 << false << QString();
    // "/a" makes this an automatic run, not a status request. The second token still fills
    // templateName.
    QTest::newRow("automatic run") << QStringList{u"/a"_s, u"/status"_s} << false << u"status"_s << 0.0 << 10 << false
                                   << QString();
    // --json is read even under "/check", while requested stays false.
    QTest::newRow("check") << QStringList{u"/check"_s, u"--json"_s} << false << QString() << 0.0 << 10 << true << QString();
    QTest::newRow("nothing") << QStringList() << false << QString() << 0.0 << 10 << false << QString();
}

// Compares each parsed field with the row. It takes the expected folder from the arguments
// themselves rather than from a column.
void TestStatusArguments::parses()
{
    QFETCH(QStringList, args);
    QFETCH(bool, requested);
    QFETCH(QString, name);
    QFETCH(double, maxAge);
    QFETCH(int, last);
    QFETCH(bool, json);
    QFETCH(QString, problem);
    const app::StatusArguments got = app::parseStatusArguments(args);
    QCOMPARE(got.requested, requested);
    QCOMPARE(got.templateName, name);
    // An unset age limit compares as 0.0, which matches the row's value for no limit.
    QCOMPARE(got.maxAgeHours.value_or(0.0), maxAge);
    QCOMPARE(got.lastRuns, last);
    QCOMPARE(got.json, json);
    // The folder is taken whole: its "/" never cuts the template name.
    const qsizetype folderAt = args.indexOf(u"--folder"_s);
    // The folder comes from the argument after "--folder", or else from the first argument holding
    // "--folder=" with that prefix cut off. It is empty when neither is present.
    const QString folder =
        folderAt >= 0 ? args.value(folderAt + 1) : args.filter(u"--folder="_s).value(0).mid(QStringLiteral("--folder=").size());
    // Only rows with no usage error check the folder.
    if (problem.isEmpty())
        QCOMPARE(got.folder, folder);
    if (problem.isEmpty())
        QVERIFY2(got.problem.isEmpty(), qPrintable(got.problem));
    else
        QVERIFY2(got.problem.startsWith(problem), qPrintable(got.problem));
}

// No GUI is needed, so a QCoreApplication hosts the tests.
QTEST_GUILESS_MAIN(TestStatusArguments)
#include "tst_StatusArguments.moc"
