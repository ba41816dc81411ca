/*
 * Runs one mailing template from start to end. SubscribeExec connects when needed and checks the
 * reporting data, then for each "report/preset" entry looks up the preset's list on the
 * access-control server and renders the report through renderWithRetries, which saves it under a
 * unique name in the reports folder. After the entries the files are mailed, copied to the
 * template's folder, or both, as action says. Each failure goes through fail into m_outcome and
 * the run carries on; a close of the window, a cancelled transfer or an unexpected exception ends
 * it early. m_outcome, m_period, m_madeReports and m_started are reset per run and read by the
 * helpers; m_infos is the caller's list.
 */
#include "reports/MailingRun.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <QDir>
#include <QFileInfo>

#include "reports/Causes.h"
#include "reports/Connection.h"
#include "reports/LetterDelivery.h"
#include "reports/ParameterBuilders.h"
#include "reports/ReportFiles.h"
#include "reports/ReportNames.h"
#include "reports/ReportPeriod.h"
#include "reports/RetryPolicy.h"
#include "settings/WriteError.h"
#include "soap/Errors.h"
#include "soap/HttpConnection.h"

namespace reports {
namespace {

// Ten minutes for each of SetRioTimeOut's three timeouts around SetExecutionParameters2 and
// Render2, against sixty seconds while connecting.
constexpr int ExecutionTimeoutMs = 600000;
const QString DeviceInfo = QStringLiteral("<DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>");

// A close of the window cancels the transfer in progress; the run then ends at once.
struct Interrupted
{
};

bool isCancel(const soap::TransportError& e)
{
    return e.kind() == soap::TransportError::Kind::Cancelled;
}

// Load and render failures that are not a transport's or server's own error.
class AnswerError : public std::runtime_error
{
public:
    // Caught by SubscribeExec's std::exception handler and reported through causeOf as the entry's
    // failure.
    explicit AnswerError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The entry's file could not be made; carries the name as it would have been.
struct SaveFailure
{
    // The name alone; SubscribeExec joins it to the reports folder for the failure line.
    QString fileName;
    QString cause;
};

} // namespace

MailingRun::MailingRun(Connection& link, RunView& view, QList<acs::ReportSlimInfo>& currentReportInfos, QString reportsDir)
    : m_link(link)
    , m_view(view)
    , m_infos(currentReportInfos)
    , m_reportsDir(std::move(reportsDir))
{
}

QDateTime MailingRun::now() const
{
    // clock, when set, replaces the system's local time.
    return clock ? clock() : QDateTime::currentDateTime();
}

void MailingRun::fail(RunFailure::Kind kind, const QString& line, const QString& cause)
{
    // The entry name is kept only for Entry failures, so missingReportsText can pair each line
    // with its entry; lastFailure always holds the latest line with its cause.
    m_view.log(line);
    m_view.reportFailure(line, cause);
    ++m_outcome.failures;
    m_outcome.failureList.append({kind, line, cause, kind == RunFailure::Kind::Entry ? m_entry : QString()});
    m_outcome.lastFailure = withCause(line, cause);
}

QString MailingRun::reportFileName(const RunTemplate& t, const QString& report, const QString& preset,
                                   const QDateTime& stamp) const
{
    // Example: report "Events" and preset "Day" give the stamp as dd.MM.yyyy HH.mm.ss, then
    // "_Events_Day"; with noTimeInName just "Events_Day".
    const QString base = report + u'_' + preset;
    if (t.noTimeInName)
        return base;
    return stamp.toString(QStringLiteral("dd.MM.yyyy HH.mm.ss")) + u'_' + base;
}

// Two entries of one run that come out with the same name would overwrite each other and mail one
// file twice: the later gets " (2)", " (3)", ... before the extension.
QString MailingRun::uniqueInRun(const QString& fileName) const
{
    // Example: with "a.pdf" already made, the next becomes "a (2).pdf", then "a (3).pdf". Only
    // names made earlier in this run are compared, through sameFileName; files already in the
    // folder are not.
    const QFileInfo wanted(fileName);
    const QString stem = wanted.completeBaseName();
    const QString suffix = wanted.suffix();
    QString candidate = wanted.fileName();
    for (int n = 2;; ++n) {
        const bool taken = std::any_of(m_outcome.files.cbegin(), m_outcome.files.cend(),
                                       [&](const QString& made) { return sameFileName(QFileInfo(made).fileName(), candidate); });
        if (!taken)
            return candidate;
        candidate = stem + QStringLiteral(" (%1).").arg(n) + suffix;
    }
}

void MailingRun::startStep(const QString& step, const QString& report, const QString& preset)
{
    // renderWithRetries reads m_step to decide which failures are retried, so each step sets it
    // before its call can throw.
    m_step = step;
    m_view.stepStarted(step, report + u'/' + preset);
}

// A report whose LoadReport2 or Render2 met a server that was briefly away is tried again; a fault
// or any other failure is the entry's failure at once.
void MailingRun::renderWithRetries(const RunTemplate& t, const QString& report, const QString& preset, int presetIndex)
{
    // Keeps the last attempt's transport error for rethrowing after the retries; cleared at each
    // attempt, so a later success leaves none.
    std::exception_ptr failure;
    const RetryOutcome outcome = runWithRetries(
        RetrySchedule::entry(), m_view.retryWaiter(),
        [&] {
            failure = nullptr;
            try {
                renderEntry(t, report, preset, presetIndex);
                return AttemptResult::Done;
            } catch (const soap::TransportError& e) {
                failure = std::current_exception();
                // Only failures during LoadReport2 or Render2 that are not cancels and that
                // isWorthWaiting accepts are retried; one while building parameters or in
                // SetExecutionParameters2 ends the attempts at once.
                const bool retried = m_step == u"LoadReport2" || m_step == u"Render2";
                return retried && !isCancel(e) && isWorthWaiting(e) ? AttemptResult::WorthWaiting : AttemptResult::Done;
            }
        },
        [&](int, int) { m_view.log(QStringLiteral("Повторная попытка: ") + report + u'/' + preset); });
    // A wait broken by a close ends the whole run as Interrupted.
    if (outcome.waitInterrupted)
        throw Interrupted{};
    if (failure)
        std::rethrow_exception(failure);
}

void MailingRun::renderEntry(const RunTemplate& t, const QString& report, const QString& preset, int presetIndex)
{
    // Dereferenced without a check: SubscribeExec tested executionService before the loop.
    ReportExecutionServiceSoap& execution = *m_link.executionService;
    const QString path = QStringLiteral("/Telvarix/") + report;

    m_view.log(preset);
    m_view.letEventsRun();
    startStep(QStringLiteral("LoadReport2"), report, preset);
    const ExecutionInfo2 loaded = execution.LoadReport2(path);
    if (loaded.ExecutionID.isEmpty())
        throw AnswerError(QStringLiteral("ответ LoadReport2 без ExecutionID"));
    m_view.letEventsRun();

    // One clock reading serves the period, CreationDate and TimeStamp of this entry.
    const QDateTime moment = now();
    startStep(QStringLiteral("Построение параметров"), report, preset);
    // period is the member reset at each run's start and filled here for this entry.
    TRepDate& period = m_period;
    ComputeReportPeriod(period, report, t.monthCode, t.eventCode, moment);
    ParameterBuilder builder(
        *m_link.networkService, [this] { m_view.letEventsRun(); }, moment);
    // presetIndex came from SubscribeExec's search of m_infos, so it is in range.
    const acs::ReportSlimInfo& chosen = m_infos.at(presetIndex);
    switch (builderFor(report)) {
    case BuilderKind::SystemEvents:
        builder.BuildSystemEventsParameters(m_infos, presetIndex, period);
        break;
    case BuilderKind::Attendance:
        builder.BuildAttendanceParameters(m_infos, presetIndex, chosen.Filter, period);
        break;
    case BuilderKind::Evacuation:
        builder.BuildEvacuationParameters(m_infos, presetIndex, chosen.Filter);
        break;
    case BuilderKind::None:
        break; // no builder: an empty list, never an earlier entry's
    }

    startStep(QStringLiteral("SetExecutionParameters2"), report, preset);
    const ExecutionHeader header{loaded.ExecutionID};
    // Set again before each slow call with the ten-minute timeouts and a PostSize argument of 0.
    soap::SetRioTimeOut(execution.rio(), ExecutionTimeoutMs, ExecutionTimeoutMs, ExecutionTimeoutMs, 0);
    execution.SetExecutionParameters2(header, builder.request.Parameters, builder.request.ParameterLanguage);
    m_view.letEventsRun();

    startStep(QStringLiteral("Render2"), report, preset);
    soap::SetRioTimeOut(execution.rio(), ExecutionTimeoutMs, ExecutionTimeoutMs, ExecutionTimeoutMs, 0);
    std::optional<RenderedReport> rendered;
    try {
        // Render2 writes into m_reportsDir; a write error there becomes a SaveFailure carrying the
        // name the file would have had.
        rendered.emplace(execution.Render2(header, t.format, DeviceInfo, m_reportsDir));
    } catch (const settings::WriteError& e) {
        throw SaveFailure{reportFileName(t, report, preset, now()) + u'.' + t.extension, causeOf(e)};
    }
    if (!rendered->hasResult)
        throw AnswerError(QStringLiteral("ответ Render2 без Result"));
    m_view.letEventsRun();

    // The name is made once the answer is complete.
    const QString wanted = reportFileName(t, report, preset, now()) + u'.' + t.extension;
    // The name must pass isSafeFileName, and the final path must stay in the reports folder; both
    // refusals report the wanted name.
    if (!isSafeFileName(wanted))
        throw SaveFailure{wanted, QStringLiteral("недопустимое имя файла")};
    const QString fileName = uniqueInRun(wanted);
    const QString target = QDir(m_reportsDir).filePath(fileName);
    if (!sameDirectory(QFileInfo(target).absolutePath(), m_reportsDir))
        throw SaveFailure{wanted, QStringLiteral("недопустимое имя файла")};
    try {
        rendered->moveTo(target);
    } catch (const settings::WriteError& e) {
        throw SaveFailure{fileName, causeOf(e)};
    }
    applySharedFileMode(target);
    const QString shown = QDir::toNativeSeparators(target);
    // Appended only after the move, so files lists only reports on disk and uniqueInRun sees this
    // name for the later entries.
    m_outcome.files.append(shown);
    // The entry and its period span, read by letterOf for the letter's facts.
    m_madeReports.append({report + u'/' + preset, reportSpan(report, t.monthCode, t.eventCode, moment.date())});
    m_view.log(QStringLiteral("Создан отчет: ") + shown);
    m_view.letEventsRun();
}

// The template's own subject and text, with the periods of the reports the letter carries; a
// placeholder that means nothing is left out of the letter and named in the log.
LetterContent MailingRun::letterOf(const RunTemplate& t, const QString& name, const QString& report, const QString& preset)
{
    // Planned facts from all entries and the run's start; reports is then replaced by those
    // actually made.
    LetterFacts facts = plannedFacts(name, t.entries, t.monthCode, t.eventCode, m_started);
    facts.reports = m_madeReports;
    // report and preset are whatever the entry loop set last.
    LetterContent letter = composeLetter(t.letter, defaultSubject(report, preset), facts);
    for (const QString& unknown : std::as_const(letter.unknown))
        m_view.log(QStringLiteral("Неизвестная подстановка в письме шаблона пропущена: ") + unknown);
    return letter;
}

// The letter's policies (size limit, refused addresses, what is missing) live in LetterDelivery.
void MailingRun::mailFiles(const RunTemplate& t, const QString& name, const LetterContent& letter)
{
    const QString sendTo = t.recipients.join(QStringLiteral(", "));
    m_outcome.letterTried = true;
    m_outcome.recipients = t.recipients;
    // With no file nothing is sent, yet letterTried stays true for the caller.
    if (m_outcome.files.isEmpty()) {
        fail(RunFailure::Kind::Letter, QStringLiteral("Нет отчетов для отправки: письмо не отправлено"),
             QStringLiteral("ни один отчет шаблона не подготовлен"));
        return;
    }
    m_view.log(sendTo);
    m_view.showProgress(QStringLiteral("Отправка письма…"), m_outcome.entriesTotal, m_outcome.entriesTotal);
    QString archiveName = name + u'_' + now().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".zip");
    // The template's name may not make a valid file name; a fixed name with the date is used then.
    if (!isSafeFileName(archiveName))
        archiveName = QStringLiteral("Отчеты_") + now().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".zip");
    LetterDelivery delivery(m_view,
                            [this](const QString& line, const QString& cause) { fail(RunFailure::Kind::Letter, line, cause); });
    const LettersOutcome letters =
        delivery.deliver(sendTo, letter.subject, m_outcome.files, missingReportsText(m_outcome.failureList), archiveName,
                         m_reportsDir, letter.form, letter.text);
    // Sent only when at least one letter was tried and none failed.
    m_outcome.letterSent = letters.letters > 0 && letters.allSent;
    m_outcome.letterReply = letters.reply;
    m_outcome.letterUnconfirmed = letters.unconfirmed;
    m_outcome.accepted = letters.accepted;
    m_outcome.refused = letters.refused;
    m_outcome.oversized = letters.oversized;
    m_outcome.letters = letters.letters;
    m_outcome.letterSizes = letters.sizes;
    m_outcome.archive = letters.archive;
}

