// Systemd user timers as scheduled tasks, written into a scratch XDG tree and checked with systemd's own tools.
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "scheduler/SystemdTaskService.h"
#include "tests/support/FakeUserManager.h"
#include "tests/support/TestSupport.h"

using scheduler::SystemdTaskService;
using scheduler::TaskDefinition;
using scheduler::Trigger;
using scheduler::TriggerType;

// Lets a Trigger be a QTest data column in calendar_data().
Q_DECLARE_METATYPE(scheduler::Trigger)

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::string u8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Folder name given to every service call; unitBaseName turns it into the lowercase prefix of each
// unit file name.
const std::string Folder = "TelvarixReportSend";

// The masks follow the data rows: in week, bit 0 is Sunday and bit 1 Monday, so 0x42 is Monday and
// Saturday; in months, bit 0 is January, so 0x002 is February; in days, bit n is day n+1, so
// 0x40000000 is day 31. last sets runOnLastDayOfMonth to -1, otherwise 0.
Trigger trigger(TriggerType type, const char* start, quint16 week = 0, quint32 days = 0, quint16 months = 0, bool last = false)
{
    Trigger t;
    t.type = type;
    t.id = u8(s("Однократный запуск"));
    t.startBoundary = start;
    t.daysOfWeek = week;
    t.daysOfMonth = days;
    t.monthsOfYear = months;
    t.runOnLastDayOfMonth = last ? -1 : 0;
    return t;
}

// The times a timer with these OnCalendar lines elapses after base, as systemd computes them (UTC).
QStringList elapses(const QStringList& lines, const QString& base, int count)
{
    // TZ=UTC makes systemd-analyze print times in UTC, which the pattern below requires.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("systemd-analyze"),
            QStringList{QStringLiteral("calendar"), QStringLiteral("--iterations=%1").arg(count),
                        QStringLiteral("--base-time=") + base} +
                lines);
    // A failure comes back as a one-item list holding the error, so the QCOMPARE in calendar()
    // shows it.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {QStringLiteral("systemd-analyze failed: ") + QString::fromUtf8(p.readAllStandardError())};
    QStringList times;
    // Captures the date and time after the weekday, from the first elapse line and from each
    // iteration line.
    static const QRegularExpression elapse(QStringLiteral("(?:Next elapse|Iter\\. #\\d+): \\w+ (\\S+ \\S+) UTC"));
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = elapse.match(line);
        if (m.hasMatch())
            times << m.captured(1);
    }
    // Each OnCalendar line gets its own series of elapses, so all of them are merged; "YYYY-MM-DD
    // HH:MM:SS" strings sort in time order, and the first count are kept.
    times.sort();
    times.removeDuplicates();
    return times.mid(0, count);
}

