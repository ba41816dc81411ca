// Run glue: the connection and the mailing run.
#include "app/Unit1.h"

#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>

#include "app/LetterSettings.h"
#include "app/MessDlgs.h"
#include "app/Widgets.h"
#include "automatic/RunSteps.h"
#include "automatic/TemplateRun.h"
#include "reports/Connection.h"
#include "reports/MailingRun.h"
#include "reports/ReportCatalogue.h"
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
    // Records the failure through the window's own failure path, then shows it in a dialog. The
    // cause is passed through withoutSecrets so no password typed in the window's fields appears
    // in the dialog. With an empty cause, the dialog shows only the text.
    void showFailure(const QString& text, const QString& cause) override
    {
        m_form.reportFailure(text, cause);
        if (cause.isEmpty())
            ShowInfo(text);
        else
            ShowInfo(text + QStringLiteral("\n\n") + m_form.withoutSecrets(cause));
    }
    // Lets pending window events run between the connection's calls, so the window keeps
    // repainting and reacting while the connection works.
    void letEventsRun() override { QCoreApplication::processEvents(); }

private:
    TForm1& m_form;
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
        // A header row is only enabled, not selectable or checkable, so a check can only be placed
        // on a preset row below it.
        auto* group = new QTreeWidgetItem(m_form.RzListView1, {header});
        group->setFlags(Qt::ItemIsEnabled);
        for (const QString& name : presets) {
            auto* item = new QTreeWidgetItem(group, {name});
            // Each preset can be selected and checked, and every preset starts unchecked after a
            // reload.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
        // Expanded so the presets are visible as soon as the catalogue is filled.
        group->setExpanded(true);
    }
    void log(const QString& line) override { m_form.addLogLine(line); }
    void reportFailure(const QString& line, const QString& cause) override { m_form.reportFailure(line, cause); }
    void letEventsRun() override { QCoreApplication::processEvents(); }

private:
    TForm1& m_form;
};

// The run's side in the window: log, events, abort flag and the status bar.
class FormRunView : public automatic::TemplateRunView
{
public:
    explicit FormRunView(TForm1& form)
        : m_form(form)
    {
    }
    void log(const QString& line) override { m_form.addLogLine(line); }
    void letEventsRun() override { QCoreApplication::processEvents(); }
    void activity(const QString& text) override { m_form.setActivity(text); }
    void reportFailure(const QString& line, const QString& cause) override { m_form.reportFailure(line, cause); }
    void progress(const QString& text, int done, int total) override
    {
        // An empty text keeps whatever the pane already shows, so a bare progress step does not
        // wipe the activity line.
        if (!text.isEmpty())
            m_form.RzStatusPane1->setText(text);
        // The maximum is at least 1 because a QProgressBar with range 0..0 shows a busy indicator.
        // With total 0 the range becomes 0..1 and value 0 shows an empty bar.
        m_form.ProgressBar1->setRange(0, qMax(total, 1));
        m_form.ProgressBar1->setValue(done);
    }
    void progressFinished(const QString& lastFailure) override
    {
        m_form.ProgressBar1->reset();
        // The same text as reported, with no password in it.
        const QStringList reported = m_form.actionFailures();
        // Prefers the window's last recorded failure, which reportFailure already stripped of
        // passwords, over the raw lastFailure. If lastFailure is empty, the pane is cleared. If it
        // is set but nothing was recorded, it is shown as given.
        m_form.RzStatusPane1->setText(lastFailure.isEmpty() || reported.isEmpty() ? lastFailure : reported.last());
    }
    bool isConnected() override { return m_form.IsConnected; }
    bool connect() override { return m_form.Connect(); }
    bool abortRequested() override { return m_form.AbortRequested; }
    void clearAbort() override { m_form.AbortRequested = false; }
    bool closeRequested() override { return m_form.closeRequested(); }
    void busy(bool working) override
    {
        // busy(true) pushes a new BusyScope and busy(false) destroys the newest one, so nested
        // calls unwind in reverse order. An unmatched busy(false) is ignored. Scopes still held
        // when the view is destroyed end with it.
        if (working)
            m_busy.push_back(std::make_unique<TForm1::BusyScope>(m_form));
        else if (!m_busy.empty())
            m_busy.pop_back();
    }

private:
    TForm1& m_form;
    std::vector<std::unique_ptr<TForm1::BusyScope>> m_busy;
};

