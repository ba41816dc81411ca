// The task page driven through its controls, with tasks written as systemd user units in a scratch folder.
#include <QtTest>

#include <limits>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QDateTimeEdit>
#include <QTreeWidget>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "reports/RunHistory.h"
#include "scheduler/SystemdTaskService.h"
#include "tests/support/FakeUserManager.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads a UTF-8 literal into a QString. Every Cyrillic expectation in the tests goes through it,
// so comparisons with the page's texts are made on characters rather than on raw bytes.
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

using testsupport::Box;
using testsupport::shownBoxes;

// Builds the expected Info box. The middle field is left empty, whereas AskName fills it with the
// input box's caption.
Box info(const QString& text)
{
    return {MessDlgs::Kind::Info, QString(), text};
}

// The Warning counterpart of info(), also with an empty middle field; the deferred and
// no-lingering cases use it.
Box warning(const QString& text)
{
    return {MessDlgs::Kind::Warning, QString(), text};
}

// Advice appended on its own line to every warning about unattended runs. It names "operator"
// because init sets USER to that value, so the two must change together.
const QString Lingering =
    s("\nЧтобы задания выполнялись без входа в систему, включите постоянный сеанс пользователя: loginctl enable-linger operator");

// Created without a user manager: stored for the next logon, and the box says it is not done yet.
Box deferred(const QString& name)
{
    // The name is spliced between fixed parts as the page reports it. With a padded answer such as
    // "  Каждый день  ", the checks row expects the trimmed name here.
    return warning(s("Задача создана: ") + name +
                   s(", но она не запустится, пока пользователь не войдет в систему: диспетчер служб пользователя systemd "
                     "сейчас недоступен.") +
                   Lingering);
}

// The task list's column count. The last column, index 6, is "Итог", which the outcome tests read
// with text(6).
constexpr int RzListView3Columns = 7;
// Marks outcomeColumn_data rows where the fake manager reports no last trigger at all. The minimum
// int cannot collide with the offsets of up to an hour used by the other rows.
constexpr int NeverRan = std::numeric_limits<int>::min();

// The input box that the create button shows once its checks pass. Its reply is whatever
// MessDlgs::setNextAnswer queued before the click.
const Box AskName{MessDlgs::Kind::Input, s("Введие имя задачи"), s("Имя:")};
// QChar(13) joins the two lines of this text. refusedNameIsAFailedCreation appends a blank line
// and the cause to it.
const Box CreationFailed = info(s("Ошибка созания задания") + QChar(13) + s("Проверьте Логин и Пароль администратора"));

// Yields an empty array when the file is missing or cannot be opened. A timer that was never
// written therefore reads as an empty string, and the contains() checks on it fail instead of
// aborting.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects only columns 0 to 5, leaving out the outcome column, which the tests check separately
// by index 6.
QStringList rowTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int c = 0; c < 6; ++c)
        texts << item->text(c);
    return texts;
}

} // namespace

// Each slot runs against a fresh program folder and scratch XDG tree built by init and torn down
// by cleanup. This keeps unit files, run history and queued dialog answers from carrying over
// between tests.
class TestTaskPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pageSetup();
    void runTypeEnablesItsControls();
    void dailyTicksEveryWeekday();
    void outcomeColumnInView_data();
    void outcomeColumnInView();
    void setBit();
    void checks_data();
    void checks();
    void createsListsAndDeletes();
    void oneTimeDescription_data();
    void oneTimeDescription();
    void refusedNameIsAFailedCreation();
    void unattendedAsksForLingering();
    void outcomeColumn_data();
    void outcomeColumn();
    void createdBoxSaysWhetherItRuns_data();
    void createdBoxSaysWhetherItRuns();
    void deletedTemplateNamesItsTasks();
    void pastOneTimeStartIsRefused_data();
    void pastOneTimeStartIsRefused();
    void stoppedTaskUnderSystemd();
    void foreignTaskIsDeleted();

private:
    // Builds a new form for the current test and keeps ownership in m_form; cleanup destroys it
    // before the environment is restored.
    TForm1& makeForm();
    // Returns the text of the named task's .timer file, or an empty string when there is none.
    QString timerOf(const QString& name) const;
    // Lists every file under the scratch config folder, which holds the unit folder.
    QStringList unitFiles() const;
    // Sets each row's check state so that exactly the given rows are checked.
    void checkItems(QListWidget* list, const QList<int>& rows);
    // created: the box expected; by default the one without a user manager.
    void createDailyTask(const QString& templateName, const QString& taskName, std::optional<Box> created = {});

    // Program folder holding the settings file that init writes and from which the page lists its
    // templates.
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    // Root of the scratch config, data and run folders that the XDG variables point at.
    std::unique_ptr<QTemporaryDir> m_xdg;
    // Original values of the variables init changes. A null QByteArray means the variable was
    // unset, and cleanup unsets it again.
    QList<std::pair<QByteArray, QByteArray>> m_savedEnv;
    // The form under test. It is reset first in cleanup.
    std::unique_ptr<TForm1> m_form;
};

void TestTaskPage::init()
{
    // The folder is made before the settings file is written into it at the end of init.
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    m_xdg = std::make_unique<QTemporaryDir>();
    // Scratch XDG folders: no user manager is reached and nothing lands in the real account.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "USER"})
        m_savedEnv.append({name, qgetenv(name)});
    // With no session bus address, nothing can reach a real user manager, so creation takes the
    // no-manager path unless a FakeUserManager is installed.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The account the lingering advice names.
    qputenv("USER", "operator");
    // The run folder must exist before XDG_RUNTIME_DIR points at it.
    QDir(m_xdg->path()).mkpath(QStringLiteral("run"));
    // The XDG base directory rules require the runtime folder to be accessible only by its owner,
    // hence mode 0700.
    QFile::setPermissions(m_xdg->path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_xdg->path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_xdg->path() + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_xdg->path() + QStringLiteral("/run")));
    // Two subscription entries in this order. pageSetup expects them as the template combo box's
    // two items, in the same order.
    m_folder->write(s("TelvarixReportSend.ini"), "[Subscribes]\r\n"
                                                 "\xC0\xF0\xF5\xE8\xE2={00000000-0000-0000-0000-000000000002}\r\n" // Архив
                                                 "\xE1\xE0\xED\xEA={00000000-0000-0000-0000-000000000001}\r\n");   // банк
    // Drops any dialog answers still queued, so the first click of a test cannot consume a stale
    // answer.
    MessDlgs::clearNextAnswers();
    // Discards boxes recorded before this test, so shownBoxes() reports only its own.
    MessDlgs::takeShown();
}