// Scratch XDG folders (so no user manager is reached), fixed regional variables.
class Scratch
{
public:
    Scratch()
    {
        // The variables are saved before they change, so the destructor can restore them.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            m_saved.append({name, qgetenv(name)});
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        // The XDG base directory rules require the runtime folder to be owned by the user with
        // mode 0700.
        QFile::setPermissions(m_dir.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path() + QStringLiteral("/run")));
        // Every LC_* variable and LANG is saved and unset, then LANG and LC_TIME are set, so the
        // service sees the same locale on every host.
        for (const QString& key : QProcessEnvironment::systemEnvironment().keys())
            if (key.startsWith(QStringLiteral("LC_")) || key == u"LANG")
                m_saved.append({key.toLatin1(), qgetenv(key.toLatin1().constData())}), qunsetenv(key.toLatin1().constData());
        qputenv("LANG", "ru_RU.UTF-8");
        qputenv("LC_TIME", "ru_RU.UTF-8");
    }
    ~Scratch()
    {
        // LC_TIME is unset first: when the host had none, nothing was saved for it and the loop
        // below would leave it set.
        qunsetenv("LC_TIME");
        for (const auto& [name, value] : m_saved) {
            // qgetenv returns a null array for a variable that was not set, and such a variable is
            // unset again instead of being set empty.
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }
    QString path() const { return m_dir.path(); }
    // Depends on the XDG_CONFIG_HOME set above; callers append file names straight to it, so it
    // ends in a separator.
    QString unitDir() const { return SystemdTaskService::unitFolder(); }
    // Relative to the scratch root and sorted, so lists taken before and after an action compare
    // directly.
    QStringList files() const
    {
        QStringList found;
        QDirIterator it(m_dir.path(), QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(m_dir.path().size() + 1);
        found.sort();
        return found;
    }

private:
    QTemporaryDir m_dir;
    QList<std::pair<QByteArray, QByteArray>> m_saved;
};

// A daily 08:00 task starting 2024-03-15 that runs program from its own folder with "/a" and "/"
// plus the template name.
TaskDefinition definition(const QString& program, const QString& templateName, TriggerType type = TriggerType::Daily)
{
    TaskDefinition d;
    d.author = "TelvarixReportSend";
    d.description = u8(s("Шаблон рассылки ") + templateName + s(", Ежедневно 8:00:00"));
    d.action.path = u8(program);
    d.action.workingDirectory = u8(QFileInfo(program).absolutePath());
    d.action.arguments = {"/a", u8(u'/' + templateName)};
    d.trigger = trigger(type, "2024-03-15T08:00:00");
    return d;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing file reads as a marker naming its path, so a failed comparison shows which file
    // was absent.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing ") + path.toUtf8() + '>';
}

QByteArray expected(const QString& name, const QString& tmp)
{
    // Reference unit files hold @TMP@ where the scratch path goes, because the units written
    // contain absolute paths.
    QByteArray bytes = readAll(testsupport::sourceDir() + QStringLiteral("/tests/unit/scheduler/data/") + name);
    return bytes.replace("@TMP@", QFile::encodeName(tmp));
}

// A program in a folder whose name needs the escaping of a program path; systemd-analyze verify
// checks that ExecStart's first word still names it.
QString hostileProgram(const Scratch& scratch)
{
    // The space, the systemd specifier %i and the variable $HOME in the folder name must all be
    // escaped in ExecStart.
    const QString dir = scratch.path() + s("/p %i $HOME x");
    QDir().mkpath(dir);
    const QString program = dir + QStringLiteral("/TelvarixReportSend");
    // A link to /bin/true gives verify an executable at that path.
    QFile::link(QStringLiteral("/bin/true"), program);
    return program;
}

QString verify(const QStringList& files)
{
    QProcess p;
    p.start(QStringLiteral("systemd-analyze"), QStringList{QStringLiteral("--user"), QStringLiteral("verify")} + files);
    if (!p.waitForFinished(60000))
        return QStringLiteral("systemd-analyze verify did not finish");
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    // Success with no output gives an empty string; the tests compare against QString(), so any
    // warning printed also fails them.
    return p.exitCode() == 0 ? out : QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(out);
}

} // namespace

class TestSystemdTaskService : public QObject
{
    Q_OBJECT

private slots:
    void calendar_data();
    void calendar();
    void calendarRefusals();
    void unitFilesForHostileNames_data();
    void unitFilesForHostileNames();
    void listReadsNamesBackAndDeleteLeavesNothing();
    void otherLettersReplaceTheTask();
    void refusedNamesRegisterNothing_data();
    void refusedNamesRegisterNothing();
    void deletingAMissingTaskFails();
    void lastRunAsTheManagerReportsIt_data();
    void lastRunAsTheManagerReportsIt();
    void foreignUnitsAreListedAndDeleted_data();
    void foreignUnitsAreListedAndDeleted();
    void refusedRegistrationLeavesUnitsAsTheyWere_data();
    void refusedRegistrationLeavesUnitsAsTheyWere();
};

