// The status bar's text pane: what the program is doing, and why the last action failed.
#include "app/Unit1.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

#include "automatic/RunSteps.h"
#include "reports/Causes.h"

QString TForm1::withoutSecrets(const QString& cause) const
{
    return reports::withoutSecrets(cause, {AdvEdit2->text(), AdvEdit1->text(), AdvEdit3->text(), ReportingServerPassword});
}

automatic::StepReport TForm1::stepReport()
{
    return {[this](const QString& line) { addLogLine(line); },
            [this](const QString& line, const QString& cause) { reportFailure(line, cause); },
            [this](const QString& cause) { return withoutSecrets(cause); }};
}

void TForm1::reportFailure(const QString& line, const QString& cause)
{
    const QString text = reports::withCause(line, withoutSecrets(cause));
    if (m_actionDepth == 0)
        m_actionFailures.clear(); // outside any action the failure is an action of its own
    m_actionFailures.append(text);
    RzStatusPane1->setText(text);
    RzStatusPane1->setToolTip(m_actionFailures.join(u'\n'));
}

void TForm1::setActivity(const QString& text)
{
    RzStatusPane1->setText(text);
}

TForm1::ActionScope::ActionScope(TForm1& form, const QString& activity)
    : m_form(form)
    , m_outermost(form.m_actionDepth++ == 0)
{
    if (m_outermost) {
        m_form.m_actionFailures.clear();
        m_form.RzStatusPane1->setToolTip(QString());
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    m_form.setActivity(activity);
}

TForm1::ActionScope::~ActionScope()
{
    --m_form.m_actionDepth;
    if (!m_outermost) {
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    if (m_form.m_actionFailures.isEmpty()) {
        m_form.RzStatusPane1->setText(m_result);
        m_form.RzStatusPane1->setToolTip(QString());
    } else {
        // the pane keeps the last failure until the next action
        m_form.RzStatusPane1->setText(m_form.m_actionFailures.last());
    }
}
