#include "automatic/AutomaticRun.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QTimer>

#include "automatic/FailureNotice.h"
#include "automatic/OperationLog.h"
#include "automatic/RunEnd.h"
#include "automatic/RunSteps.h"
#include "automatic/TemplateRun.h"
#include "automatic/Watchdog.h"
#include "mail/SettingsValue.h"
#include "reports/Causes.h"
#include "reports/Connection.h"
#include "reports/RunHistory.h"
#include "reports/TemplateRunLock.h"
#include "settings/IniFile.h"
#include "settings/NameValueList.h"
#include "settings/ProgramFolder.h"
#include "settings/ReadError.h"
#include "soap/TransferHooks.h"
#include "templates/Choices.h"
#include "templates/LetterSettings.h"
#include "templates/SortOrder.h"
#include "templates/TemplateStore.h"

namespace automatic {
namespace {

// Watchdog interval for tests of the automatic mode, which cannot wait ten minutes.
int watchdogOverrideMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TELVARIX_TEST_WATCHDOG_MS", &ok);
    return ok && ms > 0 ? ms : 0;
}

void printToStandardError(const QString& text)
{
    QString out;
    for (const QString& line : text.split(u'\n'))
        out += QStringLiteral("TelvarixReportSend: ") + line + u'\n';
    std::fputs(out.toLocal8Bit().constData(), stderr);
}

} // namespace

struct AutomaticRun::TemplateValue
{
    templates::StoredTemplate stored;
    templates::StoredLetter letter;
};

// Server work on the stack: a close waits until it has unwound.
class AutomaticRun::Busy
{
public:
    explicit Busy(AutomaticRun& run)
        : m_run(run)
    {
        if (m_run.m_busyDepth++ == 0 && m_run.m_watcher)
            m_run.m_watcher->busy(true);
    }
    ~Busy()
    {
        if (--m_run.m_busyDepth > 0)
            return;
        if (m_run.m_watcher)
            m_run.m_watcher->busy(false);
        if (m_run.m_closeRequested)
            QTimer::singleShot(0, &m_run, [run = &m_run] { run->guard([run] { run->closeSequence(); }); });
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    AutomaticRun& m_run;
};

// Connect's side: unattended, its boxes become log lines.
class AutomaticRun::ConnectView : public reports::ConnectView
{
public:
    explicit ConnectView(AutomaticRun& run)
        : m_run(run)
    {
    }
    void setDbVersionText(const QString& text) override
    {
        if (m_run.m_watcher)
            m_run.m_watcher->dbVersion(text);
    }
    void setReportsVersionText(const QString& text) override
    {
        if (m_run.m_watcher)
            m_run.m_watcher->reportsVersion(text);
    }
    void showInfo(const QString& text) override { m_run.log(text); }
    void showFailure(const QString& text, const QString& cause) override
    {
        m_run.reportFailure(text, cause);
        m_run.log(text);
    }
    void letEventsRun() override { QCoreApplication::processEvents(); }

private:
    AutomaticRun& m_run;
};

// The template's run as the run and its watcher show it.
class AutomaticRun::RunView : public TemplateRunView
{
public:
    RunView(AutomaticRun& run, reports::RetryWaiter* waiter)
        : m_run(run)
        , m_waiter(waiter)
    {
    }
    void log(const QString& line) override { m_run.log(line); }
    void letEventsRun() override { QCoreApplication::processEvents(); }
    void activity(const QString& text) override { m_run.setActivity(text); }
    void reportFailure(const QString& line, const QString& cause) override { m_run.reportFailure(line, cause); }
    void progress(const QString& text, int done, int total) override
    {
        if (m_run.m_watcher)
            m_run.m_watcher->progress(text, done, total);
    }
    void progressFinished(const QString& lastFailure) override
    {
        // The same text as reported, with no password in it.
        if (m_run.m_watcher)
            m_run.m_watcher->progressFinished(lastFailure.isEmpty() || m_run.m_failures.isEmpty() ? lastFailure
                                                                                                  : m_run.m_failures.last());
    }
    // Only the window's connection button marks a link as made, so the template's run connects once
    // more, as the unattended run always has.
    bool isConnected() override { return false; }
    bool connect() override { return m_run.Connect(); }
    bool abortRequested() override { return m_run.m_abortRequested; }
    void clearAbort() override { m_run.m_abortRequested = false; }
    bool closeRequested() override { return m_run.m_closeRequested; }
    void waitingOn(const QString& what, const QString& verb) override { m_run.noteWaitingOn(what, verb); }
    void busy(bool working) override
    {
        if (working)
            m_busy.push_back(std::make_unique<Busy>(m_run));
        else if (!m_busy.empty())
            m_busy.pop_back();
    }
    reports::RetryWaiter* retryWaiter() override { return m_waiter; }

private:
    AutomaticRun& m_run;
    reports::RetryWaiter* m_waiter;
    std::vector<std::unique_ptr<Busy>> m_busy;
};

// The template's value as the run takes it: the lists in the template page's order, the choices as
// the window's items stand for them.
reports::RunTemplate AutomaticRun::snapshot() const
{
    const TemplateValue value = m_value ? *m_value : TemplateValue{};
    reports::RunTemplate t;
    t.entries = templates::sorted(value.stored.reports);
    t.action = templates::chosen(templates::actionChoices(), value.stored.action).code;
    t.monthCode = templates::chosen(templates::monthPeriodChoices(), value.stored.monthPeriod).code;
    t.eventCode = templates::chosen(templates::eventPeriodChoices(), value.stored.eventPeriod).code;
    const templates::Choice& format = templates::chosen(templates::formatChoices(), value.stored.format);
    t.format = format.caption;
    t.extension = format.code;
    t.recipients = templates::sorted(value.stored.emails);
    t.noTimeInName = m_settings.timeInName;
    t.destinationDir = m_settings.reportDirDest;
    t.letter = {value.letter.subject, value.letter.text, value.letter.blindCopies};
    return t;
}

AutomaticRun::AutomaticRun(QString requestedTemplate)
    : m_firstTick(new QTimer(this))
    , m_watchdog(new QTimer(this))
    , m_requested(std::move(requestedTemplate))
    , m_lastWords(std::make_shared<LastWords>())
{
    m_firstTick->setInterval(1500);
    m_firstTick->setSingleShot(true);
    m_watchdog->setInterval(watchdogOverrideMs() ? watchdogOverrideMs() : DefaultWatchdogMs);
    m_watchdog->setSingleShot(true);
    QObject::connect(m_firstTick, &QTimer::timeout, this, [this] { guard([this] { firstTick(); }); });
    QObject::connect(m_watchdog, &QTimer::timeout, this, [this] { guard([this] { watchdog(); }); });
    errorOutput = printToStandardError;
    soap::setTransferHooks(
        {[] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }, [this] { return m_closeRequested; }});
}