void TestSystemdTaskService::calendar_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("next");

    // A one-time trigger is one exact OnCalendar moment; with the base past it, the second row
    // expects no elapse at all.
    QTest::newRow("once, ahead") << trigger(TriggerType::Time, "2024-03-01T08:00:00")
                                 << QStringList{QStringLiteral("2024-03-01 08:00:00")} << QStringLiteral("2024-02-20 12:00:00")
                                 << QStringList{QStringLiteral("2024-03-01 08:00:00")};
    QTest::newRow("once, past never fires") << trigger(TriggerType::Time, "2024-03-01T08:00:00")
                                            << QStringList{QStringLiteral("2024-03-01 08:00:00")}
                                            << QStringLiteral("2024-03-01 08:00:01") << QStringList{};
    // The lines cover the rest of the start month, the rest of that year, then every later year up
    // to 2199, so nothing fires before the start day.
    QTest::newRow("daily from a future day")
        << trigger(TriggerType::Daily, "2024-03-15T08:00:00")
        << QStringList{QStringLiteral("2024-03-15..31 08:00:00"), QStringLiteral("2024-04..12-* 08:00:00"),
                       QStringLiteral("2025..2199-*-* 08:00:00")}
        << QStringLiteral("2024-02-20 12:00:00")
        << QStringList{QStringLiteral("2024-03-15 08:00:00"), QStringLiteral("2024-03-16 08:00:00"),
                       QStringLiteral("2024-03-17 08:00:00")};
    // When the start is the last second of the year, the first line is that single moment; a base
    // equal to it does not count, so the first elapse is the next day.
    QTest::newRow("daily from today, after the hour")
        << trigger(TriggerType::Daily, "2024-12-31T23:59:59")
        << QStringList{QStringLiteral("2024-12-31 23:59:59"), QStringLiteral("2025..2199-*-* 23:59:59")}
        << QStringLiteral("2024-12-31 23:59:59")
        << QStringList{QStringLiteral("2025-01-01 23:59:59"), QStringLiteral("2025-01-02 23:59:59")};
    // 0x01 is Sunday; the day range runs to 31 even in February, and the first Sunday on or after
    // 20 February 2024 is the 25th.
    QTest::newRow("weekly, Sunday") << trigger(TriggerType::Weekly, "2024-02-20T08:00:00", 0x01)
                                    << QStringList{QStringLiteral("Sun 2024-02-20..31 08:00:00"),
                                                   QStringLiteral("Sun 2024-03..12-* 08:00:00"),
                                                   QStringLiteral("Sun 2025..2199-*-* 08:00:00")}
                                    << QStringLiteral("2024-02-01 00:00:00")
                                    << QStringList{QStringLiteral("2024-02-25 08:00:00"), QStringLiteral("2024-03-03 08:00:00"),
                                                   QStringLiteral("2024-03-10 08:00:00")};
    // Starting in December leaves no rest-of-year line; 1 December 2024 is a Sunday, so the first
    // elapses are Monday the 2nd, Saturday the 7th and Monday the 9th.
    QTest::newRow("weekly, Monday and Saturday")
        << trigger(TriggerType::Weekly, "2024-12-01T06:30:00", 0x42)
        << QStringList{QStringLiteral("Mon,Sat 2024-12-01..31 06:30:00"), QStringLiteral("Mon,Sat 2025..2199-*-* 06:30:00")}
        << QStringLiteral("2024-11-01 00:00:00")
        << QStringList{QStringLiteral("2024-12-02 06:30:00"), QStringLiteral("2024-12-07 06:30:00"),
                       QStringLiteral("2024-12-09 06:30:00")};
    // "~01" is the last day of the month: 29 February in 2024, then the 28th.
    QTest::newRow("monthly, last day of February")
        << trigger(TriggerType::Monthly, "2024-02-01T08:00:00", 0, 0, 0x002, true)
        << QStringList{QStringLiteral("2024-02~01 08:00:00"), QStringLiteral("2025..2199-02~01 08:00:00")}
        << QStringLiteral("2024-01-01 00:00:00")
        << QStringList{QStringLiteral("2024-02-29 08:00:00"), QStringLiteral("2025-02-28 08:00:00"),
                       QStringLiteral("2026-02-28 08:00:00")};
    // 0x018 is April and May; April has no 31st, so the first elapse is 31 May.
    QTest::newRow("monthly, day 31 skips April")
        << trigger(TriggerType::Monthly, "2024-04-01T08:00:00", 0, 0x40000000, 0x018)
        << QStringList{QStringLiteral("2024-04-31 08:00:00"), QStringLiteral("2024-05-31 08:00:00"),
                       QStringLiteral("2025..2199-04,05-31 08:00:00")}
        << QStringLiteral("2024-03-01 00:00:00")
        << QStringList{QStringLiteral("2024-05-31 08:00:00"), QStringLiteral("2025-05-31 08:00:00"),
                       QStringLiteral("2026-05-31 08:00:00")};
    // 0x009 is January and April with both day 31 and the last day; in January both fall on the
    // 31st, while April fires only through "~01", on the 30th.
    QTest::newRow("monthly, day 31 and the last day fire once")
        << trigger(TriggerType::Monthly, "2024-01-01T08:00:00", 0, 0x40000000, 0x009, true)
        << QStringList{QStringLiteral("2024-01-31 08:00:00"),          QStringLiteral("2024-01~01 08:00:00"),
                       QStringLiteral("2024-04-31 08:00:00"),          QStringLiteral("2024-04~01 08:00:00"),
                       QStringLiteral("2025..2199-01,04-31 08:00:00"), QStringLiteral("2025..2199-01,04~01 08:00:00")}
        << QStringLiteral("2023-12-01 00:00:00")
        << QStringList{QStringLiteral("2024-01-31 08:00:00"), QStringLiteral("2024-04-30 08:00:00"),
                       QStringLiteral("2025-01-31 08:00:00")};
    // 0x80001 is days 1 and 20, 0x024 is March and June; from 15 March the 1st is already past, so
    // the first-year March line keeps only the 20th.
    QTest::newRow("monthly from mid-month") << trigger(TriggerType::Monthly, "2024-03-15T08:00:00", 0, 0x80001, 0x024)
                                            << QStringList{QStringLiteral("2024-03-20 08:00:00"),
                                                           QStringLiteral("2024-06-01,20 08:00:00"),
                                                           QStringLiteral("2025..2199-03,06-01,20 08:00:00")}
                                            << QStringLiteral("2024-02-01 00:00:00")
                                            << QStringList{
                                                   QStringLiteral("2024-03-20 08:00:00"), QStringLiteral("2024-06-01 08:00:00"),
                                                   QStringLiteral("2024-06-20 08:00:00"), QStringLiteral("2025-03-01 08:00:00")};
}

