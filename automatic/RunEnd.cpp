/*
 * Turns what a run left behind into its history record and into the causes listed in its failure
 * notice. Both pass causes from the outcome and the escaped error through the masking function.
 */
#include "automatic/RunEnd.h"

#include "reports/Causes.h"
#include "reports/MailingRun.h"

namespace automatic {

reports::RunRecord historyRecord(const RunEnd& end, const QString& startedBy, const Masking& withoutSecrets)
{
    reports::RunRecord record;
    const QDateTime now = QDateTime::currentDateTime();
    // A run that ended before its times were taken gets the moment of this call for both.
    record.start = end.started.isValid() ? end.started : now;
    record.end = end.ended.isValid() ? end.ended : now;
    record.templateName = end.templateName;
    record.automatic = true;
    record.startedBy = startedBy;
    record.exitStatus = static_cast<int>(end.status);
    // An outcome fills the record. Without one, an escaped error gives "error", a template run
    // still on the stack gives "interrupted", and otherwise "not-run".
    if (end.outcome)
        reports::fillFromOutcome(record, *end.outcome);
    else if (!end.error.isEmpty())
        record.outcome = QStringLiteral("error");
    else
        record.outcome = end.runActive ? QStringLiteral("interrupted") : QStringLiteral("not-run");
    if (!end.outcome && end.runActive)
        record.entriesTotal = end.runEntries; // the watchdog stopped it: what it was to make is still known
    if (!end.error.isEmpty())
        record.error = end.error;
    record.noticeCut = end.noticeCut;
    // A run that failed outside its entries (no connection, the watchdog, an unknown template) keeps
    // the cause standard error was given.
    if (record.error.isEmpty() && end.status != AutoExit::Completed && record.failedEntries.isEmpty() && !end.failures.isEmpty())
        record.error = end.failures.last();
    record.error = withoutSecrets(record.error);
    for (reports::RunFailure& failure : record.failedEntries)
        failure.cause = withoutSecrets(failure.cause);
    return record;
}

QStringList noticeCauses(const RunEnd& end, const Masking& withoutSecrets)
{
    QStringList causes;
    if (end.outcome) {
        for (const reports::RunFailure& f : end.outcome->failureList)
            causes << reports::withCause(f.line, withoutSecrets(f.cause));
    }
    if (!end.error.isEmpty())
        causes << withoutSecrets(end.error);
    // A failure identical to a cause already listed is left out. For example, a line that standard
    // error was told and that matches a failed entry's line and cause appears once.
    for (const QString& failure : end.failures)
        if (!causes.contains(failure))
            causes << failure;
    return causes;
}

} // namespace automatic
