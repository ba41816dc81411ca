#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "mail/SmtpSender.h"
#include "reports/RunHistory.h"

namespace reports {

class RunView;

// How the run's files are spread over letters under a size limit. Sizes are upper bounds of the
// letter's parts as mail::letterSizeBound counts them.
struct LetterPlan
{
    struct Letter
    {
        QList<int> files; // indices into the run's files, in order
        bool zipped = false;
    };
    QList<Letter> letters;
    QList<int> oversized; // files no letter can carry, even zipped
};

// Per file: its part as it is (raw) and the base64 text of its deflated single-member archive
// (zipped), to which one archive part's headers (zipHeader) are added per zipped letter.
// overhead(oversized) is the letter without attachments whose body lists those files.
// Files go whole into letters in order; a letter takes the next file while it stays within
// limit, zipped when that is smaller.
LetterPlan planLetters(const QList<qint64>& raw, const QList<qint64>& zipped, qint64 zipHeader,
                       const std::function<qint64(const QList<int>& oversized)>& overhead, qint64 limit);

// "Не удалось подготовить отчеты:" and one line per failed entry; empty when none failed.
QString missingReportsText(const QList<RunFailure>& failures);

// "Файл слишком велик для отправки по почте: <name> (<size> МБ). Файл сохранен: <path>"
QString oversizedLine(const QString& path, qint64 size);

// Megabytes of 1,000,000 bytes with one decimal, as the log shows them.
QString megabytes(qint64 bytes);

// What mailing the run's files came to, over all its letters.
struct LettersOutcome
{
    int letters = 0;          // letters tried
    QList<qint64> sizes;      // each tried letter's size bound (mail::letterSizeBound), in order
    bool allSent = false;     // every letter was handed to the server
    QString reply;            // the server's last reply
    bool unconfirmed = false; // the server took a letter's text and did not answer: never sent again
    QStringList accepted;     // addresses that took at least one letter
    QList<mail::RefusedAddress> refused;
    QList<MadeFile> oversized; // files left out: name and size
    QString archive;           // name of the archive of a packed letter
    bool interrupted = false;  // a close stopped it between letters
};

// Sends the run's files to sendTo as one letter, or, over the size limit the view gives, packed
// into one archive or spread over several letters. A whole letter the server refuses for its size
// (552) is packed and spread under the limit asked anew, or under its own size when the server
// still names none: an unknown limit never ends in a letter that was never tried packed. Logs each step through the view and
// reports every failure through fail(line, cause). Archives are made in a temporary folder inside workDir and removed before this
// returns; the files themselves are never touched. text, the template's own, leads every letter's
// body; the lines of what is missing follow it in the last.
class LetterDelivery
{
public:
    using Fail = std::function<void(const QString& line, const QString& cause)>;
    LetterDelivery(RunView& view, Fail fail);

    LettersOutcome deliver(const QString& sendTo, const QString& subject, const QStringList& files, const QString& body,
                           const QString& archiveName, const QString& workDir, const mail::LetterForm& form = {},
                           const QString& text = {});

private:
    enum class Sent { Yes, No, TooBig };
    // Sends one letter and logs its lines. With mayShrink a refusal for its size is left to the caller
    // (TooBig), which packs the files and tries again; otherwise every failure is reported.
    Sent sendOne(const QString& sendTo, const QString& subject, const QStringList& attachments, const QString& body,
                 LettersOutcome& outcome, bool mayShrink = false);

    RunView& m_view;
    Fail m_fail;
    mail::LetterForm m_form;
};

} // namespace reports
