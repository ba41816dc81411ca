// Command-line splitting, the separator line, the log file and the code page.
#include <QtTest>

#include "app/CommandLine.h"
#include "automatic/OperationLog.h"
#include "settings/CodePage.h"
#include "settings/WriteError.h"
#include "tests/support/TestSupport.h"

// Data-driven checks of the shell's plain helpers: command-line splitting, the info-request
// switch, the dated separator line, the log file writer and the code-page conversions.
class TestShellCore : public QObject
{
    Q_OBJECT

private slots:
    void splitsCommandLine_data();
    void splitsCommandLine();
    void infoRequests_data();
    void infoRequests();
    void separatorLine_data();
    void separatorLine();
    void logFileAppendsInAnsi();
    void logFileUnwritable();
    void codePageSubstitutes();
    void unusableCodePages_data();
    void unusableCodePages();
};

// Each row gives the raw arguments, the tokens splitCommandLine must return, whether those tokens
// mean the automatic mode, and the template they request. The rows show that the arguments are
// joined with one blank and cut at each '/'. Blanks before a slash stay on the token ("a "), but
// blanks at the very end do not.
void TestShellCore::splitsCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("requested");

    // Decodes the literals as UTF-8 explicitly, so the Cyrillic names reach QString intact
    // whatever the narrow-string codec is.
    const auto s = [](const char* utf8) { return QString::fromUtf8(utf8); };
    QTest::newRow("no arguments") << QStringList() << QStringList() << false << QString();
    QTest::newRow("two arguments") << QStringList{s("/a"), s("/Отчеты")} << QStringList{s("a "), s("Отчеты")} << true
                                   << s("Отчеты");
    // The OS hands over a name with a blank as two arguments; joining them with one blank restores
    // "Ежедневная рассылка".
    QTest::newRow("name split by the OS") << QStringList{s("/a"), s("/Ежедневная"), s("рассылка")}
                                          << QStringList{s("a "), s("Ежедневная рассылка")} << true << s("Ежедневная рассылка");
    QTest::newRow("one argument with blanks")
        << QStringList{s("/a /Ежедневная  рассылка")} << QStringList{s("a "), s("Ежедневная  рассылка")} << true
        << s("Ежедневная  рассылка");
    QTest::newRow("no leading slash") << QStringList{s("a"), s("/Отчеты")} << QStringList{s("a "), s("Отчеты")} << true
                                      << s("Отчеты");
    // No blank stands between "a" and the next slash, so the first token has no trailing blank.
    QTest::newRow("joined") << QStringList{s("/a/Отчеты")} << QStringList{s("a"), s("Отчеты")} << true << s("Отчеты");
    // The mode letter is case-sensitive: "A " splits like "a " but is not the automatic mode,
    // though the template is still read.
    QTest::newRow("upper-case A") << QStringList{s("/A"), s("/Отчеты")} << QStringList{s("A "), s("Отчеты")} << false
                                  << s("Отчеты");
    QTest::newRow("mode only") << QStringList{s("/a")} << QStringList{s("a")} << true << QString();
    // An unquoted slash cuts the name, and only the second token counts as the requested template.
    QTest::newRow("slash in name") << QStringList{s("/a"), s("/Отчеты/Неделя")} << QStringList{s("a "), s("Отчеты"), s("Неделя")}
                                   << true << s("Отчеты");
    QTest::newRow("double quotes keep slash") << QStringList{s("/a"), s("/\"Отчеты/Неделя\"")}
                                              << QStringList{s("a "), s("\"Отчеты/Неделя\"")} << true << s("\"Отчеты/Неделя\"");
    QTest::newRow("apostrophe keeps slash") << QStringList{s("/a"), s("/'x/y' z")} << QStringList{s("a "), s("'x/y' z")} << true
                                            << s("'x/y' z");
    // A quote with no closing partner swallows the rest of the line, the later slashes and the
    // joining blank included.
    QTest::newRow("unclosed quote runs to end")
        << QStringList{s("/a"), s("/\"x/y"), s("/z")} << QStringList{s("a "), s("\"x/y /z")} << true << s("\"x/y /z");
    // Inside double quotes an apostrophe opens nothing, and the slash after the closing quote cuts
    // again.
    QTest::newRow("other quote inside") << QStringList{s("/a"), s("/\"it's/x\"/y")}
                                        << QStringList{s("a "), s("\"it's/x\""), s("y")} << true << s("\"it's/x\"");
    // CR and LF end tokens like a slash does, so "b", the second token, is the request.
    QTest::newRow("line breaks end tokens") << QStringList{s("a\r\nb\nc")} << QStringList{s("a"), s("b"), s("c")} << true
                                            << s("b");
    // Consecutive slashes and a trailing slash yield empty pieces, which are dropped rather than
    // counted as tokens.
    QTest::newRow("empty tokens dropped") << QStringList{s("//a///b/")} << QStringList{s("a"), s("b")} << true << s("b");
    QTest::newRow("leading blanks skipped") << QStringList{s("/   a  /  x ")} << QStringList{s("a  "), s("x")} << true << s("x");
}