AutomaticRun::~AutomaticRun()
{
    soap::setTransferHooks({});
}

reports::Connection& AutomaticRun::connection()
{
    if (!m_connection)
        m_connection = std::make_unique<reports::Connection>();
    return *m_connection;
}

void AutomaticRun::start()
{
    m_logDateStamp = QDate::currentDate().toString(QStringLiteral("dd_MM_yyyy"));
    m_reportsDir = settings::programFolder() + QStringLiteral("Reports");
    settings::makeOwnerOnlyPath(m_reportsDir);
    m_store = std::make_unique<settings::SettingsStore>(settings::settingsFilePath());
    try {
        m_settings = m_store->load();
        // As the window's fields hold them: NoAuth empties the SMTP password, the port field's range.
        if (m_settings.noAuth)
            m_settings.smtpPass.clear();
        m_settings.smtpPort = std::clamp(m_settings.smtpPort, 0, 65535);
        setWatchdogInterval(m_settings.watchdogMinutes * 60 * 1000);
    } catch (const settings::ReadError& e) {
        // Defaults stand in for the settings; the close must not write them over the file.
        m_settingsReadError = QString::fromUtf8(e.what());
        m_settings = settings::SettingsData{};
    }
    for (const QString& entry : std::as_const(m_settings.subscribes))
        if (settings::entryName(entry) == m_requested)
            m_template = m_requested;
    m_firstTick->start();
    m_watchdog->start();
    m_sinceStart.start();
}

int AutomaticRun::watchdogInterval() const
{
    return m_watchdog->interval();
}

void AutomaticRun::setWatchdogInterval(int ms)
{
    if (watchdogOverrideMs() == 0)
        m_watchdog->setInterval(ms);
}

void AutomaticRun::log(const QString& line)
{
    // As a plain-text log holds it: a break inside a text starts a line of its own.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n|\u2029"));
    for (const QString& part : line.split(breaks)) {
        m_lines.append(part);
        if (m_watcher)
            m_watcher->logLine(part);
    }
}