void TestSystemdTaskService::calendar()
{
    QFETCH(Trigger, trigger);
    QFETCH(QStringList, lines);
    QFETCH(QString, base);
    QFETCH(QStringList, next);
    const QStringList got = SystemdTaskService::onCalendar(trigger);
    QCOMPARE(got, lines);
    // qMax keeps at least one iteration, so a row expecting nothing still asks systemd-analyze and
    // must get no elapse back.
    QCOMPARE(elapses(got, base, qMax(1, int(next.size()))), next);
}

void TestSystemdTaskService::calendarRefusals()
{
    // A weekly trigger without days, a monthly one with a day but no month, and a start boundary
    // without the T separator all throw TaskError.
    QVERIFY_THROWS_EXCEPTION(scheduler::TaskError,
                             SystemdTaskService::onCalendar(trigger(TriggerType::Weekly, "2024-03-01T08:00:00")));
    QVERIFY_THROWS_EXCEPTION(scheduler::TaskError,
                             SystemdTaskService::onCalendar(trigger(TriggerType::Monthly, "2024-03-01T08:00:00", 0, 0x1, 0)));
    QVERIFY_THROWS_EXCEPTION(scheduler::TaskError,
                             SystemdTaskService::onCalendar(trigger(TriggerType::Daily, "2024-03-01 08:00")));
}

void TestSystemdTaskService::unitFilesForHostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<bool>("withHome");
    QTest::addColumn<QString>("expectedFile");
    QTest::newRow("quotes, specifiers, variables, backslash")
        << s("Отчёт % $ \" ' 1") << s("Шаблон % $ \" ' \\ x") << true << QStringLiteral("hostile");
    QTest::newRow("28 Cyrillic letters") << s("Ежемесячныйотчетпосотрудника") << s("Отчеты") << false
                                         << QStringLiteral("cyrillic28");
    QTest::newRow("40 Cyrillic letters") << s("ЕжеквартальнаясводкапосещенийпоотделамЁЖ") << s("Отчеты") << false
                                         << QStringLiteral("cyrillic40");
}

void TestSystemdTaskService::unitFilesForHostileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, templateName);
    QFETCH(bool, withHome);
    QFETCH(QString, expectedFile);
    Scratch scratch;
    // The guard puts back the earlier TELVARIX_HOME when the test function ends.
    const QByteArray previousHome = qgetenv("TELVARIX_HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("TELVARIX_HOME", previousHome); });
    if (withHome)
        qputenv("TELVARIX_HOME", QFile::encodeName(scratch.path() + s("/home % $ \" ' \\ h")));
    else
        qunsetenv("TELVARIX_HOME");
    const QString program = hostileProgram(scratch);

    SystemdTaskService service;
    QVERIFY(service.connect());
    // With the D-Bus address unset and an empty runtime folder, connect() still succeeds but
    // reports no manager.
    QVERIFY(!service.managerReachable());
    const scheduler::Registered registered = service.registerTask(Folder, u8(name), definition(program, templateName),
                                                                  {"admin", "Secr3t%pw"}, scheduler::LogonType::None);
    QCOMPARE(QString::fromStdString(registered.name), name);
    // With no manager reachable the registration comes back deferred.
    QVERIFY(registered.deferred);
    QVERIFY(registered.unattendedRefusal.empty()); // lingering is asked for only without the interactive mode

    const QString base = SystemdTaskService::unitBaseName(QString::fromStdString(Folder), name);
    // The base name is the folder prefix and 32 hex digits, whatever characters the task name
    // holds.
    QVERIFY2(QRegularExpression(QStringLiteral("^telvarixreportsend-[0-9a-f]{32}$")).match(base).hasMatch(), qPrintable(base));
    const QString dir = scratch.unitDir();
    QCOMPARE(readAll(dir + base + QStringLiteral(".service")),
             expected(expectedFile + QStringLiteral(".service"), scratch.path()));
    QCOMPARE(readAll(dir + base + QStringLiteral(".timer")), expected(expectedFile + QStringLiteral(".timer"), scratch.path()));
    // The timer is enabled by a link in timers.target.wants that points at it.
    QCOMPARE(QFileInfo(dir + QStringLiteral("timers.target.wants/") + base + QStringLiteral(".timer")).symLinkTarget(),
             dir + base + QStringLiteral(".timer"));
    QCOMPARE(verify({dir + base + QStringLiteral(".service"), dir + base + QStringLiteral(".timer")}), QString());

    // The password stays out of every file.
    for (const QString& file : scratch.files())
        QVERIFY2(!readAll(scratch.path() + u'/' + file).contains("Secr3t"), qPrintable(file));
}

