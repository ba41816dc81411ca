/*
 * Runs the checks that an unattended run depends on and returns them as a list of CheckResult
 * values (state, what, finding, advice), in the order they were made. runChecks drives the whole
 * pass: checkSettings first, then the templates' form and letter, the admin address, checkServers
 * on the calling thread while probeSmtp runs on a thread of its own, then the folders and the
 * scheduler's tasks. Collector passes each result to the view as soon as it exists and keeps the
 * full list, and letEventsRun between stages keeps the window drawing. stateText, resultLine,
 * summaryLine and anyFailed turn a finished list into text lines and a single failed-or-not
 * answer.
 */
#include "check/PreflightCheck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>

#include "check/ServerChecks.h"
#include "check/SmtpProbe.h"
#include "mail/SettingsValue.h"
#include "mail/SmtpSender.h"
#include "reports/LetterDelivery.h"
#include "reports/RunHistory.h"
#include "reports/TemplateLetter.h"
#include "scheduler/TaskService.h"
#include "settings/CodePage.h"
#include "settings/IniFile.h"
#include "settings/NameValueList.h"
#include "settings/ReadError.h"
#include "templates/SortOrder.h"

namespace check {
namespace {

// The three builders fill state, what, finding and advice in that order; an ok result never
// carries advice.
CheckResult ok(const QString& what, const QString& finding)
{
    return {State::Ok, what, finding, {}};
}

CheckResult warning(const QString& what, const QString& finding, const QString& advice = {})
{
    return {State::Warning, what, finding, advice};
}

CheckResult error(const QString& what, const QString& finding, const QString& advice = {})
{
    return {State::Error, what, finding, advice};
}

// Joins the names of reports::placeholders() with commas, for the advice on an unknown
// substitution.
QString placeholderNames()
{
    QStringList names;
    for (const reports::Placeholder& p : reports::placeholders())
        names << p.name;
    return names.join(QStringLiteral(", "));
}

// Prefixes the template's name so results from different templates can be told apart: name «Месяц»
// and part "письмо" give "Шаблон «Месяц»: письмо".
QString templateWhat(const QString& name, const QString& part)
{
    return QStringLiteral("Шаблон «%1»: %2").arg(name, part);
}

// The action codes as these two helpers read them: "0" mails, "1" copies, "2" does both, and any
// other value does neither.
bool mails(const QString& action)
{
    return action == u"0" || action == u"2";
}

bool copies(const QString& action)
{
    return action == u"1" || action == u"2";
}

// One unit everywhere, as the run's log has it.
QString megabytes(qint64 bytes)
{
    return reports::megabytes(bytes) + QStringLiteral(" МБ");
}

// A probe file made and removed at once: the only honest answer to "can the program write here".
QString writeProblem(const QString& dir)
{
    // QTemporaryFile fills in the XXXXXX and removes the file when probe goes out of scope; an
    // empty return means writing worked, and a short write of the 5 bytes counts as a problem.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".telvarix-check-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    if (probe.write("probe") != 5)
        return probe.errorString();
    return {};
}

QString fromUtf8(const std::string& text)
{
    // The explicit size keeps the whole string even if it holds a zero byte.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString shownTime(const scheduler::LocalTime& t)
{
    // Day, month and minute are padded to two digits but the hour and year are not: day 5, month
    // 3, hour 7, minute 5 come out as "05.03.<year> 7:05".
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.year)
        .arg(t.hour)
        .arg(t.minute, 2, 10, QLatin1Char('0'));
}

qint64 filesBytes(const reports::RunRecord& record)
{
    // Sizes that are zero or below are skipped rather than added.
    qint64 total = 0;
    for (const reports::MadeFile& f : record.files)
        if (f.size > 0)
            total += f.size;
    return total;
}

// The run's largest single letter. Older records keep no sizes: there only a single unpacked
// letter can be told, from its files (attachments only); 0 when it cannot.
qint64 letterBytes(const reports::RunRecord& record)
{
    // A run that tried no letter gives 0. Recorded sizes give their largest, clamped at 0. The
    // fallback needs exactly one letter with no archive and sums each file's attachmentSizeBound,
    // except files named in letterOversized: files a and b with b oversized count only a's bound.
    if (!record.letterTried)
        return 0;
    if (!record.letterSizes.isEmpty())
        return std::max<qint64>(0, *std::max_element(record.letterSizes.cbegin(), record.letterSizes.cend()));
    if (record.letterCount != 1 || !record.letterArchive.isEmpty())
        return 0;
    qint64 total = 0;
    for (const reports::MadeFile& f : record.files) {
        const bool left = std::any_of(record.letterOversized.begin(), record.letterOversized.end(),
                                      [&f](const reports::MadeFile& o) { return o.name == f.name; });
        if (f.size > 0 && !left)
            total += mail::attachmentSizeBound(f.name, f.size);
    }
    return total;
}

// The passwords in the settings file are only scrambled, so its mode is what keeps them. Windows
// reports no POSIX modes: its rights are the folder's ACL.
bool othersMayRead(const QString& path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    // A missing file gives false, and so does one readable only by its owner.
    return info.exists() && (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
#else
    Q_UNUSED(path);
    return false;
#endif
}

// A path as a POSIX shell reads it back.
QString shellQuoted(const QString& path)
{
    // Paths of only these characters come back unquoted; any other path is single-quoted with each
    // quote written as '\'', so /tmp/it's becomes '/tmp/it'\''s'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Holds both the address handed to the SMTP probe and the results shown about it.
struct AdminAddress
{
    QString mailable; // to ask the mail server about; empty when not set or not a mailbox
    QList<CheckResult> results;
};

// AdminEmail takes the night's failures: a wrong one hides them all.
AdminAddress adminAddress(const QString& address)
{
    AdminAddress admin;
    // With AdminEmail unset there is nothing to check: no result and no address for the probe.
    if (address.isEmpty())
        return admin;
    if (isMailboxForm(address))
        admin.mailable = address;
    else
        admin.results << error(QStringLiteral("Адрес администратора «%1»").arg(address),
                               QStringLiteral("это не адрес почтового ящика: сообщения о ночных сбоях не дойдут ни до кого"),
                               QStringLiteral("Исправьте AdminEmail в файле настроек: имя@домен, без пробелов."));
    return admin;
}

// add shows a result and keeps it; keep only keeps it, for lists such as checkServers' that went
// to the view already.
class Collector
{
public:
    explicit Collector(CheckView& view)
        : m_view(view)
    {
    }
    void add(const CheckResult& r)
    {
        m_all.append(r);
        m_view.addResult(r);
    }
    void add(const QList<CheckResult>& rs)
    {
        for (const CheckResult& r : rs)
            add(r);
    }
    // Results the view was shown already.
    void keep(const QList<CheckResult>& rs) { m_all << rs; }
    const QList<CheckResult>& all() const { return m_all; }

private:
    CheckView& m_view;
    QList<CheckResult> m_all;
};

} // namespace

QString stateText(State state)
{
    switch (state) {
    case State::Ok:
        return QStringLiteral("ОК");
    case State::Warning:
        return QStringLiteral("ПРЕДУПРЕЖДЕНИЕ");
    case State::Error:
        return QStringLiteral("ОШИБКА");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString resultLine(const CheckResult& r)
{
    // Gives "STATE<tab>what: finding", with " — advice" added only when advice is set.
    QString line = stateText(r.state) + u'\t' + r.what + QStringLiteral(": ") + r.finding;
    if (!r.advice.isEmpty())
        line += QStringLiteral(" — ") + r.advice;
    return line;
}

QString summaryLine(const QList<CheckResult>& results)
{
    int warnings = 0;
    int errors = 0;
    for (const CheckResult& r : results) {
        // Each bool adds 0 or 1; whatever is neither warning nor error counts as in order, so 10
        // results with 2 warnings and 1 error give 7.
        warnings += r.state == State::Warning;
        errors += r.state == State::Error;
    }
    return QStringLiteral("Итог: проверок %1, в порядке %2, предупреждений %3, ошибок %4")
        .arg(results.size())
        .arg(results.size() - warnings - errors)
        .arg(warnings)
        .arg(errors);
}

// Only errors fail; any number of warnings still passes.
bool anyFailed(const QList<CheckResult>& results)
{
    for (const CheckResult& r : results)
        if (r.state == State::Error)
            return true;
    return false;
}

bool isMailboxForm(const QString& address)
{
    // Rejects whitespace, control characters, angle brackets, commas and semicolons, then needs
    // exactly one @ with text on both sides, then domain labels that are non-empty and neither
    // start nor end with a hyphen. "a@b..c" fails on the empty label and "a@-b.c" on the hyphen,
    // while "a@b" passes, since no dot is required.
    for (const QChar c : address)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'<' || c == u'>' || c == u',' || c == u';')
            return false;
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    if (address.left(at).contains(u'@'))
        return false;
    const QStringList labels = address.mid(at + 1).split(u'.');
    for (const QString& label : labels)
        if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
    return true;
}

QList<CheckResult> checkSettings(const QString& settingsPath, const std::optional<settings::SettingsData>& live,
                                 settings::SettingsData& data)
{
    // Results appear in a fixed order: code page problem, file read, permissions, code page,
    // required fields. A code page problem or a read failure returns early, leaving data unusable.
    QList<CheckResult> out;
    const QString what = QStringLiteral("Файл настроек");
    const QString codePage = QStringLiteral("Кодовая страница");
    // Without a usable code page the file cannot even be read correctly.
    if (const QString problem = settings::codePageProblem(); !problem.isEmpty()) {
        out << error(codePage, problem,
                     QStringLiteral("Укажите в TELVARIX_CODEPAGE однобайтовую кодовую страницу, например windows-1251."));
        return out;
    }
    try {
        settings::SettingsStore store(settingsPath);
        data = store.load();
        // load succeeded even without the file, so a missing file is only a warning and checking
        // goes on with the defaults.
        if (!QFileInfo::exists(settingsPath))
            out << warning(
                what, QStringLiteral("нет файла %1, действуют значения по умолчанию").arg(QDir::toNativeSeparators(settingsPath)),
                QStringLiteral("Заполните настройки в окне программы и закройте его, чтобы они сохранились."));
        else
            out << ok(what, QStringLiteral("прочитан (%1)").arg(QDir::toNativeSeparators(settingsPath)));
    } catch (const settings::ReadError& e) {
        out << error(what, QString::fromUtf8(e.what()), QStringLiteral("Проверьте права на файл и что на его месте не папка."));
        return out;
    } catch (const std::exception& e) {
        out << error(what, QString::fromUtf8(e.what()));
        return out;
    }
    if (othersMayRead(settingsPath))
        out << warning(QStringLiteral("Права на файл настроек"),
                       QStringLiteral("его могут читать другие пользователи, а в нем хранятся пароли"),
                       QStringLiteral("Выполните «chmod 600 %1».").arg(shellQuoted(settingsPath)));
    if (const QString warned = settings::codePageWarning(); !warned.isEmpty())
        out << warning(
            codePage, warned,
            QStringLiteral("Так файлы читаются и на русской системе; другую кодовую страницу задает TELVARIX_CODEPAGE."));
    else
        out << ok(codePage, QStringLiteral("%1 годится").arg(settings::ansiCodePageName()));
    if (live) {
        // The window's fields over the file's keys that only the file holds (they are added by hand).
        const QString adminEmail = data.adminEmail;
        const qint64 maxLetterBytes = data.maxLetterBytes;
        // The live settings replace data as a whole, so the two file-only keys are saved first and
        // put back afterwards.
        data = *live;
        data.adminEmail = adminEmail;
        data.maxLetterBytes = maxLetterBytes;
    }

    // Both server and SMTP fields are required: an empty login and SMTP server give "не заданы:
    // логин TLX, SMTP-сервер".
    QStringList missing;
    if (data.serverUrl.trimmed().isEmpty())
        missing << QStringLiteral("адрес сервера TLX");
    if (data.login.trimmed().isEmpty())
        missing << QStringLiteral("логин TLX");
    if (data.smtpServerUrl.trimmed().isEmpty())
        missing << QStringLiteral("SMTP-сервер");
    // runChecks matches this exact text at 807 to keep going past this one error.
    const QString fields = QStringLiteral("Обязательные поля");
    if (missing.isEmpty())
        out << ok(fields, QStringLiteral("сервер, логин и SMTP-сервер заданы"));
    else
        out << error(fields, QStringLiteral("не заданы: ") + missing.join(QStringLiteral(", ")),
                     QStringLiteral("Заполните их в настройках слева и сохраните."));
    return out;
}

QList<CheckResult> checkTemplateForm(const TemplateUnderCheck& t, const QString& destinationDir)
{
    // The ok line appears only when there are no problems; otherwise the problems stand in its
    // place. A missing copy folder is only a warning, while no reports or no recipients for a
    // mailing action are errors.
    QList<CheckResult> out;
    const QString& action = t.stored.action;
    const QString actionWhat = templateWhat(t.name, QStringLiteral("действие и списки"));
    QList<CheckResult> problems;
    if (t.stored.reports.isEmpty())
        problems << error(actionWhat, QStringLiteral("нет ни одного отчета"), QStringLiteral("Добавьте отчеты в шаблон."));
    if (mails(action) && t.stored.emails.isEmpty())
        problems << error(actionWhat, QStringLiteral("письмо отправлять некому: список адресов пуст"),
                          QStringLiteral("Добавьте получателей или выберите действие без отправки."));
    if (copies(action) && destinationDir.trimmed().isEmpty())
        problems << warning(actionWhat, QStringLiteral("папка для копий не задана, копии не будут сделаны"),
                            QStringLiteral("Укажите папку назначения в дополнительных настройках."));
    if (problems.isEmpty())
        out << ok(actionWhat, QStringLiteral("отчетов %1, адресов %2").arg(t.stored.reports.size()).arg(t.stored.emails.size()));
    out << problems;

    // Addresses are checked trimmed, and only when the action sends mail.
    if (mails(action)) {
        for (const QString& address : t.stored.emails) {
            if (!isMailboxForm(address.trimmed()))
                out << error(templateWhat(t.name, QStringLiteral("адрес «%1»").arg(address)),
                             QStringLiteral("это не адрес почтового ящика"),
                             QStringLiteral("Исправьте адрес: имя@домен, без пробелов и пустых частей домена."));
        }
    }
    return out;
}

QList<CheckResult> checkTemplateLetter(const TemplateUnderCheck& t, const settings::SettingsData& data, const QDateTime& now)
{
    // Templates that do not mail get no letter results at all.
    if (!mails(t.stored.action))
        return {};
    const QString what = templateWhat(t.name, QStringLiteral("письмо"));
    const reports::OwnLetter own{t.letter.subject, t.letter.text, t.letter.blindCopies};
    // The letter is planned for now as the run would build it, and subjectAsSent then applies the
    // SMTP settings' form, so the shown subject is the one the server will get.
    const reports::LetterContent letter =
        reports::plannedLetter(t.name, t.stored.reports, t.stored.monthPeriod, t.stored.eventPeriod, own, now);
    const QString subject = mail::subjectAsSent(mail::smtpSettings(data), letter.form, letter.subject);
    QList<CheckResult> out;
    out << ok(what,
              QStringLiteral("тема «%1», получатели: %2")
                  .arg(subject, t.letter.blindCopies ? QStringLiteral("скрытые копии") : QStringLiteral("все в поле «Кому»")));
    // Each unknown substitution becomes its own error, and the ok line above stays beside them.
    for (const QString& unknown : letter.unknown)
        out << error(what, QStringLiteral("неизвестная подстановка %1").arg(unknown),
                     QStringLiteral("Исправьте тему или текст письма на странице шаблона; подстановки: ") + placeholderNames() +
                         u'.');
    return out;
}

// An absent Reports folder is judged by its parent, since the run makes it: "/data/Reports/"
// cleans to "/data/Reports" and probes "/data". Only one level is created this way, so a missing
// parent fails the probe.
QList<CheckResult> checkFolders(const QString& reportsDir, const QString& destinationDir, bool copy, qint64 lastRunBytes)
{
    QList<CheckResult> out;
    const QString what = QStringLiteral("Папка Reports");
    const QString shown = QDir::toNativeSeparators(reportsDir);
    QString writable = reportsDir;
    if (!QFileInfo(reportsDir).isDir()) {
        // The run makes it; what counts is whether it can.
        writable = QFileInfo(QDir::cleanPath(reportsDir)).absolutePath();
    }
    if (const QString problem = writeProblem(writable); !problem.isEmpty()) {
        out << error(what, QStringLiteral("запись в %1 невозможна: %2").arg(QDir::toNativeSeparators(writable), problem),
                     QStringLiteral("Дайте пользователю заданий право записи в эту папку."));
    } else {
        out << ok(what, writable == reportsDir ? QStringLiteral("запись возможна (%1)").arg(shown)
                                               : QStringLiteral("будет создана при запуске (%1)").arg(shown));
        const QStorageInfo storage(writable);
        const qint64 free = storage.bytesAvailable();
        const QString space = QStringLiteral("Свободное место");
        // The space warning needs a known last-run size and a known free size; a negative
        // bytesAvailable leaves out the space result entirely.
        if (lastRunBytes > 0 && free >= 0 && free < lastRunBytes)
            out << warning(
                space, QStringLiteral("свободно %1, последний запуск записал %2").arg(megabytes(free), megabytes(lastRunBytes)),
                QStringLiteral("Освободите место на диске или удалите старые отчеты из Reports."));
        else if (free >= 0)
            out << ok(
                space,
                lastRunBytes > 0
                    ? QStringLiteral("свободно %1, последний запуск записал %2").arg(megabytes(free), megabytes(lastRunBytes))
                    : QStringLiteral("свободно %1").arg(megabytes(free)));
    }

    // The destination is only judged when some template copies and a folder is set. It must
    // already exist, since nothing here creates it.
    if (copy && !destinationDir.trimmed().isEmpty()) {
        const QString destWhat = QStringLiteral("Папка назначения");
        const QString dest = QDir::toNativeSeparators(destinationDir);
        if (!QFileInfo(destinationDir).isDir())
            out << error(destWhat, QStringLiteral("%1 недоступна").arg(dest),
                         QStringLiteral("Подключите сетевую папку или укажите существующую."));
        else if (const QString problem = writeProblem(destinationDir); !problem.isEmpty())
            out << error(destWhat, QStringLiteral("запись в %1 невозможна: %2").arg(dest, problem),
                         QStringLiteral("Дайте пользователю заданий право записи в эту папку."));
        else
            out << ok(destWhat, QStringLiteral("запись возможна (%1)").arg(dest));
    }
    return out;
}

QList<CheckResult> checkTasks(scheduler::TaskService& tasks, const QStringList& templateNames, const QString& onlyTemplate,
                              const std::function<QString(const QStringList&)>& templateOfTask)
{
    // A scheduler that cannot connect, or that throws, gives one error and nothing else.
    QList<CheckResult> out;
    const QString what = QStringLiteral("Планировщик заданий");
    std::vector<scheduler::TaskInfo> list;
    try {
        if (!tasks.connect()) {
            out << error(what, QStringLiteral("недоступен"), QStringLiteral("Запустите службу планировщика заданий."));
            return out;
        }
        list = tasks.listTasks("TelvarixReportSend");
    } catch (const std::exception& e) {
        out << error(what, QStringLiteral("недоступен: ") + QString::fromUtf8(e.what()));
        return out;
    }
    // Stored tasks start only through a running scheduler, and only while it runs.
    const QString command = fromUtf8(tasks.unattendedCommand());
    const QString unattended =
        command.isEmpty() ? QString() : QStringLiteral("Включите постоянный сеанс пользователя: «%1».").arg(command);
    // With no tasks, an unreachable scheduler is only a warning; with tasks it is an error, since
    // they will not start.
    const bool reachable = tasks.schedulerReachable();
    if (reachable)
        out << ok(what, QStringLiteral("доступен, заданий %1").arg(list.size()));
    else if (list.empty())
        out << warning(what, QStringLiteral("диспетчер служб пользователя не запущен: созданные задания не будут запускаться"),
                       unattended);
    else
        out << error(
            what,
            QStringLiteral("диспетчер служб пользователя не запущен, заданий %1: задания не будут запускаться").arg(list.size()),
            unattended);

    if (!list.empty()) {
        const QString lingerWhat = QStringLiteral("Запуск без входа в систему");
        // Asked only when tasks exist; an unknown answer (nullopt) gives no result.
        const std::optional<bool> linger = tasks.runsWithoutLogon();
        if (linger && *linger)
            out << ok(lingerWhat, QStringLiteral("включен"));
        else if (linger)
            out << error(lingerWhat, QStringLiteral("выключен: задания не запустятся, пока пользователь не вошел в систему"),
                         unattended);
    }

    QStringList run;
    for (const scheduler::TaskInfo& task : list) {
        QStringList arguments;
        for (const std::string& a : task.arguments)
            arguments << fromUtf8(a);
        // An empty templateOfTask gives an empty name, which is reported as a task naming no
        // template.
        const QString templateName = templateOfTask ? templateOfTask(arguments) : QString();
        const QString taskWhat = QStringLiteral("Задание «%1»").arg(fromUtf8(task.name));
        if (arguments.isEmpty()) {
            // The backend could not read what the task starts: nothing can be said about its template.
            if (onlyTemplate.isEmpty())
                out << warning(taskWhat, QStringLiteral("не удалось прочитать, какой шаблон оно запускает"));
            continue;
        }
        // When a single template is checked, tasks for other templates are passed over, compared
        // by templates::sameText.
        if (!onlyTemplate.isEmpty() && !templates::sameText(templateName, onlyTemplate))
            continue;
        if (templateName.isEmpty()) {
            out << error(taskWhat, QStringLiteral("не называет шаблон"),
                         QStringLiteral("Удалите задание и создайте его заново."));
            continue;
        }
        if (!templates::containsText(templateNames, templateName)) {
            out << error(taskWhat, QStringLiteral("запускает шаблон «%1», которого нет").arg(templateName),
                         QStringLiteral("Удалите задание или восстановите шаблон."));
            continue;
        }
        run << templateName;
        QString finding = QStringLiteral("шаблон «%1», ").arg(templateName);
        // A disabled task is still an ok finding; only an enabled task with no planned next run is
        // an error, whose advice depends on whether the scheduler was reachable.
        if (!task.enabled)
            finding += QStringLiteral("отключено");
        else if (task.nextRun.isNull()) {
            // An enabled task that the scheduler does not plan will not run tonight.
            out << error(taskWhat, finding + QStringLiteral("следующий запуск не известен"),
                         reachable ? QStringLiteral("Создайте задание заново на странице «Задания выполнения».")
                                   : QStringLiteral("Запустите службу планировщика (см. выше)."));
            continue;
        } else
            finding += QStringLiteral("следующий запуск ") + shownTime(task.nextRun);
        out << ok(taskWhat, finding);
    }
    // Templates that no listed task runs get an informational ok, not a warning.
    for (const QString& name : templateNames) {
        if (!onlyTemplate.isEmpty() && !templates::sameText(name, onlyTemplate))
            continue;
        if (!templates::containsText(run, name))
            out << ok(templateWhat(name, QStringLiteral("задания")), QStringLiteral("не запускается ни одним заданием"));
    }
    return out;
}

QList<CheckResult> runChecks(const CheckInput& input, CheckView& view)
{
    Collector results(view);
    settings::SettingsData data;
    const QList<CheckResult> settingsResults = checkSettings(input.settingsPath, input.liveSettings, data);
    results.add(settingsResults);
    // Any settings error other than the required fields stops the run, because data cannot be
    // trusted; missing fields still let the templates be checked.
    for (const CheckResult& r : settingsResults)
        if (r.state == State::Error && r.what != u"Обязательные поля")
            return results.all();
    view.letEventsRun();

    QStringList allNames;
    for (const QString& line : std::as_const(data.subscribes))
        allNames << settings::entryName(line);
    QList<TemplateUnderCheck> checked;
    try {
        // The file is read again here for the templates; a read failure returns everything
        // collected so far.
        const settings::IniFile file(input.settingsPath);
        for (const QString& name : std::as_const(allNames))
            if (input.templateName.isEmpty() || templates::sameText(name, input.templateName))
                checked.append({name, templates::loadTemplate(file, name), templates::loadLetter(file, name)});
    } catch (const std::exception& e) {
        results.add(error(QStringLiteral("Шаблоны"), QString::fromUtf8(e.what())));
        return results.all();
    }
    // A named template that is not found is an error; an empty list with no name given is only a
    // warning.
    if (!input.templateName.isEmpty() && checked.isEmpty())
        results.add(error(templateWhat(input.templateName, QStringLiteral("наличие")), QStringLiteral("такого шаблона нет"),
                          QStringLiteral("Проверьте имя шаблона в командной строке задания.")));
    else if (checked.isEmpty())
        results.add(warning(QStringLiteral("Шаблоны"), QStringLiteral("нет ни одного шаблона")));

    QHash<QString, reports::RunRecord> last;
    try {
        // On failure last stays empty, and value() then gives default-constructed records.
        last = reports::RunHistory(input.historyPath).lastRuns();
    } catch (const std::exception&) {
        // No history: the size comparisons are left out.
    }

    bool anyMail = false;
    bool anyCopy = false;
    QStringList recipients;
    qint64 lastLetter = 0;
    QList<reports::MadeFile> lastFiles;
    qint64 lastRun = 0;
    // lastRun is the largest size over all templates; lastLetter, lastFiles and the recipients
    // come only from mailing templates, with recipients de-duplicated and kept only in mailbox
    // form.
    for (const TemplateUnderCheck& t : std::as_const(checked)) {
        results.add(checkTemplateForm(t, data.reportDirDest));
        results.add(checkTemplateLetter(t, data, input.now));
        const reports::RunRecord record = last.value(t.name);
        lastRun = std::max(lastRun, filesBytes(record));
        if (mails(t.stored.action)) {
            anyMail = true;
            lastLetter = std::max(lastLetter, letterBytes(record));
            lastFiles << record.files;
            for (const QString& a : t.stored.emails)
                if (isMailboxForm(a.trimmed()) && !templates::containsText(recipients, a.trimmed()))
                    recipients << a.trimmed();
        }
        anyCopy = anyCopy || copies(t.stored.action);
    }
    view.letEventsRun();

    const AdminAddress admin = adminAddress(data.adminEmail);
    results.add(admin.results);

    // The mail server is asked on a thread of its own while the SOAP servers are asked here.
    std::atomic<bool> cancel = false;
    std::atomic<bool> smtpDone = false;
    QList<CheckResult> smtpResults;
    std::thread smtp;
    // The mail server is probed only when it is set and something would use it: a mailing
    // template, no templates at all, or a usable admin address.
    const bool probeMail = !data.smtpServerUrl.trimmed().isEmpty() && (anyMail || checked.isEmpty() || !admin.mailable.isEmpty());
    if (probeMail) {
        SmtpProbeInput probe;
        // As the night reads them, so the check meets the server as the letter will.
        probe.settings = mail::smtpSettings(data);
        probe.recipients = recipients;
        probe.adminAddress = admin.mailable;
        probe.lastLetterBytes = lastLetter;
        probe.lastFiles = lastFiles;
        probe.maxLetterBytes = data.maxLetterBytes;
        probe.timeoutMs = input.timeoutMs;
        probe.cancelled = [&cancel] { return cancel.load(); };
        // probe is copied into the thread while the results and the flag are shared by reference;
        // both were declared before joiner, so they outlive the thread.
        smtp = std::thread([probe, &smtpResults, &smtpDone] {
            smtpResults = probeSmtp(probe);
            smtpDone = true;
        });
    }
    // Declared after everything the thread uses, so it is destroyed first; when the function
    // leaves early or throws, it sets cancel and joins, and the thread never outlives its
    // references.
    struct Joiner
    {
        std::thread& t;
        std::atomic<bool>& cancel;
        ~Joiner()
        {
            if (t.joinable()) {
                cancel = true;
                t.join();
            }
        }
    } joiner{smtp, cancel};

    // Servers are asked only with an address and a login; keep is used because checkServers sends
    // its results to the view itself.
    if (!data.serverUrl.trimmed().isEmpty() && !data.login.trimmed().isEmpty()) {
        ServerInput server{data.serverUrl,  data.login, data.pass,      data.serviceNamespace,
                           data.caCertFile, input.now,  input.timeoutMs};
        results.keep(checkServers(server, checked, view));
    }
    // A cancel request only sets the flag; the loop still waits for the probe to finish before
    // joining.
    if (smtp.joinable()) {
        // Polls so the window keeps drawing while the probe finishes.
        while (!smtpDone) {
            if (view.cancelRequested())
                cancel = true;
            view.letEventsRun();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        smtp.join();
    }
    // SMTP results land after the server results, whichever of the two finished first.
    results.add(smtpResults);
    // After a cancel, folders and tasks are not checked.
    if (view.cancelRequested())
        return results.all();

    results.add(checkFolders(input.reportsDir, data.reportDirDest, anyCopy, lastRun));
    view.letEventsRun();
    // The tasks check runs only when a TaskService was given.
    if (input.tasks)
        results.add(checkTasks(*input.tasks, allNames, input.templateName, input.templateOfTask));
    return results.all();
}

} // namespace check