void AutomaticRun::setActivity(const QString& text)
{
    if (m_watcher)
        m_watcher->activity(text);
}

QString AutomaticRun::withoutSecrets(const QString& cause) const
{
    return reports::withoutSecrets(cause, {m_settings.pass, m_settings.smtpPass, m_settings.passUser, m_reportingPassword});
}

StepReport AutomaticRun::stepReport()
{
    return {[this](const QString& line) { log(line); },
            [this](const QString& line, const QString& cause) { reportFailure(line, cause); },
            [this](const QString& cause) { return withoutSecrets(cause); }};
}

void AutomaticRun::reportFailure(const QString& line, const QString& cause)
{
    const QString text = reports::withCause(line, withoutSecrets(cause));
    m_failures.append(text);
    // cron mails it and the journal keeps it; the log file keeps its fixed lines
    errorOutput(text);
    if (m_watcher)
        m_watcher->failure(text);
}

void AutomaticRun::noteWaitingOn(const QString& what, const QString& verb)
{
    m_waitingOn = what;
    m_waitingVerb = verb;
}

void AutomaticRun::guard(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        escapedError(e);
    } catch (...) {
        escapedError(std::runtime_error("Unknown error"));
    }
}

void AutomaticRun::escapedError(const std::exception& error)
{
    // The boxes a person would see, as log lines: the general text, then message and class.
    log(QStringLiteral("Произошла ошибка в ходе выполнения действия"));
    reportFailure(QStringLiteral("Произошла ошибка в ходе выполнения действия"), reports::causeOf(error));
    log(QString::fromUtf8(error.what()) + u' ' + errorClassName(error) + u' ');
    if (m_ended)
        return;
    if (!m_logWritten)
        log(separatorLine(QDateTime::currentDateTime()));
    finish(AutoExit::EscapedError);
}

void AutomaticRun::firstTick()
{
    if (m_watcher)
        m_watcher->started();
    log(separatorLine(QDateTime::currentDateTime()));
    log(QStringLiteral("Директория копирования отчетов: ") + m_settings.reportDirDest);
    log(QStringLiteral("Режим автоматического запуска"));
    m_runStarted = QDateTime::currentDateTime();
    if (!m_settingsReadError.isEmpty()) {
        log(m_settingsReadError);
        reportFailure(m_settingsReadError, QString());
        log(separatorLine(QDateTime::currentDateTime()));
        finish(AutoExit::SettingsUnreadable);
        return;
    }
    // Before any server is asked: the run that holds the template does all of its work.
    if (!m_template.isEmpty()) {
        m_runLock = reports::TemplateRunLock::tryLock(settings::programFolder(), m_template);
        if (!m_runLock) {
            const QString line = alreadyRunningLine(m_template);
            log(line);
            reportFailure(line, QString());
            log(separatorLine(QDateTime::currentDateTime()));
            finish(AutoExit::AlreadyRunning);
            return;
        }
    }
    AutoExit outcome = AutoExit::Completed;
    {
        Busy busy(*this);
        setActivity(QStringLiteral("Режим автоматического запуска"));
        const bool connected = Connect();
        if (m_closeRequested)
            return; // the watchdog or a close took over; it has written the log
        if (!connected) {
            log(QStringLiteral("Нет подключения к серверу TLX или RS"));
            reportFailure(QStringLiteral("Нет подключения к серверу TLX или RS"), connection().lastError());
            outcome = AutoExit::NoConnection;
        } else if (!m_template.isEmpty()) {
            log(QStringLiteral("Старт обработки шаблона рассылки: ") + m_template);
            loadTemplateValue(m_template);
            if (m_closeRequested)
                return;
            SubscribeExec(m_template);
            if (m_closeRequested)
                return;
            log(QStringLiteral("Обработка завершена"));
            if (m_lastRunFailed)
                outcome = AutoExit::RunFailed;
        } else {
            const QString line = QStringLiteral("Ошибка. Заданный шаблон рассылки не найден в предустановках:") + m_requested;
            log(line);
            QStringList stored;
            for (const QString& entry : std::as_const(m_settings.subscribes))
                stored << settings::entryName(entry);
            reportFailure(line, reports::unknownTemplateCause(m_requested, stored));
            outcome = AutoExit::UnknownTemplate;
        }
        log(separatorLine(QDateTime::currentDateTime()));
    }
    finish(outcome);
}