// The mode and template checks run on the returned tokens, not on the raw arguments.
void TestShellCore::splitsCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, tokens);
    QFETCH(bool, automatic);
    QFETCH(QString, requested);
    const QStringList got = app::splitCommandLine(args);
    QCOMPARE(got, tokens);
    QCOMPARE(app::isAutomaticMode(got), automatic);
    QCOMPARE(app::requestedTemplate(got), requested);
}

// Each row maps an argument list to the InfoRequest that infoRequest must report. Only a list of
// exactly one argument that matches a known switch exactly gives Help or Version.
void TestShellCore::infoRequests_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("request");
    // The enum values are held as int so the data column uses a plain built-in type.
    const int none = int(app::InfoRequest::None);
    const int help = int(app::InfoRequest::Help);
    const int version = int(app::InfoRequest::Version);
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << help;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << help;
    QTest::newRow("/?") << QStringList{QStringLiteral("/?")} << help;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << version;
    QTest::newRow("nothing") << QStringList() << none;
    // Only these exact arguments: anything else is a command line as ever.
    QTest::newRow("--help with more") << QStringList{QStringLiteral("--help"), QStringLiteral("x")} << none;
    QTest::newRow("after a run") << QStringList{QStringLiteral("/a"), QStringLiteral("/?")} << none;
    // The match is case-sensitive, so "--HELP" falls through to an ordinary command line.
    QTest::newRow("--HELP") << QStringList{QStringLiteral("--HELP")} << none;
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << none;
    QTest::newRow("--help=x") << QStringList{QStringLiteral("--help=x")} << none;
    // Arguments are not trimmed, so one leading blank is enough to stop the match.
    QTest::newRow("blank around") << QStringList{QStringLiteral(" --help")} << none;
    QTest::newRow("/a") << QStringList{QStringLiteral("/a")} << none;
}

void TestShellCore::infoRequests()
{
    QFETCH(QStringList, args);
    QFETCH(int, request);
    QCOMPARE(int(app::infoRequest(args)), request);
}

// Rows fix the line's form: ten dashes, the date as dd.MM.yyyy, the time as hh:mm:ss, then
// thirteen dashes. The time is left out only at exactly midnight. One second past midnight keeps
// "00:00:01", and the day and month are zero-padded.
void TestShellCore::separatorLine_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 12, 14), QTime(15, 4, 5))
                               << QStringLiteral("---------- 14.12.2024 15:04:05 -------------");
    QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 14), QTime(0, 0))
                              << QStringLiteral("---------- 14.12.2024 -------------");
    QTest::newRow("one second past") << QDateTime(QDate(2024, 1, 2), QTime(0, 0, 1))
                                     << QStringLiteral("---------- 02.01.2024 00:00:01 -------------");
}

// The locale is passed in explicitly, so the result does not depend on the machine's locale.
void TestShellCore::separatorLine()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    // The Russian long time format carries a time-zone field, which the line leaves out.
    QCOMPARE(automatic::separatorLine(when, QLocale(QLocale::Russian, QLocale::Russia)), expected);
}

