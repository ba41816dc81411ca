/*
 * Turns a template's own subject and text into the letter a run sends. Placeholders in braces are
 * found by one pattern, matched by name against a fixed list with letter case ignored, and
 * replaced by values taken from LetterFacts. Unknown placeholders are dropped from the output and
 * collected for the caller. plannedFacts and plannedLetter build those facts from the entry list
 * before a run, and composeLetter uses the own subject only when it expands to something.
 */
#include "reports/TemplateLetter.h"

#include <QRegularExpression>

namespace reports {
namespace {

// Matches a brace, any run without braces or line ends, then a closing brace. So in "{{дата}}"
// only the inner "{дата}" matches, and a placeholder broken across lines is never one.
const QRegularExpression& placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\{[^{}\\r\\n]*\\}"));
    return pattern;
}

const Placeholder* findPlaceholder(const QString& typed)
{
    for (const Placeholder& p : placeholders())
        if (p.name.compare(typed, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

QString reportLine(const LetterReport& report)
{
    const QString words = periodWords(report.span);
    return words.isEmpty() ? report.entry : report.entry + u' ' + words;
}

// index is the placeholder's position in placeholders(), and any index past 4 is {отчеты}, so
// these cases must follow that list's order. A null period gives an empty {начало} and {конец}.
QString valueOf(int index, const LetterFacts& facts, LetterField field)
{
    switch (index) {
    case 0:
        return periodWords(facts.period);
    case 1:
        return facts.period.isNull() ? QString() : letterDate(facts.period.first);
    case 2:
        return facts.period.isNull() ? QString() : letterDate(facts.period.last);
    case 3:
        return letterDate(facts.runDate);
    case 4:
        return facts.templateName;
    default: {
        QStringList lines;
        for (const LetterReport& r : facts.reports)
            lines << reportLine(r);
        // The text form joins with CR LF, which withCrLf later leaves as it is.
        return lines.join(field == LetterField::Subject ? QStringLiteral(", ") : QStringLiteral("\r\n"));
    }
    }
}

// Line ends are first brought to "\n" so that an existing CR LF is not doubled: "a\r\nb\rc"
// becomes "a\nb\nc", then "a\r\nb\r\nc".
QString withCrLf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

} // namespace

const QList<Placeholder>& placeholders()
{
    static const QList<Placeholder> list = {
        {QStringLiteral("{период}"), QStringLiteral("период отчета словами: за 16.12.2026, за ноябрь 2026, за неделю "
                                                    "07.12.2026–13.12.2026, за 01.12.2026–17.12.2026")},
        {QStringLiteral("{начало}"), QStringLiteral("первый день периода, дд.ММ.гггг")},
        {QStringLiteral("{конец}"), QStringLiteral("последний день периода, дд.ММ.гггг")},
        {QStringLiteral("{дата}"), QStringLiteral("дата запуска, дд.ММ.гггг")},
        {QStringLiteral("{шаблон}"), QStringLiteral("имя шаблона")},
        {QStringLiteral("{отчеты}"),
         QStringLiteral("отчеты письма, каждый со своим периодом: в тексте по одному в строке, в теме через запятую")},
    };
    return list;
}

QStringList unknownPlaceholders(const QString& typed)
{
    QStringList unknown;
    for (auto it = placeholderPattern().globalMatch(typed); it.hasNext();) {
        const QString found = it.next().captured(0);
        // Duplicates are dropped by exact text only, so "{перод}" and "{ПЕРОД}" are both listed.
        if (!findPlaceholder(found) && !unknown.contains(found))
            unknown << found;
    }
    return unknown;
}

QString expandPlaceholders(const QString& typed, const LetterFacts& facts, LetterField field)
{
    QString out;
    qsizetype done = 0;
    for (auto it = placeholderPattern().globalMatch(typed); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the text between matches unchanged; an unknown placeholder adds nothing here, so
        // it disappears from the result.
        out += QStringView(typed).mid(done, match.capturedStart() - done);
        if (const Placeholder* p = findPlaceholder(match.captured(0)))
            out += valueOf(int(p - placeholders().constData()), facts, field);
        done = match.capturedEnd();
    }
    out += QStringView(typed).mid(done);
    return out;
}

LetterFacts plannedFacts(const QString& templateName, const QStringList& entries, const QString& monthCode,
                         const QString& eventCode, const QDateTime& now)
{
    LetterFacts facts;
    facts.templateName = templateName;
    facts.runDate = now.date();
    for (const QString& entry : entries) {
        // The part before the first '/' is the report; an entry without '/' is taken whole.
        const QString report = entry.section(u'/', 0, 0);
        const PeriodSpan span = reportSpan(report, monthCode, eventCode, facts.runDate);
        // Keeps the first non-null span; later entries never replace it.
        if (facts.period.isNull())
            facts.period = span;
        facts.reports.append({entry, span});
    }
    return facts;
}

QString defaultSubject(const QString& lastReport, const QString& lastPreset)
{
    return QStringLiteral("Автоматическая отправка отчетов Telvarix. ") + lastReport + u'_' + lastPreset;
}

LetterContent composeLetter(const OwnLetter& own, const QString& standardSubject, const LetterFacts& facts)
{
    LetterContent letter;
    letter.form.blindCopies = own.blindCopies;
    // Trimmed, so a subject that expands to nothing but spaces falls back to standardSubject.
    const QString subject = expandPlaceholders(own.subject, facts, LetterField::Subject).trimmed();
    letter.form.ownSubject = !subject.isEmpty();
    letter.subject = letter.form.ownSubject ? subject : standardSubject;
    letter.text = withCrLf(expandPlaceholders(own.text, facts, LetterField::Text));
    // The subject's unknown placeholders come first, then those of the text not already listed.
    letter.unknown = unknownPlaceholders(own.subject);
    for (const QString& p : unknownPlaceholders(own.text))
        if (!letter.unknown.contains(p))
            letter.unknown << p;
    return letter;
}

LetterContent plannedLetter(const QString& templateName, const QStringList& entries, const QString& monthCode,
                            const QString& eventCode, const OwnLetter& own, const QDateTime& now)
{
    // With no entries both parts are empty, and the standard subject ends in "_"; an entry without
    // '/' gives an empty preset.
    const QString last = entries.isEmpty() ? QString() : entries.last();
    const QString standard = defaultSubject(last.section(u'/', 0, 0), last.contains(u'/') ? last.section(u'/', 1) : QString());
    return composeLetter(own, standard, plannedFacts(templateName, entries, monthCode, eventCode, now));
}

} // namespace reports