void TestSystemdTaskService::listReadsNamesBackAndDeleteLeavesNothing()
{
    Scratch scratch;
    const QString program = hostileProgram(scratch);
    SystemdTaskService service;
    QVERIFY(service.connect());
    // A fresh account lists nothing, and listing leaves it as it was: the check must write nothing.
    QVERIFY(service.listTasks(Folder).empty());
    QVERIFY(!QFileInfo::exists(scratch.unitDir()));

    const QString first = s("Ёжик % рассылка");
    const QString second = s("Архив");
    service.registerTask(Folder, u8(first), definition(program, s("Шаблон %1")), {}, scheduler::LogonType::None);
    TaskDefinition disabled = definition(program, s("Другой"), TriggerType::Weekly);
    // 0x3e is bits 1 to 5, Monday to Friday by the masks above.
    disabled.trigger.daysOfWeek = 0x3e;
    disabled.settings.enabled = false;
    service.registerTask(Folder, u8(second), disabled, {}, scheduler::LogonType::None);

    const std::vector<scheduler::TaskInfo> tasks = service.listTasks(Folder);
    QCOMPARE(tasks.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(tasks[0].name), second);
    QCOMPARE(QString::fromStdString(tasks[1].name), first);
    QCOMPARE(QString::fromStdString(tasks[1].description), s("Шаблон рассылки Шаблон %1, Ежедневно 8:00:00"));
    QVERIFY(!tasks[0].enabled);
    QVERIFY(tasks[1].enabled);
    // No user manager: the runtime columns stay empty.
    for (const scheduler::TaskInfo& t : tasks) {
        QVERIFY(t.lastRun.isNull() && t.nextRun.isNull());
        QVERIFY(!t.state && !t.lastResult);
    }

    // A stamp from an earlier run goes with the task.
    const QString base = SystemdTaskService::unitBaseName(QString::fromStdString(Folder), first);
    // Where systemd keeps the stamp of a Persistent= timer under XDG_DATA_HOME.
    const QString stamp = scratch.path() + QStringLiteral("/data/systemd/timers/stamp-") + base + QStringLiteral(".timer");
    QDir().mkpath(QFileInfo(stamp).absolutePath());
    QFile(stamp).open(QIODevice::WriteOnly);
    QVERIFY(QFileInfo::exists(stamp));

    // A task's id is its unit base name, and deleteTask takes that id.
    QCOMPARE(QString::fromStdString(tasks[1].id), base);
    const QStringList before = scratch.files();
    service.deleteTask(Folder, tasks[1].id);
    // Whatever was there before and is not there after: exactly the two units, the enabling link
    // and the stamp.
    QStringList gone = before;
    for (const QString& file : scratch.files())
        gone.removeOne(file);
    gone.sort();
    QCOMPARE(gone, QStringList({QStringLiteral("config/systemd/user/") + base + QStringLiteral(".service"),
                                QStringLiteral("config/systemd/user/") + base + QStringLiteral(".timer"),
                                QStringLiteral("config/systemd/user/timers.target.wants/") + base + QStringLiteral(".timer"),
                                QStringLiteral("data/systemd/timers/stamp-") + base + QStringLiteral(".timer")}));
    // Nothing else is removed, and deleting adds no file.
    QCOMPARE(scratch.files().size(), before.size() - 4);
    // The other task stays.
    QCOMPARE(service.listTasks(Folder).size(), std::size_t(1));
}