void TestTaskPage::cleanup()
{
    // The form goes first, while the scratch environment and folders it was built over still
    // exist.
    m_form.reset();
    MessDlgs::clearNextAnswers();
    // Restores each saved variable, unsetting those that had no value before init.
    for (const auto& [name, value] : m_savedEnv) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    // Cleared so that the next init records fresh originals instead of restoring these twice.
    m_savedEnv.clear();
    // Deleting the temporary tree removes every unit file and history entry this test wrote.
    m_xdg.reset();
    m_folder.reset();
}

TForm1& TestTaskPage::makeForm()
{
    // Built with an empty argument list.
    m_form = std::make_unique<TForm1>(QStringList());
    // FormCreate runs the page set-up, which fills the combo boxes, sets the default start time
    // and performs the first refresh of the task list.
    m_form->FormCreate();
    // Timer1 is stopped so that it cannot fire during the test and change what the assertions see.
    m_form->Timer1->stop();
    // Installs an unattended handler that ignores the text it is given.
    MessDlgs::setUnattended([](const QString&) {});
    // Shows the task tab, the one these tests drive.
    m_form->RzPageControl1->setCurrentWidget(m_form->TabSheet2);
    // Interactive: no test asks the real logind to keep this account's manager running.
    m_form->RzCheckBox11->setChecked(true);
    // Drops the boxes raised during set-up and the tab switch, so each test's shownBoxes() starts
    // empty.
    MessDlgs::takeShown();
    return *m_form;
}

QString TestTaskPage::timerOf(const QString& name) const
{
    // The path is the unit folder plus the service's base name for this task plus ".timer", the
    // same name the page writes.
    return QString::fromUtf8(readAll(scheduler::SystemdTaskService::unitFolder() +
                                     scheduler::SystemdTaskService::unitBaseName(QStringLiteral("TelvarixReportSend"), name) +
                                     QStringLiteral(".timer")));
}

