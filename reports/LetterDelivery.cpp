/*
 * Plans and sends the letters of one run. planLetters spreads file indices over letters under a
 * size limit, first leaving out any file too big even alone, and marks each letter zipped where an
 * archive is smaller. deliver drops files that vanished, sends a single letter when it fits or no
 * limit is needed, and otherwise deflates each file once into a single-member archive, plans from
 * those sizes, builds each letter's archive from the singles and sends the letters numbered.
 * sendOne makes one send through the view and folds its result into the LettersOutcome that
 * deliver owns. deliver sets m_form, which every later sendOne and overhead query reads; failures
 * go to the fail callback.
 */
#include "reports/LetterDelivery.h"

#include <algorithm>
#include <numeric>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "reports/Causes.h"
#include "reports/MailingRun.h"
#include "reports/ReportArchive.h"

namespace reports {
namespace {

// The line for a failed letter; the cause goes to fail separately.
QString letterFailedLine(const QString& sendTo)
{
    return QStringLiteral("Ошибка отправки отчетов получателям: ") + sendTo;
}

// "Отчеты_16.12.2026.zip" -> "Отчеты_16.12.2026_2.zip"
QString numberedArchive(const QString& archiveName, qsizetype number)
{
    const QFileInfo name(archiveName);
    return name.completeBaseName() + u'_' + QString::number(number) + u'.' + name.suffix();
}

// The lost files join the list of entries that failed, under its one heading.
QString withLostFiles(const QString& body, const QStringList& lostLines)
{
    // Example: an empty body gives the heading, CRLF, the lines; a body that starts with the
    // heading (missingReportsText's output) gets the lines appended under it; any other body gets
    // a blank line, then the heading and the lines.
    if (lostLines.isEmpty())
        return body;
    const QString heading = QStringLiteral("Не удалось подготовить отчеты:");
    const QString lines = lostLines.join(QStringLiteral("\r\n"));
    if (body.startsWith(heading))
        return body + QStringLiteral("\r\n") + lines;
    return (body.isEmpty() ? QString() : body + QStringLiteral("\r\n\r\n")) + heading + QStringLiteral("\r\n") + lines;
}

QString joinedBody(const QString& body, const QStringList& lines)
{
    // An empty body or an empty set of lines leaves its part out, so no stray blank line appears;
    // when both are present one blank line separates them.
    QStringList parts;
    if (!body.isEmpty())
        parts << body;
    const QString joined = lines.join(QStringLiteral("\r\n"));
    if (!joined.isEmpty())
        parts << joined;
    return parts.join(QStringLiteral("\r\n\r\n"));
}

} // namespace

LetterPlan planLetters(const QList<qint64>& raw, const QList<qint64>& zipped, qint64 zipHeader,
                       const std::function<qint64(const QList<int>& oversized)>& overhead, qint64 limit)
{
    const int count = int(raw.size());
    // A file too big for a letter of its own is left out; each one lengthens the body every
    // letter may carry, which can leave out the next, so this runs until nothing changes.
    LetterPlan plan;
    // base starts as the letter with no file listed in its body.
    qint64 base = overhead(plan.oversized);
    // Example: limit 100, base 60, files costing 30 and 50: the second gives 110 and is left out,
    // listing it raises base to, say, 75, and then the first gives 105 and is left out too; the
    // next pass changes nothing and the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < count; ++i) {
            if (plan.oversized.contains(i))
                continue;
            // Each file alone is judged by the cheaper of its raw part and its deflated data plus
            // one archive part's headers.
            if (base + std::min(raw.at(i), zipHeader + zipped.at(i)) > limit) {
                plan.oversized.append(i);
                changed = true;
            }
        }
        if (changed) {
            // Sorted so the overhead body and the lines later follow the files' order, not the
            // order they were found.
            std::sort(plan.oversized.begin(), plan.oversized.end());
            base = overhead(plan.oversized);
        }
    }

    LetterPlan::Letter current;
    qint64 rawSum = 0;
    qint64 zippedSum = 0;
    const auto close = [&] {
        if (current.files.isEmpty())
            return;
        // Each letter decides alone: zipped only when its archive would be strictly smaller than
        // its raw parts.
        current.zipped = zipHeader + zippedSum < rawSum;
        plan.letters.append(current);
        current = {};
        rawSum = zippedSum = 0;
    };
    for (int i = 0; i < count; ++i) {
        if (plan.oversized.contains(i))
            continue;
        const qint64 withRaw = rawSum + raw.at(i);
        const qint64 withZipped = zippedSum + zipped.at(i);
        // The first file of a letter always goes in, since every file left fits alone under base.
        // Example: base 20, limit 100, raw 50, 40 and 30 with zipping never smaller: 70 fits, 110
        // closes letter one with file 0, then 40 and 70 make letter two with files 1 and 2.
        if (!current.files.isEmpty() && base + std::min(withRaw, zipHeader + withZipped) > limit) {
            close();
            rawSum = raw.at(i);
            zippedSum = zipped.at(i);
        } else {
            rawSum = withRaw;
            zippedSum = withZipped;
        }
        current.files.append(i);
    }
    // Closes the last open letter; close skips an empty one, so no files make no letters.
    close();
    return plan;
}

