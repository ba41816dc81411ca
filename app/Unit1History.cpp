// Run history glue: each run's record, the last run as the template list's tooltip, and the
// failure notice of an automatic run.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include "app/Application.h"
#include "automatic/FailureNotice.h"
#include "automatic/RunEnd.h"
#include "mail/SmtpSender.h"
#include "reports/Causes.h"
#include "reports/MailingRun.h"
#include "reports/RunHistory.h"
#include "settings/SettingsStore.h"
#include "settings/ProgramFolder.h"

void TForm1::maskSecrets(reports::RunRecord& record) const
{
    record.error = withoutSecrets(record.error);
    for (reports::RunFailure& failure : record.failedEntries)
        failure.cause = withoutSecrets(failure.cause);
}

void TForm1::noteRunEnd(const QString& Name, const reports::RunOutcome* outcome, const QString& error)
{
    m_runActive = false;
    m_runTemplate = Name;
    m_runEnded = QDateTime::currentDateTime();
    m_runOutcome = outcome ? std::make_shared<reports::RunOutcome>(*outcome) : nullptr;
    m_runError = error;
    if (AutoMode)
        return; // recorded with the exit status once the log file is written
    reports::RunRecord record;
    record.start = m_runStarted;
    record.end = m_runEnded;
    record.templateName = Name;
    record.startedBy = QStringLiteral("window");
    if (outcome)
        reports::fillFromOutcome(record, *outcome);
    else
        record.outcome = QStringLiteral("error");
    if (!error.isEmpty())
        record.error = error;
    maskSecrets(record);
    try {
        reports::RunHistory(reports::historyFilePath()).append(record);
    } catch (const std::exception& e) {
        reportFailure(QString::fromUtf8(e.what()), QString()); // the run itself is unaffected
    }
    updateRunTooltips();
}

automatic::RunEnd TForm1::runEnd() const
{
    automatic::RunEnd end;
    end.templateName = m_runTemplate.isEmpty() ? RequestedTemplate : m_runTemplate;
    end.started = m_runStarted;
    end.ended = m_runEnded;
    end.outcome = m_runOutcome;
    end.error = m_runError;
    end.runActive = m_runActive;
    end.runEntries = m_runEntries;
    end.status = static_cast<AutoExit>(m_exitCode);
    end.failures = m_actionFailures;
    return end;
}

void TForm1::recordAutomaticRun(bool noticeCut)
{
    automatic::RunEnd end = runEnd();
    end.noticeCut = noticeCut;
    try {
        reports::RunHistory(reports::historyFilePath())
            .append(automatic::historyRecord(end, reports::automaticRunStarter(),
                                             [this](const QString& cause) { return withoutSecrets(cause); }));
    } catch (const std::exception& e) {
        TelvarixApplication::printError(QString::fromUtf8(e.what()));
    }
}

bool TForm1::sendFailureNotice()
{
    if (!automatic::noticeDue(static_cast<AutoExit>(m_exitCode)))
        return false;
    if (!m_settingsReadError.isEmpty())
        return false; // the settings file cannot be read: it names no address, and the log says why
    automatic::FailureNotice notice;
    try {
        // Read again: AdminEmail is added by hand, maybe while the run went on.
        notice.adminEmail = settings::SettingsStore(settings::settingsFilePath()).load().adminEmail;
    } catch (const std::exception& e) {
        TelvarixApplication::printError(QString::fromUtf8(e.what()));
        return false;
    }
    if (notice.adminEmail.isEmpty())
        return false;

    const automatic::RunEnd end = runEnd();
    notice.templateName = end.templateName;
    notice.logLines = Memo1->toPlainText().split(u'\n');
    notice.causes = automatic::noticeCauses(end, [this](const QString& cause) { return withoutSecrets(cause); });

    BusyScope busy(*this);
    const automatic::NoticeResult sent = automatic::sendFailureNotice(
        smtpSettings(), notice, [this] { return m_closeRequested; },
        [this](const QString& cause) { return withoutSecrets(cause); });
    if (!sent.failure.isEmpty())
        TelvarixApplication::printError(sent.failure);
    return sent.cut;
}

QString TForm1::lastRunTooltip(const QString& templateName) const
{
    const QHash<QString, reports::RunRecord> runs = reports::RunHistory(reports::historyFilePath()).lastRuns();
    const auto found = runs.constFind(templateName);
    return found == runs.cend() ? QString() : reports::lastRunText(*found);
}

QHash<QString, QString> TForm1::lastRunTooltips() const
{
    QHash<QString, QString> tips;
    const QHash<QString, reports::RunRecord> runs = reports::RunHistory(reports::historyFilePath()).lastRuns();
    for (auto it = runs.cbegin(); it != runs.cend(); ++it)
        tips.insert(it.key(), reports::lastRunText(it.value()));
    return tips;
}

void TForm1::updateRunTooltips()
{
    const QHash<QString, QString> tips = lastRunTooltips();
    for (int g = 0; g < RzListView2->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = RzListView2->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            const QString tip = tips.value(item->text(0));
            for (int column = 0; column < RzListView2->columnCount(); ++column)
                item->setToolTip(column, tip);
        }
    }
}