QStringList TestTaskPage::unitFiles() const
{
    QStringList found;
    // Recurses through the config tree. QDir::System also lists special entries such as broken
    // symlinks, so none is missed when the tests compare before and after.
    QDirIterator it(m_xdg->path() + QStringLiteral("/config"), QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

void TestTaskPage::checkItems(QListWidget* list, const QList<int>& rows)
{
    // Rows not listed are unchecked, not left as they were, so a data row fully decides the list's
    // state.
    for (int r = 0; r < list->count(); ++r)
        list->item(r)->setCheckState(rows.contains(r) ? Qt::Checked : Qt::Unchecked);
}

void TestTaskPage::createDailyTask(const QString& templateName, const QString& taskName, std::optional<Box> created)
{
    // A login is set because an empty one is refused before the name is asked, as the "no login"
    // row of checks shows.
    m_form->Edit3->setText(s("admin"));
    // The template is typed as edit text, so names not in the settings file can be used, as
    // outcomeColumn does with "Удаленный".
    m_form->RzComboBox5->setEditText(templateName);
    // Index 1 is "Ежедневно", run type code "2".
    m_form->RzComboBox6->setCurrentIndex(1);
    // The answer is queued before the click because the name dialog consumes it while the click is
    // being handled.
    MessDlgs::setNextAnswer(TModalResult::OK, taskName);
    m_form->RzBitBtn18->click();
    // Expects the name prompt followed by the result box. Without an explicit box, that is the
    // deferred warning of a creation with no user manager.
    QCOMPARE(shownBoxes(), (QList<Box>{AskName, created ? *created : deferred(taskName)}));
}

void TestTaskPage::pageSetup()
{
    TForm1& form = makeForm();
    // The two entries come from the settings file that init writes.
    QCOMPARE(form.RzComboBox5->count(), 2);
    QCOMPARE(form.RzComboBox5->itemText(0), s("Архив"));
    QCOMPARE(form.RzComboBox5->itemText(1), s("банк"));
    QCOMPARE(form.RzComboBox5->currentIndex(), 0);
    QStringList types, codes;
    for (int i = 0; i < form.RzComboBox6->count(); ++i)
        types << form.RzComboBox6->itemText(i), codes << form.RzComboBox6->itemData(i).toString();
    QCOMPARE(types, (QStringList{s("Разово"), s("Ежедневно"), s("Еженедельно"), s("Ежемесячно")}));
    QCOMPARE(codes, (QStringList{s("1"), s("2"), s("3"), s("4")}));
    QCOMPARE(form.RzComboBox6->currentText(), s("Ежедневно"));
    // The default start is 08:00 of the current date.
    QCOMPARE(form.AdvDateTimePicker1->dateTime(), QDateTime(QDate::currentDate(), QTime(8, 0)));
    // Selected by the set-up, "Ежедневно" did not run the change handler: everything stays as built.
    QVERIFY(!form.RzCheckBox1->isEnabled());
    QVERIFY(!form.RzCheckList1->isEnabled());
    // The first refresh lists nothing; the unit folder waits for the first task.
    QVERIFY(!QFileInfo::exists(scheduler::SystemdTaskService::unitFolder()));
    QCOMPARE(form.RzListView3->topLevelItemCount(), 0);
    QCOMPARE(shownBoxes(), QList<Box>());
}

void TestTaskPage::runTypeEnablesItsControls()
{
    TForm1& form = makeForm();
    const QList<QWidget*> weekdays{form.RzCheckBox1, form.RzCheckBox2, form.RzCheckBox3, form.RzCheckBox4,
                                   form.RzCheckBox5, form.RzCheckBox6, form.RzCheckBox7};
    // Visits one-time, weekly and monthly, then returns to daily. Starting from the initial
    // "Ежедневно", every step is a real change and runs the handler. Codes: "1" one-time shows the
    // day section, "3" weekly enables the weekday boxes, "4" monthly enables both check lists.
    for (int index : {0, 2, 3, 1}) {
        form.RzComboBox6->setCurrentIndex(index);
        const QString code = form.RzComboBox6->currentData().toString();
        for (QWidget* w : weekdays)
            QCOMPARE(w->isEnabled(), code == u"3");
        QCOMPARE(form.RzCheckList1->isEnabled(), code == u"4");
        QCOMPARE(form.RzCheckList2->isEnabled(), code == u"4");
        QCOMPARE(bool(form.AdvDateTimePicker1->displayedSections() & QDateTimeEdit::DaySection), code == u"1");
    }
    // The one-time type lets the date change; going back to a repeating type keeps it.
    form.RzComboBox6->setCurrentIndex(0);
    // A start 40 days ahead, with seconds, so that a reset to the default 08:00 today would be
    // noticed.
    const QDateTime later(QDate::currentDate().addDays(40), QTime(9, 30, 15));
    form.AdvDateTimePicker1->setDateTime(later);
    QCOMPARE(form.AdvDateTimePicker1->dateTime(), later);
    form.RzComboBox6->setCurrentIndex(1);
    QCOMPARE(form.AdvDateTimePicker1->dateTime(), later);
}

void TestTaskPage::dailyTicksEveryWeekday()
{
    TForm1& form = makeForm();
    const QList<QCheckBox*> weekdays{form.RzCheckBox1, form.RzCheckBox2, form.RzCheckBox3, form.RzCheckBox4,
                                     form.RzCheckBox5, form.RzCheckBox6, form.RzCheckBox7};
    // Snapshots the seven weekday boxes in order. Index 0 is Monday and index 6 Sunday, matching
    // the "Sun,Mon" timer the checks row expects for indices 0 and 6.
    const auto ticked = [&] {
        QList<bool> states;
        for (const QCheckBox* box : weekdays)
            states << box->isChecked();
        return states;
    };
    const QList<bool> everyDay(7, true);
    // Shown with "Ежедневно": every day runs, and the disabled boxes say so.
    QCOMPARE(form.RzComboBox6->currentText(), s("Ежедневно"));
    QCOMPARE(ticked(), everyDay);
    // The weekly choice is its own: Monday to Friday until changed, and kept across the other types.
    form.RzComboBox6->setCurrentIndex(2);
    QCOMPARE(ticked(), (QList<bool>{true, true, true, true, true, false, false}));
    // Unticks Wednesday and ticks Sunday, so the weekly choice differs from its Monday-to-Friday
    // default.
    form.RzCheckBox3->setChecked(false);
    form.RzCheckBox7->setChecked(true);
    const QList<bool> chosen = ticked();
    // Daily shows every box ticked, but the weekly choice must survive it and monthly, and come
    // back intact.
    form.RzComboBox6->setCurrentIndex(1);
    QCOMPARE(ticked(), everyDay);
    form.RzComboBox6->setCurrentIndex(3);
    QCOMPARE(ticked(), chosen);
    form.RzComboBox6->setCurrentIndex(1);
    form.RzComboBox6->setCurrentIndex(2);
    QCOMPARE(ticked(), chosen);
}

void TestTaskPage::outcomeColumnInView_data()
{
    QTest::addColumn<int>("width"); // 0: the window's own fixed size
    QTest::newRow("as it opens") << 0;
    QTest::newRow("1600 pixels wide") << 1600;
}

void TestTaskPage::outcomeColumnInView()
{
    // A width of 0 keeps the window as it opens; otherwise it is made sizeable and widened.
    QFETCH(int, width);
    TForm1& form = makeForm();
    if (width > 0) {
        QTest::mouseDClick(form.RzClockStatus1, Qt::LeftButton); // sizeable
        form.resize(width, 900);
    }
    // The widths below are only meaningful once the window is shown and laid out.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // QTRY_COMPARE waits, because the window system may apply the resize only after some events
    // are processed.
    if (width > 0)
        QTRY_COMPARE(form.width(), width);
    const QHeaderView* header = form.RzListView3->header();
    // Index 6, the "Итог" column.
    const int last = RzListView3Columns - 1;
    QCOMPARE(header->model()->headerData(last, Qt::Horizontal).toString(), s("Итог"));
    // "Итог" starts early enough for its longest text with its icon, leaving room for a vertical scroll bar:
    // no horizontal scrolling is needed to read it.
    const int room = form.RzListView3->viewport()->width() - form.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The longest outcome text plus 16 pixels for its icon and 12 of margin. For example, a
    // 110-pixel text needs 138, so a section starting at 600 ends at 738 and needs a room of at
    // least 738.
    const int needed = form.RzListView3->fontMetrics().horizontalAdvance(s("Нет подключения")) + 16 + 12;
    const int end = header->sectionPosition(last) + needed;
    QVERIFY2(end <= room, qPrintable(QStringLiteral("%1 > %2").arg(end).arg(room)));
}

void TestTaskPage::setBit()
{
    // SetBit takes the word by reference and sets or clears one bit in it.
    quint32 word = 0;
    TForm1::SetBit(true, word, 0);
    TForm1::SetBit(true, word, 30);
    TForm1::SetBit(true, word, 31);
    // Bits 0, 30 and 31 give 0x80000000 + 0x40000000 + 0x1 = 0xC0000001.
    QCOMPARE(word, 0xC0000001u);
    TForm1::SetBit(false, word, 31);
    TForm1::SetBit(false, word, 5);
    // Clearing bit 31 leaves 0x40000001. Clearing bit 5, which was never set, changes nothing.
    QCOMPARE(word, 0x40000001u);
}

void TestTaskPage::checks_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<QList<int>>("weekdays"); // indices of RzCheckBox1..7 checked
    QTest::addColumn<QList<int>>("days");     // rows of RzCheckList1
    QTest::addColumn<QList<int>>("months");   // rows of RzCheckList2
    QTest::addColumn<QString>("answer");      // typed name; null: Cancel
    QTest::addColumn<QList<Box>>("boxes");
    QTest::addColumn<QString>("calendar"); // a line the created timer holds; empty: nothing created

    // Empty row list for unused controls.
    const QList<int> none;
    // A null login is refused with its own box, before any name is asked.
    QTest::newRow("no login") << QString() << 1 << none << none << none << s("x")
                              << QList<Box>{info(s("Ошибка. Логин администратора не задан"))} << QString();
    // Weekly with every box unticked; checks unticks Monday to Friday explicitly, overriding the
    // default.
    QTest::newRow("weekly without a day") << s("admin") << 2 << none << none << none << s("x")
                                          << QList<Box>{info(s("Ошибка. Не выбран ни один день денели"))} << QString();
    // Monthly needs both a day and a month. Rows 0 and 14 are days 1 and 15, and no month is
    // chosen.
    QTest::newRow("monthly, days without a month")
        << s("admin") << 3 << none << QList<int>{0, 14} << none << s("x")
        << QList<Box>{info(s("Ошибка. Не выбран ни один день или месяц"))} << QString();
    QTest::newRow("monthly, months without a day")
        << s("admin") << 3 << none << none << QList<int>{1} << s("x")
        << QList<Box>{info(s("Ошибка. Не выбран ни один день или месяц"))} << QString();
    // Row 31 follows the 31 day rows and stands for the month's last day. Month rows 1 and 11 are
    // February and December, and systemd's "~01" counts one day back from the month's end.
    QTest::newRow("monthly, only the last day")
        << s("admin") << 3 << none << QList<int>{31} << QList<int>{1, 11} << s("Конец")
        << QList<Box>{AskName, deferred(s("Конец"))} << QStringLiteral("-02,12~01 08:00:00");
    // Rows 30 and 31 are day 31 and the last day; with month row 3, the timer expected here holds
    // "-04-31".
    QTest::newRow("monthly, day 31 and the last day")
        << s("admin") << 3 << none << QList<int>{30, 31} << QList<int>{3} << s("Апрель")
        << QList<Box>{AskName, deferred(s("Апрель"))} << QStringLiteral("-04-31 08:00:00");
    // Daily ignores whatever the weekday boxes hold. The padded answer is trimmed for the box and
    // the file name, and the calendar line repeats every day at 08:00.
    QTest::newRow("daily ignores the weekday boxes")
        << s("admin") << 1 << none << none << none << s("  Каждый день  ") << QList<Box>{AskName, deferred(s("Каждый день"))}
        << QStringLiteral("..2199-*-* 08:00:00");
    QTest::newRow("weekly, Sunday and Monday")
        << s("admin") << 2 << QList<int>{0, 6} << none << none << s("Неделя") << QList<Box>{AskName, deferred(s("Неделя"))}
        << QStringLiteral("OnCalendar=Sun,Mon ");
    // Only an empty login is refused; blanks pass the check.
    QTest::newRow("login of blanks passes") << s("   ") << 1 << none << none << none << s("Пробелы")
                                            << QList<Box>{AskName, deferred(s("Пробелы"))} << QStringLiteral("08:00:00");
    // A null answer queues Cancel, so only the prompt appears and nothing is written.
    QTest::newRow("cancelled name") << s("admin") << 1 << none << none << none << QString() << QList<Box>{AskName} << QString();
    // A blank name is dropped after the prompt without any further box.
    QTest::newRow("blank name") << s("admin") << 1 << none << none << none << s("   ") << QList<Box>{AskName} << QString();
    // Matches the already listed "Существующая ёлка" only if the page compares names without
    // regard to letter case, ё included.
    QTest::newRow("listed name in other letters")
        << s("admin") << 1 << none << none << none << s("СУЩЕСТВУЮЩАЯ ЁЛКА")
        << QList<Box>{AskName, info(s("Ошибка. Задание с таким именем уже существует"))} << QString();
}

void TestTaskPage::checks()
{
    QFETCH(QString, login);
    QFETCH(int, typeIndex);
    QFETCH(QList<int>, weekdays);
    QFETCH(QList<int>, days);
    QFETCH(QList<int>, months);
    QFETCH(QString, answer);
    QFETCH(QList<Box>, boxes);
    QFETCH(QString, calendar);

    TForm1& form = makeForm();
    // One task is there already.
    MessDlgs::setNextAnswer(TModalResult::OK, s("Существующая ёлка"));
    form.RzBitBtn18->click();
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
    // Snapshot taken after the first task's units exist; refused rows must leave exactly these
    // files.
    const QStringList before = unitFiles();
    // Discards the first creation's boxes so that only this row's boxes are compared.
    MessDlgs::takeShown();

    form.Edit3->setText(login);
    form.RzComboBox6->setCurrentIndex(typeIndex);
    const QList<QCheckBox*> weekdayBoxes{form.RzCheckBox1, form.RzCheckBox2, form.RzCheckBox3, form.RzCheckBox4,
                                         form.RzCheckBox5, form.RzCheckBox6, form.RzCheckBox7};
    // Every weekday box is set explicitly, so the default Monday-to-Friday ticks never leak into a
    // row.
    for (int i = 0; i < 7; ++i)
        weekdayBoxes[i]->setChecked(weekdays.contains(i));
    checkItems(form.RzCheckList1, days);
    checkItems(form.RzCheckList2, months);
    // A null answer stands for Cancel; any other string, even blanks, is typed and confirmed with
    // OK.
    if (answer.isNull())
        MessDlgs::setNextAnswer(TModalResult::Cancel);
    else
        MessDlgs::setNextAnswer(TModalResult::OK, answer);
    form.RzBitBtn18->click();

    QCOMPARE(shownBoxes(), boxes);
    // The creating flag must be clear after every outcome, refusals and cancels included.
    QVERIFY(!form.TaskCreating);
    if (calendar.isEmpty()) {
        QCOMPARE(unitFiles(), before);
        QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
        return;
    }
    // The unit is named after the trimmed answer, as the page trims it before writing.
    const QString timer = timerOf(answer.trimmed());
    QVERIFY2(timer.contains(calendar), qPrintable(timer));
    QCOMPARE(form.RzListView3->topLevelItemCount(), 2);
}

void TestTaskPage::createsListsAndDeletes()
{
    // The template ran before: its row says how that went.
    reports::RunRecord earlier;
    // A finished automatic run of the same template, recorded before the form exists so that the
    // first refresh could pick it up.
    earlier.start = QDateTime(QDate(2026, 12, 16), QTime(3, 0, 5));
    earlier.end = earlier.start.addSecs(40);
    earlier.templateName = s("Ежедневная рассылка");
    earlier.automatic = true;
    earlier.exitStatus = 0;
    earlier.outcome = QStringLiteral("success");
    earlier.entriesTotal = earlier.entriesMade = 5;
    // Appended to the history file the page reads for its outcome column.
    reports::RunHistory(reports::historyFilePath()).append(earlier);
    TForm1& form = makeForm();
    form.Edit3->setText(s("Администратор"));
    form.AdvEdit3->setText(s("Secr3t-пароль"));
    // The leading and trailing blanks are trimmed before use, as the description and ExecStart
    // checks below show.
    form.RzComboBox5->setEditText(s("  Ежедневная рассылка "));
    form.RzComboBox6->setCurrentIndex(1);
    form.RzCheckBox11->setChecked(true);
    MessDlgs::setNextAnswer(TModalResult::OK, s("Утро"));
    form.RzBitBtn18->click();
    QCOMPARE(shownBoxes(), (QList<Box>{AskName, deferred(s("Утро"))}));
    // No user manager here: the task waits for the next logon, and says so once.
    QCOMPARE(form.Memo1->toPlainText(),
             s("Служба планировщика недоступна: задача начнет выполняться после следующего входа в систему"));

    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
    QTreeWidgetItem* row = form.RzListView3->topLevelItem(0);
    // Without a user manager the state cannot be known, and the row says so.
    QCOMPARE(rowTexts(row), (QStringList{s("Утро"), s("Шаблон рассылки Ежедневная рассылка, Ежедневно 08:00:00"), QString(),
                                         QString(), s("Служба планировщика недоступна"), QString()}));
    // Same cache key means the row shows ImageList1's first image, the one the created tasks get.
    QCOMPARE(row->icon(0).cacheKey(), form.ImageList1.at(0).cacheKey());
    // The task never ran: the template's earlier run from the shell does not speak for it.
    QCOMPARE(row->toolTip(0), QString());
    const QString timer = timerOf(s("Утро"));
    // Repeating tasks start on the day the page was shown.
    QVERIFY2(timer.contains(QStringLiteral("OnCalendar=") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
             qPrintable(timer));
    const QString service =
        QString::fromUtf8(readAll(scheduler::SystemdTaskService::unitFolder() +
                                  scheduler::SystemdTaskService::unitBaseName(QStringLiteral("TelvarixReportSend"), s("Утро")) +
                                  QStringLiteral(".service")));
    // The service passes "/a" and the trimmed template name as separate quoted arguments.
    QVERIFY2(service.contains(s("\"/a\" \"/Ежедневная рассылка\"")), qPrintable(service));
    QVERIFY2(service.contains(QStringLiteral("TELVARIX_HOME=")), qPrintable(service));
    // The password typed into AdvEdit3 must not reach any unit file or the log.
    for (const QString& file : unitFiles())
        QVERIFY2(!readAll(file).contains("Secr3t"), qPrintable(file));
    QVERIFY(!form.Memo1->toPlainText().contains(s("Secr3t")));

    // Delete needs a selected row, asks nothing and refreshes at once.
    form.RzListView3->clearSelection();
    form.RzBitBtn19->click();
    QCOMPARE(shownBoxes(), QList<Box>{info(s("Выберите задачу для удаления"))});
    form.RzListView3->setCurrentItem(form.RzListView3->topLevelItem(0));
    form.RzBitBtn19->click();
    QCOMPARE(shownBoxes(), QList<Box>());
    QCOMPARE(form.RzListView3->topLevelItemCount(), 0);
    QCOMPARE(unitFiles(), QStringList());
    // The log's last line names the deleted task.
    QCOMPARE(form.Memo1->toPlainText().split(u'\n').last(), s("Задание удалено: Утро"));
    // Deleting a task that is gone fails through the error handler.
    QVERIFY_THROWS_EXCEPTION(scheduler::TaskError, form.DeleteTask(s("Утро")));
}

void TestTaskPage::oneTimeDescription_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("calendar");
    // The description shows the date in dd.MM.yyyy form followed by the time.
    QTest::newRow("with its time") << QTime(8, 5, 9) << s("Шаблон рассылки Архив, Разово 01.03.2030 08:05:09")
                                   << QStringLiteral("OnCalendar=2030-03-01 08:05:09\n");
    // At exactly midnight the description drops the time, while the timer still spells out
    // 00:00:00.
    QTest::newRow("midnight leaves the time out")
        << QTime(0, 0) << s("Шаблон рассылки Архив, Разово 01.03.2030") << QStringLiteral("OnCalendar=2030-03-01 00:00:00\n");
}

void TestTaskPage::oneTimeDescription()
{
    QFETCH(QTime, time);
    QFETCH(QString, description);
    QFETCH(QString, calendar);
    TForm1& form = makeForm();
    // Index 0 is "Разово", the only type whose picker lets the date change.
    form.RzComboBox6->setCurrentIndex(0);
    form.AdvDateTimePicker1->setDateTime(QDateTime(QDate(2030, 3, 1), time));
    MessDlgs::setNextAnswer(TModalResult::OK, s("Разовая"));
    form.RzBitBtn18->click();
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
    QCOMPARE(form.RzListView3->topLevelItem(0)->text(1), description);
    const QString timer = timerOf(s("Разовая"));
    QVERIFY2(timer.contains(calendar), qPrintable(timer));
}

void TestTaskPage::refusedNameIsAFailedCreation()
{
    TForm1& form = makeForm();
    const QStringList before = unitFiles();
    // The cause's shared tail, which follows the refused name inside the quotes.
    const QString why = s("»: в нем не может быть \\, / и управляющих символов, и оно не может быть «.» или «..»");
    // A backslash, a slash, the name "..", and a name ending in a control character; each must be
    // refused.
    for (const QString& name : {s("Отчеты\\Месяц"), s("Отчеты/Месяц"), s(".."), s("Отчеты\x01")}) {
        MessDlgs::setNextAnswer(TModalResult::OK, name);
        form.RzBitBtn18->click();
        // The box keeps its text and says why as its second paragraph; so does the status bar.
        const QString cause = s("Недопустимое имя задачи «") + name + why;
        // The box keeps CreationFailed's text, followed by a blank line and the cause.
        QCOMPARE(shownBoxes(), (QList<Box>{AskName, info(CreationFailed.text + s("\n\n") + cause)}));
        QVERIFY(!form.TaskCreating);
        // The status pane repeats the cause after a colon, and its tooltip holds the same text in
        // full.
        QCOMPARE(form.RzStatusPane1->text(), s("Ошибка созания задания: ") + cause);
        QCOMPARE(form.RzStatusPane1->toolTip(), form.RzStatusPane1->text());
    }
    // A control character in the typed template name would add lines to the unit file.
    form.RzComboBox5->setEditText(s("Архив\n[Service]"));
    MessDlgs::setNextAnswer(TModalResult::OK, s("Годная"));
    form.RzBitBtn18->click();
    QCOMPARE(shownBoxes(), (QList<Box>{AskName, info(CreationFailed.text +
                                                     s("\n\nВ имени шаблона рассылки не может быть управляющих символов"))}));
    // Neither refusal writes any unit or adds a row.
    QCOMPARE(unitFiles(), before);
    QCOMPARE(form.RzListView3->topLevelItemCount(), 0);
}

void TestTaskPage::unattendedAsksForLingering()
{
    TForm1& form = makeForm();
    // A PATH with systemctl but without loginctl: the request for lingering is refused, here for sure.
    QTemporaryDir bin;
    // A folder holding only a link to the real systemctl becomes the whole PATH, so loginctl
    // cannot be found.
    QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("systemctl")), bin.filePath(QStringLiteral("systemctl"))));
    const QByteArray path = qgetenv("PATH");
    // The guard puts PATH back even when a failing comparison leaves the slot early.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(bin.path()));

    // Unchecking RzCheckBox11 makes creation try to enable lingering, which fails here.
    form.RzCheckBox11->setChecked(false);
    MessDlgs::setNextAnswer(TModalResult::OK, s("Ночная"));
    form.RzBitBtn18->click();
    QCOMPARE(shownBoxes(), (QList<Box>{AskName, deferred(s("Ночная"))}));
    const QStringList lines = form.Memo1->toPlainText().split(u'\n');
    // The first line is the deferred-start note that createsListsAndDeletes shows; the second
    // reports the refused lingering request.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(s("Не удалось разрешить запуск задания без входа в систему: loginctl")), qPrintable(lines[1]));
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
}