void AutomaticRun::loadTemplateValue(const QString& name)
{
    try {
        const settings::IniFile file(settings::settingsFilePath());
        auto value = std::make_shared<TemplateValue>();
        value->stored = templates::loadTemplate(file, name);
        value->letter = templates::loadLetter(file, name);
        m_value = std::move(value);
    } catch (const std::exception& e) {
        // The run goes on with an empty template, as a window whose editor could not load it would.
        log(QStringLiteral("Ошибка загрузки данных предустановок"));
        reportFailure(QStringLiteral("Ошибка загрузки данных предустановок"), reports::causeOf(e));
    }
}

void AutomaticRun::watchdog()
{
    if (m_logWritten)
        return;
    log(QStringLiteral("Неизвестная ошибка"));
    reportFailure(QStringLiteral("Неизвестная ошибка"), watchdogCause(watchdogInterval(), m_waitingOn, m_waitingVerb));
    finish(AutoExit::Watchdog);
}

bool AutomaticRun::Connect()
{
    reports::Connection& link = connection();
    // The settings' reporting-server data stay until an answer replaces them.
    link.ReportingServerUrl = m_settings.rsServerUrl;
    link.ReportingServerLogin = m_reportingLogin;
    link.ReportingServerPassword = m_reportingPassword;
    setActivity(QStringLiteral("Подключение к серверу TLX…"));
    noteWaitingOn(QStringLiteral("Подключение к серверу TLX ") + m_settings.serverUrl.trimmed(),
                  QStringLiteral("не завершилось"));
    ConnectView view(*this);
    const reports::ConnectInput input{m_settings.serverUrl, m_settings.login, m_settings.pass, m_settings.serviceNamespace,
                                      m_settings.caCertFile};
    // Unattended, a server that is restarting is waited for.
    EventRetryWaiter waiter(m_sinceStart, [this] { return m_closeRequested; });
    const bool connected = connectWithRetries(
        link, input, view, &waiter, reports::retryDeadlineMs(m_settings.retryMinutes, watchdogInterval()), stepReport());
    m_settings.rsServerUrl = link.ReportingServerUrl;
    m_reportingLogin = link.ReportingServerLogin;
    m_reportingPassword = link.ReportingServerPassword;
    return connected;
}

void AutomaticRun::Disconect()
{
    if (m_watcher) {
        m_watcher->dbVersion(QString());
        m_watcher->reportsVersion(QString());
    }
    if (m_connection)
        m_connection->Disconect();
}

bool AutomaticRun::SubscribeExec(const QString& name)
{
    setActivity(QStringLiteral("Обработка шаблона рассылки: ") + name);
    m_lastRunFailed = false;
    EventRetryWaiter waiter(m_sinceStart, [this] { return m_closeRequested; });
    RunView view(*this, m_settings.retryMinutes > 0 ? &waiter : nullptr);
    TemplateRunInput input;
    input.settings = m_settings;
    input.snapshot = [this] { return snapshot(); };
    input.withoutSecrets = [this](const QString& cause) { return withoutSecrets(cause); };
    input.reportsDir = m_reportsDir;
    input.retryDeadlineMs = reports::retryDeadlineMs(m_settings.retryMinutes, watchdogInterval());
    reports::RunOutcome outcome;
    m_runActive = true;
    m_runEntries = m_value ? int(m_value->stored.reports.size()) : 0;
    try {
        outcome = runTemplate(connection(), view, input, name);
    } catch (const std::exception& e) {
        noteRunEnd(name, nullptr, QString::fromUtf8(e.what()));
        throw;
    }
    noteRunEnd(name, &outcome, QString());
    m_lastRunFailed = outcome.failed();
    return outcome.reachedEnd && !outcome.failed();
}

void AutomaticRun::noteRunEnd(const QString& name, const reports::RunOutcome* outcome, const QString& error)
{
    m_runActive = false;
    m_runTemplate = name;
    m_runEnded = QDateTime::currentDateTime();
    m_runOutcome = outcome ? std::make_shared<reports::RunOutcome>(*outcome) : nullptr;
    m_runError = error;
}

void AutomaticRun::finish(AutoExit code)
{
    if (m_logWritten)
        return;
    writeEndRecord(code);
    requestClose();
}

