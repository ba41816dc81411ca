#include "app/CommandLine.h"

namespace app {

QStringList splitCommandLine(const QStringList& arguments)
{
    QString line;
    for (const QString& arg : arguments)
        line += arg + u' ';
    line = line.trimmed();

    const auto isSeparator = [](QChar c) { return c == u'/' || c == u'\r' || c == u'\n'; };
    const auto isLeadingBlank = [](QChar c) { return c == u' ' || c == u'\r' || c == u'\n'; };

    QStringList tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && isLeadingBlank(line.at(i)))
            ++i;
        QString token;
        while (i < n && !isSeparator(line.at(i))) {
            const QChar c = line.at(i);
            token += c;
            ++i;
            if (c == u'\'' || c == u'"') {
                while (i < n && line.at(i) != c)
                    token += line.at(i++);
                if (i < n)
                    token += line.at(i++);
            }
        }
        if (!token.isEmpty())
            tokens << token;
        if (i < n)
            ++i; // the separator
    }
    return tokens;
}

bool isAutomaticMode(const QStringList& tokens)
{
    return !tokens.isEmpty() && tokens.first().trimmed() == u"a";
}

QString requestedTemplate(const QStringList& tokens)
{
    return tokens.size() >= 2 ? tokens.at(1).trimmed() : QString();
}

} // namespace app
