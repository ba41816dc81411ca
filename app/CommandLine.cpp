/*
 * Parses the command line into mode and template tokens and builds the help and version texts.
 * Arguments are first joined into one line with single blanks, then cut into tokens at "/" and
 * line breaks, with quotes protecting separators; the mode and template helpers read only the
 * first two tokens. The usage text is fixed text plus the platform backend's data folder, default
 * code page and manual line, and mentions the program's own folder only when the settings layer
 * uses it.
 */
#include "app/CommandLine.h"

#include "app/Console.h"
#include "settings/ProgramFolder.h"

namespace app {

QStringList splitCommandLine(const QStringList& arguments)
{
    // Joining with blanks lets a template name with spaces, typed as several arguments, come back
    // as one token.
    QString line;
    for (const QString& arg : arguments)
        line += arg + u' ';
    line = line.trimmed();

    // A blank is no separator: it stays inside a token, so names may hold spaces; only blanks
    // right after a separator are skipped, and trailing ones are left to the callers' trimmed().
    // Example: arguments "/a", "/Daily", "run" join to "/a /Daily run", giving tokens "a " and
    // "Daily run".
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
            // The quote itself is kept, and everything up to the matching quote, separators
            // included, joins the token; an unclosed quote runs to the end of the line. Example:
            // /a /'x/y' gives tokens "a " and "'x/y'", quotes still in.
            if (c == u'\'' || c == u'"') {
                while (i < n && line.at(i) != c)
                    token += line.at(i++);
                if (i < n)
                    token += line.at(i++);
            }
        }
        // A leading "/" or two separators in a row produce an empty token that is dropped here, so
        // "//a" still has "a" first.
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

InfoRequest infoRequest(const QStringList& arguments)
{
    // Only a lone argument counts, so "--help" together with other arguments falls through to the
    // usual choice of mode.
    if (arguments.size() != 1)
        return InfoRequest::None;
    const QString& argument = arguments.constFirst();
    if (argument == u"--help" || argument == u"-h" || argument == u"/?")
        return InfoRequest::Help;
    if (argument == u"--version")
        return InfoRequest::Version;
    return InfoRequest::None;
}

QString usageText()
{
    const UsagePlatform platform = usagePlatform();
    // The line about the program file's own folder appears only when the settings layer uses that
    // folder, so the text matches how the folder is actually found here.
    const QString folder =
        settings::ownFolderUsed()
            ? QStringLiteral("  $TELVARIX_HOME when set; otherwise the program file's own folder when it is writable;\n"
                             "  otherwise %1.\n")
                  .arg(platform.dataFolder)
            : QStringLiteral("  $TELVARIX_HOME when set; otherwise %1.\n").arg(platform.dataFolder);
    // The two placeholders at the end take the platform's default code page and manual line; the
    // folder paragraph is already filled in before it is joined.
    return QStringLiteral(
               "Usage: TelvarixReportSend                 open the window (interactive mode)\n"
               "       TelvarixReportSend /a /TEMPLATE    run the stored mailing template TEMPLATE unattended, then exit\n"
               "       TelvarixReportSend /check [/TEMPLATE]\n"
               "                                          check servers, mail, folders, templates and tasks; change nothing\n"
               "       TelvarixReportSend /status [/TEMPLATE] [--folder DIR] [--max-age HOURS] [--last N] [--json]\n"
               "                                          did the last runs go out: read the run history, change nothing\n"
               "       TelvarixReportSend --help | -h | /?\n"
               "       TelvarixReportSend --version\n"
               "\n"
               "Any other arguments open the window. Arguments are joined with one blank and cut at \"/\",\n"
               "so  /a /Ежедневная рассылка  runs the template \"Ежедневная рассылка\"; a quote (' or \")\n"
               "keeps a \"/\" inside a name. The mode letter is a lower-case a.\n"
               "\n"
               "Program folder (TelvarixReportSend.ini, dd_mm_yyyy_Log.txt, Reports/,\n"
               "TelvarixReportSend.history.jsonl):\n") +
           folder +
           QStringLiteral("\n"
                          "Environment:\n"
                          "  TELVARIX_HOME      the program folder\n"
                          "  TELVARIX_CODEPAGE  single-byte code page of the settings and log files (default %1)\n"
                          "  QT_QPA_PLATFORM    Qt's window platform; without a display the automatic mode uses offscreen\n"
                          "\n"
                          "Exit status:\n"
                          "  0   the run reached its end (also after --help and --version)\n"
                          "  1   no display for the window (interactive mode)\n"
                          "  2   no connection to the access-control or reporting server\n"
                          "  3   the requested template is not stored\n"
                          "  4   the watchdog ended the run\n"
                          "  5   an error that no step handled ended the run\n"
                          "  6   the log file or the settings file could not be written while closing\n"
                          "  7   closed by hand or by a termination signal before the run ended\n"
                          "  8   the run ended, but a report, the letter or a copy failed\n"
                          "  9   the code page cannot serve (TELVARIX_CODEPAGE)\n"
                          "  10  the settings file cannot be read\n"
                          "  11  /check: a check failed\n"
                          "  12  a run of the same template was in progress: nothing was sent\n"
                          "\n"
                          "/status answers as a monitoring plugin (Nagios, Icinga, Zabbix); its first line is\n"
                          "\"TELVARIX OK|WARNING|CRITICAL|UNKNOWN - summary | performance data\", its exit status:\n"
                          "  0   OK: every last run went out whole (or none ran)\n"
                          "  1   WARNING: a last run partly failed (status 8), and some of it went out\n"
                          "  2   CRITICAL: a last run failed or sent nothing, or the last whole success is older\n"
                          "      than --max-age\n"
                          "  3   UNKNOWN: the settings file is missing or cannot be read, the history cannot be\n"
                          "      read or holds no readable record, the template is not stored, bad arguments\n"
                          "--folder DIR reads the program folder DIR instead of the usual one; --last N lists N\n"
                          "runs of /TEMPLATE (10 by default); --json prints one JSON object.\n"
                          "\n"
                          "%2\n")
               .arg(platform.codePageDefault, platform.manual);
}

QString versionText()
{
    // TELVARIX_VERSION is pasted in as a string literal at compile time, so the build has to
    // define it.
    return QStringLiteral("TelvarixReportSend " TELVARIX_VERSION);
}

} // namespace app
