/*
 * Exercises the preflight check both in its separate helpers and in whole runs. Data rows drive
 * the helpers that judge addresses, templates, letter subjects, SMTP replies, the settings file's
 * mode, folders and, on Linux, scheduled tasks. Installation sets up a program folder whose
 * settings file holds templates, with the general settings passed live, and run() hands it to
 * check::runChecks. The SMTP probe is also driven alone, against the simulator and against servers
 * built here that stay silent, never end a line or are slow to accept. Results are found by a
 * substring of their subject through about() and EXPECT_RESULT.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include "check/PreflightCheck.h"
#include "check/ServerChecks.h"
#include "check/SmtpProbe.h"
#include "reports/RunHistory.h"
#ifdef Q_OS_LINUX
#include "scheduler/SystemdTaskService.h"
#endif
#include "settings/IniFile.h"
#include "soap/Errors.h"
#include "soap/HttpConnection.h"
#include "soap/SystemTrust.h"
#include "templates/TemplateName.h"
#include "templates/TemplateStore.h"
#include "tests/support/FakeUserManager.h"
#include "tests/support/ScratchUserUnits.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

using check::CheckResult;
using check::State;

namespace {

// Turns the UTF-8 literals of the rows, Cyrillic included, into QString.
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A view that keeps each result it is shown and pumps the event loop whenever the check lets
// events run.
class RecordingView : public check::CheckView
{
public:
    void addResult(const CheckResult& result) override { shown << result; }
    void letEventsRun() override { QCoreApplication::processEvents(); }
    // Always false, so every check runs to its end.
    bool cancelRequested() override { return false; }
    // Compared by run() with the list runChecks returns.
    QList<CheckResult> shown;
};

// The results whose "what" holds the text.
QList<CheckResult> about(const QList<CheckResult>& results, const QString& what)
{
    QList<CheckResult> found;
    // Matching is a plain, case-sensitive substring test, so a prefix such as «SMTP: получатель»
    // finds every recipient's line.
    for (const CheckResult& r : results)
        if (r.what.contains(what))
            found << r;
    return found;
}

// One resultLine per result, for the messages of failed assertions.
QString dump(const QList<CheckResult>& results)
{
    QStringList lines;
    for (const CheckResult& r : results)
        lines << check::resultLine(r);
    return lines.join(u'\n');
}

// One result about `what`, in the given state, whose finding holds `finding`.
#define EXPECT_RESULT(results_, what_, state_, finding_)                                                                         \
    do {                                                                                                                         \
        const QList<CheckResult> found_ = about(results_, what_);                                                                \
        QVERIFY2(!found_.isEmpty(), qPrintable(QStringLiteral("no result about ") + (what_) + u'\n' + dump(results_)));          \
        bool matched_ = false;                                                                                                   \
        for (const CheckResult& r_ : found_)                                                                                     \
            matched_ = matched_ || (r_.state == (state_) && r_.finding.contains(finding_));                                      \
        QVERIFY2(matched_, qPrintable(dump(found_)));                                                                            \
    } while (false)

// A program folder with a settings file that holds templates; the general settings are given live.
class Installation
{
public:
    // Clears the server addresses and template list the default settings may hold, so each test
    // names only what it points at.
    Installation()
    {
        data.subscribes.clear();
        data.serverUrl.clear();
        data.smtpServerUrl.clear();
    }
    // Writes the template into the folder's settings file and lists it, under a fresh id, in the
    // live settings' subscribes as name=id.
    void addTemplate(const QString& name, const QStringList& emails, const QStringList& entries, const QString& action)
    {
        settings::IniFile file(settingsPath());
        templates::saveTemplate(file, name, emails, entries, {action, {}, {}, {}});
        data.subscribes << name + u'=' + templates::newTemplateId();
    }
    // Points both servers at the simulator; with ssl the SMTP port is the simulator's implicit-TLS
    // one, otherwise its plain one, and a login is always used.
    void pointAt(const testsupport::Simulator& sim, bool ssl = true)
    {
        data.serverUrl = sim.acsAddress();
        data.login = sim.acsLogin();
        data.pass = sim.acsPassword();
        data.serviceNamespace = sim.serviceNamespace();
        data.caCertFile = sim.caCert();
        data.smtpServerUrl = QStringLiteral("localhost");
        data.smtpPort = ssl ? sim.smtpTlsPort() : sim.smtpPlainPort();
        data.ssl = ssl;
        data.smtpLogin = sim.smtpLogin();
        data.smtpPass = sim.smtpPassword();
        data.noAuth = false;
    }
    QString settingsPath() const { return folder.file(QStringLiteral("TelvarixReportSend.ini")); }
    // The settings path, Reports folder and history file all lie in the scratch folder, and the
    // check gets a 10 s time-out.
    check::CheckInput input() const
    {
        check::CheckInput in;
        in.settingsPath = settingsPath();
        in.reportsDir = folder.file(QStringLiteral("Reports"));
        in.historyPath = folder.file(QStringLiteral("history.jsonl"));
        in.liveSettings = data;
        in.timeoutMs = 10000;
        return in;
    }
    // Runs every check with a recording view and only warns, without failing, if the view saw
    // other results than the ones returned.
    QList<CheckResult> run() const
    {
        RecordingView view;
        const QList<CheckResult> results = check::runChecks(input(), view);
        // The view sees every result once, in the order returned.
        if (view.shown != results)
            qWarning("view and results differ");
        return results;
    }

    testsupport::ProgramFolder folder;
    settings::SettingsData data;
};

// Two report paths of the form folder/report, used by the whole runs.
const QString Accounting = QStringLiteral("Опоздания за месяц/Бухгалтерия");
const QString Inside = QStringLiteral("Эвакуационный отчет/Внутри");

// How many requests of that operation the simulator's journal holds for the service, such as
// Render2 on rs2005 or DATA on smtp.
int countOperation(const testsupport::Simulator& sim, const QString& service, const QString& operation)
{
    return int(sim.journal(service, operation).size());
}

} // namespace

class TestPreflightCheck : public QObject
{
    Q_OBJECT

private slots:
    // One address per field: a Cyrillic domain passes, while spaces, a missing or doubled @, an
    // empty label or local part, a trailing dot and a comma-joined pair all fail.
    void mailboxForm_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << s("buh@company.example") << true;
        QTest::newRow("cyrillic domain") << s("buh@компания.рф") << true;
        QTest::newRow("space") << s("buh @company.example") << false;
        QTest::newRow("no at") << s("buh.company.example") << false;
        QTest::newRow("empty label") << s("buh@company..example") << false;
        QTest::newRow("trailing dot") << s("buh@company.example.") << false;
        QTest::newRow("empty local part") << s("@company.example") << false;
        QTest::newRow("two at") << s("a@b@company.example") << false;
        QTest::newRow("two addresses") << s("a@x.example,b@y.example") << false;
    }
    void mailboxForm()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(check::isMailboxForm(address), valid);
    }

    // Action 0 mails, so an empty or malformed recipient list is an error; 1 copies, so a missing
    // destination folder is a warning; 2 does both and can earn one of each.
    void templateForm_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("emails");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("warnings");
        const QStringList one{s("buh@company.example")};
        QTest::newRow("mail, fine") << s("0") << one << QString() << 0 << 0;
        QTest::newRow("mail, nobody") << s("0") << QStringList() << QString() << 1 << 0;
        QTest::newRow("copy, no folder") << s("1") << QStringList() << QString() << 0 << 1;
        QTest::newRow("copy, folder") << s("1") << QStringList() << s("/srv/share") << 0 << 0;
        QTest::newRow("both, nobody, no folder") << s("2") << QStringList() << QString() << 1 << 1;
        // One malformed address among valid ones is still an error.
        QTest::newRow("malformed address") << s("0") << QStringList{s("buh@company..example"), s("ok@x.example")} << QString()
                                           << 1 << 0;
        // Addresses of a template that sends no letter are never used.
        QTest::newRow("copy ignores addresses") << s("1") << QStringList{s("no at all")} << s("/srv") << 0 << 0;
    }
    void templateForm()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, emails);
        QFETCH(QString, destination);
        QFETCH(int, errors);
        QFETCH(int, warnings);
        // A template named Т whose other two parts stay default; only the stored form is set
        // below.
        check::TemplateUnderCheck t{s("Т"), {}, {}};
        t.stored.action = action;
        t.stored.emails = emails;
        t.stored.reports = {Accounting};
        const QList<CheckResult> results = check::checkTemplateForm(t, destination);
        int e = 0, w = 0;
        for (const CheckResult& r : results) {
            e += r.state == State::Error;
            w += r.state == State::Warning;
            // Every error or warning must carry advice.
            if (r.state != State::Ok)
                QVERIFY2(!r.advice.isEmpty(), qPrintable(check::resultLine(r)));
        }
        QCOMPARE(e, errors);
        QCOMPARE(w, warnings);
    }

    // Each row checks the first line, which names the subject the letter would get, and the errors
    // listed after it.
    void templateLetter_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("finding");
        QTest::addColumn<QStringList>("errors");
        const QString standard = s("Автоматическая отправка отчетов Telvarix. Табель Т-13_Табель");
        QTest::newRow("own subject, tonight's period")
            << s("Табель {период}") << true << s("тема «Табель за ноябрь 2026», получатели: скрытые копии") << QStringList();
        QTest::newRow("standard") << QString() << false << s("тема «%1», получатели: скрытые копии").arg(standard)
                                  << QStringList();
        // With no own subject, the manual setting picks the general subject Общая; without it the
        // standard subject is built from the report path.
        QTest::newRow("manual subject without own")
            << QString() << true << s("тема «Общая», получатели: скрытые копии") << QStringList();
        // An unknown placeholder is dropped from the subject, leaving a double space, and
        // reported; the case of {Период} does not matter.
        QTest::newRow("unknown placeholder")
            << s("Табель {месяц} {Период}") << false << s("тема «Табель  за ноябрь 2026», получатели: скрытые копии")
            << QStringList{s("неизвестная подстановка {месяц}")};
    }
    void templateLetter()
    {
        QFETCH(QString, own);
        QFETCH(bool, manual);
        QFETCH(QString, finding);
        QFETCH(QStringList, errors);
        // The body {отчеты}\n{итог} holds one unknown placeholder, so every row expects that error
        // after its own ones.
        check::TemplateUnderCheck t{s("Табели"), {}, {own, s("{отчеты}\n{итог}"), true}};
        t.stored.reports = {s("Табель Т-13/Табель")};
        // A one-month period checked on 1 December 2026 covers November, as the first row's
        // subject shows.
        t.stored.monthPeriod = s("1");
        settings::SettingsData data;
        data.letterSubjectBool = manual;
        data.letterSubject = s("Общая");
        const QList<CheckResult> results = check::checkTemplateLetter(t, data, QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
        QVERIFY(!results.isEmpty());
        // The first line is always Ok and gives the subject and that recipients go in blind
        // copies.
        QCOMPARE(results.first().state, State::Ok);
        QCOMPARE(results.first().finding, finding);
        QStringList found;
        for (const CheckResult& r : results.mid(1)) {
            QCOMPARE(r.state, State::Error);
            QVERIFY(r.advice.contains(s("{период}")));
            found << r.finding;
        }
        QCOMPARE(found, errors + QStringList{s("неизвестная подстановка {итог}")});
        // A template that sends no letter has none to check.
        t.stored.action = s("1");
        QVERIFY(check::checkTemplateLetter(t, data, QDateTime::currentDateTime()).isEmpty());
    }

    // Each reply maps to advice holding the row's text; the temporary 451 reply gets none.
    void smtpReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("advice");
        QTest::newRow("starttls") << s("530 5.7.0 Must issue a STARTTLS command first") << s("STARTTLS");
        QTest::newRow("login") << s("535 5.7.8 Authentication credentials invalid") << s("логин или пароль");
        QTest::newRow("sender needs auth") << s("530 5.7.57 Client not authenticated to send mail") << s("авторизация");
        QTest::newRow("5.7.3") << s("550 5.7.3 Submission not allowed") << s("авторизация");
        QTest::newRow("no mailbox") << s("550 5.1.1 <x@y>: User unknown") << s("ящика нет");
        QTest::newRow("too large") << s("552 5.3.4 Message size exceeds fixed limit") << s("велико");
        QTest::newRow("relay") << s("554 5.7.1 Relay access denied") << s("relay");
        QTest::newRow("unknown") << s("451 4.3.0 Try again later") << QString();
    }
    void smtpReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, advice);
        const QString given = check::smtpAdvice(reply);
        if (advice.isEmpty())
            QVERIFY(given.isEmpty());
        else
            QVERIFY2(given.contains(advice), qPrintable(given));
    }

    void noAuthAdvice()
    {
        // Turning encryption on is advice only where it is off.
        QVERIFY(check::noAuthAdvice(mail::TlsMode::None).contains(s("Включите шифрование")));
        // With STARTTLS or implicit TLS the advice names only the no-auth setting.
        for (const mail::TlsMode mode : {mail::TlsMode::StartTls, mail::TlsMode::Implicit}) {
            const QString advice = check::noAuthAdvice(mode);
            QVERIFY2(!advice.contains(s("шифрование")) && advice.contains(s("«Без авторизации»")), qPrintable(advice));
        }
    }

    // The SIZE value is read from whichever EHLO line carries it, and a missing, bare or zero SIZE
    // gives no limit.
    void announcedSize()
    {
        QCOMPARE(check::announcedSmtpSize({s("250-localhost"), s("250-SIZE 1048576"), s("250 AUTH PLAIN")}), 1048576);
        QCOMPARE(check::announcedSmtpSize({s("250-localhost"), s("250 SIZE 0")}), std::nullopt); // 0: no limit
        QCOMPARE(check::announcedSmtpSize({s("250-localhost"), s("250 SIZE")}), std::nullopt);   // no number given
        QCOMPARE(check::announcedSmtpSize({s("250-localhost"), s("250 PIPELINING")}), std::nullopt);
    }

    // Only owner read and write passes; any group or other read bit earns the warning.
    void settingsFileMode_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("warned");
        const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("owner only") << owner << false;
        QTest::newRow("group reads") << (owner | int(QFile::ReadGroup)) << true;
        QTest::newRow("everyone reads") << (owner | int(QFile::ReadGroup | QFile::ReadOther)) << true;
    }
    void settingsFileMode()
    {
#ifndef Q_OS_UNIX
        QSKIP("a Windows file's access list is not judged by its Unix mode bits");
#endif
        QFETCH(int, permissions);
        QFETCH(bool, warned);
        // A name the shell would split: the advice must still be a command that works when pasted.
        QTemporaryDir dir;
        const QString path = dir.filePath(s("мои настройки.ini"));
        settings::IniFile(path).writeString(s("settings"), s("SMTPServerURL"), s("localhost"));
        QVERIFY(QFile::setPermissions(path, QFile::Permissions(permissions)));
        settings::SettingsData data;
        const QList<CheckResult> r = check::checkSettings(path, std::nullopt, data);
        const QList<CheckResult> mode = about(r, s("Права на файл настроек"));
        QCOMPARE(mode.size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(mode.first().state, State::Warning);
            QCOMPARE(mode.first().advice, s("Выполните «chmod 600 '") + path + s("'»."));
        }
    }

    // checkFolders takes the Reports folder, the destination for copies, whether copies are made,
    // and how many bytes the last run wrote.
    void folders()
    {
        testsupport::ProgramFolder folder;
        const QString reportsDir = folder.file(QStringLiteral("Reports"));
        // Reports does not exist yet: the run makes it, and the probe leaves nothing behind.
        QList<CheckResult> r = check::checkFolders(reportsDir, folder.path(), true, 0);
        EXPECT_RESULT(r, s("Папка Reports"), State::Ok, s("будет создана"));
        EXPECT_RESULT(r, s("Папка назначения"), State::Ok, s("запись возможна"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

        // A share that is not mounted, and a folder nobody may write into (root neither).
        r = check::checkFolders(reportsDir, folder.file(QStringLiteral("unmounted")), true, 0);
        EXPECT_RESULT(r, s("Папка назначения"), State::Error, s("недоступна"));
        // /proc refuses new files even to root, so the error does not depend on who runs the test.
        r = check::checkFolders(reportsDir, QStringLiteral("/proc"), true, 0);
        EXPECT_RESULT(r, s("Папка назначения"), State::Error,
                      s("запись в ") + QDir::toNativeSeparators(QStringLiteral("/proc")) + s(" невозможна"));
        // A Reports folder that cannot be made under /proc is an error too.
        r = check::checkFolders(QStringLiteral("/proc/Reports"), QString(), false, 0);
        EXPECT_RESULT(r, s("Папка Reports"), State::Error, s("невозможна"));

        // Less room than the last run wrote.
        r = check::checkFolders(reportsDir, QString(), false, qint64(1) << 60);
        EXPECT_RESULT(r, s("Свободное место"), State::Warning, s("последний запуск записал"));
        QVERIFY(about(r, s("Папка назначения")).isEmpty()); // no copies, no destination check
    }

#ifdef Q_OS_LINUX
    // The user manager's answers: systemd's service only.
    void tasks_data()
    {
        // Each row sets what the fake user manager answers: whether it runs, the lingering flag
        // and the timers' next elapse, and the states expected of the three kinds of line.
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QByteArray>("linger");
        QTest::addColumn<QByteArray>("nextElapse"); // the manager's next run of every timer; empty: unknown
        QTest::addColumn<int>("schedulerLine");     // state of the scheduler's line
        QTest::addColumn<int>("lingerLine");        // state of the lingering line
        QTest::addColumn<int>("task");              // state of an enabled task's line
        QTest::addColumn<QString>("taskFinding");
        const int ok = int(State::Ok), error = int(State::Error);
        // Formatted here the way the finding shows it, so the row follows the local time zone.
        const QString next =
            s("следующий запуск ") + QDateTime::fromSecsSinceEpoch(1781683200).toString(QStringLiteral("dd.MM.yyyy"));
        // A task's line is an error whenever its next run is unknown, and no user manager at all
        // leaves it unknown.
        QTest::newRow("no user manager") << false << QByteArray("yes") << QByteArray("@1781683200") << error << ok << error
                                         << s("следующий запуск не известен");
        QTest::newRow("manager, no lingering")
            << true << QByteArray("no") << QByteArray("@1781683200") << ok << error << ok << next;
        QTest::newRow("manager, next run unknown")
            << true << QByteArray("yes") << QByteArray() << ok << ok << error << s("следующий запуск не известен");
        QTest::newRow("all well") << true << QByteArray("yes") << QByteArray("@1781683200") << ok << ok << ok << next;
    }

    void tasks()
    {
        QFETCH(bool, manager);
        QFETCH(QByteArray, linger);
        QFETCH(QByteArray, nextElapse);
        QFETCH(int, schedulerLine);
        QFETCH(int, lingerLine);
        QFETCH(int, task);
        QFETCH(QString, taskFinding);
        const testsupport::ScratchUserUnits units;
        // Reads a task's template from arguments of the form /a /name, dropping the slash;
        // anything else gives none.
        const auto templateOf = [](const QStringList& arguments) {
            return arguments.size() == 2 && arguments.at(0) == u"/a" ? arguments.at(1).mid(1) : QString();
        };
        const QStringList names{s("Бухгалтерия"), s("Охрана")};
        {
            // Before any task: a missing manager only warns, and nothing is asked about lingering.
            const testsupport::FakeUserManager fake({}, {manager, {}, nextElapse, linger});
            scheduler::SystemdTaskService empty;
            // An empty template filter checks every task.
            const QList<CheckResult> r = check::checkTasks(empty, names, QString(), templateOf);
            EXPECT_RESULT(r, s("Планировщик"), manager ? State::Ok : State::Warning, QString());
            QVERIFY(about(r, s("Запуск без входа")).isEmpty());
        }
        {
            // A separate service registers the two tasks; the one checked below is made afterwards
            // and must find them on its own.
            scheduler::SystemdTaskService offline;
            QVERIFY(offline.connect());
            const auto add = [&](const QString& task, const QString& templateName) {
                scheduler::TaskDefinition d;
                d.action.path = "/usr/bin/TelvarixReportSend";
                d.action.arguments = {"/a", (u'/' + templateName).toStdString()};
                d.trigger.startBoundary = "2024-03-15T08:00:00";
                offline.registerTask("TelvarixReportSend", task.toStdString(), d, {}, scheduler::LogonType::None);
            };
            add(s("Утро"), s("Бухгалтерия"));
            // Вечер runs a template that no longer exists, which must be an error.
            add(s("Вечер"), s("Удаленный шаблон"));
        }
        const testsupport::FakeUserManager fake({"inactive", "success", "1", "0"}, {manager, {}, nextElapse, linger});
        scheduler::SystemdTaskService service;
        QList<CheckResult> r = check::checkTasks(service, names, QString(), templateOf);
        // The scheduler line counts both registered tasks.
        EXPECT_RESULT(r, s("Планировщик"), State(schedulerLine), s("заданий 2"));
        EXPECT_RESULT(r, s("Запуск без входа в систему"), State(lingerLine), QString());
        // The task's finding names its template and then the next run, known or not.
        EXPECT_RESULT(r, s("Задание «Утро»"), State(task), s("шаблон «Бухгалтерия», ") + taskFinding);
        EXPECT_RESULT(r, s("Задание «Вечер»"), State::Error, s("«Удаленный шаблон», которого нет"));
        // A template no task runs gets an Ok line saying so; Бухгалтерия, which Утро runs, gets
        // none.
        EXPECT_RESULT(r, s("Шаблон «Охрана»: задания"), State::Ok, s("не запускается ни одним заданием"));
        QVERIFY(about(r, s("Шаблон «Бухгалтерия»: задания")).isEmpty());
        // Whatever is wrong says how to put it right; lingering is turned on by a command for this user.
        for (const CheckResult& result : r)
            QVERIFY2(result.state != State::Error || !result.advice.isEmpty(), qPrintable(check::resultLine(result)));
        // When lingering is off or no manager answers, the advice offers loginctl enable-linger.
        if (lingerLine == int(State::Error) || !manager)
            QVERIFY2(dump(r).contains(QStringLiteral("loginctl enable-linger")), qPrintable(dump(r)));

        // One template: only its tasks.
        r = check::checkTasks(service, names, s("бухгалтерия"), templateOf);
        QVERIFY(about(r, s("Вечер")).isEmpty());
        EXPECT_RESULT(r, s("Задание «Утро»"), State(task), s("Бухгалтерия"));
    }
#endif

    // A healthy simulator with a 2,000,000-byte SMTP size limit: every line must be Ok, and the
    // size line is checked against three shapes of the last run's record.
    void passesAgainstSimulator()
    {
        testsupport::Simulator sim;
        // The simulator's own certificates last a year: its first check warns of no expiry.
        QVERIFY2(sim.start({QStringLiteral("--set"), QStringLiteral("smtp_size=2000000")}), qPrintable(sim.errorText()));
        Installation inst;
        inst.pointAt(sim);
        inst.addTemplate(s("Бухгалтерия"), {s("buh@company.example"), s("boss@company.example")}, {Accounting, Inside}, s("0"));
        // Three letters: split, so no single one is over the limit, and none is summed up. A record
        // written before letters had sizes cannot tell the largest one, and says nothing of it.
        reports::RunRecord last;
        last.templateName = s("Бухгалтерия");
        last.start = last.end = QDateTime::currentDateTime();
        last.outcome = QStringLiteral("success");
        // A run that tried and sent its letters, so the history has a letter to size against.
        last.letterTried = last.letterSent = true;
        last.letterCount = 3;
        last.files = {{s("a.pdf"), 300000}, {s("b.pdf"), 480000}, {s("c.pdf"), 400000}};
        reports::RunHistory(inst.input().historyPath).append(last);
        QList<CheckResult> r = inst.run();
        for (const CheckResult& result : r)
            QVERIFY2(result.state == State::Ok, qPrintable(dump(r)));
        // Megabytes of 1,000,000 bytes, as the run's log counts them.
        EXPECT_RESULT(r, s("SMTP: размер письма"), State::Ok, s("сервер принимает до 2.0 МБ"));
        QVERIFY2(!about(r, s("SMTP: размер письма")).first().finding.contains(s("последнего запуска")), qPrintable(dump(r)));

        // With each letter's size kept: the largest single letter, neither the first, the last nor the sum.
        last.start = last.end = QDateTime::currentDateTime();
        // The largest is 650,000 bytes, told as 0.7 МБ in megabytes of 1,000,000 rounded to one
        // place.
        last.letterSizes = {406000, 650000, 541000};
        reports::RunHistory(inst.input().historyPath).append(last);
        r = inst.run();
        QCOMPARE(about(r, s("SMTP: размер письма")).size(), 1);
        QCOMPARE(about(r, s("SMTP: размер письма")).first().finding,
                 s("сервер принимает до 2.0 МБ, самое большое письмо последнего запуска около 0.7 МБ"));

        // One letter, and MaxLetterMB below the server's limit: the run's limit is the smaller one.
        last.start = last.end = QDateTime::currentDateTime();
        last.letterCount = 1;
        last.letterSizes.clear();
        // With one letter and no recorded sizes the estimate comes from the file, and the
        // 600,000-byte file is expected as about 0.8 МБ, so the estimate counts more than the raw
        // bytes.
        last.files = {{s("a.pdf"), 600000}};
        reports::RunHistory(inst.input().historyPath).append(last);
        // Written with a decimal comma and read as 1.5.
        settings::IniFile(inst.settingsPath()).writeString(s("settings"), s("MaxLetterMB"), s("1,5"));
        r = inst.run();
        EXPECT_RESULT(r, s("SMTP: размер письма"), State::Ok,
                      s("письмо до 1.5 МБ (MaxLetterMB), самое большое письмо последнего запуска около 0.8 МБ"));
        EXPECT_RESULT(r, s("Сертификат: Сервер TLX"), State::Ok, s("доверенный"));
        EXPECT_RESULT(r, s("Вход на сервер TLX"), State::Ok, s("версия БД"));
        EXPECT_RESULT(r, s("Вход на сервер отчетов"), State::Ok, s("Basic"));
        EXPECT_RESULT(r, s("отчет ") + Inside, State::Ok, s("на месте"));
        EXPECT_RESULT(r, s("SMTP: получатель boss@company.example"), State::Ok, s("принят"));
        // No report was loaded or rendered and no letter went through DATA: the check only asks.
        QCOMPARE(countOperation(sim, s("rs2005"), s("Render2")), 0);
        QCOMPARE(countOperation(sim, s("rs2005"), s("LoadReport2")), 0);
        QCOMPARE(countOperation(sim, s("smtp"), s("DATA")), 0);
        QCOMPARE(sim.mailFiles(), QStringList());
    }

    void findsFaultsAgainstSimulator()
    {
        testsupport::Simulator sim;
        // The simulator refuses one recipient, takes at most 1 MB, and serves a certificate with
        // 10 days left.
        QVERIFY2(sim.start({QStringLiteral("--smtp-refuse-rcpt"), QStringLiteral("gone@company.example"),
                            QStringLiteral("--smtp-max-mb"), QStringLiteral("1"), QStringLiteral("--cert-days"),
                            QStringLiteral("10")}),
                 qPrintable(sim.errorText()));
        Installation inst;
        inst.pointAt(sim);
        inst.addTemplate(
            s("Бухгалтерия"), {s("buh@company.example"), s("gone@company.example")},
            {Accounting, s("Опоздания за месяц/Удаленный"), s("опоздания за месяц/Бухгалтерия"), s("Нет такого отчета/Любой")},
            s("0"));
        // The last letter carried 2 MiB of reports; the server takes 1 MiB.
        reports::RunRecord last;
        last.templateName = s("Бухгалтерия");
        last.start = last.end = QDateTime::currentDateTime();
        last.outcome = QStringLiteral("success");
        last.letterTried = last.letterSent = true;
        // 2 MiB is 2,097,152 bytes, told as 2.1 МБ.
        last.files = {{s("a.pdf"), 2 * 1024 * 1024}};
        reports::RunHistory(inst.input().historyPath).append(last);
        // The night's failures would go to an address the server refuses.
        settings::IniFile(inst.settingsPath()).writeString(s("settings"), s("AdminEmail"), s("gone@company.example"));

        const QList<CheckResult> r = inst.run();
        // Under wine, Qt's Schannel backend once called this short-lived certificate's signature invalid.
        if (!testsupport::underWine())
            EXPECT_RESULT(r, s("Сертификат: Сервер TLX"), State::Warning, s("истекает"));
        EXPECT_RESULT(r, s("отчет Опоздания за месяц/Удаленный"), State::Error, s("нет шаблона отчета «Удаленный»"));
        // A path that differs from an existing one only in case is an error of its own.
        EXPECT_RESULT(r, s("отчет опоздания за месяц/Бухгалтерия"), State::Error, s("регистром букв"));
        EXPECT_RESULT(r, s("отчет Нет такого отчета/Любой"), State::Error, s("нет в /Telvarix"));
        EXPECT_RESULT(r, s("отчет ") + Accounting, State::Ok, s("на месте"));
        // A file no letter can carry is named; nothing else about sizes is a warning.
        EXPECT_RESULT(r, s("SMTP: размер письма"), State::Warning, s("ни в одно письмо не поместится: a.pdf (2.1 МБ)"));
        EXPECT_RESULT(r, s("SMTP: получатель gone@company.example"), State::Error, s("550 5.1.1"));
        EXPECT_RESULT(r, s("SMTP: получатель buh@company.example"), State::Ok, s("принят"));
        QVERIFY(about(r, s("SMTP: получатель gone@company.example")).first().advice.contains(s("ящика нет")));
        // AdminEmail is probed as a recipient too, and its refusal warns that failure notices
        // would reach nobody.
        EXPECT_RESULT(r, s("SMTP: адрес администратора gone@company.example"), State::Error, s("550 5.1.1"));
        QVERIFY(about(r, s("адрес администратора")).first().advice.contains(s("не дойдут ни до кого")));
        QVERIFY(check::anyFailed(r));

        // A changed SMTP password, and an administrator's address that is no address at all.
        inst.data.smtpPass = QStringLiteral("old-password");
        settings::IniFile(inst.settingsPath()).writeString(s("settings"), s("AdminEmail"), s("admin at company"));
        const QList<CheckResult> refused = inst.run();
        EXPECT_RESULT(refused, s("Адрес администратора «admin at company»"), State::Error, s("не адрес почтового ящика"));
        EXPECT_RESULT(refused, s("SMTP: вход"), State::Error, s("535"));
        QVERIFY(about(refused, s("SMTP: вход")).first().advice.contains(s("логин или пароль")));
        // After a refused login no recipient is probed.
        QVERIFY(about(refused, s("SMTP: получатель")).isEmpty());
        // The run's last result too names what it is about.
        QVERIFY(!refused.last().what.isEmpty());

        // Plain SMTP where the server offers STARTTLS nowhere and AUTH only over TLS: letters go without a login.
        inst.pointAt(sim, false);
        const QList<CheckResult> plain = inst.run();
        EXPECT_RESULT(plain, s("SMTP: вход"), State::Warning, s("не предлагает AUTH"));

        QCOMPARE(countOperation(sim, s("rs2005"), s("Render2")), 0);
        QCOMPARE(countOperation(sim, s("smtp"), s("DATA")), 0);
        QCOMPARE(sim.mailFiles(), QStringList());
    }

    // The TLS choices of the settings against the three listeners of the sink, straight through the probe.
    void smtpProbeModes_data()
    {
        // Each row probes one of the simulator's plain, STARTTLS and implicit-TLS listeners and
        // checks one named line: its state, a part of its finding and, if given, a part of its
        // advice.
        QTest::addColumn<QString>("listener");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<bool>("startTlsHere"); // the listener's port is the one the program uses STARTTLS on
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("finding");
        QTest::addColumn<QString>("advice");
        QTest::newRow("starttls") << s("starttls") << true << true << s("SMTP: шифрование") << int(State::Ok) << s("STARTTLS")
                                  << QString();
        QTest::newRow("starttls, then login")
            << s("starttls") << true << true << s("SMTP: вход") << int(State::Ok) << s("принят") << QString();
        // SSL off on a server that offers STARTTLS is a warning whose advice names SSL.
        QTest::newRow("off, server offers starttls") << s("starttls") << false << false << s("SMTP: шифрование")
                                                     << int(State::Warning) << s("предлагает STARTTLS") << s("SSL");
        // SSL on a port of no fixed meaning: a server that greets in plain text gets STARTTLS, required.
        QTest::newRow("third port, plain greeting") << s("starttls") << true << false << s("SMTP: шифрование") << int(State::Ok)
                                                    << s("STARTTLS, сертификат доверенный") << QString();
        QTest::newRow("third port, plain greeting, no starttls") << s("plain") << true << false << s("SMTP: шифрование")
                                                                 << int(State::Error) << s("не предлагает STARTTLS") << s("SSL");
        // Where STARTTLS is expected and not offered, the probe errs rather than go on in plain
        // text.
        QTest::newRow("starttls where none is offered") << s("plain") << true << true << s("SMTP: шифрование")
                                                        << int(State::Error) << s("не предлагает STARTTLS") << s("SSL");
        // A TLS listener says nothing until the client's hello, so trying TLS first succeeds from
        // the first byte.
        QTest::newRow("third port, silent until the hello")
            << s("tls") << true << false << s("SMTP: шифрование") << int(State::Ok) << s("TLS с первого байта") << QString();
    }
    void smtpProbeModes()
    {
        QFETCH(QString, listener);
        QFETCH(bool, ssl);
        QFETCH(bool, startTlsHere);
        QFETCH(QString, what);
        QFETCH(int, state);
        QFETCH(QString, finding);
        QFETCH(QString, advice);
        // Telling a plain greeting from a TLS server rests on the handshake refusing the greeting at
        // once; wine's Schannel instead waits for the rest of the record the greeting seems to begin.
        if (testsupport::underWine() && ssl && !startTlsHere && listener != u"tls")
            QSKIP("wine's Schannel waits on a plain greeting instead of refusing it");
        // m_smtpSim is started by the first row and reused by the later ones.
        if (!m_smtpSim.isRunning())
            QVERIFY2(m_smtpSim.start(), qPrintable(m_smtpSim.errorText()));
        // Any listener name other than plain or starttls gets the implicit-TLS port.
        const int port = listener == u"plain"      ? m_smtpSim.smtpPlainPort()
                         : listener == u"starttls" ? m_smtpSim.smtpStartTlsPort()
                                                   : m_smtpSim.smtpTlsPort();
        check::SmtpProbeInput in;
        in.settings.host = QStringLiteral("localhost");
        in.settings.port = port;
        in.settings.ssl = ssl;
        // The listener's own port or 587, so a row can make its port the one where STARTTLS is
        // expected or one of no fixed meaning.
        in.settings.startTlsPort = startTlsHere ? port : 587;
        in.settings.login = m_smtpSim.smtpLogin();
        in.settings.password = m_smtpSim.smtpPassword();
        in.settings.caCertFile = m_smtpSim.caCert();
        in.recipients = {s("a@company.example")};
        in.timeoutMs = 10000;
        const QList<CheckResult> r = check::probeSmtp(in);
        EXPECT_RESULT(r, what, State(state), finding);
        if (!advice.isEmpty())
            QVERIFY2(about(r, what).first().advice.contains(advice), qPrintable(dump(r)));
        // Unless the encryption failed, the probe goes on to the recipient, which the simulator
        // accepts.
        if (State(state) != State::Error)
            EXPECT_RESULT(r, s("SMTP: получатель a@company.example"), State::Ok, s("принят"));
        // The probe never sends a letter body.
        QCOMPARE(countOperation(m_smtpSim, s("smtp"), s("DATA")), 0);
    }

    // A port that takes the connection and never says a word: told apart from a down server, and soon.
    void silentMailServer_data()
    {
        QTest::addColumn<bool>("ssl");
        QTest::newRow("plain") << false;
        QTest::newRow("implicit TLS") << true;
    }
    // With and without implicit TLS, a silent port must end in one error line with advice, well
    // before 10 s.
    void silentMailServer()
    {
        QFETCH(bool, ssl);
        QTcpServer silent; // the kernel completes the connection; nothing is ever read or written
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        check::SmtpProbeInput input;
        input.settings.host = QStringLiteral("127.0.0.1");
        input.settings.port = silent.serverPort();
        input.settings.ssl = ssl;
        input.settings.startTlsPort = 0;
        input.recipients = {s("buh@company.example")};
        QElapsedTimer clock;
        clock.start();
        const QList<CheckResult> r = check::probeSmtp(input);
        // timeoutMs is left unset, so the probe's default applies, and it must still give up
        // within 10 s.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(r.size(), 1);
        // The finding tells a server that accepted and stays silent from one that cannot be
        // reached.
        EXPECT_RESULT(r, s("SMTP-сервер"), State::Error, s("сервер принял соединение, но не отвечает: "));
        QVERIFY(!r.first().advice.isEmpty());
    }

    // A greeting that never ends its line is given up at the cap, not held in memory until the time-out.
    void endlessReplyLineIsCapped()
    {
        // A server of its own thread: the probe blocks this one.
        std::promise<quint16> listening;
        // Tells the server thread to stop feeding the socket.
        std::atomic<bool> done{false};
        std::thread server([&] {
            QTcpServer listener;
            if (!listener.listen(QHostAddress::LocalHost)) {
                // 0 tells the test that listening failed.
                listening.set_value(0);
                return;
            }
            listening.set_value(listener.serverPort());
            // If the probe never connects within 20 s the thread ends on its own.
            if (!listener.waitForNewConnection(20000))
                return;
            const std::unique_ptr<QTcpSocket> client(listener.nextPendingConnection());
            // 8 << 20 is 8,388,608 bytes after the 220- prefix, with no line end, far beyond the
            // 16384-byte cap.
            client->write("220-" + QByteArray(8 << 20, 'x'));
            QElapsedTimer open;
            open.start();
            // Keeps the socket's buffered bytes flowing for up to 30 s, or until done is set.
            while (!done && open.elapsed() < 30000)
                if (!client->waitForBytesWritten(100))
                    client->waitForReadyRead(100);
        });
        // Blocks until the thread has listened or failed to.
        const quint16 port = listening.get_future().get();
        // Set up before the QVERIFY below, so a failed check still joins the thread; a joinable
        // std::thread destroyed unjoined would terminate the process.
        const auto stop = qScopeGuard([&] {
            done = true;
            server.join();
        });
        QVERIFY(port > 0);
        check::SmtpProbeInput in;
        in.settings.host = QStringLiteral("127.0.0.1");
        in.settings.port = port;
        in.settings.noAuth = true;
        // A 20 s time-out, so only the line cap can end the probe with this error.
        in.timeoutMs = 20000;
        const QList<CheckResult> r = check::probeSmtp(in);
        EXPECT_RESULT(r, s("SMTP-сервер"), State::Error, s("не приветствует: строка ответа длиннее 16384 байт"));
    }

    // A connection the kernel takes a second to make (a distant or VPN'd server): a listener whose
    // backlog is full drops the first SYN, and the retry a second later gets through once it accepts.
    void slowConnectIsWaitedFor()
    {
#ifndef Q_OS_LINUX
        QSKIP("a dropped SYN is made with Linux sockets");
#else
        // A raw Linux socket, so its backlog can be set to 0.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        std::vector<int> queued; // completed by the kernel, never accepted
        // Closes the queued client ends and the listener when the test leaves, after the server
        // thread has been joined.
        const auto closeAll = qScopeGuard([&] {
            for (int fd : queued)
                ::close(fd);
            ::close(listener);
        });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // With backlog 0 the kernel queues only a few completed connections before it drops SYNs.
        QVERIFY(::listen(listener, 0) == 0);
        // The port was left 0 at bind, so the kernel's choice is read back into address.
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        bool full = false;
        // Fills the backlog with connects; at most 16 tries keep the loop finite if it never
        // fills, and QVERIFY(full) then fails.
        while (!full && queued.size() < 16) {
            // Non-blocking, so connect returns at once and poll below decides whether it
            // completed.
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(c >= 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd p{c, POLLOUT, 0};
            // A connect that completes within 300 ms took a place in the backlog.
            if (::poll(&p, 1, 300) == 1) {
                queued.push_back(c);
            } else {
                full = true; // its SYN was dropped
                ::close(c);
            }
        }
        QVERIFY(full);

        // After 300 ms the thread frees the backlog, then serves the next connection as a minimal
        // SMTP server.
        std::thread server([listener, n = queued.size()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Accepting and closing each queued connection makes room for the probe's retried SYN.
            for (size_t i = 0; i < n; ++i)
                ::close(::accept(listener, nullptr, nullptr));
            pollfd p{listener, POLLIN, 0};
            // Gives up after 10 s without a connection.
            if (::poll(&p, 1, 10000) != 1)
                return;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE.
            const auto say = [fd](const char* text) { ::send(fd, text, std::strlen(text), MSG_NOSIGNAL); };
            say("220 slow.example ESMTP\r\n");
            std::string buffer;
            char chunk[512];
            pollfd in{fd, POLLIN, 0};
            // Reads until 10 s of silence or the peer closes, answering each CRLF-ended line.
            while (::poll(&in, 1, 10000) == 1) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                buffer.append(chunk, size_t(n));
                // Each complete line is cut off the front of the buffer; a partial one waits for
                // more bytes.
                for (size_t end; (end = buffer.find("\r\n")) != std::string::npos; buffer.erase(0, end + 2)) {
                    const std::string line = buffer.substr(0, end);
                    // EHLO gets a two-line reply with SIZE 1000000, QUIT gets 221, and every other
                    // command 250 ok.
                    if (line.rfind("EHLO", 0) == 0)
                        say("250-slow.example\r\n250 SIZE 1000000\r\n");
                    else if (line == "QUIT")
                        say("221 bye\r\n");
                    else
                        say("250 ok\r\n");
                }
            }
            ::close(fd);
        });
        // Declared after closeAll, so the thread is joined before the sockets are closed.
        const auto join = qScopeGuard([&server] { server.join(); });
        check::SmtpProbeInput in;
        in.settings.host = QStringLiteral("127.0.0.1");
        in.settings.port = ntohs(address.sin_port);
        // No login, so the minimal server need not handle AUTH.
        in.settings.noAuth = true;
        in.recipients = {s("buh@company.example")};
        in.timeoutMs = 10000;
        QElapsedTimer clock;
        clock.start();
        const QList<CheckResult> r = check::probeSmtp(in);
        // The probe must succeed, connection and recipient alike, despite the dropped SYN.
        EXPECT_RESULT(r, s("SMTP-сервер"), State::Ok, s("127.0.0.1:%1 доступен: 220 slow.example").arg(in.settings.port));
        EXPECT_RESULT(r, s("SMTP: получатель buh@company.example"), State::Ok, s("принят"));
        QVERIFY2(clock.elapsed() >= 800, "the connection was not slow: the fixture proves nothing");
#endif
    }

    // Port 1 on the loopback address, where nothing is expected to listen, for both the TLX and
    // the SMTP server.
    void unreachableServers()
    {
        Installation inst;
        inst.data.serverUrl = QStringLiteral("127.0.0.1:1");
        inst.data.login = QStringLiteral("admin");
        inst.data.smtpServerUrl = QStringLiteral("127.0.0.1");
        inst.data.smtpPort = 1;
        inst.addTemplate(s("Охрана"), {s("sec@company.example")}, {Inside}, s("0"));
        const QList<CheckResult> r = inst.run();
        EXPECT_RESULT(r, s("Сервер TLX"), State::Error, s("127.0.0.1:1 недоступен"));
        EXPECT_RESULT(r, s("SMTP-сервер"), State::Error, s("127.0.0.1:1 недоступен"));
        // No certificate is judged on a server that cannot be reached.
        QVERIFY(about(r, s("Сертификат")).isEmpty());
        QVERIFY(!about(r, s("SMTP-сервер")).first().advice.isEmpty());
        // The local parts are checked all the same.
        EXPECT_RESULT(r, s("Папка Reports"), State::Ok, s("будет создана"));
    }

    // A reporting server offering only Negotiate: it answers, but the logon line is an error
    // advising NTLM or Basic.
    void negotiateOnlyReportingServer()
    {
        testsupport::Simulator sim;
        QVERIFY2(sim.start({QStringLiteral("--rs-auth-schemes"), QStringLiteral("Negotiate")}), qPrintable(sim.errorText()));
        Installation inst;
        inst.pointAt(sim);
        inst.addTemplate(s("Охрана"), {s("sec@company.example")}, {Inside}, s("0"));
        const QList<CheckResult> r = inst.run();
        EXPECT_RESULT(r, s("Сервер отчетов"), State::Ok, s("отвечает"));
        EXPECT_RESULT(r, s("Вход на сервер отчетов"), State::Error, s("сервер предлагает Negotiate"));
        QVERIFY(about(r, s("Вход на сервер отчетов")).first().advice.contains(s("NTLM или Basic")));
        // With the logon refused, the reports folder is not looked at.
        QVERIFY(about(r, s("Папка /Telvarix")).isEmpty());
    }

    // A certificate that expired three days ago: the server still answers, but the certificate and
    // the SMTP TLS lines are errors, and the SMTP advice names the expiry.
    void expiredCertificate()
    {
        testsupport::Simulator sim;
        QVERIFY2(sim.start({QStringLiteral("--cert-days"), QStringLiteral("-3")}), qPrintable(sim.errorText()));
        Installation inst;
        inst.pointAt(sim);
        inst.addTemplate(s("Охрана"), {s("sec@company.example")}, {Inside}, s("0"));
        const QList<CheckResult> r = inst.run();
        EXPECT_RESULT(r, s("Сервер TLX"), State::Ok, s("доступен"));
        EXPECT_RESULT(r, s("Сертификат: Сервер TLX"), State::Error, s("истек"));
        EXPECT_RESULT(r, s("SMTP: шифрование"), State::Error, s("TLS не установлен"));
        QVERIFY(about(r, s("SMTP: шифрование")).first().advice.contains(s("истек")));
        // The logon is not tried over a certificate that is refused anyway.
        QVERIFY(about(r, s("Вход на сервер TLX")).isEmpty());
        QCOMPARE(countOperation(sim, s("smtp"), s("DATA")), 0);
    }

    // The check asks the transport a night uses: whatever the night takes, the check calls trusted, and
    // the reverse.
    void certificateAsTheNightSeesIt_data()
    {
        // Rows vary the key type, the certificate's names, its days left, whether the server is
        // reached by name or address, and whether CACertFile is given.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("names");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("byName");
        QTest::addColumn<bool>("withCa");
        QTest::addColumn<QString>("finding"); // the start of the certificate's line
        const QString names = s("localhost,127.0.0.1");
        const QString trusted = s("доверенный, действует до");
        // Wine's Schannel checks no chain without authorities given (see the transport's tests).
        const QString untrusted = testsupport::underWine() ? trusted : s("не доверенный: ");
        QTest::newRow("RSA root, by address") << s("rsa") << names << 365 << false << true << trusted;
        QTest::newRow("EC root, by address") << s("ec") << names << 365 << false << true << trusted;
        QTest::newRow("RSA root, by name") << s("rsa") << names << 365 << true << true << trusted;
        QTest::newRow("EC root, by name") << s("ec") << names << 365 << true << true << trusted;
        QTest::newRow("RSA root, no CACertFile") << s("rsa") << names << 365 << false << false << untrusted;
        QTest::newRow("EC root, by name, no CACertFile") << s("ec") << names << 365 << true << false << untrusted;
        // Ten days left is trusted, but warned of.
        QTest::newRow("expires soon") << s("rsa") << names << 10 << false << true << s("доверенный, но истекает");
        QTest::newRow("expired, by address") << s("rsa") << names << -3 << false << true << s("срок действия истек");
        QTest::newRow("expired, by name") << s("ec") << names << -3 << true << true << s("срок действия истек");
        // Reached as localhost, a certificate for other names must not be trusted.
        QTest::newRow("another name") << s("rsa") << s("other.example,127.0.0.2") << 365 << true << true << s("не доверенный: ");
        QTest::newRow("another address") << s("ec") << s("localhost,127.0.0.2") << 365 << false << true << s("не доверенный: ");
    }

    void certificateAsTheNightSeesIt()
    {
        QFETCH(QString, key);
        QFETCH(QString, names);
        QFETCH(int, days);
        QFETCH(bool, byName);
        QFETCH(bool, withCa);
        QFETCH(QString, finding);
        testsupport::Simulator sim;
        QVERIFY2(sim.start({s("--cert-key"), key, s("--cert-names"), names, s("--cert-days"), QString::number(days)}),
                 qPrintable(sim.errorText()));
        // The reporting server's SOAP endpoint, its host set to the name or the address by the
        // row.
        QUrl url(sim.rsUrl() + s("/ReportService2010.asmx"));
        url.setHost(byName ? s("localhost") : s("127.0.0.1"));
        const QString ca = withCa ? sim.caCert() : QString();

        // By address, also the program's own match of the address that Windows takes (elsewhere the
        // platform's choice is libcurl's match).
        const auto platformChoice = qScopeGuard([] { soap::overrideAddressCheck({}); });
        // By address each row runs twice, with the platform's match and with the program's own; by
        // name only the first.
        for (const bool itself : {false, true}) {
            if (itself && byName)
                continue;
            // true forces the program's own address match; nullopt leaves the platform's.
            soap::overrideAddressCheck(itself ? std::optional<bool>(true) : std::nullopt);
            const QList<CheckResult> r =
                check::checkTls(s("Сервер отчетов"), url.host(), url.port(), ca, QDateTime::currentDateTime(), 15000);
            // Two lines come back: the first Ok, the second the certificate's.
            QCOMPARE(r.size(), 2);
            QCOMPARE(r[0].state, State::Ok);
            QVERIFY2(r[1].finding.startsWith(finding), qPrintable(dump(r)));

            // The same URL and CA file through the transport a night uses, with a real request.
            soap::HttpConnection night;
            night.setUrl(url.toString());
            night.setCaCertFile(ca);
            night.setCredentials(sim.rsLogin(), sim.rsPassword());
            // Stays true unless the call throws a transport error.
            bool taken = true;
            try {
                const QString ns = s("http://schemas.microsoft.com/sqlserver/reporting/2010/03/01/ReportServer");
                soap::OutElement request{ns, s("GetProperties")};
                request.addText(ns, s("ItemPath"), s("/Telvarix"));
                night.call(ns + s("/GetProperties"), request);
            } catch (const soap::TransportError& e) {
                // Any failure other than TLS fails the test, so only the TLS verdict is compared.
                QVERIFY2(e.kind() == soap::TransportError::Kind::Tls, qPrintable(e.message()));
                taken = false;
            }
            // The check calls the certificate usable exactly when the night's call goes through.
            QCOMPARE(r[1].state != State::Error, taken);
        }
    }

    // The whole check over the address match that Windows takes: every request it makes, the reporting
    // server's probe among them, goes through it.
    void serverLinesOverTheAddressMatch_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<bool>("taken");
        QTest::newRow("its address") << s("localhost,127.0.0.1") << true;
        QTest::newRow("another address") << s("localhost,127.0.0.2") << false;
    }

    void serverLinesOverTheAddressMatch()
    {
        QFETCH(QString, names);
        QFETCH(bool, taken);
        testsupport::Simulator sim;
        QVERIFY2(sim.start({s("--cert-key"), s("rsa"), s("--cert-names"), names}), qPrintable(sim.errorText()));
        // The program's own address match is forced for the whole run, the reporting server's
        // probe included.
        soap::overrideAddressCheck(true);
        const auto platformChoice = qScopeGuard([] { soap::overrideAddressCheck({}); });
        Installation inst;
        inst.pointAt(sim);
        inst.addTemplate(s("Охрана"), {s("sec@company.example")}, {Inside}, s("0"));
        const QList<CheckResult> r = inst.run();
        if (taken) {
            EXPECT_RESULT(r, s("Сертификат: Сервер TLX"), State::Ok, s("доверенный"));
            EXPECT_RESULT(r, s("Вход на сервер TLX"), State::Ok, s("версия БД"));
            EXPECT_RESULT(r, s("Сервер отчетов"), State::Ok, s("отвечает"));
            EXPECT_RESULT(r, s("Вход на сервер отчетов"), State::Ok, s("Basic"));
            EXPECT_RESULT(r, s("отчет ") + Inside, State::Ok, s("на месте"));
            return;
        }
        // The finding names the address asked for and lists what the certificate holds.
        EXPECT_RESULT(r, s("Сертификат: Сервер TLX"), State::Error,
                      s("не доверенный: сертификат сервера выдан не для адреса 127.0.0.1 (в нём: IP 127.0.0.2, DNS localhost)"));
        QVERIFY(about(r, s("Вход на сервер TLX")).isEmpty());
        // No request reached the simulator's other services; only SMTP requests are in the
        // journal.
        for (const QJsonObject& request : sim.journal())
            QCOMPARE(request.value(u"service").toString(), s("smtp"));
    }

private:
    // The SMTP simulator of smtpProbeModes, started by its first row and shared by the rest.
    testsupport::Simulator m_smtpSim;
};

QTEST_GUILESS_MAIN(TestPreflightCheck)
#include "tst_PreflightCheck.moc"