void TestTaskPage::outcomeColumn_data()
{
    QTest::addColumn<QString>("templateName"); // the task's; the settings file has "Архив" and "банк"
    QTest::addColumn<QString>("outcome");      // of the template's record; null: no record
    QTest::addColumn<int>("exitStatus");       // -1: a run by hand
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("triggered"); // the task's last trigger, in seconds before the record's start; NeverRan: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("image"); // index in OutcomeImages; -1: none

    const QString none;
    // Exit status 0 with "success" is the clean case, image 0.
    QTest::newRow("automatic, clean") << s("Архив") << s("success") << 0 << none << 3 << s("Успешно") << 0;
    // Exit 8 with "failed", exit 6 even with "success", and exit 4 "interrupted" all map to "С
    // ошибками", image 1.
    QTest::newRow("a report failed") << s("Архив") << s("failed") << 8 << none << 3 << s("С ошибками") << 1;
    QTest::newRow("clean run, log file not written") << s("Архив") << s("success") << 6 << none << 3 << s("С ошибками") << 1;
    QTest::newRow("watchdog") << s("Архив") << s("interrupted") << 4 << none << 3 << s("С ошибками") << 1;
    // "not-run" with exit 2, or exit 8 with a connection error text, maps to "Нет подключения",
    // image 2.
    QTest::newRow("no connection at start") << s("Архив") << s("not-run") << 2 << none << 3 << s("Нет подключения") << 2;
    QTest::newRow("the run's own connection failed")
        << s("Архив") << s("failed") << 8 << s("Ошибка данных для подключения к RS: сервер не отвечает") << 3
        << s("Нет подключения") << 2;
    // Exit 7, a stopped run, maps to "Прервано", image 3.
    QTest::newRow("automatic, stopped") << s("Архив") << s("interrupted") << 7 << none << 3 << s("Прервано") << 3;
    // A trigger four minutes before the run's start still claims it.
    QTest::newRow("a slow start at boot") << s("Архив") << s("success") << 0 << none << 240 << s("Успешно") << 0;
    // Only the run the task started speaks for it.
    QTest::newRow("task never ran, a shell run did") << s("Архив") << s("success") << 0 << none << NeverRan << none << -1;
    // A trigger an hour after the run's start or an hour before it does not claim the run, so the
    // cell stays empty.
    QTest::newRow("a shell run before the task's") << s("Архив") << s("success") << 0 << none << -3600 << none << -1;
    QTest::newRow("a shell run long after") << s("Архив") << s("failed") << 8 << none << 3600 << none << -1;
    // A run by hand, marked as not automatic, is ignored even when it starts right after the
    // trigger.
    QTest::newRow("by hand, at the trigger's time") << s("Архив") << s("success") << -1 << none << 3 << none << -1;
    QTest::newRow("triggered, no record") << s("Архив") << QString() << -1 << none << 3 << none << -1;
    // A template missing from the settings file shows "Нет шаблона", image 4, whether or not it
    // has runs.
    QTest::newRow("template gone, its runs kept") << s("Удаленный") << s("success") << 0 << none << 3 << s("Нет шаблона") << 4;
    QTest::newRow("template gone, never ran") << s("Удаленный") << QString() << -1 << none << NeverRan << s("Нет шаблона") << 4;
    // Automatic runs find their template by its exact name.
    QTest::newRow("template in other letters") << s("архив") << QString() << -1 << none << 3 << s("Нет шаблона") << 4;
}

