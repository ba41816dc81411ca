// The unattended run as a core object: its order of lines, its end in every way, the settings it reads.
#include <QtTest>

#include "automatic/AutomaticRun.h"
#include "automatic/OperationLog.h"
#include "settings/CodePage.h"
#include "templates/ListCodec.h"
#include "templates/SortOrder.h"
#include "tests/support/SlowRun.h"
#include "tests/support/TestSupport.h"

using automatic::AutoExit;
using testsupport::SlowRun;

namespace {

// Counts CRLF pairs in the run's log file, named from its date stamp plus "_Log.txt". Each line
// the log writer adds ends with CRLF, so this count equals the number of lines written.
int logFileLines(const testsupport::ProgramFolder& home, const automatic::AutomaticRun& run)
{
    return int(home.read(run.logDateStamp() + QStringLiteral("_Log.txt")).count(QByteArray("\r\n")));
}

} // namespace

// Drives a SlowRun through each way an unattended run can end. It checks the exit status, the
// lines kept in memory and the log file written beside them.
class TestAutomaticRun : public QObject
{
    Q_OBJECT

private slots:
    // Template names are looked up case-sensitively, so "отчеты" is not found. A failed connection
    // ends the run before the template is run.
    void runsTheRequestedTemplate_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<int>("status");
        QTest::newRow("same case runs it") << QStringLiteral("Отчеты") << true << int(AutoExit::Completed);
        QTest::newRow("other case is not stored") << QStringLiteral("отчеты") << true << int(AutoExit::UnknownTemplate);
        QTest::newRow("no connection") << QStringLiteral("Отчеты") << false << int(AutoExit::NoConnection);
    }

    void runsTheRequestedTemplate()
    {
        QFETCH(QString, requested);
        QFETCH(bool, connects);
        QFETCH(int, status);
        testsupport::ProgramFolder home;
        // The settings file is written as the program stores it: ANSI bytes with CRLF line ends.
        // The [settings] value gives the copy-folder line, and the [Subscribes] entry declares the
        // template.
        home.write(QStringLiteral("TelvarixReportSend.ini"),
                   settings::toAnsi(u"[settings]\r\nReportDirDest=/srv/copies\r\n[Subscribes]\r\nОтчеты={0A}\r\n"));
        SlowRun run(requested);
        int ended = -1;
        // The code handed to onEnded is compared with exitCode(), so both must report the same
        // status.
        run.onEnded = [&ended](int code) { ended = code; };
        run.errorOutput = [](const QString&) {};
        run.connectResult = connects;
        run.start();
        // The run proceeds through the event loop, and QTRY_VERIFY_WITH_TIMEOUT keeps the loop
        // spinning while it polls.
        QTRY_VERIFY_WITH_TIMEOUT(run.hasEnded(), 5000);
        QCOMPARE(ended, status);
        QCOMPARE(run.exitCode(), status);
        const QStringList lines = run.lines();
        // Every run begins with a separator, then the copy folder and the mode line, and ends with
        // a separator, whatever its status.
        QVERIFY(lines.first().startsWith(QStringLiteral("---------- ")));
        QCOMPARE(lines.mid(1, 2), (QStringList{QStringLiteral("Директория копирования отчетов: /srv/copies"),
                                               QStringLiteral("Режим автоматического запуска")}));
        QVERIFY(lines.last().startsWith(QStringLiteral("---------- ")));
        // Only a Completed run actually runs the template, so only then do the start and end lines
        // appear.
        const bool ran = status == int(AutoExit::Completed);
        QCOMPARE(run.ran, ran ? QStringList{QStringLiteral("Отчеты")} : QStringList{});
        QCOMPARE(lines.contains(QStringLiteral("Старт обработки шаблона рассылки: Отчеты")), ran);
        QCOMPARE(lines.contains(QStringLiteral("Обработка завершена")), ran);
        QCOMPARE(lines.contains(QStringLiteral("Ошибка. Заданный шаблон рассылки не найден в предустановках:") + requested),
                 status == int(AutoExit::UnknownTemplate));
        QCOMPARE(lines.contains(QStringLiteral("Нет подключения к серверу TLX или RS")), !connects);
        // Every line kept in memory must also be in the log file, no more and no fewer.
        QCOMPARE(logFileLines(home, run), lines.size());
    }

    // A file edited by hand may keep its lists in any order: the run takes them in the template page's
    // order, and the stored codes as the window's choices stand for them.
    void takesTheTemplateAsTheWindowShowsIt()
    {
        testsupport::ProgramFolder home;
        // Lower- and upper-case, Cyrillic and Latin names are mixed, so the sorted order is bound
        // to differ from the order written to the file.
        const QStringList entries = {QStringLiteral("б/1"), QStringLiteral("B/1"), QStringLiteral("а/1"), QStringLiteral("Б/2")};
        const QStringList emails = {QStringLiteral("Z@example.test"), QStringLiteral("a@example.test")};
        home.write(QStringLiteral("TelvarixReportSend.ini"),
                   settings::toAnsi(QStringLiteral("[Subscribes]\r\nОтчеты={0A}\r\n[Reports]\r\nОтчеты=") +
                                    templates::encodeList(entries) + QStringLiteral("\r\n[Emails]\r\nОтчеты=") +
                                    templates::encodeList(emails) +
                                    QStringLiteral("\r\n[ReportExtention]\r\nОтчеты=XLS\r\n[SaveReportFormat]\r\nОтчеты=7\r\n")));
        SlowRun run(QStringLiteral("Отчеты"));
        run.errorOutput = [](const QString&) {};
        run.connectResult = true;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.hasEnded(), 5000);
        // The page's collation is the platform's (ICU here, the Windows API there); either way not the file's order.
        QVERIFY(templates::sorted(entries) != entries);
        QCOMPARE(run.taken.entries, templates::sorted(entries));
        QCOMPARE(run.taken.recipients, templates::sorted(emails));
        // The stored extension XLS yields the format EXCEL and the lower-case extension "xls".
        QCOMPARE(run.taken.format, QStringLiteral("EXCEL"));
        QCOMPARE(run.taken.extension, QStringLiteral("xls"));
        QCOMPARE(run.taken.action, QStringLiteral("0")); // an unknown code: the first item
    }

    // The run ends once, however it ends, and its log file has every line once.
    void endsOnce_data()
    {
        // Each row names how the run is stopped, the exit status expected, and the line the log
        // must end with. A run closed by hand adds nothing after the mode line.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("watchdog") << QStringLiteral("watchdog") << int(AutoExit::Watchdog)
                                  << QStringLiteral("Неизвестная ошибка");
        QTest::newRow("closed by hand") << QStringLiteral("close") << int(AutoExit::Interrupted)
                                        << QStringLiteral("Режим автоматического запуска");
        QTest::newRow("termination signal") << QStringLiteral("signal") << int(AutoExit::Interrupted)
                                            << QStringLiteral("Работа прервана сигналом завершения");
    }

    void endsOnce()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, lastLine);
        // A watchdog set through the environment would replace the 1800 ms interval this row
        // depends on.
        if (how == u"watchdog" && !qEnvironmentVariableIsEmpty("TELVARIX_TEST_WATCHDOG_MS"))
            QSKIP("the environment sets the watchdog");
        testsupport::ProgramFolder home;
        SlowRun run(QStringLiteral("X"));
        run.errorOutput = [](const QString&) {};
        // The connection takes 2500 ms. The 1800 ms watchdog, or the close or signal at 2000 ms,
        // therefore hits while the run is still connecting.
        run.connectMs = 2500;
        run.start();
        // 60000 ms keeps the watchdog out of the close and signal rows.
        run.setWatchdogInterval(how == u"watchdog" ? 1800 : 60000);
        bool busyWhenAsked = false;
        QTimer::singleShot(2000, &run, [&] {
            // This records that the run had not ended on its own before the stop arrived.
            busyWhenAsked = !run.hasEnded();
            if (how == u"close")
                run.requestClose();
            else if (how == u"signal")
                run.terminationSignal();
        });
        QTRY_VERIFY_WITH_TIMEOUT(run.hasEnded(), 10000);
        QVERIFY(busyWhenAsked);
        QCOMPARE(run.exitCode(), status);
        const QStringList lines = run.lines();
        QCOMPARE(lines.last(), lastLine);
        // The watchdog's message must appear exactly once, even though the connection ends later.
        QCOMPARE(lines.count(QStringLiteral("Неизвестная ошибка")), how == u"watchdog" ? 1 : 0);
        // The connection's end, after the run was told to stop, says nothing.
        QVERIFY(!lines.contains(QStringLiteral("Нет подключения к серверу TLX или RS")));
        QCOMPARE(logFileLines(home, run), lines.size());
        // The last-words object must report the same status as exitCode().
        QCOMPARE(run.lastWords()->exitStatus(-1), status);
    }

    // runThrows makes the template run throw a std::runtime_error. The run must end with
    // EscapedError, log the error as lines, and pass a joined message to errorOutput.
    void escapedErrorEndsTheRun()
    {
        testsupport::ProgramFolder home;
        home.write(QStringLiteral("TelvarixReportSend.ini"), settings::toAnsi(u"[Subscribes]\r\nОтчеты={0A}\r\n"));
        SlowRun run(QStringLiteral("Отчеты"));
        QStringList told;
        run.errorOutput = [&told](const QString& text) { told << text; };
        run.connectResult = true;
        run.runThrows = true;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.hasEnded(), 5000);
        QCOMPARE(run.exitCode(), int(AutoExit::EscapedError));
        const QStringList lines = run.lines();
        // The boxes a person would have seen, as lines, then the separator.
        const qsizetype general = lines.indexOf(QStringLiteral("Произошла ошибка в ходе выполнения действия"));
        QVERIFY(general > 0);
        // The logged line carries the exception's text, then its type name and a trailing blank.
        QCOMPARE(lines.at(general + 1), QStringLiteral("run failed std::runtime_error "));
        QVERIFY(lines.at(general + 2).startsWith(QStringLiteral("---------- ")));
        QVERIFY(!lines.contains(QStringLiteral("Обработка завершена")));
        // errorOutput gets the general message and the exception text joined by ": ".
        QVERIFY(told.contains(QStringLiteral("Произошла ошибка в ходе выполнения действия: run failed")));
        QCOMPARE(logFileLines(home, run), lines.size());
    }

    // A folder stands at the settings path, so reading it fails. The run must end with
    // SettingsUnreadable, log the path, and leave the folder in place rather than write a file
    // over it.
    void unreadableSettingsAreNeitherUsedNorOverwritten()
    {
        testsupport::ProgramFolder home;
        const QString ini = home.file(QStringLiteral("TelvarixReportSend.ini"));
        QVERIFY(QDir().mkpath(ini)); // a folder in its place
        SlowRun run(QStringLiteral("X"));
        run.errorOutput = [](const QString&) {};
        run.connectResult = true;
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.hasEnded(), 5000);
        QCOMPARE(run.exitCode(), int(AutoExit::SettingsUnreadable));
        QVERIFY(run.lines().contains(QStringLiteral("Ошибка чтения файла настроек: ") + ini));
        QVERIFY(QFileInfo(ini).isDir());
    }

    // The close writes back only what the run changed; the values it worked with are the file's.
    void settingsAsTheFileHoldsThem()
    {
        testsupport::ProgramFolder home;
        // "2 525" shows that blanks inside the port are ignored, giving 2525. WatchdogMinutes=25
        // becomes 25 × 60 × 1000 = 1 500 000 ms.
        const QByteArray file =
            settings::toAnsi(u"[settings]\r\nServerURL=10.0.0.5\r\nSMTPPort=2 525\r\nWatchdogMinutes=25\r\nRetryMinutes=0\r\n");
        home.write(QStringLiteral("TelvarixReportSend.ini"), file);
        SlowRun run(QStringLiteral("X"));
        run.errorOutput = [](const QString&) {};
        run.start();
        // The settings are already read when start() returns, since they are checked before the
        // run ends.
        QCOMPARE(run.settingsValue().serverUrl, QStringLiteral("10.0.0.5"));
        QCOMPARE(run.settingsValue().smtpPort, 2525);
        if (qEnvironmentVariableIsEmpty("TELVARIX_TEST_WATCHDOG_MS"))
            QCOMPARE(run.watchdogInterval(), 25 * 60 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(run.hasEnded(), 5000);
        // No connection result is set here, and the run ends with NoConnection.
        QCOMPARE(run.exitCode(), int(AutoExit::NoConnection));
        const QString after = settings::fromAnsi(home.read(QStringLiteral("TelvarixReportSend.ini")));
        // After the close, the file still holds the values it was given.
        QVERIFY(after.contains(QStringLiteral("ServerURL=10.0.0.5")));
        QVERIFY(after.contains(QStringLiteral("WatchdogMinutes=25")));
    }
};

// The tests need no GUI, so a QCoreApplication drives their event loop.
QTEST_GUILESS_MAIN(TestAutomaticRun)
#include "tst_AutomaticRun.moc"
