// The task page on Windows: a task made, listed and deleted through the Task Scheduler, from the
// running program's own controls. Under wine, a call that wine does not implement is named, never
// passed over.
#include <QtTest>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <windows.h>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the task tab of the main form from end to end: a task is created, listed and deleted
// through the form's own buttons, which reach the Windows Task Scheduler. A settings file holding
// one template is written first. The form is then built with its timer stopped, and boxes the test
// does not script answer at once. The create button takes its task name from one scripted input
// answer. Afterwards the shown boxes, the task list and the delete button are checked in that
// order. Under wine, a box that carries the not-implemented code makes the test skip and name the
// call instead of failing.
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The Task Scheduler call a box blames, from its cause "<call>: 0x80004001 ...".
QString notImplementedCall(const QList<testsupport::Box>& boxes)
{
    for (const testsupport::Box& box : boxes) {
        // indexOf gives -1 when the code is absent, and `at > 0` also turns down a match at the
        // very start, where no call name could come before it. section(u'\n', -1) keeps only the
        // last line before the code, so "Creating failed\nX::Y: 0x80004001 ..." yields "X::Y".
        const qsizetype at = box.text.indexOf(QStringLiteral(": 0x80004001"));
        if (at > 0)
            return box.text.left(at).section(u'\n', -1);
    }
    // An empty result means no box named an unimplemented call, and the caller then goes on to the
    // normal checks.
    return {};
}

} // namespace

// QtTest runs each private slot as one test function.
class TestWinTaskPage : public QObject
{
    Q_OBJECT

private slots:
    void createsListsAndDeletes();
};

void TestWinTaskPage::createsListsAndDeletes()
{
    // The form loads its templates from this folder's ini during FormCreate, so the file has to be
    // written before the form exists.
    testsupport::ProgramFolder folder;
    folder.write(s("TelvarixReportSend.ini"), "[Subscribes]\r\n"
                                              "\xC0\xF0\xF5\xE8\xE2={00000000-0000-0000-0000-000000000002}\r\n"); // Архив
    // Scripted answers and recorded boxes left over from earlier work are dropped, so every count
    // below starts from nothing.
    MessDlgs::clearNextAnswers();
    MessDlgs::takeShown();
    TForm1 form(QStringList{});
    form.FormCreate();
    // The timer is stopped so that it cannot fire and show boxes while the test is running.
    form.Timer1->stop();
    MessDlgs::setUnattended([](const QString&) {});
    form.RzPageControl1->setCurrentWidget(form.TabSheet2);
    form.RzCheckBox11->setChecked(true); // interactive: no password is asked for
    // Boxes raised by switching the tab or ticking the check box are thrown away, so the count at
    // 76 sees only the create click.
    MessDlgs::takeShown();
    // The name mixes Cyrillic, including Ё, with the process id, so two runs on one machine never
    // make tasks with the same name.
    const QString name = s("Проверка Ё ") + QString::number(GetCurrentProcessId());

    form.Edit3->setText(qEnvironmentVariable("USERNAME"));
    form.RzComboBox5->setEditText(s("Архив"));
    form.RzComboBox6->setCurrentIndex(1); // daily
    // The create click asks for the task name in an input box; this scripted answer presses OK
    // with that name.
    MessDlgs::setNextAnswer(TModalResult::OK, name);
    form.RzBitBtn18->click();
    const QList<testsupport::Box> boxes = testsupport::shownBoxes();
    // The wine gap is checked only under wine; on Windows, any box with the error code falls
    // through to the exact comparisons and fails them.
    if (testsupport::underWine()) {
        if (const QString call = notImplementedCall(boxes); !call.isEmpty())
            QSKIP(qPrintable(QStringLiteral("wine does not implement the Task Scheduler call %1").arg(call)));
    }
    // Exactly two boxes are allowed, and the last must announce success with the full name.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.last().text, s("Задача успешно создана: ") + name);

    // The loop keeps the last row with the name, and null means the Scheduler's listing lacks it.
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < form.RzListView3->topLevelItemCount(); ++i)
        if (form.RzListView3->topLevelItem(i)->text(0) == name)
            row = form.RzListView3->topLevelItem(i);
    QVERIFY2(row, "the new task is not listed");
    // Column 1 of the row has to mention the template the task runs.
    QVERIFY2(row->text(1).contains(s("Архив")), qPrintable(row->text(1)));

    // Delete works on the current item and shows no box at all, not even a confirmation.
    form.RzListView3->setCurrentItem(row);
    form.RzBitBtn19->click();
    QCOMPARE(testsupport::shownBoxes(), QList<testsupport::Box>());
    // No row may keep the name after the delete.
    for (int i = 0; i < form.RzListView3->topLevelItemCount(); ++i)
        QVERIFY(form.RzListView3->topLevelItem(i)->text(0) != name);
}

TELVARIX_GUI_TEST_MAIN(TestWinTaskPage)
#include "tst_WinTaskPage.moc"