void TestTaskPage::outcomeColumn()
{
    QFETCH(QString, templateName);
    QFETCH(QString, outcome);
    QFETCH(int, exitStatus);
    QFETCH(QString, error);
    QFETCH(int, triggered);
    QFETCH(QString, text);
    QFETCH(int, image);
    // Every record and trigger offset is measured from this start.
    const QDateTime start(QDate(2026, 12, 16), QTime(3, 0, 5));
    // Another template's run at the trigger's time must not be read for this one.
    reports::RunRecord other;
    other.start = start;
    other.end = other.start.addSecs(10);
    other.templateName = s("банк");
    other.automatic = true;
    other.exitStatus = 8;
    other.outcome = QStringLiteral("failed");
    reports::RunHistory(reports::historyFilePath()).append(other);
    // A null outcome means this template has no record at all.
    if (!outcome.isNull()) {
        reports::RunRecord record;
        record.start = start;
        record.end = record.start.addSecs(40);
        record.templateName = templateName;
        // Hand runs are marked as not automatic and leave exitStatus unset.
        record.automatic = exitStatus >= 0;
        if (exitStatus >= 0)
            record.exitStatus = exitStatus;
        record.outcome = outcome;
        record.error = error;
        reports::RunHistory(reports::historyFilePath()).append(record);
    }

    // Systemd style "@seconds" timestamp. With triggered = 3, the trigger lies 3 seconds before
    // the start; with -3600, an hour after it. NeverRan leaves it empty.
    const QByteArray trigger =
        triggered == NeverRan ? QByteArray() : '@' + QByteArray::number(start.toSecsSinceEpoch() - triggered);
    // The first list is the unit state the fake reports. The second gives whether a manager is
    // reached, the last trigger, a further timestamp and the lingering answer, as
    // createdBoxSaysWhetherItRuns varies its first and last fields.
    const testsupport::FakeUserManager manager({"inactive", "success", "1", "0"}, {true, trigger, "@1781683200", "yes"});
    TForm1& form = makeForm();
    // With a manager and lingering reported, creation shows the plain success box.
    createDailyTask(templateName, s("Ночная"), info(s("Задача успешно создана: Ночная")));
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = form.RzListView3->topLevelItem(0);
    QCOMPARE(row->text(6), text);
    // Rows with no outcome must show neither icon nor tooltip in column 6.
    if (image < 0) {
        QVERIFY(row->icon(6).isNull());
        QCOMPARE(row->toolTip(6), QString());
        return;
    }
    QCOMPARE(form.OutcomeImages.size(), 5);
    // The icon is the exact image at the expected index.
    QCOMPARE(row->icon(6).cacheKey(), form.OutcomeImages.at(image).cacheKey());
    // The image is drawn from the program's resources.
    const QImage drawn = row->icon(6).pixmap(16, 16).toImage();
    QVERIFY(!drawn.isNull());
    QVERIFY(drawn.pixelColor(8, 8).alpha() > 0);
    // Only for a run of an existing template does the tooltip begin with that run's start, with
    // the hour written without a leading zero.
    if (!outcome.isNull() && templateName == s("Архив"))
        QVERIFY2(row->toolTip(6).startsWith(s("Последний запуск: 16.12.2026 3:00:05")), qPrintable(row->toolTip(6)));
}