void TestSystemdTaskService::otherLettersReplaceTheTask()
{
    Scratch scratch;
    const QString program = hostileProgram(scratch);
    SystemdTaskService service;
    QVERIFY(service.connect());
    // Names that differ only in letter case map to one unit, so the second registration below
    // replaces this task.
    service.registerTask(Folder, u8(s("ёлка")), definition(program, s("Первый")), {}, scheduler::LogonType::None);
    const QString base = SystemdTaskService::unitBaseName(QString::fromStdString(Folder), s("ёлка"));
    const QString stamp = scratch.path() + QStringLiteral("/data/systemd/timers/stamp-") + base + QStringLiteral(".timer");
    QDir().mkpath(QFileInfo(stamp).absolutePath());
    QFile(stamp).open(QIODevice::WriteOnly);

    service.registerTask(Folder, u8(s("ЁЛКА")), definition(program, s("Второй")), {}, scheduler::LogonType::None);
    const std::vector<scheduler::TaskInfo> tasks = service.listTasks(Folder);
    QCOMPARE(tasks.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(tasks[0].name), s("ЁЛКА"));
    QVERIFY(QString::fromStdString(tasks[0].description).contains(s("Второй")));
    QVERIFY2(!QFileInfo::exists(stamp), "the replaced task's stamp would fire it at once");
    // Ё and Е stay different letters.
    QVERIFY(SystemdTaskService::unitBaseName(QString::fromStdString(Folder), s("елка")) != base);
}

void TestSystemdTaskService::refusedNamesRegisterNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("programDir");
    QTest::newRow("backslash") << s("Отчеты\\Месяц") << s("Отчеты") << QString();
    QTest::newRow("slash") << s("Отчеты/Месяц") << s("Отчеты") << QString();
    QTest::newRow("dot") << s(".") << s("Отчеты") << QString();
    QTest::newRow("dot dot") << s("..") << s("Отчеты") << QString();
    // A line feed in the name could add a directive of its own to the unit file.
    QTest::newRow("line feed") << s("Отчеты\nExecStart=/bin/rm") << s("Отчеты") << QString();
    QTest::newRow("C1 control") << s("Отчеты\u0085") << s("Отчеты") << QString();
    QTest::newRow("empty") << QString() << s("Отчеты") << QString();
    QTest::newRow("template with a line break") << s("Отчеты") << s("Отчеты\n[Service]") << QString();
    QTest::newRow("template with a tab") << s("Отчеты") << s("От\tчеты") << QString();
    // systemd refuses these in a program's path however they are quoted.
    QTest::newRow("program path with a quote") << s("Отчеты") << s("Отчеты") << s("/it's");
    QTest::newRow("program path with a backslash") << s("Отчеты") << s("Отчеты") << s("/a\\b");
}

void TestSystemdTaskService::refusedNamesRegisterNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, templateName);
    QFETCH(QString, programDir);
    Scratch scratch;
    QString program = hostileProgram(scratch);
    // Rows with a program folder put the program there instead of in the default hostile folder.
    if (!programDir.isEmpty()) {
        QDir().mkpath(scratch.path() + programDir);
        program = scratch.path() + programDir + QStringLiteral("/TelvarixReportSend");
        QFile::link(QStringLiteral("/bin/true"), program);
    }
    const QStringList before = scratch.files();
    SystemdTaskService service;
    QVERIFY(service.connect());
    QVERIFY_THROWS_EXCEPTION(scheduler::TaskError, service.registerTask(Folder, u8(name), definition(program, templateName), {},
                                                                        scheduler::LogonType::None));
    // Compares the list of paths, not contents: a refusal must add or remove no file.
    QCOMPARE(scratch.files(), before);
}

void TestSystemdTaskService::deletingAMissingTaskFails()
{
    Scratch scratch;
    SystemdTaskService service;
    QVERIFY(service.connect());
    try {
        service.deleteTask(Folder, "Нет такой");
        QFAIL("deleting a missing task succeeded");
    } catch (const scheduler::TaskError& e) {
        // The code of the thrown TaskError must be exactly this value.
        QCOMPARE(e.code(), 0x80070002L);
    }
}