// Two calls on one path must append, not overwrite. Each line is written in the ANSI code page and
// ends with CRLF. An empty list still creates the file.
void TestShellCore::logFileAppendsInAnsi()
{
    testsupport::ProgramFolder home;
    const QString path = home.file(QStringLiteral("14_12_2024_Log.txt"));
    automatic::writeLogFile(path, {QStringLiteral("Режим автоматического запуска"), QStringLiteral("x")});
    automatic::writeLogFile(path, {QStringLiteral("второй")});
    // The whole file is compared, so the first call's two lines followed by the second call's line
    // prove the append order and the CRLF after every line.
    const QByteArray expected = QByteArray("\xD0\xE5\xE6\xE8\xEC \xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xEE\xE3\xEE "
                                           "\xE7\xE0\xEF\xF3\xF1\xEA\xE0\r\nx\r\n\xE2\xF2\xEE\xF0\xEE\xE9\r\n");
    QCOMPARE(home.read(QStringLiteral("14_12_2024_Log.txt")), expected);

    automatic::writeLogFile(home.file(QStringLiteral("empty_Log.txt")), {});
    QVERIFY(QFile::exists(home.file(QStringLiteral("empty_Log.txt"))));
    QCOMPARE(home.read(QStringLiteral("empty_Log.txt")), QByteArray());
}

// A directory stands where the file should go, so opening it for writing fails. writeLogFile must
// report this by throwing settings::WriteError.
void TestShellCore::logFileUnwritable()
{
    testsupport::ProgramFolder home;
    QDir().mkpath(home.file(QStringLiteral("blocked_Log.txt"))); // a folder where the file should be
    QVERIFY_THROWS_EXCEPTION(settings::WriteError,
                             automatic::writeLogFile(home.file(QStringLiteral("blocked_Log.txt")), {QStringLiteral("x")}));
}

// The byte expectations below hold only for windows-1251, which the first check pins down as the
// active code page.
void TestShellCore::codePageSubstitutes()
{
    QCOMPARE(settings::ansiCodePageName(), QStringLiteral("windows-1251"));
    // Each character the code page cannot hold becomes a single '?'. That includes the emoji,
    // which QString stores as two UTF-16 units.
    QCOMPARE(settings::toAnsi(u"Ая№ 中 €😀"), QByteArray("\xC0\xFF\xB9 ? \x88?"));
    QCOMPARE(settings::fromAnsi(QByteArray("\xC0\xFF\xB9")), QStringLiteral("Ая№"));
    // 0x98 is unassigned in windows-1251: it must not decode to a stray character that encodes back differently.
    const QByteArray bytes = QByteArray::fromHex("00010241424398c0ff");
    const QString all = settings::fromAnsi(bytes);
    // Equal lengths show that every byte, the unassigned one included, decodes to exactly one
    // QChar.
    QCOMPARE(all.size(), bytes.size());
    // The round trip must give back the same bytes, so decoding loses nothing.
    QCOMPARE(settings::toAnsi(all), bytes);
}

// A row with an empty problem means the code page is usable. Single-byte code pages pass, and
// unknown names and multi-byte encodings get a message. The message names the code page and the
// variable passed as the second argument.
void TestShellCore::unusableCodePages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem"); // empty: the code page serves
    // %1 is filled with the rejected name, so the expected message is compared in full.
    const QString unknown = QStringLiteral("Неизвестная кодовая страница \"%1\" (TELVARIX_CODEPAGE); нужна однобайтовая, "
                                           "например windows-1251");
    const QString multiByte = QStringLiteral("Кодовая страница \"%1\" (TELVARIX_CODEPAGE) многобайтовая; нужна однобайтовая, "
                                             "например windows-1251");
    QTest::newRow("windows-1251") << QStringLiteral("windows-1251") << QString();
    QTest::newRow("KOI8-R") << QStringLiteral("KOI8-R") << QString();
    QTest::newRow("CP866") << QStringLiteral("CP866") << QString();
    QTest::newRow("unknown") << QStringLiteral("bogus") << unknown.arg(QStringLiteral("bogus"));
    QTest::newRow("UTF-8") << QStringLiteral("UTF-8") << multiByte.arg(QStringLiteral("UTF-8"));
    QTest::newRow("GBK") << QStringLiteral("GBK") << multiByte.arg(QStringLiteral("GBK"));
    QTest::newRow("UTF-16") << QStringLiteral("UTF-16") << multiByte.arg(QStringLiteral("UTF-16"));
}

void TestShellCore::unusableCodePages()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    // The variable name is passed in rather than read, and it only appears in the message text.
    QCOMPARE(settings::codePageProblem(name, QStringLiteral("TELVARIX_CODEPAGE")), problem);
}

// The tests need no GUI, so QTEST_GUILESS_MAIN builds a QCoreApplication.
QTEST_GUILESS_MAIN(TestShellCore)
#include "tst_ShellCore.moc"