void TestTaskPage::createdBoxSaysWhetherItRuns_data()
{
    QTest::addColumn<bool>("manager");
    QTest::addColumn<QByteArray>("linger");
    QTest::addColumn<Box>("box");
    // No manager gives the deferred warning even though lingering is reported.
    QTest::newRow("no user manager") << false << QByteArray("yes") << deferred(s("Ночная"));
    // With a manager but no lingering, the warning says the timer works only while the user is
    // logged in, followed by the lingering advice.
    QTest::newRow("manager, no lingering")
        << true << QByteArray("no")
        << warning(s("Задача создана: Ночная, но таймер работает, только пока пользователь находится в системе.") + Lingering);
    QTest::newRow("manager and lingering") << true << QByteArray("yes") << info(s("Задача успешно создана: Ночная"));
}

void TestTaskPage::createdBoxSaysWhetherItRuns()
{
    QFETCH(bool, manager);
    QFETCH(QByteArray, linger);
    QFETCH(Box, box);
    // The trigger is left empty; only the manager flag and the lingering answer vary.
    const testsupport::FakeUserManager fake({"inactive", "success", "1", "0"}, {manager, {}, "@1781683200", linger});
    TForm1& form = makeForm();
    createDailyTask(s("Архив"), s("Ночная"), box);
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
    // Stored and enabled either way.
    QCOMPARE(form.RzListView3->topLevelItem(0)->icon(0).cacheKey(), form.ImageList1.at(0).cacheKey());
}