void TestSystemdTaskService::lastRunAsTheManagerReportsIt_data()
{
    QTest::addColumn<QByteArray>("activeState");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("lastResult");
    // "systemctl stop" sends SIGTERM; the program ends with exit status 7.
    QTest::newRow("stopped") << QByteArray("failed") << QByteArray("exit-code") << QByteArray("1") << QByteArray("7")
                             << int(scheduler::StateReady) << int(scheduler::ResultTerminated);
    QTest::newRow("stopped before the program's handler")
        << QByteArray("failed") << QByteArray("signal") << QByteArray("2") << QByteArray("15") << int(scheduler::StateReady)
        << int(scheduler::ResultTerminated);
    // Signal 7 is SIGBUS, not a stop.
    QTest::newRow("killed by signal 7") << QByteArray("failed") << QByteArray("signal") << QByteArray("2") << QByteArray("7")
                                        << int(scheduler::StateReady) << 7;
    QTest::newRow("clean") << QByteArray("inactive") << QByteArray("success") << QByteArray("1") << QByteArray("0")
                           << int(scheduler::StateReady) << 0;
    QTest::newRow("failed run") << QByteArray("failed") << QByteArray("exit-code") << QByteArray("1") << QByteArray("8")
                                << int(scheduler::StateReady) << 8;
    QTest::newRow("running") << QByteArray("activating") << QByteArray("success") << QByteArray("0") << QByteArray("0")
                             << int(scheduler::StateRunning) << int(scheduler::ResultRunning);
}

void TestSystemdTaskService::lastRunAsTheManagerReportsIt()
{
    QFETCH(QByteArray, activeState);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, status);
    QFETCH(int, state);
    QFETCH(int, lastResult);
    Scratch scratch;
    {
        // The task is written while no manager is reachable; the inner scope ends that service
        // before the fake manager starts.
        SystemdTaskService offline;
        QVERIFY(offline.connect());
        offline.registerTask(Folder, "Ночная", definition(hostileProgram(scratch), s("Архив")), {}, scheduler::LogonType::None);
    }
    // The fake manager is given the row's active state, result, code and status.
    const testsupport::FakeUserManager manager({activeState, result, code, status});
    SystemdTaskService service;
    QVERIFY(service.connect());
    QVERIFY(service.managerReachable());
    const std::vector<scheduler::TaskInfo> tasks = service.listTasks(Folder);
    QCOMPARE(tasks.size(), std::size_t(1));
    // With a manager reachable, state, last result and last run time are all filled.
    QVERIFY(tasks[0].state && tasks[0].lastResult);
    QCOMPARE(*tasks[0].state, state);
    QCOMPARE(*tasks[0].lastResult, lastResult);
    QVERIFY(!tasks[0].lastRun.isNull());
}

void TestSystemdTaskService::foreignUnitsAreListedAndDeleted_data()
{
    QTest::addColumn<bool>("byHand");
    QTest::addColumn<QString>("shown");
    // A unit made by hand shows its base name; one whose name line was edited shows the edited
    // name.
    QTest::newRow("made by hand") << true << QStringLiteral("telvarixreportsend-backup");
    QTest::newRow("name line edited") << false << s("Вечер");
}

