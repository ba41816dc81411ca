#pragma once

#include <exception>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include "automatic/ExitStatus.h"
#include "settings/SettingsStore.h"

class QTimer;

namespace reports {
class Connection;
class TemplateRunLock;
struct RunOutcome;
struct RunTemplate;
} // namespace reports

namespace automatic {

class LastWords;
struct RunEnd;
struct StepReport;

// What a window showing an unattended run is told, on the run's thread. Without one nothing is shown.
class RunWatcher
{
public:
    virtual ~RunWatcher() = default;
    // The first tick: the window may hide to the tray.
    virtual void started() {}
    virtual void logLine(const QString& line) { (void)line; }
    // What the run is doing now.
    virtual void activity(const QString& text) { (void)text; }
    // "<line>: <cause>", also told to standard error.
    virtual void failure(const QString& text) { (void)text; }
    virtual void progress(const QString& text, int done, int total) { (void)text, (void)done, (void)total; }
    virtual void progressFinished(const QString& lastFailure) { (void)lastFailure; }
    virtual void dbVersion(const QString& text) { (void)text; }
    virtual void reportsVersion(const QString& text) { (void)text; }
    // Server work is under way: what starts more of it waits.
    virtual void busy(bool working) { (void)working; }
    // The close sequence is through; the process exits with status.
    virtual void ended(int status) { (void)status; }
};

// The unattended run ("/a /<template>"): start-up lines, Connect, the template's run, the watchdog,
// the retry waits, the template's lock, the history, the failure notice, the dated log file, the
// close sequence and the exit status. It needs an event loop and nothing of a window.
class AutomaticRun : public QObject
{
public:
    // requestedTemplate: the name after "/a", as given.
    explicit AutomaticRun(QString requestedTemplate);
    ~AutomaticRun() override;

    void setWatcher(RunWatcher* watcher) { m_watcher = watcher; }
    // Called once the close sequence is through, with the exit status.
    std::function<void(int)> onEnded;
    // Where a failure and what went wrong at the end are told; standard error unless set.
    std::function<void(const QString&)> errorOutput;

    // Reads the settings and starts the clocks: the run begins at the first tick, 1.5 s on.
    void start();
    // SIGTERM, SIGINT, SIGHUP: the run unwinds and the log says why.
    void terminationSignal();
    // The window closed by hand: the run unwinds, exit status 7.
    void requestClose();
    // The window's abort button: the entries left are skipped.
    void requestAbort() { m_abortRequested = true; }
    // Runs fn with every escaping error ending the run.
    void guard(const std::function<void()>& fn);
    void escapedError(const std::exception& error);
    // A line of the run's log (boxes of the unattended run become lines).
    void log(const QString& line);

    int exitCode() const { return m_exitCode; }
    bool closeRequested() const { return m_closeRequested; }
    bool hasEnded() const { return m_ended; }
    QStringList lines() const { return m_lines; }
    std::shared_ptr<LastWords> lastWords() const { return m_lastWords; }
    const settings::SettingsData& settingsValue() const { return m_settings; }
    QString settingsReadError() const { return m_settingsReadError; }
    QString logDateStamp() const { return m_logDateStamp; }
    int watchdogInterval() const;
    // TELVARIX_TEST_WATCHDOG_MS, when set, wins over this.
    void setWatchdogInterval(int ms);

    // Watchdog interval; the settings may raise it.
    static constexpr int DefaultWatchdogMs = 600000;

protected:
    // Steps tests stand in for.
    virtual bool Connect();
    virtual bool SubscribeExec(const QString& name);

    // What the steps share.
    reports::Connection& connection();
    void reportFailure(const QString& line, const QString& cause);
    QString withoutSecrets(const QString& cause) const;
    void noteWaitingOn(const QString& what, const QString& verb);
    void setActivity(const QString& text);
    // The template as its run takes it when it starts.
    reports::RunTemplate snapshot() const;
    StepReport stepReport();

private:
    class Busy;
    friend class Busy;
    class RunView;
    class ConnectView;

    void firstTick();
    void watchdog();
    void loadTemplateValue(const QString& name);
    void finish(AutoExit code);
    void writeEndRecord(AutoExit code);
    void closeSequence();
    void Disconect();
    void noteRunEnd(const QString& name, const reports::RunOutcome* outcome, const QString& error);
    RunEnd runEnd() const;
    void recordRun(bool noticeCut);
    bool sendFailureNotice();

    RunWatcher* m_watcher = nullptr;
    QTimer* m_firstTick = nullptr;
    QTimer* m_watchdog = nullptr;
    QElapsedTimer m_sinceStart;
    QString m_logDateStamp;
    QString m_reportsDir;
    QString m_requested;
    QString m_template; // the stored template the request names, empty when none
    std::unique_ptr<settings::SettingsStore> m_store;
    settings::SettingsData m_settings;
    QString m_settingsReadError;
    // The template's run reads these; loaded once when it starts.
    struct TemplateValue;
    std::shared_ptr<TemplateValue> m_value;
    QString m_reportingLogin;
    QString m_reportingPassword;
    std::unique_ptr<reports::Connection> m_connection;
    std::unique_ptr<reports::TemplateRunLock> m_runLock;
    std::shared_ptr<LastWords> m_lastWords;

    QStringList m_lines;
    QStringList m_failures;
    QString m_waitingOn;
    QString m_waitingVerb;
    QDateTime m_runStarted;
    QDateTime m_runEnded;
    QString m_runTemplate;
    QString m_runError;
    bool m_runActive = false;
    int m_runEntries = 0;
    std::shared_ptr<reports::RunOutcome> m_runOutcome;
    bool m_lastRunFailed = false;

    int m_busyDepth = 0;
    int m_exitCode = 0;
    bool m_abortRequested = false;
    bool m_closeRequested = false;
    bool m_logWritten = false;
    bool m_ended = false;
    bool m_closing = false;
};

} // namespace automatic
