// The button "Проверить" and its dialog against the simulator: the selected template's check in a table,
// copied as text, the status pane meanwhile, and a close of the dialog that cancels.
#include <QtTest>

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/CheckDialog.h"
#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "settings/IniFile.h"
#include "templates/TemplateName.h"
#include "templates/TemplateStore.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds a QString from a UTF-8 literal, so the Cyrillic names and texts below compare as written.
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Saves a template with one set of emails and report entries, then adds its name to the Subscribes
// section with a fresh id from newTemplateId. saveTemplate throws settings::WriteError if the file
// cannot be replaced.
void addTemplate(const QString& path, const QString& name, const QStringList& emails, const QStringList& entries)
{
    settings::IniFile file(path);
    // Only the action is given, as code "0". The three empty optionals leave their codes as
    // stored, and a new file stores none, so loading gives the defaults.
    templates::saveTemplate(file, name, emails, entries, {s("0"), {}, {}, {}});
    file.writeString(s("Subscribes"), name, templates::newTemplateId());
}

// Searches the whole tree for the exact name and takes the first match that has a parent. A
// top-level row with the same text is passed over. Gives nullptr when no template row matches.
QTreeWidgetItem* templateItem(const TForm1& form, const QString& name)
{
    for (QTreeWidgetItem* item : form.RzListView2->findItems(name, Qt::MatchExactly | Qt::MatchRecursive))
        if (item->parent())
            return item;
    return nullptr;
}

} // namespace