void AutomaticRun::writeEndRecord(AutoExit code)
{
    m_logWritten = true;
    m_exitCode = static_cast<int>(code);
    try {
        writeLogFile(settings::programFolder() + m_logDateStamp + QStringLiteral("_Log.txt"), m_lines);
    } catch (const std::exception& e) {
        errorOutput(reports::causeOf(e));
        m_exitCode = static_cast<int>(AutoExit::CloseFailed);
    }
    // Said, or failed with its reason: an overdue end has nothing left to append, and exits as the run ended.
    m_lastWords->forget();
    m_lastWords->setExitStatus(m_exitCode);
    // The notice first, so the record tells whether a close request cut it.
    const bool noticeCut = sendFailureNotice();
    recordRun(noticeCut);
}

RunEnd AutomaticRun::runEnd() const
{
    RunEnd end;
    end.templateName = m_runTemplate.isEmpty() ? m_requested : m_runTemplate;
    end.started = m_runStarted;
    end.ended = m_runEnded;
    end.outcome = m_runOutcome;
    end.error = m_runError;
    end.runActive = m_runActive;
    end.runEntries = m_runEntries;
    end.status = static_cast<AutoExit>(m_exitCode);
    end.failures = m_failures;
    return end;
}

void AutomaticRun::recordRun(bool noticeCut)
{
    RunEnd end = runEnd();
    end.noticeCut = noticeCut;
    try {
        reports::RunHistory(reports::historyFilePath())
            .append(historyRecord(end, reports::automaticRunStarter(),
                                  [this](const QString& cause) { return withoutSecrets(cause); }));
    } catch (const std::exception& e) {
        errorOutput(QString::fromUtf8(e.what()));
    }
}

bool AutomaticRun::sendFailureNotice()
{
    if (!noticeDue(static_cast<AutoExit>(m_exitCode)))
        return false;
    if (!m_settingsReadError.isEmpty())
        return false; // the settings file cannot be read: it names no address, and the log says why
    FailureNotice notice;
    try {
        // Read again: AdminEmail is added by hand, maybe while the run went on.
        notice.adminEmail = settings::SettingsStore(settings::settingsFilePath()).load().adminEmail;
    } catch (const std::exception& e) {
        errorOutput(QString::fromUtf8(e.what()));
        return false;
    }
    if (notice.adminEmail.isEmpty())
        return false;

    const RunEnd end = runEnd();
    notice.templateName = end.templateName;
    notice.logLines = m_lines;
    notice.causes = noticeCauses(end, [this](const QString& cause) { return withoutSecrets(cause); });

    Busy busy(*this);
    const NoticeResult sent = automatic::sendFailureNotice(
        mail::smtpSettings(m_settings), notice, [this] { return m_closeRequested; },
        [this](const QString& cause) { return withoutSecrets(cause); });
    if (!sent.failure.isEmpty())
        errorOutput(sent.failure);
    return sent.cut;
}

void AutomaticRun::requestClose()
{
    m_closeRequested = true;
    if (m_busyDepth == 0)
        QTimer::singleShot(0, this, [this] { guard([this] { closeSequence(); }); });
}

void AutomaticRun::terminationSignal()
{
    if (m_ended)
        return;
    if (!m_logWritten) {
        log(QStringLiteral("Работа прервана сигналом завершения"));
        m_lastWords->prepare(settings::programFolder() + m_logDateStamp + QStringLiteral("_Log.txt"), m_lines);
    }
    // Work in progress sees the request, cancels its transfer and unwinds; the close then writes the log.
    requestClose();
}

// The one end of every run: the record once, then Disconect and the settings, then the exit status.
void AutomaticRun::closeSequence()
{
    m_closeRequested = true;
    if (m_ended || m_closing || m_busyDepth > 0)
        return; // long work is on the stack: it unwinds first, then the close completes
    m_closing = true;
    // A run closed before its end still leaves its log behind.
    if (!m_logWritten)
        writeEndRecord(AutoExit::Interrupted);
    try {
        Disconect();
        if (m_settingsReadError.isEmpty()) // otherwise what the run holds are defaults, not the file's settings
            m_store->save(m_settings);
    } catch (const std::exception& e) {
        // Nobody answers a box in automatic mode.
        errorOutput(reports::causeOf(e));
        m_exitCode = static_cast<int>(AutoExit::CloseFailed);
    }
    m_firstTick->stop();
    m_watchdog->stop();
    m_ended = true;
    if (m_watcher)
        m_watcher->ended(m_exitCode);
    if (onEnded)
        onEnded(m_exitCode);
}

} // namespace automatic
