/*
 * Keeps scheduled tasks as systemd user units: each task is a .service and a .timer in the user's
 * unit folder, named by a folder prefix plus a hash of the task name, with the real name and
 * description stored in the files themselves. Registration turns the trigger into OnCalendar
 * lines, writes both units into a staging folder, moves them into place and asks systemctl to
 * reload and enable, undoing every move if any step throws. Listing reads the unit files from disk
 * and adds run times and results from "systemctl show" only when connect() found the manager
 * reachable. That flag, set by connect(), also decides whether reloads, --now and stops are
 * attempted, so connect() is meant to come first. Every systemctl and loginctl call runs
 * synchronously through QProcess with time limits.
 */
#include "scheduler/SystemdTaskService.h"

#include <algorithm>
#include <map>

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>

#include "scheduler/SystemdUnitText.h"

namespace scheduler {
namespace {

// Beyond this systemd's calendar refuses years.
constexpr int LastCalendarYear = 2199;
// The prefixes the head of both units puts right before the task's description and its name.
const QString NameKey = UnitNameKey.toString();
const QString DescriptionKey = UnitDescriptionKey.toString();

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toStd(const QString& s)
{
    return s.toUtf8().toStdString();
}

struct ProcessResult
{
    int exitCode = -1;
    QByteArray out;
    QString error;
};

// Up to 10 s to start and 60 s to finish, after which the program is killed; exitCode stays -1
// when it never starts, times out or dies by a signal, and error then says why. Standard error is
// read only on a non-zero exit.
ProcessResult run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    ProcessResult r;
    if (!p.waitForStarted(10000)) {
        r.error = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    // A program that reads standard input sees its end at once instead of waiting out the 60 s
    // limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        r.error = program + QStringLiteral(": timed out");
        return r;
    }
    r.out = p.readAllStandardOutput();
    // A crash is mapped to -1, so callers that test for 0 treat it as a failure like any other.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (r.exitCode != 0)
        r.error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

ProcessResult systemctl(const QStringList& arguments)
{
    // Every call addresses the calling user's own manager, the one that reads the units under
    // unitFolder().
    return run(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments);
}

void systemctlOrThrow(const QStringList& arguments)
{
    const ProcessResult r = systemctl(arguments);
    if (r.exitCode != 0)
        throw TaskError("systemctl --user " + toStd(arguments.join(u' ')) + ": " + toStd(r.error));
}

// Values of keys that resolve specifiers: "%" doubles.
QString specifierEscaped(const QString& value)
{
    QString out = value;
    // For example "50% done" becomes "50%% done", which the unit reads back as "50% done".
    return out.replace(u'%', QStringLiteral("%%"));
}

void refuseLineBreaks(const QString& key, const QString& value)
{
    if (hasControlCharacter(toStd(value)))
        throw TaskError(toStd(key) + ": a control character cannot be stored in a unit file");
    // A trailing backslash would join the next line of the file to this value.
    if (value.endsWith(u'\\'))
        throw TaskError(toStd(key) + ": a value cannot end with a backslash in a unit file");
}

// One double-quoted word with C escapes, as ExecStart= and Environment= read it.
QString quotedWord(const QString& word, bool expandsVariables)
{
    // For example a"b%c$ with expandsVariables becomes "a\"b%%c$$": quote and backslash get a
    // backslash, % and $ are doubled. The program path passes false, so a $ in it stays single.
    QString out = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        if (expandsVariables && c == u'$')
            out += u'$';
        out += c;
    }
    return out + u'"';
}

struct Boundary
{
    QDate date;
    QTime time;
};

Boundary parseBoundary(const std::string& text)
{
    // The format carries no zone, so the time is local; seconds are required, and text without
    // them or with an offset throws here before any file is written.
    const QDateTime dt = QDateTime::fromString(fromUtf8(text), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!dt.isValid())
        throw TaskError("start boundary \"" + text + "\" is not a local date and time");
    return {dt.date(), dt.time()};
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// range(5, 5, true) gives "05"; range(3, 12, true) gives "03..12"; years pass false and stay
// unpadded.
QString range(int from, int to, bool twoDigit)
{
    const auto f = [twoDigit](int n) { return twoDigit ? twoDigits(n) : QString::number(n); };
    return from == to ? f(from) : f(from) + QStringLiteral("..") + f(to);
}

QString list(const QList<int>& values)
{
    QStringList parts;
    for (int v : values)
        parts << twoDigits(v);
    return parts.join(u',');
}

// Bit 0 stands for 1, so a mask of 0b101 gives {1, 3}; bits at or above count are ignored.
QList<int> bits(quint32 mask, int count)
{
    QList<int> out;
    for (int b = 0; b < count; ++b)
        if (mask & (1u << b))
            out << b + 1;
    return out;
}

// Runs on or after the start date: the rest of its month, the rest of its year, the later years.
QStringList everyDayFrom(const Boundary& start, const QString& weekdays, const QString& time)
{
    const QDate d = start.date;
    QStringList lines;
    // For a start on 20 November of year Y at 08:00 this gives "Y-11-20..31 08:00", then "Y-12-*
    // 08:00", then "Y+1..2199-*-* 08:00"; Weekly puts its day names in front of each line.
    lines << weekdays + QString::number(d.year()) + u'-' + twoDigits(d.month()) + u'-' + range(d.day(), 31, true) + time;
    // In December the second line is skipped, and in year 2199 the third, so a start then still
    // yields at least its first line.
    if (d.month() < 12)
        lines << weekdays + QString::number(d.year()) + u'-' + range(d.month() + 1, 12, true) + QStringLiteral("-*") + time;
    if (d.year() < LastCalendarYear)
        lines << weekdays + range(d.year() + 1, LastCalendarYear, false) + QStringLiteral("-*-*") + time;
    return lines;
}

QStringList monthlyFrom(const Boundary& start, const Trigger& trigger, const QString& time)
{
    const QDate d = start.date;
    const QList<int> days = bits(trigger.daysOfMonth, 31);
    const QList<int> months = bits(trigger.monthsOfYear, 12);
    const bool last = trigger.runOnLastDayOfMonth != 0;
    QStringList lines;
    const auto add = [&](const QString& years, const QList<int>& inMonths, const QList<int>& onDays) {
        if (inMonths.isEmpty())
            return;
        if (!onDays.isEmpty())
            lines << years + u'-' + list(inMonths) + u'-' + list(onDays) + time;
        // "~01" counts from the month's end, so "Y-01,06~01" runs on the last day of January and
        // of June.
        if (last)
            lines << years + u'-' + list(inMonths) + QStringLiteral("~01") + time;
    };
    const QString year = QString::number(d.year());
    // Only the start month is cut short, to days on or after the start day; its last-day line
    // always stays, since the last day can never come before the start.
    if (months.contains(d.month())) {
        QList<int> rest;
        std::copy_if(days.begin(), days.end(), std::back_inserter(rest), [&](int day) { return day >= d.day(); });
        add(year, {d.month()}, rest);
    }
    QList<int> laterMonths;
    // With months {1, 6, 12} and a start in June: June gets the days left in it, {12} the rest of
    // this year, and all three months every later year.
    std::copy_if(months.begin(), months.end(), std::back_inserter(laterMonths), [&](int m) { return m > d.month(); });
    add(year, laterMonths, days);
    if (d.year() < LastCalendarYear)
        add(range(d.year() + 1, LastCalendarYear, false), months, days);
    return lines;
}

QString stampFile(const QString& timer)
{
    // The path where systemd keeps the last trigger time of a persistent user timer, the time
    // Persistent=true uses to catch up on missed runs.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/systemd/timers/stamp-") + timer;
}

void writeFile(const QString& path, const QString& text)
{
    // QSaveFile writes aside and renames on commit, so a failed write leaves any file already at
    // the path as it was.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TaskError(toStd(path) + ": " + toStd(file.errorString()));
}

// A folder beside the units for files on their way in or out: systemd skips a dot name, and the
// same file system lets a rename move a file in one step.
class Staging
{
public:
    explicit Staging(const QString& dir)
        : m_dir(dir + QStringLiteral(".telvarix-XXXXXX"))
    {
        if (!m_dir.isValid())
            throw TaskError("cannot create a folder in " + toStd(dir) + ": " + toStd(m_dir.errorString()));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Renames done so far, so that a refused registration can put every file back.
class Moves
{
public:
    void move(const QString& from, const QString& to)
    {
        // QFile::rename refuses to replace an existing file, which is why registerTask moves the
        // old units aside before moving the new ones in.
        if (!QFile::rename(from, to))
            throw TaskError("cannot move " + toStd(from) + " to " + toStd(to));
        // Recorded only after a rename succeeded, so undo never reverses one that did not happen.
        m_done.push_back({from, to});
    }
    void moveAside(const QString& from, const QString& to)
    {
        if (QFileInfo::exists(from))
            move(from, to);
    }
    // Gives what could not be put back.
    QStringList undo()
    {
        QStringList problems;
        // Newest first, because no rename replaces a file: for a replaced task the new timer and
        // service go back to staging before the old ones return, and the stamp returns last.
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
            if (!QFile::rename(it->second, it->first))
                problems << QStringLiteral("cannot move ") + it->second + QStringLiteral(" back to ") + it->first;
        }
        // Emptied even after failures, so a second undo does nothing.
        m_done.clear();
        return problems;
    }

private:
    std::vector<std::pair<QString, QString>> m_done;
};

UnitKeys readKeys(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TaskError(toStd(path) + ": " + toStd(file.errorString()));
    return parseUnitKeys(file.readAll());
}

using Properties = UnitProperties;

// "systemctl show" prints one block of Key=value lines per unit, blank lines between.
std::map<QString, Properties> showUnits(const QStringList& units)
{
    std::map<QString, Properties> byUnit;
    // Skips the call when there are no units, since "systemctl show" without a unit name prints
    // the manager's own properties.
    if (units.isEmpty())
        return byUnit;
    const ProcessResult r =
        systemctl(QStringList{QStringLiteral("show"), QStringLiteral("--timestamp=unix"),
                              QStringLiteral("--property=Id,ActiveState,Result,LastTriggerUSec,NextElapseUSecRealtime,"
                                             "ExecMainStartTimestamp,ExecMainCode,ExecMainStatus")} +
                  units);
    if (r.exitCode != 0)
        throw TaskError("systemctl --user show: " + toStd(r.error));
    return parseShowOutput(r.out);
}

// A stop sends SIGTERM, which the program answers with exit status 7; a stop before its handler is
// in place ends it by the signal itself.
bool stoppedByUser(const QString& result, const QString& code, int status)
{
    constexpr int Exited = 1; // CLD_EXITED
    constexpr int InterruptedExit = 7;
    constexpr int Sigterm = 15;
    // ExecMainCode holds the CLD_* number as text, so "1" with status 7 is the handled stop and
    // Result "signal" with status 15 is an unhandled one.
    return (code.toInt() == Exited && status == InterruptedExit) || (result == u"signal" && status == Sigterm);
}

QString folderPrefix(const QString& folder)
{
    QString prefix;
    // Case and every character outside a-z and 0-9 are dropped, so "Reports/Daily 2" becomes
    // "reportsdaily2-".
    for (const QChar c : folder.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            prefix += c;
    if (prefix.isEmpty())
        throw TaskError("folder \"" + toStd(folder) + "\" has no letters for a unit name");
    return prefix + u'-';
}

} // namespace

SystemdTaskService::SystemdTaskService() = default;

bool SystemdTaskService::connect()
{
    // The unit files work without the manager; the manager only adds the runtime columns.
    m_managerReachable = systemctl({QStringLiteral("show"), QStringLiteral("--property=Version")}).exitCode == 0;
    // Always true: no manager is still a working service.
    return true;
}

QString SystemdTaskService::unitFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user/");
}

QString SystemdTaskService::unitBaseName(const QString& folder, const QString& name)
{
    // Escaped names outgrow the 255 characters of a unit name; the real name is kept in the file.
    const QByteArray hash = QCryptographicHash::hash(name.toCaseFolded().toUtf8(), QCryptographicHash::Sha256);
    return folderPrefix(folder) + QString::fromLatin1(hash.toHex().left(32));
}

QStringList SystemdTaskService::onCalendar(const Trigger& trigger)
{
    const Boundary start = parseBoundary(trigger.startBoundary);
    // The leading space separates the date part of each calendar line from its time.
    const QString time = u' ' + start.time.toString(QStringLiteral("HH:mm:ss"));
    QStringList lines;
    switch (trigger.type) {
    case TriggerType::Time:
        // A one-off trigger is a single full date, so the timer fires once and no later line
        // follows.
        lines << start.date.toString(QStringLiteral("yyyy-MM-dd")) + time;
        break;
    case TriggerType::Daily:
        lines = everyDayFrom(start, QString(), time);
        break;
    case TriggerType::Weekly: {
        // Bit 0 is Sunday, the order daysOfWeek is read in.
        static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        QStringList days;
        for (int b = 0; b < 7; ++b)
            if (trigger.daysOfWeek & (1u << b))
                days << QString::fromLatin1(names[b]);
        if (!days.isEmpty())
            lines = everyDayFrom(start, days.join(u',') + u' ', time);
        break;
    }
    case TriggerType::Monthly:
        lines = monthlyFrom(start, trigger, time);
        break;
    }
    // Also reached by Weekly with no day set and by Monthly with no month, or with no day and no
    // last-day flag.
    if (lines.isEmpty())
        throw TaskError("the trigger names no day to run on");
    return lines;
}

std::vector<TaskInfo> SystemdTaskService::listTasks(const std::string& folder)
{
    // Read only: registering makes the folder, and a missing one simply holds no task.
    const QString dir = unitFolder();
    const QString prefix = folderPrefix(fromUtf8(folder));
    const QStringList services =
        QDir(dir).entryList({prefix + QStringLiteral("*.service")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);

    struct Row
    {
        QString base;
        TaskInfo info;
    };
    std::vector<Row> rows;
    QStringList units;
    for (const QString& service : services) {
        // Drops ".service", its 8 characters, leaving the base that names both units.
        const QString base = service.chopped(8);
        const UnitKeys keys = readKeys(dir + service);
        Row row{base, {}};
        row.info.id = toStd(base);
        // A unit without a name line, such as one made by hand, is listed under its base.
        row.info.name = toStd(keys.name.isEmpty() ? base : keys.name);
        row.info.description = toStd(keys.description);
        for (const QString& argument : execArguments(keys.execStart))
            row.info.arguments.push_back(toStd(argument));
        // Enabled means the link that "enable" makes under timers.target.wants, read from disk so
        // it holds even without the manager.
        row.info.enabled = QFileInfo::exists(dir + QStringLiteral("timers.target.wants/") + base + QStringLiteral(".timer"));
        rows.push_back(row);
        // Both units of every task go to a single "systemctl show" call.
        units << base + QStringLiteral(".timer") << service;
    }
    if (m_managerReachable) {
        const std::map<QString, Properties> shown = showUnits(units);
        for (Row& row : rows) {
            const auto timer = shown.find(row.base + QStringLiteral(".timer"));
            const auto service = shown.find(row.base + QStringLiteral(".service"));
            // A unit missing from the output reads as empty strings: null times, an empty state
            // and status 0.
            const Properties none;
            const Properties& t = timer != shown.end() ? timer->second : none;
            const Properties& s = service != shown.end() ? service->second : none;
            const auto get = [](const Properties& p, const char* key) {
                const auto it = p.find(QString::fromLatin1(key));
                return it == p.end() ? QString() : it->second;
            };
            TaskInfo& info = row.info;
            info.lastRun = parseLocalTime(get(t, "LastTriggerUSec"));
            info.nextRun = parseLocalTime(get(t, "NextElapseUSecRealtime"));
            const QString active = get(s, "ActiveState");
            // Type=oneshot keeps a service "activating" while its program runs, so that state
            // counts as running too.
            const bool running = active == u"activating" || active == u"active" || active == u"deactivating";
            const bool neverRun = info.lastRun.isNull() && parseLocalTime(get(s, "ExecMainStartTimestamp")).isNull();
            const int status = get(s, "ExecMainStatus").toInt();
            // Running wins over disabled: a disabled task still finishing reads as running.
            info.state = running ? StateRunning : !info.enabled ? StateDisabled : StateReady;
            if (running)
                info.lastResult = ResultRunning;
            else if (!info.enabled)
                info.lastResult = ResultDisabled;
            else if (neverRun)
                info.lastResult = ResultHasNotRun;
            else if (stoppedByUser(get(s, "Result"), get(s, "ExecMainCode"), status))
                info.lastResult = ResultTerminated;
            else
                info.lastResult = status;
        }
    }
    std::vector<TaskInfo> tasks;
    for (Row& row : rows)
        tasks.push_back(std::move(row.info));
    // Sorted by shown name without regard to case, not by unit name.
    std::sort(tasks.begin(), tasks.end(), [](const TaskInfo& a, const TaskInfo& b) {
        return fromUtf8(a.name).compare(fromUtf8(b.name), Qt::CaseInsensitive) < 0;
    });
    return tasks;
}

Registered SystemdTaskService::registerTask(const std::string& folder, const std::string& name, const TaskDefinition& definition,
                                            const Account&, LogonType logon)
{
    // The account is for Windows: on Linux a task runs as the user who made it, and no password is kept.
    if (!isAcceptableTaskName(name))
        throw TaskError("\"" + name + "\" is not a task name");
    const QString taskName = fromUtf8(name);
    const QString description = fromUtf8(definition.description);
    const QString workingDirectory = fromUtf8(definition.action.workingDirectory);
    refuseLineBreaks(QStringLiteral("Description"), description);
    refuseLineBreaks(QStringLiteral("WorkingDirectory"), workingDirectory);
    const QString program = fromUtf8(definition.action.path);
    if (program.isEmpty())
        throw TaskError("the task has no program to run");
    // systemd takes no quote or backslash in a program's path, and expands no variable there.
    if (hasControlCharacter(definition.action.path) || program.contains(u'"') || program.contains(u'\'') ||
        program.contains(u'\\'))
        throw TaskError("systemd cannot start a program from \"" + definition.action.path + "\"");

    // The program path is quoted without expanding variables; each argument has its $ doubled so
    // the unit passes it through as written.
    QStringList command{quotedWord(program, false)};
    for (const std::string& argument : definition.action.arguments) {
        if (hasControlCharacter(argument))
            throw TaskError("a control character cannot be passed in a unit file");
        command << quotedWord(fromUtf8(argument), true);
    }
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only these are passed to the task; the LC_ names are sorted so the same environment always
    // gives the same line.
    QStringList variables{QStringLiteral("TELVARIX_HOME"), QStringLiteral("LANG")};
    QStringList regional;
    for (const QString& key : env.keys())
        if (key.startsWith(QStringLiteral("LC_")))
            regional << key;
    regional.sort();
    variables << regional;
    QStringList assignments;
    for (const QString& key : variables) {
        if (!env.contains(key))
            continue;
        const QString assignment = key + u'=' + env.value(key);
        if (hasControlCharacter(toStd(assignment)))
            throw TaskError(toStd(key) + ": a control character cannot be stored in a unit file");
        // The whole KEY=value is one quoted word, so a space in a value stays inside it.
        assignments << quotedWord(assignment, false);
    }

    // Computed before any file is touched, so a bad trigger throws with nothing changed.
    const QStringList calendar = onCalendar(definition.trigger);
    const QString head =
        QStringLiteral("[Unit]\n") + DescriptionKey + specifierEscaped(description) + u'\n' + NameKey + taskName + u'\n';
    QString service = head + QStringLiteral("\n[Service]\nType=oneshot\nExecStart=") + command.join(u' ') + u'\n';
    if (!workingDirectory.isEmpty())
        service += QStringLiteral("WorkingDirectory=") + specifierEscaped(workingDirectory) + u'\n';
    if (!assignments.isEmpty())
        service += QStringLiteral("Environment=") + assignments.join(u' ') + u'\n';
    QString timer = head + QStringLiteral("\n[Timer]\n");
    for (const QString& line : calendar)
        timer += QStringLiteral("OnCalendar=") + line + u'\n';
    // Narrows systemd's default accuracy of one minute, so a run starts close to its set second.
    timer += QStringLiteral("AccuracySec=1s\n");
    // Missed runs, such as while the machine was off, run at the next chance, judged from the
    // stamp file.
    if (definition.settings.startWhenAvailable)
        timer += QStringLiteral("Persistent=true\n");
    // Gives "enable" its target: the link lands in timers.target.wants, where listTasks looks.
    timer += QStringLiteral("\n[Install]\nWantedBy=timers.target\n");

    const QString dir = unitFolder();
    if (!QDir().mkpath(dir))
        throw TaskError("cannot create " + toStd(dir));
    const QString base = unitBaseName(fromUtf8(folder), taskName);
    const QString serviceFile = dir + base + QStringLiteral(".service");
    const QString timerUnit = base + QStringLiteral(".timer");
    const QString timerFile = dir + timerUnit;
    const QString wants = dir + QStringLiteral("timers.target.wants/") + timerUnit;

    // Written aside first: a refused write changes nothing.
    const Staging staging(dir);
    writeFile(staging.path(QStringLiteral("new.service")), service);
    writeFile(staging.path(QStringLiteral("new.timer")), timer);

    // What a replaced task was, to put it back when the manager refuses the new one.
    const bool hadTimer = QFileInfo::exists(timerFile);
    // Only a link counts, as "enable" makes a link there.
    const bool wasEnabled = QFileInfo(wants).isSymLink();
    const bool wasActive = m_managerReachable && hadTimer &&
                           systemctl({QStringLiteral("is-active"), QStringLiteral("--quiet"), timerUnit}).exitCode == 0;
    // Set aside in its own folder: a move to another file system would lose the time it keeps.
    const QString stamp = stampFile(timerUnit);
    const QString stampAside = stamp + QStringLiteral(".replaced");
    // A leftover from a run that died midway is removed first, or moveAside's rename to it would
    // fail.
    QFile::remove(stampAside);
    Moves moves;
    try {
        // A replaced task starts afresh: its old timer's stamp would fire the new one at once.
        if (m_managerReachable && hadTimer)
            systemctlOrThrow({QStringLiteral("stop"), timerUnit});
        moves.moveAside(stamp, stampAside);
        moves.moveAside(serviceFile, staging.path(QStringLiteral("old.service")));
        moves.moveAside(timerFile, staging.path(QStringLiteral("old.timer")));
        moves.move(staging.path(QStringLiteral("new.service")), serviceFile);
        moves.move(staging.path(QStringLiteral("new.timer")), timerFile);
        if (m_managerReachable)
            systemctlOrThrow({QStringLiteral("daemon-reload")});
        if (definition.settings.enabled) {
            QStringList enable{QStringLiteral("enable")};
            if (m_managerReachable)
                enable << QStringLiteral("--now");
            // Without the manager, "enable" alone only makes the link; with it, --now also starts
            // the timer.
            systemctlOrThrow(enable << timerUnit);
        } else {
            systemctlOrThrow({QStringLiteral("disable"), timerUnit});
        }
    } catch (const TaskError& e) {
        QStringList problems = moves.undo();
        // The link is put back or taken away to match what the replaced task had.
        if (wasEnabled && !QFileInfo(wants).isSymLink() &&
            !(QDir().mkpath(QFileInfo(wants).absolutePath()) && QFile::link(timerFile, wants)))
            problems << QStringLiteral("cannot link ") + wants;
        if (!wasEnabled && QFileInfo(wants).isSymLink() && !QFile::remove(wants))
            problems << QStringLiteral("cannot remove ") + wants;
        if (m_managerReachable) {
            // Reloads so the manager reads the restored files, then restarts the old timer if it
            // was running.
            QList<QStringList> calls{{QStringLiteral("daemon-reload")}};
            if (wasActive)
                calls.append({QStringLiteral("start"), timerUnit});
            for (const QStringList& call : std::as_const(calls)) {
                const ProcessResult r = systemctl(call);
                if (r.exitCode != 0)
                    problems << QStringLiteral("systemctl --user ") + call.join(u' ') + QStringLiteral(": ") + r.error;
            }
        }
        // The original error when the undo went cleanly; otherwise one error naming both, with the
        // same code.
        if (problems.isEmpty())
            throw;
        throw TaskError(std::string(e.what()) + "; undoing it failed: " + toStd(problems.join(QStringLiteral("; "))), e.code());
    }

    // Success: the old stamp is dropped, and the old units go when staging is destroyed.
    QFile::remove(stampAside);

    // The flag is set when the manager could not be reached.
    Registered registered{name, !m_managerReachable, {}};
    // Without a session the user's manager stops; lingering keeps it, so the task runs while logged out.
    if (logon == LogonType::Password) {
        const ProcessResult linger = run(QStringLiteral("loginctl"), {QStringLiteral("enable-linger")});
        // A refusal is recorded in the result rather than thrown: the task itself is already
        // registered.
        if (linger.exitCode != 0)
            registered.unattendedRefusal =
                toStd(linger.error.isEmpty() ? QStringLiteral("loginctl enable-linger") : linger.error);
    }
    return registered;
}

void SystemdTaskService::deleteTask(const std::string& folder, const std::string& id)
{
    // The id is the unit the list read, whatever name the unit shows: a task made by hand or with
    // its name line edited is deleted all the same.
    const QString dir = unitFolder();
    const QString base = fromUtf8(id);
    const QString timerUnit = base + QStringLiteral(".timer");
    const QString serviceFile = dir + base + QStringLiteral(".service");
    const QString timerFile = dir + timerUnit;
    // The id must carry this folder's prefix and contain no slash, so it cannot name a file
    // outside the unit folder or another folder's task.
    const bool ours = base.startsWith(folderPrefix(fromUtf8(folder))) && !base.contains(u'/');
    if (!ours || (!QFileInfo::exists(serviceFile) && !QFileInfo::exists(timerFile)))
        throw TaskError("task \"" + id + "\" does not exist", 0x80070002L);
    // Only a timer can be enabled, so a lone service file needs no disable.
    if (QFileInfo::exists(timerFile)) {
        QStringList disable{QStringLiteral("disable")};
        if (m_managerReachable)
            disable << QStringLiteral("--now");
        systemctlOrThrow(disable << timerUnit);
    }
    // Stopped, its timer's state goes with it (a timer made by hand may keep none).
    QFile::remove(stampFile(timerUnit));
    // A file already gone is not an error; one that stays throws before the reload.
    for (const QString& file : {serviceFile, timerFile})
        if (QFileInfo::exists(file) && !QFile::remove(file))
            throw TaskError("cannot remove " + toStd(file));
    if (m_managerReachable)
        systemctlOrThrow({QStringLiteral("daemon-reload")});
}

std::optional<bool> SystemdTaskService::runsWithoutLogon()
{
    const ProcessResult r = run(QStringLiteral("loginctl"), {QStringLiteral("show-user"), qEnvironmentVariable("USER"),
                                                             QStringLiteral("--property=Linger"), QStringLiteral("--value")});
    const QString value = QString::fromUtf8(r.out).trimmed();
    // Any answer but "yes" or "no", such as from an unknown user, gives no answer.
    if (r.exitCode != 0 || (value != u"yes" && value != u"no"))
        return std::nullopt;
    return value == u"yes";
}

std::string SystemdTaskService::unattendedCommand() const
{
    // Named: an administrator who runs it through sudo would otherwise keep root's manager instead.
    const QString user = qEnvironmentVariable("USER");
    // Without USER the command names no user.
    return toStd(QStringLiteral("loginctl enable-linger") + (user.isEmpty() ? QString() : u' ' + user));
}

QStringList SystemdTaskService::execArguments(const QString& execStart)
{
    // Reverses quotedWord(): double-quoted words with backslash escapes, "%%" and "$$" doubled.
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = execStart.size();
    while (i < n) {
        while (i < n && execStart.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        QString word;
        if (execStart.at(i) == u'"') {
            for (++i; i < n && execStart.at(i) != u'"'; ++i) {
                QChar c = execStart.at(i);
                // A backslash takes the next character as it is; one at the very end is kept.
                if (c == u'\\' && i + 1 < n)
                    c = execStart.at(++i);
                else if ((c == u'%' || c == u'$') && i + 1 < n && execStart.at(i + 1) == c)
                    ++i;
                word += c;
            }
            // Steps past the closing quote; a missing one ends the word at the end of the text.
            ++i;
        } else {
            // An unquoted word, as in a unit made by hand, is taken up to the next space as
            // written.
            while (i < n && !execStart.at(i).isSpace())
                word += execStart.at(i++);
        }
        words << word;
    }
    if (!words.isEmpty())
        words.removeFirst(); // the program
    return words;
}

std::unique_ptr<TaskService> createTaskService()
{
    return std::make_unique<SystemdTaskService>();
}

} // namespace scheduler