class TestCheckDialog : public QObject
{
    Q_OBJECT

private slots:
    // The simulator is started once for all test functions; a failed start reports its error text.
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }
    // Runs before each test: a fresh program folder, two templates written before the form exists,
    // and a shown form with "Бухгалтерия" selected. The check only runs for the selected template.
    void init()
    {
        MessDlgs::clearNextAnswers();
        // Clears any fault left by an earlier test, such as the hang set by
        // closingTheDialogCancels.
        QVERIFY(m_sim.control({{s("reset"), true}}));
        m_home = std::make_unique<testsupport::ProgramFolder>();
        // The task list is read from scratch folders, never from the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_xdg.path()));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString ini = m_home->file(s("TelvarixReportSend.ini"));
        // "Бухгалтерия" holds two reports. The second, "Удаленный", is the one the check must
        // report as an error.
        addTemplate(ini, s("Бухгалтерия"), {s("buh@company.example")},
                    {s("Опоздания за месяц/Бухгалтерия"), s("Опоздания за месяц/Удаленный")});
        // "Охрана" is never selected, so none of the check's rows may name it.
        addTemplate(ini, s("Охрана"), {s("sec@company.example")}, {s("Эвакуационный отчет/Внутри")});
        m_form = std::make_unique<TForm1>(QStringList{});
        TForm1& form = *m_form;
        form.FormCreate();
        // Stopped so the form's own timer does not act while the test drives the window.
        form.Timer1->stop();
        form.Edit1->setText(m_sim.acsAddress());
        form.Edit2->setText(m_sim.acsLogin());
        form.AdvEdit2->setText(m_sim.acsPassword());
        form.CACertFile = m_sim.caCert();
        form.Edit6->setText(s("localhost"));
        form.RzNumericEdit1->setValue(m_sim.smtpTlsPort());
        form.RzCheckBox9->setChecked(true);
        form.RzCheckBox8->setChecked(false);
        form.Edit7->setText(m_sim.smtpLogin());
        form.AdvEdit1->setText(m_sim.smtpPassword());
        // Shown so the dialog and its scroll bar get real geometry.
        form.show();
        QTreeWidgetItem* item = templateItem(form, s("Бухгалтерия"));
        QVERIFY(item);
        form.RzListView2->setCurrentItem(item);
        item->setSelected(true);
    }
    void cleanup()
    {
        // The form goes before the program folder it was created in.
        m_form.reset();
        m_home.reset();
    }

    void showsTheSelectedTemplatesCheck()
    {
        TForm1& form = *m_form;
        QVERIFY(form.checkButton);
        QCOMPARE(form.checkButton->text(), s("Проверить"));
        // What the window shows while the check runs: the pane, and timers that still fire.
        QStringList paneWhileRunning;
        // A zero-interval timer counts event-loop turns during the check. If the click blocked the
        // loop until the end, ticks stays 0.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(0);
        // And the dialog, which keeps its first line in view as lines come in.
        int offTopWhileRunning = 0;
        // Holds the rowsInserted connection. The !watch test in the lambda keeps it from being
        // connected twice.
        QMetaObject::Connection watch;
        const auto watchDialog = [&] {
            if (form.checkDialog && !watch)
                watch = connect(form.checkDialog->table->model(), &QAbstractItemModel::rowsInserted, [&] {
                    // Each new row records the status pane's text and whether the table has left
                    // its top. The first recorded text must be "Проверка…".
                    paneWhileRunning << form.RzStatusPane1->text();
                    const QScrollBar* bar = form.checkDialog->table->verticalScrollBar();
                    // The bool adds 0 or 1, counting the rows at which the view was not at the
                    // top.
                    offTopWhileRunning += bar->value() != bar->minimum();
                });
        };
        // Fires once the check first lets events run. If checkDialog does not exist yet, no watch
        // is connected and paneWhileRunning stays empty, which fails the checks after the click.
        QTimer::singleShot(0, watchDialog);
        // Returns only after the check has ended; the results are read right after it.
        QTest::mouseClick(form.checkButton, Qt::LeftButton);
        ticker.stop();

        app::CheckDialog* dialog = form.findChild<app::CheckDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->table->rowCount() > 10);
        // One table row per result.
        QCOMPARE(dialog->table->rowCount(), dialog->results().size());
        // More lines than fit, and the first of them in view.
        QVERIFY(dialog->table->verticalScrollBar()->maximum() > 0);
        QCOMPARE(dialog->table->rowAt(0), 0);
        QCOMPARE(offTopWhileRunning, 0);
        QVERIFY(ticks > 0);
        QVERIFY(!paneWhileRunning.isEmpty());
        QCOMPARE(paneWhileRunning.first(), s("Проверка…"));

        // errorRow ends as the last error row that is not wine's Task Scheduler row. The columns,
        // as the assertions below use them, are: state (icon, with the state in UserRole), what
        // was checked, the message, and the hint.
        int errorRow = -1;
        int wineErrors = 0; // wine's Task Scheduler cannot count tasks (IRegisteredTaskCollection::get_Count)
        for (int row = 0; row < dialog->table->rowCount(); ++row) {
            QVERIFY(!dialog->table->item(row, 1)->text().contains(s("Охрана")));
            QVERIFY(!dialog->table->item(row, 0)->icon().isNull());
            if (dialog->table->item(row, 0)->data(Qt::UserRole).toString() != s("ОШИБКА"))
                continue;
            // Under wine the Task Scheduler rows count as extra errors. They are added to the
            // expected total in the summary.
            if (testsupport::underWine() && dialog->table->item(row, 1)->text() == s("Планировщик заданий"))
                ++wineErrors;
            else
                errorRow = row;
        }
        QVERIFY(errorRow >= 0);
        QCOMPARE(dialog->table->item(errorRow, 1)->text(), s("Шаблон «Бухгалтерия»: отчет Опоздания за месяц/Удаленный"));
        QVERIFY(dialog->table->item(errorRow, 2)->text().contains(s("«Удаленный»")));
        QVERIFY(!dialog->table->item(errorRow, 3)->text().isEmpty());
        // The summary ends with the error count. For example, "ошибок 1" without wine, or "ошибок
        // 2" with one wine scheduler row.
        QVERIFY(dialog->summary->text().endsWith(s("ошибок ") + QString::number(1 + wineErrors)));
        QCOMPARE(form.RzStatusPane1->text(), dialog->summary->text());

        // Cleared so that the text read below can only come from the copy button.
        QApplication::clipboard()->clear();
        QTest::mouseClick(dialog->copyButton, Qt::LeftButton);
        // Empty parts are skipped, so a trailing newline adds no line.
        const QStringList copied = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
        // One line per row, plus the summary as the last line.
        QCOMPARE(copied.size(), dialog->table->rowCount() + 1);
        // A copied row reads: state, a tab, what was checked, ": ", the message, " — ", the hint.
        QVERIFY(copied.contains(s("ОШИБКА\tШаблон «Бухгалтерия»: отчет Опоздания за месяц/Удаленный: ") +
                                dialog->table->item(errorRow, 2)->text() + s(" — ") + dialog->table->item(errorRow, 3)->text()));
        QCOMPARE(copied.last(), dialog->summary->text());
        // Empty journals show that the check rendered no report and sent no letter.
        QVERIFY(m_sim.journal(s("rs2005"), s("Render2")).isEmpty());
        QVERIFY(m_sim.journal(s("smtp"), s("DATA")).isEmpty());
        QVERIFY(form.checkButton->isEnabled());
    }

    // Lines come in while the check runs; the reader starts at the first, unless they scrolled away.
    void firstLineStaysInView_data()
    {
        QTest::addColumn<QString>("scroll"); // how the user scrolls once lines overflow, if at all
        QTest::newRow("untouched") << QString();
        QTest::newRow("a click below the handle") << s("page");
        QTest::newRow("the mouse wheel") << s("wheel");
        QTest::newRow("Ctrl+End in the table") << s("key");
    }
    void firstLineStaysInView()
    {
        QFETCH(QString, scroll);
        const bool userScrolls = !scroll.isEmpty();
        // The dialog is built directly on the form, with no check behind it; rows are fed by hand.
        app::CheckDialog dialog(m_form.get(), {});
        QTableWidget* table = dialog.table;
        QScrollBar* bar = table->verticalScrollBar();
        // True while the first row's second cell overlaps the visible part of the table.
        const auto firstInView = [table] {
            return table->visualItemRect(table->item(0, 1)).intersects(table->viewport()->rect());
        };
        // Adds count rows starting at index from. Index i fails when i % 7 == 3 (rows 4, 11, 18,
        // …); a failed row gets its message repeated 40 times and a hint. For example, i = 3 gives
        // "Проверка 4" with "найдено " forty times and then "4". letEventsRun after each row lets
        // layout and scrolling happen as during a real check.
        const auto addRows = [&dialog](int from, int count) {
            for (int i = from; i < from + count; ++i) {
                const bool failed = i % 7 == 3;
                dialog.addResult({failed ? check::State::Error : check::State::Ok, s("Проверка %1").arg(i + 1),
                                  s("найдено ").repeated(failed ? 40 : 1) + QString::number(i + 1),
                                  failed ? s("Исправьте настройки и проверьте снова.") : QString()});
                dialog.letEventsRun();
            }
        };
        // Two rounds use the same dialog, so start must bring the view back to the top each time.
        for (int round = 0; round < 2; ++round) {
            // The same dialog serves the next check, which starts at the top again.
            dialog.start(s("Проверка: все шаблоны"));
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.activateWindow();
            addRows(0, 15);
            // QTRY waits for the layout events that grow the scroll range.
            QTRY_VERIFY(bar->maximum() > bar->minimum()); // more lines than fit
            QCOMPARE(bar->value(), bar->minimum());
            QVERIFY(firstInView());
            // Stays at the minimum unless the user scrolls in this row of data.
            int scrolledTo = bar->minimum();
            if (scroll == u"page") {
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            } else if (scroll == u"wheel") {
                const QPointF at = table->viewport()->rect().center();
                QWheelEvent wheel(at, table->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(table->viewport(), &wheel);
            } else if (scroll == u"key") {
                // The first key only makes the first line current.
                QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
            }
            if (userScrolls) {
                // QTRY waits until the scroll has been applied before taking the position.
                QTRY_VERIFY(bar->value() > bar->minimum());
                scrolledTo = bar->value();
            }
            // Forty more rows, 55 in all.
            addRows(15, 40);
            QCOMPARE(table->rowCount(), 55);
            // Rows added later never move the bar. It stays at the top when untouched, and at the
            // user's place otherwise.
            QCOMPARE(bar->value(), scrolledTo);
            QCOMPARE(firstInView(), !userScrolls);
            dialog.finish(s("Итог: проверок 55"));
            // Lets any deferred scroll after finish happen before the last checks.
            QCoreApplication::processEvents();
            QCOMPARE(bar->value(), scrolledTo);
            // rowAt(0) is the row at the top edge of the viewport.
            QCOMPARE(table->rowAt(0) == 0, !userScrolls);
        }
    }

    void closingTheDialogCancels()
    {
        TForm1& form = *m_form;
        // The logon would wait a minute for an answer.
        QVERIFY(m_sim.control(
            {{s("fault"), QJsonObject{{s("operation"), s("GetVariable")}, {s("kind"), s("hang")}, {s("seconds"), 60}}}}));
        bool disabledMeanwhile = false;
        // Fires once the check lets events run. It waits until at least two results exist, records
        // whether both buttons are disabled, then clicks close 300 ms later. That timer is tied to
        // the dialog, so it does not fire without it.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(form.checkDialog && form.checkDialog->results().size() >= 2); // reachable, certificate
            disabledMeanwhile = !form.checkButton->isEnabled() && !form.RzBitBtn11->isEnabled();
            QTimer::singleShot(300, form.checkDialog, [&form] { form.checkDialog->closeButton->click(); });
        });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form.checkButton, Qt::LeftButton);
        // Far under the 60 s hang, so a return this soon means the close cut the wait short.
        QVERIFY2(clock.elapsed() < 30000, "the check waited for the server after the dialog closed");
        QVERIFY(disabledMeanwhile);
        // checkDialog is still held after the close, so its summary and results can be read.
        app::CheckDialog* dialog = form.checkDialog;
        QVERIFY(!dialog->isVisible());
        QVERIFY(dialog->summary->text().startsWith(s("Проверка прервана")));
        // The logon was cancelled while it hung, so no logon result may appear.
        for (const check::CheckResult& r : dialog->results())
            QVERIFY(!r.what.startsWith(s("Вход на сервер TLX")));
        QVERIFY(form.checkButton->isEnabled());
    }

private:
    testsupport::Simulator m_sim;
    QTemporaryDir m_xdg;
    std::unique_ptr<testsupport::ProgramFolder> m_home;
    std::unique_ptr<TForm1> m_form;
};

TELVARIX_GUI_TEST_MAIN(TestCheckDialog)
#include "tst_CheckDialog.moc"
