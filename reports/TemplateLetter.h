#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "mail/SmtpSender.h"
#include "reports/PeriodWords.h"

namespace reports {

// A template's own letter: subject, text and whether the recipients see each other. Empty texts
// and blindCopies off leave the letter as it has always been.
struct OwnLetter
{
    QString subject;
    QString text;
    bool blindCopies = false;
    bool operator==(const OwnLetter&) const = default;
};

// One report of a letter and the days it covers.
struct LetterReport
{
    QString entry; // "report/preset"
    PeriodSpan span;
};

// What placeholders stand for in one letter.
struct LetterFacts
{
    QString templateName;
    QDate runDate;
    PeriodSpan period;           // the first report entry's
    QList<LetterReport> reports; // those in the letter, in order
};

struct Placeholder
{
    QString name;    // "{период}"
    QString meaning; // for the editor's list
};
const QList<Placeholder>& placeholders();

// The placeholders a text uses that mean nothing, as typed ("{перод}"), each once.
QStringList unknownPlaceholders(const QString& typed);

enum class LetterField { Subject, Text };
// Replaces every placeholder, letter case ignored; an unknown one is left out. {отчеты} is one
// report per line in the text and ", " between them in the subject.
QString expandPlaceholders(const QString& typed, const LetterFacts& facts, LetterField field);

// The facts of a run at now, before it runs: every entry with the period it would get; the
// period of the first entry that takes one.
LetterFacts plannedFacts(const QString& templateName, const QStringList& entries, const QString& monthCode,
                         const QString& eventCode, const QDateTime& now);

// "Автоматическая отправка отчетов Telvarix. " and the last entry's report and preset.
QString defaultSubject(const QString& lastReport, const QString& lastPreset);

// The letter a run sends.
struct LetterContent
{
    QString subject;
    QString text; // the own text, expanded, lines ending in CR LF; empty when there is none
    mail::LetterForm form;
    QStringList unknown; // placeholders of the subject or the text that were left out
};

// An own subject wins over the shared manual one; without it (or when it expands to nothing)
// the subject is standardSubject, which the manual subject may still replace.
LetterContent composeLetter(const OwnLetter& own, const QString& standardSubject, const LetterFacts& facts);

// The letter of a template if it ran at now, before it runs: its standard subject from the last entry.
LetterContent plannedLetter(const QString& templateName, const QStringList& entries, const QString& monthCode,
                            const QString& eventCode, const OwnLetter& own, const QDateTime& now);

} // namespace reports