void TestTaskPage::deletedTemplateNamesItsTasks()
{
    TForm1& form = makeForm();
    // Two tasks on "банк" and one on "Архив", each created without a manager.
    createDailyTask(s("банк"), s("Утро"));
    createDailyTask(s("банк"), s("Вечер"));
    createDailyTask(s("Архив"), s("Ночь"));
    // Cleared so that only the delete's log lines are left to inspect.
    form.Memo1->clear();

    form.RzPageControl1->setCurrentWidget(form.TabSheet1);
    // The first top-level item groups the templates as its children, found here by their text.
    QTreeWidgetItem* group = form.RzListView2->topLevelItem(0);
    QTreeWidgetItem* bank = nullptr;
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->text(0) == s("банк"))
            bank = group->child(i);
    QVERIFY(bank);
    form.RzListView2->setCurrentItem(bank);
    // RzBitBtn3 deletes the selected template.
    form.RzBitBtn3->click();
    // Deleted at once, without a question; the log names each task that still runs it.
    QCOMPARE(shownBoxes(), QList<Box>());
    // Only "Архив" is left under the group.
    QCOMPARE(form.RzListView2->topLevelItem(0)->childCount(), 1);
    QStringList named = form.Memo1->toPlainText().split(u'\n').filter(s("Шаблон удален"));
    // Sorted, because the order in which the tasks are logged is not fixed.
    named.sort();
    QCOMPARE(named, (QStringList{s("Шаблон удален, но его запускает задание: Вечер"),
                                 s("Шаблон удален, но его запускает задание: Утро")}));

    form.RzPageControl1->setCurrentWidget(form.TabSheet2);
    // The tasks themselves stay listed; only their outcome cells change.
    QCOMPARE(form.RzListView3->topLevelItemCount(), 3);
    QHash<QString, QString> outcomes;
    for (int i = 0; i < form.RzListView3->topLevelItemCount(); ++i)
        outcomes.insert(form.RzListView3->topLevelItem(i)->text(0), form.RzListView3->topLevelItem(i)->text(6));
    // Both tasks of the removed template show "Нет шаблона"; the other task's cell stays empty.
    QCOMPARE(outcomes.value(s("Утро")), s("Нет шаблона"));
    QCOMPARE(outcomes.value(s("Вечер")), s("Нет шаблона"));
    QCOMPARE(outcomes.value(s("Ночь")), QString());
}

