#pragma once

#include <functional>

#include <QString>

#include "reports/MailingRun.h"
#include "settings/SettingsStore.h"

namespace reports {
class Connection;
class RetryWaiter;
} // namespace reports

namespace automatic {

// What a template's run asks of whoever shows it: view things only.
class TemplateRunView
{
public:
    virtual ~TemplateRunView() = default;
    virtual void log(const QString& line) = 0;
    virtual void letEventsRun() = 0;
    // What the run is doing now.
    virtual void activity(const QString& text) = 0;
    // A failure the run has just logged, with its cause (empty when not known).
    virtual void reportFailure(const QString& line, const QString& cause) = 0;
    virtual void progress(const QString& text, int done, int total) = 0;
    // After the run: its last failure ("<line>: <cause>"), or empty text when nothing failed.
    virtual void progressFinished(const QString& lastFailure) = 0;
    virtual bool isConnected() = 0;
    virtual bool connect() = 0;
    virtual bool abortRequested() = 0;
    virtual void clearAbort() = 0;
    // A close ends the run at once.
    virtual bool closeRequested() = 0;
    // What the run waits on ("Render2 отчета <entry>") and the verb that fits it, so a watchdog can say what hung.
    virtual void waitingOn(const QString& what, const QString& verb) { (void)what, (void)verb; }
    // Server work of its own (a letter, the server's size limit) starts or ends.
    virtual void busy(bool working) { (void)working; }
    // Unattended runs wait for a server that is briefly down; null: a person sees the failure at once.
    virtual reports::RetryWaiter* retryWaiter() { return nullptr; }
};

struct TemplateRunInput
{
    settings::SettingsData settings; // the letter's SMTP settings and the kept days
    // The template as the run takes it when it starts (reports::RunTemplate).
    std::function<reports::RunTemplate()> snapshot;
    std::function<QString(const QString&)> withoutSecrets;
    QString reportsDir;
    qint64 retryDeadlineMs = 0; // letters are retried until then (with the view's waiter)
};

// One run of a template: the mailing run with the letter sent as the settings value says, then the disk
// tidied. The unattended run and the window's run button both drive it. Throws what escapes the
// mailing run.
reports::RunOutcome runTemplate(reports::Connection& link, TemplateRunView& view, const TemplateRunInput& input,
                                const QString& name);

} // namespace automatic
