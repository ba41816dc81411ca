#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "acs/LNetworkService.h"
#include "acs/SoapSecurity.h"
#include "mail/SmtpSender.h"
#include "reports/ReportPeriod.h"
#include "reports/RunHistory.h"
#include "reports/TemplateLetter.h"

namespace reports {

class Connection;
class RetryWaiter;

// The template a run works on, taken once when the run starts: editing the template meanwhile
// changes nothing of the run.
struct RunTemplate
{
    QStringList entries; // "report/preset", in list order
    QString action;      // "0" mail, "1" save, "2" both
    QString monthCode;   // month period
    QString eventCode;   // event period
    QString format;      // rendering format given to Render2 ("PDF", "EXCEL", ...)
    QString extension;   // file extension ("pdf", "xls", ...)
    QStringList recipients;
    bool noTimeInName = false;
    QString destinationDir;
    OwnLetter letter;
};

// What a run needs from the window: its log, events, the abort flag, the connection button's work,
// the letter, and where to show progress.
class RunView
{
public:
    virtual ~RunView() = default;
    virtual void log(const QString& line) = 0;
    virtual void letEventsRun() = 0;
    virtual bool isConnected() = 0;
    virtual bool connect() = 0;
    virtual RunTemplate snapshot() = 0;
    virtual void clearAbort() = 0;
    virtual bool abortRequested() = 0;
    // A close (watchdog, exit button) ends the run at once.
    virtual bool closeRequested() = 0;
    // tooBigRetried: a refusal for the letter's size (552) is no failure yet, the caller packs the
    // files and tries again; it is neither logged nor reported. form: the template's own subject
    // and blind copies, which the letter must keep.
    virtual mail::SendOutcome sendEmail(const QString& sendTo, const QString& subject, const QStringList& files,
                                        const QString& body, bool tooBigRetried, const mail::LetterForm& form) = 0;
    // The size limit of a letter in bytes, 0 for none: the server's SIZE, or a smaller one the
    // settings give. Asked only for letters bigger than every server must take.
    virtual qint64 letterLimit() = 0;
    // An upper bound of the size of such a letter without its attachments (mail::letterOverheadBound).
    virtual qint64 letterOverhead(const QString& sendTo, const QString& subject, const QString& body,
                                  const mail::LetterForm& form) = 0;
    // A failure the run has just logged, with its cause (empty when not known).
    virtual void reportFailure(const QString& line, const QString& cause) { (void)line, (void)cause; }
    // During the run: what is being done and how many entries are done of all.
    virtual void showProgress(const QString& text, int done, int total) = 0;
    // The server call the run is waiting on and the entry it is for, so a watchdog can say what hung.
    virtual void stepStarted(const QString& step, const QString& entry) { (void)step, (void)entry; }
    // Unattended runs wait for a server that is briefly down; null: a person sees the failure at once.
    virtual RetryWaiter* retryWaiter() { return nullptr; }
    // After the run: the last failure ("<line>: <cause>") or empty text when nothing failed.
    virtual void finishProgress(const QString& lastFailure) = 0;
};

struct RunOutcome
{
    bool reachedEnd = false;    // steps through to the end (an abort still reaches it)
    bool connectionData = true; // false: "Ошибка данных для подключения к RS" ended it
    bool interrupted = false;   // a close ended it at once
    int failures = 0;           // entries, the letter and copies that failed
    QString lastFailure;        // "<line>: <cause>"
    QStringList files;          // report files made, in order
    int entriesTotal = 0;
    QList<RunFailure> failureList; // every failure, in order
    bool letterTried = false;
    QStringList recipients;
    bool letterSent = false;
    QString letterReply;                 // the server's last reply (to the letter, or the refusal)
    bool letterUnconfirmed = false;      // the server took a letter's text and did not answer
    QStringList accepted;                // addresses that took the letter
    QList<mail::RefusedAddress> refused; // addresses the server refused, with its replies
    QList<MadeFile> oversized;           // files too big for any letter, not attached
    int letters = 0;                     // letters the files went out in
    QList<qint64> letterSizes;           // each letter's size bound, in order
    QString archive;                     // the archive of a packed letter
    int copiesDone = 0;
    bool failed() const { return !connectionData || failures > 0; }
};

// Executes one mailing template: every entry rendered into reportsDir, then the files mailed and/or
// copied as the template's action says. An error of GetReports itself is not caught: it ends the
// run and reaches the caller.
class MailingRun
{
public:
    MailingRun(Connection& link, RunView& view, QList<acs::ReportSlimInfo>& currentReportInfos, QString reportsDir);

    // Local time of the run; tests give another.
    acs::Clock clock;

    RunOutcome SubscribeExec(const QString& Name);

private:
    void renderEntry(const RunTemplate& t, const QString& report, const QString& preset, int presetIndex);
    void renderWithRetries(const RunTemplate& t, const QString& report, const QString& preset, int presetIndex);
    void startStep(const QString& step, const QString& report, const QString& preset);
    QString reportFileName(const RunTemplate& t, const QString& report, const QString& preset, const QDateTime& stamp) const;
    QString uniqueInRun(const QString& fileName) const;
    void fail(RunFailure::Kind kind, const QString& line, const QString& cause);
    QDateTime now() const;

    void mailFiles(const RunTemplate& t, const QString& name, const LetterContent& letter);
    LetterContent letterOf(const RunTemplate& t, const QString& name, const QString& report, const QString& preset);

    Connection& m_link;
    RunView& m_view;
    QList<acs::ReportSlimInfo>& m_infos;
    QString m_reportsDir;
    RunOutcome m_outcome;
    TRepDate m_period;
    QDateTime m_started;
    QList<LetterReport> m_madeReports; // the entries whose files were made, for the letter's text
    QString m_step;                    // the server call in progress
    QString m_entry;                   // the entry being made, for its failures
};

} // namespace reports