// The template as the editor shows it: the value the window's run takes.
reports::RunTemplate editorValue(const TForm1& form)
{
    // Reads the editor's widgets at the moment it is called. RzComboBox2 supplies both the shown
    // format text and, as item data, the file extension.
    reports::RunTemplate t;
    t.entries = app::listTexts(form.RzListBox2);
    t.action = form.RzComboBox1->currentData().toString();
    t.monthCode = form.RzComboBox3->currentData().toString();
    t.eventCode = form.RzComboBox4->currentData().toString();
    t.format = form.RzComboBox2->currentText();
    t.extension = form.RzComboBox2->currentData().toString();
    t.recipients = app::listTexts(form.RzListBox1);
    t.noTimeInName = form.RzCheckBox10->isChecked();
    t.destinationDir = form.DestinationDir;
    t.letter = form.letterSettings->ownLetter();
    return t;
}

} // namespace

void TForm1::ConnectionDeleter::operator()(reports::Connection* c) const
{
    // Defined here, where reports::Connection is a complete type, so the form's unique_ptr can
    // delete it.
    delete c;
}

reports::Connection& TForm1::connection()
{
    // Created on first use and then reused, so the catalogue and the runs share one connection and
    // its state.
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
    FormConnectView view(*this);
    // Built from the window's current field texts, so edits not yet saved still take effect.
    const reports::ConnectInput input{Edit1->text(), Edit2->text(), AdvEdit2->text(), ServiceNamespace, CACertFile};
    // A person at the window sees the failure at once: no waits.
    const bool connected = automatic::connectWithRetries(link, input, view, nullptr, 0, stepReport());
    // Copied back after connecting, whatever the result, so values the connect step replaced reach
    // the window and, through currentSettings, the settings file.
    ReportingServerUrl = link.ReportingServerUrl;
    ReportingServerLogin = link.ReportingServerLogin;
    ReportingServerPassword = link.ReportingServerPassword;
    return connected;
}

bool TForm1::Disconect()
{
    // Clears the connected flag and the version fields even when no connection object exists yet,
    // and always reports success.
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
    // The loaded report list is kept on the connection in CurrentReportInfos.
    return reports::LoadReportsTree(link, IsConnected, view, link.CurrentReportInfos);
}

bool TForm1::SubscribeExec(const QString& Name)
{
    ActionScope action(*this, QStringLiteral("Обработка шаблона рассылки: ") + Name);
    // Reset before the run, so an exception from the run leaves the flag false.
    m_lastRunFailed = false;
    FormRunView view(*this);
    automatic::TemplateRunInput input;
    input.settings = currentSettings();
    // Passed as a function, so the editor is read when the run asks for it, not when the input is
    // built.
    input.snapshot = [this] { return editorValue(*this); };
    input.withoutSecrets = [this](const QString& cause) { return withoutSecrets(cause); };
    input.reportsDir = ReportsDir;
    m_runStarted = QDateTime::currentDateTime();
    reports::RunOutcome outcome;
    try {
        outcome = automatic::runTemplate(connection(), view, input, Name);
    } catch (const std::exception& e) {
        // On an exception the end is still noted, with no outcome and the exception's message, and
        // then rethrown. ActionScope's destructor still restores the cursor and the pane.
        noteRunEnd(Name, nullptr, QString::fromUtf8(e.what()));
        throw;
    }
    noteRunEnd(Name, &outcome, QString());
    m_lastRunFailed = outcome.failed();
    // True only when the run reached its end with no failure. A run that stopped early counts as
    // unsuccessful even without a failure.
    return outcome.reachedEnd && !outcome.failed();
}