void TestSystemdTaskService::foreignUnitsAreListedAndDeleted()
{
    QFETCH(bool, byHand);
    QFETCH(QString, shown);
    Scratch scratch;
    const QString dir = scratch.unitDir();
    QDir().mkpath(dir + QStringLiteral("timers.target.wants"));
    SystemdTaskService service;
    QVERIFY(service.connect());
    if (byHand) {
        // A timer without Persistent= keeps no state to clean.
        auto write = [&](const QString& name, const QByteArray& text) {
            QFile f(dir + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write(QStringLiteral("telvarixreportsend-backup.service"),
              "[Unit]\nDescription=Backup\n\n[Service]\nType=oneshot\nExecStart=/bin/true\n");
        write(QStringLiteral("telvarixreportsend-backup.timer"),
              "[Unit]\nDescription=Backup\n\n[Timer]\nOnCalendar=daily\n\n[Install]\nWantedBy=timers.target\n");
        QVERIFY(QFile::link(dir + QStringLiteral("telvarixreportsend-backup.timer"),
                            dir + QStringLiteral("timers.target.wants/telvarixreportsend-backup.timer")));
    } else {
        // The service file is rewritten after registration with another X-TelvarixTaskName line,
        // so the listed name must come from that line.
        service.registerTask(Folder, u8(s("Утро")), definition(hostileProgram(scratch), s("Отчеты")), {},
                             scheduler::LogonType::None);
        const QString file =
            dir + SystemdTaskService::unitBaseName(QString::fromStdString(Folder), s("Утро")) + QStringLiteral(".service");
        QByteArray text = readAll(file);
        text.replace(u8(s("X-TelvarixTaskName=Утро")), u8(s("X-TelvarixTaskName=Вечер")));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    const std::vector<scheduler::TaskInfo> tasks = service.listTasks(Folder);
    QCOMPARE(tasks.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(tasks[0].name), shown);
    QVERIFY(tasks[0].enabled);

    // Deleting by id removes every file under config/, the enabling link included.
    service.deleteTask(Folder, tasks[0].id);
    QVERIFY(service.listTasks(Folder).empty());
    const QStringList left = scratch.files().filter(QStringLiteral("config/"));
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
}

namespace {

// Every file under the scratch folder with its bytes, a link with its target.
QMap<QString, QByteArray> snapshot(const Scratch& scratch)
{
    // Maps each relative path to its bytes, or to "-> " plus its target for a link, so one
    // comparison checks contents and links together.
    QMap<QString, QByteArray> files;
    for (const QString& file : scratch.files()) {
        const QFileInfo info(scratch.path() + u'/' + file);
        files.insert(file, info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8() : readAll(info.filePath()));
    }
    return files;
}

} // namespace

void TestSystemdTaskService::refusedRegistrationLeavesUnitsAsTheyWere_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new task, no manager") << false << false;
    QTest::newRow("new task, manager") << true << false;
    QTest::newRow("replaced task, no manager") << false << true;
    QTest::newRow("replaced task, manager") << true << true;
}

void TestSystemdTaskService::refusedRegistrationLeavesUnitsAsTheyWere()
{
    QFETCH(bool, reachable);
    QFETCH(bool, replacing);
    Scratch scratch;
    const QString program = hostileProgram(scratch);
    const QString name = s("Утро");
    const QString timerUnit = SystemdTaskService::unitBaseName(QString::fromStdString(Folder), name) + QStringLiteral(".timer");
    const QString stamp = scratch.path() + QStringLiteral("/data/systemd/timers/stamp-") + timerUnit;
    // The replaced task's stamp gets a fixed old modification time, so any rewrite of it would
    // show.
    if (replacing) {
        SystemdTaskService real;
        QVERIFY(real.connect());
        real.registerTask(Folder, u8(name), definition(program, s("Первый")), {}, scheduler::LogonType::None);
        QDir().mkpath(QFileInfo(stamp).absolutePath());
        QFile file(stamp);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setFileTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime));
    }
    const QMap<QString, QByteArray> before = snapshot(scratch);
    const QDateTime stampTime = QFileInfo(stamp).lastModified();

    // A systemctl that refuses to enable, and logs what it is asked.
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("calls"));
    {
        // Every call is appended to the log; $2 is the subcommand since $1 is --user; show
        // succeeds with a version only when reachable, enable always fails with "Access denied",
        // and every other subcommand succeeds.
        QFile fake(bin.filePath(QStringLiteral("systemctl")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\n"
                   "echo \"$*\" >> \"" +
                   QFile::encodeName(log) +
                   "\"\n"
                   "case \"$2\" in\n"
                   "  show) " +
                   QByteArray(reachable ? "echo Version=252; exit 0" : "exit 1") +
                   " ;;\n"
                   "  enable) echo 'Failed to enable unit: Access denied' >&2; exit 1 ;;\n"
                   "  *) exit 0 ;;\n"
                   "esac\n");
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    // The fake's folder goes first in PATH so the service finds it before the real systemctl; the
    // guard restores PATH afterwards.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

    SystemdTaskService service;
    QVERIFY(service.connect());
    QCOMPARE(service.managerReachable(), reachable);
    try {
        service.registerTask(Folder, u8(name), definition(program, s("Второй")), {}, scheduler::LogonType::None);
        QFAIL("a refused enable registered the task");
    } catch (const scheduler::TaskError& e) {
        // The error carries systemctl's own message and no mention of undoing.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Access denied")), e.what());
        QVERIFY2(!QString::fromUtf8(e.what()).contains(QStringLiteral("undoing")), e.what());
    }
    // Every file is byte for byte as before, each link keeps its target, and no file is added or
    // removed.
    QCOMPARE(snapshot(scratch), before);
    if (replacing)
        QCOMPARE(QFileInfo(stamp).lastModified(), stampTime);
    // With a manager the replaced timer was stopped for the swap and runs again.
    if (reachable && replacing) {
        const QStringList calls = QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(calls.contains(QStringLiteral("--user stop ") + timerUnit), qPrintable(calls.join(u'|')));
        // The last two calls reload the units and start the replaced timer again.
        QCOMPARE(calls.mid(calls.size() - 2),
                 (QStringList{QStringLiteral("--user daemon-reload"), QStringLiteral("--user start ") + timerUnit}));
    }
}

QTEST_GUILESS_MAIN(TestSystemdTaskService)
#include "tst_SystemdTaskService.moc"