void TestTaskPage::pastOneTimeStartIsRefused_data()
{
    QTest::addColumn<int>("typeIndex");
    // A null start keeps the page's default.
    QTest::addColumn<QDateTime>("start"); // null: the page's default, today 08:00
    QTest::addColumn<bool>("created");
    const QDate today(2030, 3, 1); // the test's clock stands at 10:00 of that day
    // 08:00 is two hours before the clock's 10:00 and is refused. Starts equal to the current time
    // are refused too; one second later is accepted.
    QTest::newRow("one-time, the default 08:00") << 0 << QDateTime() << false;
    QTest::newRow("one-time, yesterday") << 0 << QDateTime(today.addDays(-1), QTime(12, 0)) << false;
    QTest::newRow("one-time, a second ago") << 0 << QDateTime(today, QTime(9, 59, 59)) << false;
    QTest::newRow("one-time, now") << 0 << QDateTime(today, QTime(10, 0)) << false;
    QTest::newRow("one-time, a second ahead") << 0 << QDateTime(today, QTime(10, 0, 1)) << true;
    QTest::newRow("one-time, tomorrow earlier in the day") << 0 << QDateTime(today.addDays(1), QTime(7, 0)) << true;
    // A repeating task runs from the next time of day on.
    QTest::newRow("daily, the default 08:00") << 1 << QDateTime() << true;
}

void TestTaskPage::pastOneTimeStartIsRefused()
{
    QFETCH(int, typeIndex);
    QFETCH(QDateTime, start);
    QFETCH(bool, created);
    TForm1& form = makeForm();
    // A fixed clock for the page, 10:00 on the test's day.
    form.taskClock = [] { return QDateTime(QDate(2030, 3, 1), QTime(10, 0)); };
    // Leaving the tab and coming back resets the picker to 08:00 on the clock's day, as the next
    // line checks.
    form.RzPageControl1->setCurrentWidget(form.TabSheet1);
    form.RzPageControl1->setCurrentWidget(form.TabSheet2);
    QCOMPARE(form.AdvDateTimePicker1->dateTime(), QDateTime(QDate(2030, 3, 1), QTime(8, 0)));
    form.Edit3->setText(s("admin"));
    form.RzComboBox6->setCurrentIndex(typeIndex);
    if (start.isValid())
        form.AdvDateTimePicker1->setDateTime(start);
    MessDlgs::setNextAnswer(TModalResult::OK, s("Разовая"));
    form.RzBitBtn18->click();
    if (!created) {
        // The past start is refused before the name is asked, so no prompt appears.
        QCOMPARE(shownBoxes(), QList<Box>{info(s("Время запуска уже прошло"))});
        QCOMPARE(unitFiles(), QStringList());
        QCOMPARE(form.RzListView3->topLevelItemCount(), 0);
        return;
    }
    QCOMPARE(shownBoxes(), (QList<Box>{AskName, deferred(s("Разовая"))}));
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
}

void TestTaskPage::stoppedTaskUnderSystemd()
{
    TForm1& form = makeForm();
    // Created before the fake exists, so it takes the no-manager path.
    createDailyTask(s("Архив"), s("Ночная"));
    // The manager reports the run that "systemctl stop" ended: SIGTERM, which the program turns into exit 7.
    const testsupport::FakeUserManager manager({"failed", "exit-code", "1", "7"});
    // RzBitBtn8 refreshes the list from the manager's new state.
    form.RzBitBtn8->click();
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = form.RzListView3->topLevelItem(0);
    // Column 4 shows the run as finished, and column 5 explains the exit status 7.
    QCOMPARE(row->text(4), s("Готово"));
    QCOMPARE(row->text(5), s("Остановленно пользователем"));
}

void TestTaskPage::foreignTaskIsDeleted()
{
    // A unit pair made by hand: no name line, so the list shows the unit's name.
    const QString dir = scheduler::SystemdTaskService::unitFolder();
    // The folder and units exist before the form, so its first refresh finds them.
    QDir().mkpath(dir);
    for (const char* suffix : {".service", ".timer"}) {
        // Both files share the lowercase base name, which the list shows as the task's name.
        QFile unit(dir + QStringLiteral("telvarixreportsend-backup") + QLatin1String(suffix));
        QVERIFY(unit.open(QIODevice::WriteOnly));
        // Minimal contents with no line giving a task name.
        unit.write(qstrcmp(suffix, ".timer") == 0 ? "[Timer]\nOnCalendar=daily\n" : "[Service]\nExecStart=/bin/true\n");
    }
    TForm1& form = makeForm();
    QCOMPARE(form.RzListView3->topLevelItemCount(), 1);
    QCOMPARE(form.RzListView3->topLevelItem(0)->text(0), QStringLiteral("telvarixreportsend-backup"));
    form.RzListView3->setCurrentItem(form.RzListView3->topLevelItem(0));
    // Deleting needs no question and removes both files of the pair.
    form.RzBitBtn19->click();
    QCOMPARE(shownBoxes(), QList<Box>());
    QCOMPARE(form.RzListView3->topLevelItemCount(), 0);
    QCOMPARE(unitFiles(), QStringList());
}

// Expands to the test program's main for this class. The moc output is included below because
// Q_OBJECT is declared in this .cpp file.
TELVARIX_GUI_TEST_MAIN(TestTaskPage)
#include "tst_TaskPage.moc"