QString missingReportsText(const QList<RunFailure>& failures)
{
    // Only Entry failures are listed; letter and copy failures stay out of the body.
    QStringList lines;
    for (const RunFailure& f : failures)
        if (f.kind == RunFailure::Kind::Entry)
            lines << f.entry + QStringLiteral(" — ") + withCause(f.line, f.cause);
    if (lines.isEmpty())
        return QString();
    lines.prepend(QStringLiteral("Не удалось подготовить отчеты:"));
    return lines.join(QStringLiteral("\r\n"));
}

QString megabytes(qint64 bytes)
{
    // Example: 1234567 bytes gives "1.2".
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

QString oversizedLine(const QString& path, qint64 size)
{
    return QStringLiteral("Файл слишком велик для отправки по почте: ") + QFileInfo(path).fileName() + QStringLiteral(" (") +
           megabytes(size) + QStringLiteral(" МБ). Файл сохранен: ") + QDir::toNativeSeparators(path);
}

LetterDelivery::LetterDelivery(RunView& view, Fail fail)
    : m_view(view)
    , m_fail(std::move(fail))
{
}

LetterDelivery::Sent LetterDelivery::sendOne(const QString& sendTo, const QString& subject, const QStringList& attachments,
                                             const QString& body, LettersOutcome& outcome, bool mayShrink)
{
    // m_form is the one deliver stored for this run.
    const mail::SendOutcome letter = m_view.sendEmail(sendTo, subject, attachments, body, mayShrink, m_form);
    // RFC 1870's "exceeded storage allocation", at MAIL FROM (the SIZE given) or after the text.
    if (mayShrink && mail::refusedForSize(letter))
        return Sent::TooBig;
    // Nothing in outcome is touched before this point, so a TooBig return leaves the counts clean
    // for the packed retry.
    ++outcome.letters;
    // The bound the letter was planned by: the check compares it with the limit of the next night.
    qint64 size = m_view.letterOverhead(sendTo, subject, body, m_form);
    for (const QString& file : attachments)
        size += mail::attachmentSizeBound(QFileInfo(file).fileName(), QFileInfo(file).size());
    outcome.sizes.append(size);
    outcome.reply = letter.reply;
    // Recorded whether or not anything went: "Отклонено" names every address the server refused.
    for (const mail::RefusedAddress& refused : letter.refused)
        if (!outcome.refused.contains(refused))
            outcome.refused.append(refused);
    // allSent is only ever cleared, so one failed letter among several makes it false.
    if (!letter.sent) {
        outcome.allSent = false;
        outcome.unconfirmed = outcome.unconfirmed || letter.unconfirmed;
        // A send cancelled because the window is closing is not reported; a cancel without a close
        // request is.
        if (letter.reason != mail::SendError::Reason::Cancelled || !m_view.closeRequested())
            m_fail(letterFailedLine(sendTo), letter.cause);
        return Sent::No;
    }
    for (const QString& address : letter.accepted)
        if (!outcome.accepted.contains(address))
            outcome.accepted.append(address);
    // The log names the whole list when nothing was refused, otherwise only the accepted
    // addresses; each refused address then becomes its own failure with the server's reply.
    m_view.log(QStringLiteral("Отчеты успешно отправленны получателям: ") +
               (letter.refused.isEmpty() ? sendTo : letter.accepted.join(QStringLiteral(", "))));
    for (const mail::RefusedAddress& refused : letter.refused) {
        m_fail(QStringLiteral("Адрес не принят SMTP-сервером: ") + refused.address + QStringLiteral(" (") + refused.reply + u')',
               QString());
    }
    return Sent::Yes;
}

LettersOutcome LetterDelivery::deliver(const QString& sendTo, const QString& subject, const QStringList& madeFiles,
                                       const QString& madeBody, const QString& archiveName, const QString& workDir,
                                       const mail::LetterForm& form, const QString& text)
{
    m_form = form;
    LettersOutcome outcome;
    outcome.allSent = true;
    // A report gone since it was made (removed by hand, say) costs only itself: it is named in the
    // body like an entry that failed, and the rest go out.
    QStringList files;
    QStringList lostLines;
    for (const QString& file : madeFiles) {
        if (QFileInfo(file).isFile()) {
            files << file;
            continue;
        }
        const QString line = QStringLiteral("Файл отчета не найден: ") + QDir::toNativeSeparators(file);
        const QString cause = QStringLiteral("файл удален или перемещен после создания");
        m_fail(line, cause);
        lostLines << QFileInfo(file).fileName() + QStringLiteral(" — ") + withCause(line, cause);
    }
    // When every made file has vanished nothing is sent, not even the body; an empty madeFiles
    // goes on and sends the body alone.
    if (files.isEmpty() && !madeFiles.isEmpty()) {
        outcome.allSent = false;
        return outcome;
    }
    // The template's text leads, then the failed entries and the vanished files under one heading.
    const QString body = joinedBody(text, {withLostFiles(madeBody, lostLines)});
    QList<qint64> raw;
    QList<qint64> sizes;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // Checked again because a file may go between the two loops; a vanished one counts as
        // zero.
        sizes << (info.isFile() ? info.size() : 0);
        raw << (info.isFile() ? mail::attachmentSizeBound(info.fileName(), info.size()) : 0);
    }
    const qint64 whole =
        m_view.letterOverhead(sendTo, subject, body, m_form) + std::accumulate(raw.cbegin(), raw.cend(), qint64(0));
    // Every server takes a small letter: only a bigger one makes the server's limit worth asking.
    qint64 limit = whole > mail::SmallestSizeLimit ? m_view.letterLimit() : 0;
    if (limit <= 0 || whole <= limit) {
        // mayShrink only above SmallestSizeLimit, so a small letter refused for its size is
        // reported as a plain failure; every result but TooBig ends here.
        if (sendOne(sendTo, subject, files, body, outcome, whole > mail::SmallestSizeLimit) != Sent::TooBig)
            return outcome;
        // The first question may have failed for a moment, or the server may enforce less than it says.
        const qint64 asked = m_view.letterLimit();
        // Example: whole 30 MB and the server now says 25 MB gives 25 MB; an answer of 0 or 40 MB
        // gives whole - 1, which forces the plan to pack or split instead of sending the same
        // letter again.
        limit = asked > 0 && asked < whole ? asked : whole - 1;
    }

    // QTemporaryDir removes the folder and everything in it when temp goes out of scope, on every
    // return path including the catch.
    QTemporaryDir temp(QDir(workDir).filePath(QStringLiteral(".letters-XXXXXX")));
    try {
        if (!temp.isValid())
            throw ArchiveError(QDir::toNativeSeparators(workDir) + QStringLiteral(": ") + temp.errorString());
        // Each file deflated once, alone: its size tells what it adds to any archive, and the
        // archives that go out take its compressed data over as it is.
        QList<qint64> zipped;
        QStringList singles;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString single = temp.filePath(QString::number(i) + QStringLiteral(".zip"));
            const QString name = QFileInfo(files.at(i)).fileName();
            const qint64 size = QFileInfo(files.at(i)).isFile() ? writeArchive(single, {{name, files.at(i), QString()}}) : 0;
            singles << single;
            // The bound of an empty unnamed part is subtracted, so zipped holds only the file's
            // encoded data; zipHeader adds the part's headers back once per letter.
            zipped << mail::attachmentSizeBound(QString(), size) - mail::attachmentSizeBound(QString(), 0);
            m_view.letEventsRun();
        }
        // The larger of the plain name and the highest numbered one, so the header bound covers
        // whichever name a letter gets.
        const qint64 zipHeader = std::max(mail::attachmentSizeBound(archiveName, 0),
                                          mail::attachmentSizeBound(numberedArchive(archiveName, files.size()), 0));
        const auto oversizedLines = [&](const QList<int>& oversized) {
            QStringList lines;
            for (int i : oversized)
                lines << oversizedLine(files.at(i), sizes.at(i));
            return lines;
        };
        const LetterPlan plan = planLetters(
            raw, zipped, zipHeader,
            [&](const QList<int>& oversized) {
                // Every letter is sized with the full body listing the left-out files, though only
                // the last carries it, so the others stay under the limit with room to spare.
                return m_view.letterOverhead(sendTo, subject, joinedBody(body, oversizedLines(oversized)), m_form);
            },
            limit);

        const QStringList leftOut = oversizedLines(plan.oversized);
        for (qsizetype k = 0; k < plan.oversized.size(); ++k) {
            const int i = plan.oversized.at(k);
            outcome.oversized.append({QFileInfo(files.at(i)).fileName(), sizes.at(i)});
            m_fail(leftOut.at(k),
                   QStringLiteral("больше допустимого размера письма (") + megabytes(limit) + QStringLiteral(" МБ)"));
        }
        const QString fullBody = joinedBody(body, leftOut);
        // When every file was left out, one letter goes with no attachments, only the body that
        // lists them.
        if (plan.letters.isEmpty()) {
            sendOne(sendTo, subject, {}, fullBody, outcome);
            return outcome;
        }
        const qsizetype count = plan.letters.size();
        if (count > 1)
            m_view.log(QStringLiteral("Отчеты разделены на ") + QString::number(count) + u' ' +
                       countForm(int(count), QStringLiteral("письмо"), QStringLiteral("письма"), QStringLiteral("писем")));
        for (qsizetype k = 0; k < count; ++k) {
            const LetterPlan::Letter& letter = plan.letters.at(k);
            QStringList attachments;
            QString archive;
            if (letter.zipped) {
                // Archives are numbered by their letter, from 1, only when there are several
                // letters.
                const QString name = count == 1 ? archiveName : numberedArchive(archiveName, k + 1);
                archive = temp.filePath(name);
                QList<ArchiveMember> members;
                for (int i : letter.files)
                    members.append({QFileInfo(files.at(i)).fileName(), QString(), singles.at(i)});
                writeArchive(archive, members);
                attachments << archive;
                if (count == 1) {
                    outcome.archive = name;
                    m_view.log(QStringLiteral("Письмо больше допустимого размера (") + megabytes(limit) +
                               QStringLiteral(" МБ): отчеты упакованы в архив ") + name);
                }
            } else {
                for (int i : letter.files)
                    attachments << files.at(i);
            }
            // Example: subject "Отчеты" in the second of three letters becomes "Отчеты (2/3)".
            const QString letterSubject = count == 1 ? subject : subject + QStringLiteral(" (%1/%2)").arg(k + 1).arg(count);
            // Only the last letter carries the lines of what is missing; earlier ones carry the
            // template's text alone.
            sendOne(sendTo, letterSubject, attachments, k + 1 == count ? fullBody : text, outcome);
            // Removed after each send, so the folder holds the singles and at most one letter's
            // archive.
            if (!archive.isEmpty())
                QFile::remove(archive);
            m_view.letEventsRun();
            // Letters already sent stay counted; interrupted tells the caller the rest never went.
            if (m_view.closeRequested()) {
                outcome.interrupted = true;
                break;
            }
        }
    } catch (const ArchiveError& e) {
        // Only ArchiveError is caught here; any other exception leaves deliver, and temp is still
        // removed.
        outcome.allSent = false;
        m_fail(letterFailedLine(sendTo), QString::fromUtf8(e.what()));
    }
    return outcome;
}

} // namespace reports
