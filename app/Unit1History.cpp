// Run history glue: each window run's record, and the last run as the template list's tooltip.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include "reports/Causes.h"
#include "reports/MailingRun.h"
#include "reports/RunHistory.h"

// Both the run's error and every failed entry's cause are masked before a record is written.
void TForm1::maskSecrets(reports::RunRecord& record) const
{
    record.error = withoutSecrets(record.error);
    for (reports::RunFailure& failure : record.failedEntries)
        failure.cause = withoutSecrets(failure.cause);
}

// Writes one record for a run started from the window. A null outcome marks the run as an error,
// and a non-empty error text replaces whatever the outcome put there.
void TForm1::noteRunEnd(const QString& Name, const reports::RunOutcome* outcome, const QString& error)
{
    reports::RunRecord record;
    // The start time comes from m_runStarted, so it must be set when the run begins. The end time
    // is taken now.
    record.start = m_runStarted;
    record.end = QDateTime::currentDateTime();
    record.templateName = Name;
    record.startedBy = QStringLiteral("window");
    if (outcome)
        reports::fillFromOutcome(record, *outcome);
    else
        record.outcome = QStringLiteral("error");
    if (!error.isEmpty())
        record.error = error;
    maskSecrets(record);
    // A failed append is only reported, so the history file never stops the end of a run.
    try {
        reports::RunHistory(reports::historyFilePath()).append(record);
    } catch (const std::exception& e) {
        reportFailure(QString::fromUtf8(e.what()), QString()); // the run itself is unaffected
    }
    // The tooltips reread the file, so the record just written shows at once.
    updateRunTooltips();
}

QString TForm1::lastRunTooltip(const QString& templateName) const
{
    // lastRuns maps each template's name to its latest record. A template that has never run gets
    // an empty tooltip.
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
    // Templates sit one level below the group items, so only the children are visited. Each child
    // is matched by its column 0 text and gets the same tooltip on every column.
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
