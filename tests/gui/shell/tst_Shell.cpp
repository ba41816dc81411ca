// The shell of the main window: start-up, the first tick, the watchdog, busy work and the close.
#include <QtTest>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/Application.h"
#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "reports/TemplateRunLock.h"
#include "settings/CodePage.h"
#include "settings/ProgramFolder.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/SlowRun.h"
#include "tests/support/TestSupport.h"

namespace {

// An empty memo yields no lines at all rather than a single empty string.
QStringList memoLines(const TForm1& form)
{
    const QString text = form.Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

using testsupport::busyWait;

// Stands in for a connection or run that takes a while.
class SlowForm : public TForm1
{
public:
    using TForm1::TForm1;
    // How long Connect and SubscribeExec block through busyWait; the tests schedule clicks that
    // must land inside these waits.
    int connectMs = 0;
    int runMs = 0;
    bool connectResult = false;
    bool runThrows = false;
    bool visibleAfterRun = false;
    QList<bool> serverButtonsDuringRun;

    // Stands in for the real connection: nothing is contacted, and the result is whatever the test
    // set.
    bool Connect() override
    {
        busyWait(connectMs);
        return connectResult;
    }
    // Stands in for a template run: it records the server buttons' state mid-run, waits, then
    // either throws or records whether the window is still visible.
    bool SubscribeExec(const QString&) override
    {
        // The task page opened during the run: its button waits with the others.
        ensureTaskPage();
        serverButtonsDuringRun = {RzBitBtn1->isEnabled(), RzBitBtn11->isEnabled(), RzBitBtn9->isEnabled(),
                                  RzBitBtn18->isEnabled()};
        busyWait(runMs);
        if (runThrows)
            throw std::runtime_error("run failed");
        visibleAfterRun = isVisible();
        return true;
    }
};

void selectFirstTemplate(TForm1& form)
{
    // Takes the first template under the first top-level node; each caller adds that template
    // before calling this.
    QTreeWidgetItem* item = form.RzListView2->topLevelItem(0)->child(0);
    form.RzListView2->setCurrentItem(item);
    item->setSelected(true);
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts with no queued answers and an empty record of shown boxes; the comma
    // operator runs both calls.
    void init() { MessDlgs::clearNextAnswers(), MessDlgs::takeShown(); }

    void interactiveStartLogsTwoLines()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        // FormCreate creates the Reports folder in the program folder and stamps today's date, but
        // it logs nothing itself.
        form.FormCreate();
        QVERIFY(!form.AutoMode);
        QVERIFY(QDir(home.file(QStringLiteral("Reports"))).exists());
        QCOMPARE(form.ReportsDir, home.path() + QStringLiteral("Reports"));
        QCOMPARE(form.LogDateStamp, QDate::currentDate().toString(QStringLiteral("dd_MM_yyyy")));
        QVERIFY(memoLines(form).isEmpty());
        // The two start lines arrive later, from the first tick, within five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(memoLines(form).size(), 2, 5000);
        QVERIFY(memoLines(form).at(0).startsWith(QStringLiteral("---------- ")));
        QCOMPARE(memoLines(form).at(1), QStringLiteral("Директория копирования отчетов: "));
        // Another 300 ms pass and there are still two lines, so later ticks do not repeat the
        // start lines.
        busyWait(300);
        QCOMPARE(memoLines(form).size(), 2);
        QVERIFY(form.isVisible() || !form.closeRequested());
        // An interactive start writes no log file.
        QVERIFY(QDir(home.path()).entryList({QStringLiteral("*_Log.txt")}).isEmpty());
    }

    void errorHandlerTexts()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        form.FormCreate();
        const auto answerOk = [](int boxes) {
            for (int i = 0; i < boxes; ++i)
                MessDlgs::setNextAnswer(TModalResult::OK);
        };
        answerOk(2);
        // guard catches the exception and shows two boxes, each answered by one queued OK: a
        // general sentence, then the exception's text followed by its type name and a trailing
        // space.
        form.guard([] { throw std::invalid_argument("bad value"); });
        QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).text, QStringLiteral("Произошла ошибка в ходе выполнения действия"));
        QCOMPARE(shown.at(1).text, QStringLiteral("bad value std::invalid_argument "));

        // While a task is being created, guard shows a single box with the task text instead.
        form.TaskCreating = true;
        answerOk(1);
        form.guard([] { throw std::runtime_error("COM failure"); });
        shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        // The two-line task text, then why as its second paragraph.
        QCOMPARE(shown.at(0).text,
                 QStringLiteral("Ошибка созания задания\rПроверьте Логин и Пароль администратора\n\nCOM failure"));
        // guard clears the flag, so the next error is back to the two general boxes.
        QVERIFY(!form.TaskCreating);

        answerOk(2);
        form.guard([] { throw std::runtime_error("next"); });
        QCOMPARE(MessDlgs::takeShown().size(), 2); // the general texts again
        QVERIFY(memoLines(form).isEmpty());        // the handler writes nothing to the log
    }

    void closeDuringRunCompletesAfterIt()
    {
        testsupport::ProgramFolder home;
        SlowForm form(QStringList{});
        // The run takes 800 ms, and the exit button is clicked 200 ms into it.
        form.runMs = 800;
        form.FormCreate();
        form.SubscribesList = {};
        // The template "Отчеты" with id {X} goes under the first top-level node, where
        // selectFirstTemplate looks.
        auto* item = new QTreeWidgetItem(form.RzListView2->topLevelItem(0), {QStringLiteral("Отчеты"), QStringLiteral("{X}")});
        Q_UNUSED(item);
        selectFirstTemplate(form);
        form.show();
        QTimer::singleShot(200, &form, [&form] { form.RzBitBtn12->click(); });
        // The run happens inside this click, so click() returns only after it ends; the queued
        // exit click fires during the wait.
        form.RzBitBtn11->click();
        // All four server buttons are disabled during the run, including the one from the task
        // page that was built mid-run.
        QCOMPARE(form.serverButtonsDuringRun, QList<bool>({false, false, false, false}));
        QVERIFY(form.visibleAfterRun); // the exit waited for the run
        QVERIFY(form.closeRequested());
        // The close that was requested during the run takes effect only after it, and the guard
        // and buttons are restored.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 3000);
        QVERIFY(!form.JobRunning);
        QVERIFY(form.RzBitBtn1->isEnabled());
        QVERIFY(form.RzBitBtn18->isEnabled());
    }

    void runButtonLogsAndResetsGuard()
    {
        testsupport::ProgramFolder home;
        SlowForm form(QStringList{});
        form.FormCreate();
        // With nothing selected, the click neither runs nor logs.
        form.RzBitBtn11->click(); // nothing selected: nothing happens
        QVERIFY(memoLines(form).isEmpty());
        new QTreeWidgetItem(form.RzListView2->topLevelItem(0), {QStringLiteral("Отчеты"), QStringLiteral("{X}")});
        selectFirstTemplate(form);
        // With an abort already requested, the run still logs its start line and its completion
        // line, and the guard is cleared.
        form.AbortRequested = true;
        form.RzBitBtn11->click();
        QCOMPARE(memoLines(form), QStringList({QStringLiteral("Обработка шаблона рассылки: Отчеты"),
                                               QStringLiteral("Обработка задания завершена")}));
        QVERIFY(!form.JobRunning);
    }

    // Another run of the template (the night's, started by the scheduler) holds it: a box, and nothing runs.
    void runOfARunningTemplateShowsABox()
    {
        testsupport::ProgramFolder home;
        SlowForm form(QStringList{});
        form.FormCreate();
        new QTreeWidgetItem(form.RzListView2->topLevelItem(0), {QStringLiteral("Отчеты"), QStringLiteral("{X}")});
        selectFirstTemplate(form);
        // Holds the template's run lock as another run would, so the window must refuse with one
        // box and log nothing.
        auto other = reports::TemplateRunLock::tryLock(settings::programFolder(), QStringLiteral("Отчеты"));
        QVERIFY(other);
        MessDlgs::takeShown();
        MessDlgs::setNextAnswer(TModalResult::OK);
        form.RzBitBtn11->click();
        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QStringLiteral("Шаблон рассылки уже выполняется: Отчеты"));
        QVERIFY(memoLines(form).isEmpty());
        // Releasing the lock lets the next click run the template.
        other.reset();
        form.AbortRequested = true;
        form.RzBitBtn11->click();
        QCOMPARE(memoLines(form).first(), QStringLiteral("Обработка шаблона рассылки: Отчеты"));
        // The window's own run let go of the template when it ended.
        QVERIFY(!reports::isTemplateRunning(settings::programFolder(), QStringLiteral("Отчеты")));
    }

    void runGuardClearedAfterEscapedError()
    {
        testsupport::ProgramFolder home;
        SlowForm form(QStringList{});
        form.FormCreate();
        new QTreeWidgetItem(form.RzListView2->topLevelItem(0), {QStringLiteral("Отчеты"), QStringLiteral("{X}")});
        selectFirstTemplate(form);
        // The run throws; guard shows its two general boxes, answered by the two queued OKs, and
        // JobRunning must still end false.
        form.runThrows = true;
        MessDlgs::setNextAnswer(TModalResult::OK);
        MessDlgs::setNextAnswer(TModalResult::OK);
        form.RzBitBtn11->click();
        QCOMPARE(MessDlgs::takeShown().size(), 2);
        // The template list must not refuse every later selection as if the run were still going.
        QVERIFY(!form.JobRunning);
    }

    void runButtonAfterModeChangeDuringConnect_data()
    {
        // editingBefore says whether template editing is on when the connect starts; during the
        // 600 ms connect the timer clicks RzBitBtn16 to save and leave editing, or RzBitBtn15 to
        // enter it.
        QTest::addColumn<bool>("editingBefore");
        QTest::addColumn<bool>("runEnabledAfter");
        QTest::newRow("saved during the connect") << true << true;
        QTest::newRow("editing started during the connect") << false << false;
    }

    void runButtonAfterModeChangeDuringConnect()
    {
        QFETCH(bool, editingBefore);
        QFETCH(bool, runEnabledAfter);
        testsupport::ProgramFolder home;
        SlowForm form(QStringList{});
        form.connectMs = 600;
        form.FormCreate();
        new QTreeWidgetItem(form.RzListView2->topLevelItem(0), {QStringLiteral("Отчеты"), QStringLiteral("{X}")});
        selectFirstTemplate(form);
        if (editingBefore)
            form.RzBitBtn15->click();
        QPushButton* toggle = editingBefore ? form.RzBitBtn16 : form.RzBitBtn15;
        QTimer::singleShot(200, &form, [toggle] { toggle->click(); });
        form.RzBitBtn1->click();
        QCOMPARE(form.templateEditing(), !editingBefore);
        // The run button's state after the connect follows the mode at the connect's end, not at
        // its start.
        QCOMPARE(form.RzBitBtn11->isEnabled(), runEnabledAfter);
        QVERIFY(form.RzBitBtn1->isEnabled());
    }

    void abortAndMemoDoubleClick()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        form.FormCreate();
        // The abort button only sets the flag; a double-click on the memo clears the log.
        form.RzBitBtn21->click();
        QVERIFY(form.AbortRequested);
        form.addLogLine(QStringLiteral("строка"));
        QTest::mouseDClick(form.Memo1->viewport(), Qt::LeftButton);
        QVERIFY(memoLines(form).isEmpty());
    }

    void connectButtonFailureLine()
    {
        testsupport::ProgramFolder home;
        SlowForm form(QStringList{});
        form.FormCreate();
        // A failed connect logs one line and leaves IsConnected false.
        form.RzBitBtn1->click();
        QCOMPARE(memoLines(form), QStringList{QStringLiteral("Ощибка подключения к серверу TLX и RS")});
        QVERIFY(!form.IsConnected);
        form.connectResult = true;
        form.RzBitBtn1->click();
        // The catalogue then finds no bound service (this form only pretends to connect).
        QCOMPARE(memoLines(form).mid(1), (QStringList{QStringLiteral("Успешное подключение к серверу TLX и RS"),
                                                      QStringLiteral("Нет подключения к серверу TLX и RS")}));
        QVERIFY(form.IsConnected);
    }

    void terminationSignalClosesInteractiveWindow()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        form.FormCreate();
        form.show();
        // A changed login, so the saved file shows that the close went through the settings save.
        form.Edit2->setText(QStringLiteral("оператор"));
        form.terminationSignal();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 5000);
        // Closed as by the exit button: the settings are saved, no log file is written.
        QVERIFY(
            settings::fromAnsi(home.read(QStringLiteral("TelvarixReportSend.ini"))).contains(QStringLiteral("Login=оператор")));
        QVERIFY(QDir(home.path()).entryList({QStringLiteral("*_Log.txt")}).isEmpty());
        // For an interactive window, the termination line is not logged.
        QVERIFY(!memoLines(form).contains(QStringLiteral("Работа прервана сигналом завершения")));
    }

    void unreadableSettingsInteractive()
    {
        testsupport::ProgramFolder home;
        const QString ini = home.file(QStringLiteral("TelvarixReportSend.ini"));
        // A directory at the file's path makes reading fail without relying on file permissions.
        QVERIFY(QDir().mkpath(ini)); // a folder in its place
        // One queued OK answers the error box that FormCreate shows.
        MessDlgs::setNextAnswer(TModalResult::OK);
        TForm1 form(QStringList{});
        form.FormCreate();
        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, MessDlgs::Kind::Error);
        QCOMPARE(shown.at(0).text, QStringLiteral("Ошибка чтения файла настроек: ") + ini);
        // The window keeps the text of the read error.
        QCOMPARE(form.settingsReadError(), shown.at(0).text);

        // Readable again by the close: the window holds defaults, which must not replace it.
        QVERIFY(QDir(ini).removeRecursively());
        const QByteArray kept = settings::toAnsi(u"[settings]\r\nLogin=оператор\r\n");
        home.write(QStringLiteral("TelvarixReportSend.ini"), kept);
        form.show();
        QVERIFY(form.close());
        // The close must leave the file byte for byte as written, because the window holds
        // defaults and not the file's content.
        QCOMPARE(home.read(QStringLiteral("TelvarixReportSend.ini")), kept);
    }

    void templateLoadFromUnreadableFile()
    {
        testsupport::ProgramFolder home;
        home.write(QStringLiteral("TelvarixReportSend.ini"),
                   settings::toAnsi(u"[Subscribes]\r\nОтчеты={0A}\r\n[Emails]\r\n{0A}=a@example.com\r\n"));
        TForm1 form(QStringList{});
        form.FormCreate();
        const QString ini = home.file(QStringLiteral("TelvarixReportSend.ini"));
        // The file is replaced by a directory after start-up, so loading template data returns
        // false and logs one line.
        QVERIFY(QFile::remove(ini));
        QVERIFY(QDir().mkpath(ini));
        QVERIFY(!form.LoadSubscribesData(QStringLiteral("Отчеты")));
        QCOMPARE(memoLines(form), QStringList{QStringLiteral("Ошибка загрузки данных предустановок")});
    }

    // The window of an automatic run shows it: its lines as they come, busy buttons, and the exit
    // button asks the run to end; the run's end closes the window.
    void windowShowsAnAutomaticRun()
    {
        testsupport::ProgramFolder home;
        // Template X is run automatically by the test's SlowRun; its error output is silenced and
        // its connect takes 1500 ms.
        testsupport::SlowRun run(QStringLiteral("X"));
        run.errorOutput = [](const QString&) {};
        run.connectMs = 1500;
        TForm1 form({QStringLiteral("/a"), QStringLiteral("/X")});
        // The window watches the run before the run starts, and the memo is later expected to
        // equal run.lines() exactly.
        form.watch(run);
        run.start();
        form.FormCreate();
        form.show();
        QVERIFY(form.AutoMode);
        bool connectingWhenClicked = false;
        // At 2200 ms the connect button must still be disabled and the memo must mirror the run's
        // lines; the exit click then asks the run to end, and the run's end closes the window with
        // the Interrupted exit code.
        QTimer::singleShot(2200, &form, [&] {
            connectingWhenClicked = !form.RzBitBtn1->isEnabled();
            QCOMPARE(memoLines(form), run.lines());
            form.RzBitBtn12->click();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 8000);
        QVERIFY(run.hasEnded());
        QVERIFY(connectingWhenClicked);
        QCOMPARE(run.exitCode(), int(AutoExit::Interrupted));
        QCOMPARE(memoLines(form), run.lines());
        QVERIFY(memoLines(form).contains(QStringLiteral("Режим автоматического запуска")));
    }

    void unusableCodePageBox()
    {
        MessDlgs::setNextAnswer(TModalResult::OK);
        // The problem text built for UTF-8 and the named environment variable becomes the box
        // text.
        const QString problem = settings::codePageProblem(QStringLiteral("UTF-8"), QStringLiteral("TELVARIX_CODEPAGE"));
        // Both modes return the CodePageUnusable exit code; the second argument set to true
        // suppresses the box.
        QCOMPARE(TelvarixApplication::refuseCodePage(problem, false), int(AutoExit::CodePageUnusable));
        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).text, problem);
        QCOMPARE(TelvarixApplication::refuseCodePage(problem, true), int(AutoExit::CodePageUnusable));
        QVERIFY(MessDlgs::takeShown().isEmpty()); // nobody is at the screen
    }
};

TELVARIX_GUI_TEST_MAIN(TestShell)
#include "tst_Shell.moc"