RunOutcome MailingRun::SubscribeExec(const QString& Name)
{
    // Each run starts from a clean outcome, period, made list and start time.
    m_outcome = RunOutcome{};
    m_period = TRepDate{};
    m_madeReports.clear();
    m_started = now();
    try {
        if (!m_view.isConnected())
            m_view.connect();
        if (m_view.closeRequested())
            throw Interrupted{};
        // Any missing piece stops the run before its first entry, with the connection's last error
        // as the cause; connectionData false tells the caller why.
        if (m_link.ReportingServerUrl.isEmpty() || m_link.ReportingServerLogin.isEmpty() ||
            m_link.ReportingServerPassword.isEmpty() || !m_link.networkService || !m_link.executionService) {
            const QString line = QStringLiteral("Ошибка данных для подключения к RS");
            m_view.log(line);
            // The connection's own failure (its box has told it) is why the data are missing.
            m_view.reportFailure(line, m_link.lastError());
            m_outcome.connectionData = false;
            m_outcome.lastFailure = withCause(line, m_link.lastError());
            m_view.finishProgress(m_outcome.lastFailure);
            return m_outcome;
        }

        // Copied once, so edits in the window during the run do not change it.
        const RunTemplate t = m_view.snapshot();
        m_view.clearAbort();
        QString report;
        QString preset;
        const int total = int(t.entries.size());
        m_outcome.entriesTotal = total;
        for (int i = 0; i < total; ++i) {
            // A close ends the run at once; an abort only skips the remaining entries, and what
            // was made is still mailed or copied.
            if (m_view.closeRequested())
                throw Interrupted{};
            if (m_view.abortRequested()) {
                m_view.log(QStringLiteral("Процес прерван"));
                break;
            }
            const QString& entry = t.entries.at(i);
            m_entry = entry;
            m_view.showProgress(QStringLiteral("Отчет %1 из %2: ").arg(i + 1).arg(total) + entry, i, total);
            m_view.letEventsRun();
            // Split at the first slash: "Events/Day/Night" gives report "Events" and preset
            // "Day/Night".
            const qsizetype slash = entry.indexOf(u'/');
            report = slash < 0 ? entry : entry.left(slash);
            preset = slash < 0 ? QString() : entry.mid(slash + 1);
            // Built before the slash test, so an entry without a slash is named with an empty
            // preset.
            const QString notFound = QStringLiteral("На сервере TLX не найден шаблон /Telvarix/") + report + u'/' + preset;
            if (slash < 0) {
                fail(RunFailure::Kind::Entry, notFound, QStringLiteral("в строке шаблона нет \"/\""));
                continue;
            }

            startStep(QStringLiteral("GetReports"), report, preset);
            // Replaced for each entry; the parameter builders read it by preset index.
            m_infos = m_link.networkService->GetReports(QStringLiteral("/Telvarix/") + report);
            m_view.letEventsRun();
            if (m_infos.isEmpty()) {
                fail(RunFailure::Kind::Entry, QStringLiteral("Ошибка загрузки шаблонов для отчета /Telvarix/") + report,
                     QStringLiteral("сервер не вернул ни одного шаблона"));
                continue;
            }
            // The first preset whose name matches exactly, letter case included.
            int index = -1;
            for (int k = 0; k < m_infos.size(); ++k) {
                if (m_infos.at(k).Name == preset) {
                    index = k;
                    break;
                }
            }
            if (index < 0) {
                fail(RunFailure::Kind::Entry, notFound,
                     QStringLiteral("среди шаблонов отчета на сервере нет шаблона с таким именем"));
                continue;
            }

            try {
                renderWithRetries(t, report, preset, index);
            } catch (const SaveFailure& e) {
                fail(RunFailure::Kind::Entry,
                     QStringLiteral("Ошибка сохранения файла отчета ") +
                         QDir::toNativeSeparators(QDir(m_reportsDir).filePath(e.fileName)),
                     e.cause);
            } catch (const soap::TransportError& e) {
                // A cancel ends the run; any other transport error is this entry's failure only.
                if (isCancel(e))
                    throw Interrupted{};
                fail(RunFailure::Kind::Entry, QStringLiteral("Ошибка загрузки отчета с RS /Telvarix/") + report + u'/' + preset,
                     causeOf(e));
            } catch (const std::exception& e) {
                fail(RunFailure::Kind::Entry, QStringLiteral("Ошибка загрузки отчета с RS /Telvarix/") + report + u'/' + preset,
                     causeOf(e));
            }
        }
        m_view.showProgress(QString(), total, total);
        m_view.letEventsRun();
        if (m_view.closeRequested())
            throw Interrupted{};

        // Actions "0" and "2" mail; "1" and "2" copy.
        if (t.action == u"0" || t.action == u"2") {
            if (!t.recipients.join(QStringLiteral(", ")).isEmpty()) {
                mailFiles(t, Name, letterOf(t, Name, report, preset));
                if (m_view.closeRequested())
                    throw Interrupted{};
                m_view.letEventsRun();
            } else {
                // A mail action that mails nobody is no success.
                fail(RunFailure::Kind::Letter, QStringLiteral("Нет адресов для отправки отчетов"),
                     QStringLiteral("в шаблоне нет ни одного адреса получателя"));
            }
        }

        // No copy when the destination is the reports folder itself.
        if ((t.action == u"1" || t.action == u"2") && !t.destinationDir.isEmpty() &&
            !sameDirectory(t.destinationDir, m_reportsDir)) {
            m_view.showProgress(QStringLiteral("Копирование…"), total, total);
            for (const QString& file : std::as_const(m_outcome.files)) {
                if (m_view.closeRequested())
                    throw Interrupted{};
                if (m_view.abortRequested()) {
                    m_view.log(QStringLiteral("Процес прерван"));
                    break;
                }
                QString why;
                if (CopyReportFile(file, t.destinationDir, &why)) {
                    ++m_outcome.copiesDone;
                    m_view.log(QStringLiteral("Отчет: ") + file + QStringLiteral(" скопирован в ") + t.destinationDir);
                } else {
                    fail(RunFailure::Kind::Copy,
                         QStringLiteral("Ошибка копирования отчета: ") + file + QStringLiteral(" в ") + t.destinationDir, why);
                }
            }
            m_view.letEventsRun();
        }
        // Set after an abort too; only a close, a cancel or a thrown error leaves it false.
        m_outcome.reachedEnd = true;
    } catch (const Interrupted&) {
        m_outcome.interrupted = true;
    } catch (const soap::TransportError& e) {
        if (!isCancel(e)) {
            m_infos.clear();
            m_view.finishProgress(QString());
            throw;
        }
        m_outcome.interrupted = true;
    } catch (...) {
        m_infos.clear();
        m_view.finishProgress(QString());
        throw;
    }
    // The preset list is cleared on every ending that gets here; progress closes with the last
    // failure line, empty when none.
    m_infos.clear();
    m_view.finishProgress(m_outcome.lastFailure);
    return m_outcome;
}

} // namespace reports
