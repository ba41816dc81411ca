// The window as a view of an automatic run: the run's log, progress and state, and its end.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "automatic/AutomaticRun.h"

namespace {

// Forwards each event of an automatic run to the window's controls. It holds only a reference to
// the form, and watch keeps it in the form's m_runView, so the view lives no longer than the form.
class RunWindowView : public automatic::RunWatcher
{
public:
    explicit RunWindowView(TForm1& form)
        : m_form(form)
    {
    }
    void started() override
    {
        // The form goes to the tray only when the settings bar's tray option is ticked.
        if (m_form.RzCheckBox13->isChecked())
            m_form.minimizeToTray();
    }
    void logLine(const QString& line) override { m_form.addLogLine(line); }
    void activity(const QString& text) override { m_form.setActivity(text); }
    void failure(const QString& text) override { m_form.setActivity(text); }
    void progress(const QString& text, int done, int total) override
    {
        if (!text.isEmpty())
            m_form.setActivity(text);
        // qMax keeps the maximum at least 1. A total of 0 gives the range 0..1 rather than 0..0,
        // which a progress bar draws as busy instead of as a value.
        m_form.ProgressBar1->setRange(0, qMax(total, 1));
        m_form.ProgressBar1->setValue(done);
    }
    void progressFinished(const QString& lastFailure) override
    {
        // reset empties the bar again, and the status pane is left with the last failure, which
        // may be empty.
        m_form.ProgressBar1->reset();
        m_form.setActivity(lastFailure);
    }
    void dbVersion(const QString& text) override { m_form.Edit4->setText(text); }
    void reportsVersion(const QString& text) override { m_form.Edit5->setText(text); }
    // The server buttons stay disabled for as long as the run reports that it is working.
    void busy(bool working) override { m_form.setServerButtonsEnabled(!working); }
    // The run's end closes the window, and closeEvent accepts because the run has ended.
    void ended(int) override { m_form.close(); }

private:
    TForm1& m_form;
};

} // namespace

void TForm1::watch(automatic::AutomaticRun& run)
{
    m_run = &run;
    m_runView = std::make_unique<RunWindowView>(*this);
    // The form owns the view, and the run is given only a plain pointer to it.
    run.setWatcher(m_runView.get());
}
