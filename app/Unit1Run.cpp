// Run glue: the connection and the mailing run.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>

#include "app/FormRetryWaiter.h"
#include "app/LetterSettings.h"
#include "app/MessDlgs.h"
#include "reports/Connection.h"
#include "reports/MailingRun.h"
#include "reports/ReportCatalogue.h"
#include "reports/ReportRetention.h"
#include "reports/RetryPolicy.h"
#include "reports/RunHistory.h"
#include "reports/TemplateRunLock.h"
#include "settings/ProgramFolder.h"
#include "templates/TemplateStore.h"
#include "settings/IniFile.h"
#include "settings/NameValueList.h"

namespace {

// What Connect shows: the version fields, its boxes, and the window's events between the calls.
class FormConnectView : public reports::ConnectView
{
public:
    explicit FormConnectView(TForm1& form)
        : m_form(form)
    {
    }
    void setDbVersionText(const QString& text) override { m_form.Edit4->setText(text); }
    void setReportsVersionText(const QString& text) override { m_form.Edit5->setText(text); }
    void showInfo(const QString& text) override { ShowInfo(text); }
    void showFailure(const QString& text, const QString& cause) override
    {
        m_form.reportFailure(text, cause);
        // Unattended, the box's text goes to the log file as it stands.
        if (m_form.AutoMode || cause.isEmpty())
            ShowInfo(text);
        else
            ShowInfo(text + QStringLiteral("\n\n") + m_form.withoutSecrets(cause));
    }
    void letEventsRun() override { QCoreApplication::processEvents(); }

private:
    TForm1& m_form;
};

// Holds back Connect's failure box until it is known to be the last attempt's: a server that comes
// back after a wait was never a failure.
class DeferredConnectView : public reports::ConnectView
{
public:
    explicit DeferredConnectView(reports::ConnectView& shown)
        : m_shown(shown)
    {
    }
    void setDbVersionText(const QString& text) override { m_shown.setDbVersionText(text); }
    void setReportsVersionText(const QString& text) override { m_shown.setReportsVersionText(text); }
    void showInfo(const QString& text) override { m_held.append({text, QString(), false}); }
    void showFailure(const QString& text, const QString& cause) override { m_held.append({text, cause, true}); }
    void letEventsRun() override { m_shown.letEventsRun(); }
    void forget() { m_held.clear(); }
    void release()
    {
        for (const Held& h : std::as_const(m_held)) {
            if (h.failure)
                m_shown.showFailure(h.text, h.cause);
            else
                m_shown.showInfo(h.text);
        }
        m_held.clear();
    }

private:
    struct Held
    {
        QString text;
        QString cause;
        bool failure;
    };
    reports::ConnectView& m_shown;
    QList<Held> m_held;
};

// The catalogue in RzListView1: report headers on top, their presets as checkable children.
class FormCatalogueView : public reports::CatalogueView
{
public:
    explicit FormCatalogueView(TForm1& form)
        : m_form(form)
    {
    }
    void clearCatalogue() override { m_form.RzListView1->clear(); }
    void addReportGroup(const QString& header, const QStringList& presets) override
    {
        auto* group = new QTreeWidgetItem(m_form.RzListView1, {header});
        group->setFlags(Qt::ItemIsEnabled);
        for (const QString& name : presets) {
            auto* item = new QTreeWidgetItem(group, {name});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
        group->setExpanded(true);
    }
    void log(const QString& line) override { m_form.addLogLine(line); }
    void reportFailure(const QString& line, const QString& cause) override { m_form.reportFailure(line, cause); }
    void letEventsRun() override { QCoreApplication::processEvents(); }

private:
    TForm1& m_form;
};

QStringList listTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// The run's side in the window: log, events, abort flag, the letter and the status bar.
class FormRunView : public reports::RunView
{
public:
    FormRunView(TForm1& form, reports::RetryWaiter* waiter, std::function<void(const QString&, const QString&)> noteStep)
        : m_form(form)
        , m_waiter(waiter)
        , m_noteStep(std::move(noteStep))
    {
    }
    void stepStarted(const QString& step, const QString& entry) override { m_noteStep(step, entry); }
    reports::RetryWaiter* retryWaiter() override { return m_waiter; }
    void log(const QString& line) override { m_form.addLogLine(line); }
    void letEventsRun() override { QCoreApplication::processEvents(); }
    bool isConnected() override { return m_form.IsConnected; }
    bool connect() override { return m_form.Connect(); }
    reports::RunTemplate snapshot() override
    {
        reports::RunTemplate t;
        t.entries = listTexts(m_form.RzListBox2);
        t.action = m_form.RzComboBox1->currentData().toString();
        t.monthCode = m_form.RzComboBox3->currentData().toString();
        t.eventCode = m_form.RzComboBox4->currentData().toString();
        t.format = m_form.RzComboBox2->currentText();
        t.extension = m_form.RzComboBox2->currentData().toString();
        t.recipients = listTexts(m_form.RzListBox1);
        t.noTimeInName = m_form.RzCheckBox10->isChecked();
        t.destinationDir = m_form.DestinationDir;
        t.letter = m_form.letterSettings->ownLetter();
        return t;
    }
    void clearAbort() override { m_form.AbortRequested = false; }
    bool abortRequested() override { return m_form.AbortRequested; }
    bool closeRequested() override { return m_form.closeRequested(); }
    mail::SendOutcome sendEmail(const QString& sendTo, const QString& subject, const QStringList& files, const QString& body,
                                bool tooBigRetried, const mail::LetterForm& form) override
    {
        return m_form.sendLetter(sendTo, subject, files, body, tooBigRetried, form);
    }
    qint64 letterLimit() override { return m_form.letterLimit(); }
    qint64 letterOverhead(const QString& sendTo, const QString& subject, const QString& body,
                          const mail::LetterForm& form) override
    {
        try {
            return mail::letterOverheadBound(m_form.smtpSettings(), sendTo, subject, body, form);
        } catch (const mail::SendError&) {
            return 0; // settings the letter itself will refuse, with the reason
        }
    }
    void reportFailure(const QString& line, const QString& cause) override { m_form.reportFailure(line, cause); }
    void showProgress(const QString& text, int done, int total) override
    {
        if (!text.isEmpty())
            m_form.RzStatusPane1->setText(text);
        m_form.ProgressBar1->setRange(0, qMax(total, 1));
        m_form.ProgressBar1->setValue(done);
    }
    void finishProgress(const QString& lastFailure) override
    {
        m_form.ProgressBar1->reset();
        // The same text as reported, with no password in it.
        const QStringList reported = m_form.actionFailures();
        m_form.RzStatusPane1->setText(lastFailure.isEmpty() || reported.isEmpty() ? lastFailure : reported.last());
    }

private:
    TForm1& m_form;
    reports::RetryWaiter* m_waiter;
    std::function<void(const QString&, const QString&)> m_noteStep;
};

} // namespace

void TForm1::ConnectionDeleter::operator()(reports::Connection* c) const
{
    delete c;
}

reports::Connection& TForm1::connection()
{
    if (!m_connection)
        m_connection.reset(new reports::Connection);
    return *m_connection;
}

bool TForm1::Connect()
{
    reports::Connection& link = connection();
    // The settings' reporting-server data stay until an answer replaces them.
    link.ReportingServerUrl = ReportingServerUrl;
    link.ReportingServerLogin = ReportingServerLogin;
    link.ReportingServerPassword = ReportingServerPassword;
    setActivity(QStringLiteral("Подключение к серверу TLX…"));
    noteWaitingOn(QStringLiteral("Подключение к серверу TLX ") + Edit1->text().trimmed(), QStringLiteral("не завершилось"));
    FormConnectView view(*this);
    DeferredConnectView deferred(view);
    const reports::ConnectInput input{Edit1->text(), Edit2->text(), AdvEdit2->text(), ServiceNamespace, CACertFile};
    // Unattended, a server that is restarting is waited for; a person at the window sees the failure.
    app::FormRetryWaiter waiter(m_sinceStart, *this);
    bool connected = false;
    const reports::RetryOutcome tries = reports::runWithRetries(
        reports::RetrySchedule::connection(reports::retryDeadlineMs(RetryMinutes, Timer2->interval())),
        AutoMode ? &waiter : nullptr,
        [&] {
            deferred.forget();
            connected = link.Connect(input, deferred);
            const bool wait =
                !connected && link.lastResult() != reports::ConnectResult::Cancelled && link.lastFailureWorthWaiting();
            return wait ? reports::AttemptResult::WorthWaiting : reports::AttemptResult::Done;
        },
        [&](int seconds, int next) {
            const QString server =
                link.lastResult() == reports::ConnectResult::ReportingFailed ? link.ReportingServerUrl : input.address.trimmed();
            addLogLine(retryLine(server, seconds, next, link.lastError()));
        });
    if (!tries.waitInterrupted)
        deferred.release();
    ReportingServerUrl = link.ReportingServerUrl;
    ReportingServerLogin = link.ReportingServerLogin;
    ReportingServerPassword = link.ReportingServerPassword;
    return connected;
}

bool TForm1::Disconect()
{
    IsConnected = false;
    Edit4->clear();
    Edit5->clear();
    if (m_connection)
        m_connection->Disconect();
    return true;
}

bool TForm1::LoadReportsTree()
{
    setActivity(QStringLiteral("Загрузка списка отчетов…"));
    FormCatalogueView view(*this);
    reports::Connection& link = connection();
    return reports::LoadReportsTree(link, IsConnected, view, link.CurrentReportInfos);
}

bool TForm1::SubscribeExec(const QString& Name)
{
    ActionScope action(*this, QStringLiteral("Обработка шаблона рассылки: ") + Name);
    m_lastRunFailed = false;
    app::FormRetryWaiter waiter(m_sinceStart, *this);
    FormRunView view(*this, AutoMode && RetryMinutes > 0 ? &waiter : nullptr, [this](const QString& step, const QString& entry) {
        // Server calls keep their own names; the builders' calls are one step of their own.
        const bool call = !step.isEmpty() && step.at(0).isLetter() && step.at(0).unicode() < 128;
        noteWaitingOn(step + QStringLiteral(" отчета ") + entry,
                      call ? QStringLiteral("не завершился") : QStringLiteral("не завершилось"));
    });
    reports::Connection& link = connection();
    reports::MailingRun run(link, view, link.CurrentReportInfos, ReportsDir);
    run.clock = link.clock;
    if (!AutoMode)
        m_runStarted = QDateTime::currentDateTime();
    reports::RunOutcome outcome;
    m_runActive = true;
    m_runEntries = RzListBox2->count();
    try {
        outcome = run.SubscribeExec(Name);
    } catch (const std::exception& e) {
        noteRunEnd(Name, nullptr, QString::fromUtf8(e.what()));
        throw;
    }
    noteRunEnd(Name, &outcome, QString());
    m_lastRunFailed = outcome.failed();
    if (!outcome.interrupted)
        keepDiskTidy();
    return outcome.reachedEnd && !outcome.failed();
}

void TForm1::keepDiskTidy()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Copies of reports in the folders of letters a killed run never finished go whatever the days.
    reports::removeStaleLetterFolders(ReportsDir, reports::oldestRunInProgress(settings::programFolder()));
    const int reportsRemoved =
        KeepReportsDays > 0
            ? reports::removeOldReports(ReportsDir, KeepReportsDays,
                                        reports::writtenReports(reports::RunHistory(reports::historyFilePath()).runs()), now)
            : 0;
    if (reportsRemoved > 0)
        addLogLine(reports::removedReportsLine(reportsRemoved));
    const int logsRemoved = KeepLogsDays > 0 ? reports::removeOldLogs(settings::programFolder(), KeepLogsDays, now) : 0;
    if (logsRemoved > 0)
        addLogLine(reports::removedLogsLine(logsRemoved));
}
