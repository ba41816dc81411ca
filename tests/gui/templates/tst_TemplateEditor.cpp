// The template page driven through its controls, over a real settings file.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "templates/LetterSettings.h"
#include "templates/SortOrder.h"
#include "templates/TemplateName.h"
#include "templates/TemplateStore.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/ScratchUserUnits.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

namespace {

// Tests the template page through its own controls, over a real settings file in a scratch program
// folder. init gives each test a fresh folder and scratch user units, and cleanup tears down the
// form, then the units, then the folder. A test writes the ini bytes, builds the form with
// makeForm, and clicks buttons while scripted answers feed the input boxes. The recorded boxes are
// then compared with exact lists. stored and the direct IniFile reads look at the file itself, so
// the tests see what was written, not what the form shows. TestForm replaces the mailing run with
// a recorder and a hook, so the test can act while the run is in progress.
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Returns the rows of the list box in display order, and an empty list for an empty box.
QStringList texts(const QListWidget* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->item(i)->text());
    return items;
}

// The templates are the children of the first top-level item of the tree. With no top-level item,
// group is null, the loop never runs, and the result is empty.
QStringList templateCaptions(const QTreeWidget* list)
{
    QStringList captions;
    const QTreeWidgetItem* group = list->topLevelItem(0);
    for (int i = 0; group && i < group->childCount(); ++i)
        captions.append(group->child(i)->text(0));
    return captions;
}

// Matches column 0 exactly and with case among the first group's children, and gives null when
// nothing matches.
QTreeWidgetItem* templateItem(const QTreeWidget* list, const QString& name)
{
    const QTreeWidgetItem* group = list->topLevelItem(0);
    for (int i = 0; group && i < group->childCount(); ++i)
        if (group->child(i)->text(0) == name)
            return group->child(i);
    return nullptr;
}

using testsupport::Box;
using testsupport::shownBoxes;

// The error box, with an empty caption, that the add-report and add-email handlers show when no
// template is loaded for editing.
const Box NoTemplateForEditing{MessDlgs::Kind::Error, QString(), s("Выберите шаблон рассылки для редактирования")};

// A form whose run stands in for the mailing run: it calls the test's step while the run is in progress.
class TestForm : public TForm1
{
public:
    using TForm1::TForm1;
    // This hook is empty by default, and SubscribeExec calls it only when it is set.
    std::function<void()> duringRun;
    // Holds a snapshot of the chosen reports, taken when the run starts.
    QStringList ranWithReports;
    // Records RzListBox2 first, so the snapshot holds the list as it was when the run was started.
    // Then it calls the hook while the form still counts the job as running, and it returns true
    // as if the run had succeeded.
    bool SubscribeExec(const QString&) override
    {
        ranWithReports = texts(RzListBox2);
        if (duringRun)
            duringRun();
        return true;
    }
};

} // namespace

// QtTest calls init before each test slot and cleanup after it.
class TestTemplateEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsBrowsingWithSortedList();
    void walksATemplateThroughItsLife();
    void addTemplateRefusals_data();
    void addTemplateRefusals();
    void handlersWithoutSelection();
    void catalogueEntries();
    void removingAnEntryWritesTheWholeList();
    void keyboardSelectionLoads();
    void deleteThenReAdd();
    void failedSaveStaysEditing();
    void guardDuringARun();
    void survivesARestart();
    void ownLetterIsEditedAndSaved();

private:
    void writeSettings(const QByteArray& bytes);
    TestForm& makeForm();
    void select(const QString& name);
    void addTemplate(const QString& name);
    templates::StoredTemplate stored(const QString& name) const;

    // Built anew for every test in init, so no test sees another test's settings file.
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    // Deleting a template looks for the tasks that run it.
    std::unique_ptr<testsupport::ScratchUserUnits> m_units;
    // The form is declared last, so it is destroyed first; this is the same order cleanup uses.
    std::unique_ptr<TestForm> m_form;
};

void TestTemplateEditor::init()
{
    // A fresh folder is made, so each test starts from only the ini it writes itself.
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    m_units = std::make_unique<testsupport::ScratchUserUnits>();
    // Scripted answers and recorded boxes are cleared, so that nothing left over reaches this
    // test.
    MessDlgs::clearNextAnswers();
    MessDlgs::takeShown();
}

void TestTemplateEditor::cleanup()
{
    // The form is reset before the units and the folder it was created over.
    m_form.reset();
    MessDlgs::clearNextAnswers();
    m_units.reset();
    m_folder.reset();
}

void TestTemplateEditor::writeSettings(const QByteArray& bytes)
{
    m_folder->write(s("TelvarixReportSend.ini"), bytes);
}

TestForm& TestTemplateEditor::makeForm()
{
    // make_unique builds the new form before the assignment destroys any earlier one, so
    // survivesARestart briefly has two forms over the same file.
    m_form = std::make_unique<TestForm>(QStringList());
    m_form->FormCreate();
    m_form->Timer1->stop();
    // A box that a test did not script answers at once instead of waiting for a person.
    MessDlgs::setUnattended([](const QString&) {});
    return *m_form;
}

void TestTemplateEditor::select(const QString& name)
{
    QTreeWidgetItem* item = templateItem(m_form->RzListView2, name);
    // A failed QVERIFY2 returns from select only: the test is marked failed, but the caller goes
    // on running.
    QVERIFY2(item, qPrintable(name));
    m_form->RzListView2->setCurrentItem(item);
}

void TestTemplateEditor::addTemplate(const QString& name)
{
    // The add click asks for a name in an input box, and this answer presses OK with the given
    // name.
    MessDlgs::setNextAnswer(TModalResult::OK, name);
    m_form->RzBitBtn2->click();
}

templates::StoredTemplate TestTemplateEditor::stored(const QString& name) const
{
    // The file is opened anew on each call, so the result reflects only what has reached the disk.
    return templates::loadTemplate(settings::IniFile(settings::settingsFilePath()), name);
}

void TestTemplateEditor::startsBrowsingWithSortedList()
{
    // The keys are raw bytes in the file's code page. They are listed out of sorted order, so the
    // compare below tests the form's own sorting.
    writeSettings("[Subscribes]\r\n"
                  "\xE1\xE0\xED\xEA={00000000-0000-0000-0000-000000000001}\r\n"       // банк
                  "\xC0\xF0\xF5\xE8\xE2={00000000-0000-0000-0000-000000000002}\r\n"   // Архив
                  "\xE0\xE2\xE0\xED\xF1={00000000-0000-0000-0000-000000000003}\r\n"); // аванс
    TestForm& form = makeForm();
    // The order ignores case: lower-case аванс comes before Архив, which in plain code-point order
    // would come first because of its capital.
    QCOMPARE(templateCaptions(form.RzListView2), (QStringList{s("аванс"), s("Архив"), s("банк")}));
    // Column 1 holds the template's id exactly as the file stores it.
    QCOMPARE(templateItem(form.RzListView2, s("Архив"))->text(1), s("{00000000-0000-0000-0000-000000000002}"));

    // While browsing, the list and the add, delete, edit and run buttons are on, and every editing
    // control is off.
    for (QWidget* w : QList<QWidget*>{form.RzListView2, form.RzBitBtn2, form.RzBitBtn3, form.RzBitBtn15, form.RzBitBtn11})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget* w :
         QList<QWidget*>{form.RzBitBtn16, form.RzListView1, form.RzListBox1, form.RzListBox2, form.RzBitBtn4, form.RzBitBtn5,
                         form.RzBitBtn6, form.RzBitBtn7, form.RzComboBox1, form.RzComboBox2, form.RzComboBox3, form.RzComboBox4})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(!form.templateEditing());
    // Nothing is selected at the start, so no template is loaded yet.
    QVERIFY(form.RzListView2->selectedItems().isEmpty());
}

void TestTemplateEditor::walksATemplateThroughItsLife()
{
    // A Latin name sits beside a Cyrillic one, so the expected order comes from templates::sorted
    // and not from a fixed list.
    writeSettings("[Subscribes]\r\nZ={00000000-0000-0000-0000-000000000009}\r\n");
    TestForm& form = makeForm();

    // Add: the name is trimmed, the new item is neither selected nor loaded.
    addTemplate(s("  Отчеты склада "));
    // A valid name shows only the input box and no error.
    QCOMPARE(shownBoxes(), (QList<Box>{{MessDlgs::Kind::Input, s("Введие имя подписки"), s("Имя:")}}));
    // In the collation's order, which puts Cyrillic first with ICU and Latin first on Windows.
    QCOMPARE(templateCaptions(form.RzListView2), templates::sorted({s("Отчеты склада"), s("Z")}));
    QVERIFY(form.RzListView2->selectedItems().isEmpty());
    // The form makes up a new id for the template in column 1.
    const QString id = templateItem(form.RzListView2, s("Отчеты склада"))->text(1);
    // The id has to be in braces, in upper-case hex groups of 8-4-4-4-12.
    QVERIFY(QRegularExpression(s("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")).match(id).hasMatch());
    // SubscribesList keeps "name=id" lines in the form of the ini section.
    QVERIFY(form.SubscribesList.contains(s("Отчеты склада=") + id));

    // Shown with empty lists and the first item of each box until saved.
    form.RzComboBox1->setCurrentIndex(2);
    // These stale values are set before selecting, so the checks below prove that loading a
    // template with nothing stored resets them.
    form.RzComboBox2->setCurrentIndex(5);
    form.RzListBox1->addItem(s("stale@x.ru"));
    select(s("Отчеты склада"));
    QVERIFY(texts(form.RzListBox1).isEmpty());
    QVERIFY(texts(form.RzListBox2).isEmpty());
    // The defaults are the first item of each box.
    QCOMPARE(form.RzComboBox1->currentText(), s("Отправить Email"));
    QCOMPARE(form.RzComboBox3->currentText(), s("Текущий месяц"));
    QCOMPARE(form.RzComboBox4->currentText(), s("Текущий день"));
    QCOMPARE(form.RzComboBox2->currentText(), s("PDF"));

    // Edit.
    form.RzBitBtn15->click();
    // Editing swaps exactly the browsing and editing sets checked at startup.
    QVERIFY(form.templateEditing());
    for (QWidget* w : QList<QWidget*>{form.RzListView2, form.RzBitBtn2, form.RzBitBtn3, form.RzBitBtn15, form.RzBitBtn11})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    for (QWidget* w :
         QList<QWidget*>{form.RzBitBtn16, form.RzListView1, form.RzListBox1, form.RzListBox2, form.RzBitBtn4, form.RzBitBtn5,
                         form.RzBitBtn6, form.RzBitBtn7, form.RzComboBox1, form.RzComboBox2, form.RzComboBox3, form.RzComboBox4})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

    // A catalogue is built by hand with a group and a checked preset. Adding turns each checked
    // preset into a "group/preset" entry.
    auto* events = new QTreeWidgetItem(form.RzListView1, {s("Отчет по событиям")});
    auto* preset = new QTreeWidgetItem(events, {s("Отдел/Склад")});
    preset->setCheckState(0, Qt::Checked);
    auto* timesheet = new QTreeWidgetItem(form.RzListView1, {s("Табель")});
    auto* all = new QTreeWidgetItem(timesheet, {s("все")});
    all->setCheckState(0, Qt::Checked);
    form.RzBitBtn4->click();
    QCOMPARE(texts(form.RzListBox2), (QStringList{s("Отчет по событиям/Отдел/Склад"), s("Табель/все")}));

    for (const char* address : {"b@x.ru", " A@x.ru "}) {
        MessDlgs::setNextAnswer(TModalResult::OK, s(address));
        form.RzBitBtn6->click();
    }
    MessDlgs::setNextAnswer(TModalResult::OK, s("a@X.RU"));
    form.RzBitBtn6->click();
    QCOMPARE(shownBoxes(), (QList<Box>{{MessDlgs::Kind::Input, s("Введие Email адрес"), s("Email:")},
                                       {MessDlgs::Kind::Input, s("Введие Email адрес"), s("Email:")},
                                       {MessDlgs::Kind::Input, s("Введие Email адрес"), s("Email:")},
                                       {MessDlgs::Kind::Error, QString(), s("Ошибка. Такой Email уже существует")}}));
    QCOMPARE(texts(form.RzListBox1), (QStringList{s("A@x.ru"), s("b@x.ru")}));
    // These indices are saved as strings: action 2 gives "2", month 1 gives "1", event 4 gives
    // "4". Format index 5 is shown as EXCEL and saved as "xls".
    form.RzComboBox1->setCurrentIndex(2);
    form.RzComboBox3->setCurrentIndex(1);
    form.RzComboBox4->setCurrentIndex(4);
    form.RzComboBox2->setCurrentIndex(5);
    // Nothing reaches the file before "Сохранить".
    QVERIFY(!settings::IniFile(settings::settingsFilePath()).sectionExists(s("Emails")));

    // Save.
    form.RzBitBtn16->click();
    // Saving ends editing and turns the template list back on.
    QVERIFY(!form.templateEditing());
    QVERIFY(form.RzListView2->isEnabled());
    templates::StoredTemplate t = stored(s("Отчеты склада"));
    QCOMPARE(t.emails, (QStringList{s("A@x.ru"), s("b@x.ru")}));
    QCOMPARE(t.reports, (QStringList{s("Отчет по событиям/Отдел/Склад"), s("Табель/все")}));
    QCOMPARE(t.action, s("2"));
    QCOMPARE(t.monthPeriod, s("1"));
    QCOMPARE(t.eventPeriod, s("4"));
    QCOMPARE(t.format, s("xls"));

    // Reload: another template, then this one again.
    select(s("Z"));
    // Z has nothing stored, so it loads empty lists and the defaults.
    QVERIFY(texts(form.RzListBox1).isEmpty());
    QCOMPARE(form.RzComboBox2->currentText(), s("PDF"));
    select(s("Отчеты склада"));
    QCOMPARE(texts(form.RzListBox1), (QStringList{s("A@x.ru"), s("b@x.ru")}));
    QCOMPARE(texts(form.RzListBox2), (QStringList{s("Отчет по событиям/Отдел/Склад"), s("Табель/все")}));
    QCOMPARE(form.RzComboBox1->currentText(), s("Отправить Email и сохранить файл"));
    QCOMPARE(form.RzComboBox3->currentText(), s("Предыдущий месяц"));
    QCOMPARE(form.RzComboBox4->currentText(), s("За предыдущую неделю"));
    QCOMPARE(form.RzComboBox2->currentText(), s("EXCEL"));

    // Remove a recipient: written at once, nothing left selected.
    form.RzBitBtn15->click();
    // Removing a recipient writes to the file at once, while editing is still on.
    form.RzListBox1->setCurrentRow(0);
    form.RzBitBtn7->click();
    QCOMPARE(texts(form.RzListBox1), QStringList{s("b@x.ru")});
    QCOMPARE(stored(s("Отчеты склада")).emails, QStringList{s("b@x.ru")});
    form.RzBitBtn7->click(); // no selection: nothing happens
    QCOMPARE(texts(form.RzListBox1), QStringList{s("b@x.ru")});
    // The row has to be selected again, because the last removal left nothing current.
    form.RzListBox1->setCurrentRow(0);
    form.RzBitBtn7->click();
    QVERIFY(texts(form.RzListBox1).isEmpty());
    // The last recipient gone: the key stays with an empty value.
    QCOMPARE(settings::IniFile(settings::settingsFilePath()).readString(s("Emails"), s("Отчеты склада"), s("absent")), QString());
    // Editing is ended here, since the template list stays off until it is.
    form.RzBitBtn16->click();

    // Delete: no confirmation, the file and the list lose it, the action box is cleared.
    if (testsupport::underWine())
        QSKIP("deleting asks Task Scheduler for the template's tasks: wine's IRegisteredTaskCollection::get_Count "
              "is not implemented");
    // The delete button acts on the selected template.
    select(s("Отчеты склада"));
    form.RzBitBtn3->click();
    // Deleting shows no boxes at all.
    QCOMPARE(shownBoxes(), QList<Box>());
    QCOMPARE(templateCaptions(form.RzListView2), QStringList{s("Z")});
    QVERIFY(form.RzListView2->selectedItems().isEmpty());
    QVERIFY(texts(form.RzListBox2).isEmpty());
    // Only the action box is cleared to no item; the format and event boxes keep the values last
    // loaded.
    QCOMPARE(form.RzComboBox1->currentIndex(), -1);
    QCOMPARE(form.RzComboBox2->currentText(), s("EXCEL"));
    QCOMPARE(form.RzComboBox4->currentText(), s("За предыдущую неделю"));
    // indexOfName gives -1 for a name not in the list.
    QCOMPARE(templates::indexOfName(form.SubscribesList, s("Отчеты склада")), -1);
    const settings::IniDocument doc = settings::IniFile(settings::settingsFilePath()).read();
    // Every per-template section has to lose the key, not just Subscribes.
    for (const char* section : {"Emails", "Reports", "SaveReportFormat", "ReportExtention", "ReportMonth", "ReportTimeForEvent"})
        QVERIFY2(!doc.keyExists(s(section), s("Отчеты склада")), section);
}

// Each row is a refused add. The error is empty when the refusal is silent.
void TestTemplateEditor::addTemplateRefusals_data()
{
    QTest::addColumn<TModalResult>("pressed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::newRow("cancel") << TModalResult::Cancel << s("Новый") << QString();
    QTest::newRow("blanks") << TModalResult::OK << s("   ") << QString();
    // The typed name is trimmed and matched to the existing template without regard to case, so it
    // counts as taken.
    QTest::newRow("same name, other case") << TModalResult::OK << s(" ОТЧЕТЫ ")
                                           << s("Ошибка. Подписка с таким именем уже существует");
    // The file stores templates as "name=id" lines, so these characters are refused in a name.
    QTest::newRow("equals sign") << TModalResult::OK << s("a=b")
                                 << s("Ошибка. Имя подписки не может содержать символы \"=\", \"[\", \"]\" и начинаться с \";\"");
    // A check mark cannot be encoded in the file's code page, so this name is refused.
    QTest::newRow("outside the code page")
        << TModalResult::OK << s("Отчеты ✓")
        << s("Ошибка. Имя подписки содержит символы, которые нельзя сохранить в файле настроек");
}

void TestTemplateEditor::addTemplateRefusals()
{
    QFETCH(TModalResult, pressed);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    writeSettings("[Subscribes]\r\n\xCE\xF2\xF7\xE5\xF2\xFB={00000000-0000-0000-0000-000000000001}\r\n"); // Отчеты
    TestForm& form = makeForm();
    MessDlgs::setNextAnswer(pressed, typed);
    form.RzBitBtn2->click();
    QList<Box> expected{{MessDlgs::Kind::Input, s("Введие имя подписки"), s("Имя:")}};
    // Only the rows that carry a message expect a second box after the input box.
    if (!error.isEmpty())
        expected.append({MessDlgs::Kind::Error, QString(), error});
    QCOMPARE(shownBoxes(), expected);
    // Neither the tree nor SubscribesList may gain an entry after a refusal.
    QCOMPARE(templateCaptions(form.RzListView2), QStringList{s("Отчеты")});
    QCOMPARE(form.SubscribesList.size(), 1);
}

void TestTemplateEditor::handlersWithoutSelection()
{
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\n");
    TestForm& form = makeForm();
    // Edit with no template selected shows an error and stays in browsing.
    form.RzBitBtn15->click();
    QCOMPARE(shownBoxes(), (QList<Box>{{MessDlgs::Kind::Error, QString(), s("Не выбран шаблон рассылки")}}));
    QVERIFY(!form.templateEditing());

    // The editing buttons are off while browsing; their handlers still refuse without a template.
    form.RzBitBtn4Click();
    // The two add handlers, called directly, show the same error twice.
    form.RzBitBtn6Click();
    QCOMPARE(shownBoxes(), (QList<Box>{NoTemplateForEditing, NoTemplateForEditing}));
    // Delete and both remove handlers do nothing and show nothing when no template is chosen.
    form.RzBitBtn3Click();
    form.RzBitBtn5Click();
    form.RzBitBtn7Click();
    QCOMPARE(shownBoxes(), QList<Box>());
    QCOMPARE(templateCaptions(form.RzListView2), QStringList{s("A")});
}

void TestTemplateEditor::catalogueEntries()
{
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\n");
    TestForm& form = makeForm();
    select(s("A"));
    form.RzBitBtn15->click();
    // This entry already sits in the list before any add.
    form.RzListBox2->addItem(s("Табель/Все")); // an entry already held

    auto* timesheet = new QTreeWidgetItem(form.RzListView1, {s("Табель")});
    auto* events = new QTreeWidgetItem(form.RzListView1, {s("Отчет по событиям")});
    QList<QTreeWidgetItem*> presets;
    for (auto [group, caption] :
         {std::pair{timesheet, "ВСЕ"}, {timesheet, "Бухгалтерия"}, {events, "Охрана/Пост 1"}, {events, "Не отмечен"}}) {
        presets.append(new QTreeWidgetItem(group, {s(caption)}));
        presets.last()->setCheckState(0, Qt::Unchecked);
    }

    // When nothing is checked, the add changes nothing.
    form.RzBitBtn4->click(); // nothing checked
    QCOMPARE(texts(form.RzListBox2), QStringList{s("Табель/Все")});

    presets[0]->setCheckState(0, Qt::Checked); // equal to the held entry but for case
    presets[1]->setCheckState(0, Qt::Checked);
    presets[2]->setCheckState(0, Qt::Checked);
    form.RzBitBtn4->click();
    // Two new entries join in sorted order, and "ВСЕ" is dropped as a case-insensitive duplicate
    // of "Все". The add also unticks every preset.
    QCOMPARE(texts(form.RzListBox2),
             (QStringList{s("Отчет по событиям/Охрана/Пост 1"), s("Табель/Бухгалтерия"), s("Табель/Все")}));
    for (QTreeWidgetItem* p : presets)
        QCOMPARE(p->checkState(0), Qt::Unchecked);

    // Adding an entry already in the list is ignored without a box.
    presets[1]->setCheckState(0, Qt::Checked); // the same preset a second time
    form.RzBitBtn4->click();
    QCOMPARE(texts(form.RzListBox2).size(), 3);
    QCOMPARE(shownBoxes(), QList<Box>());
}

void TestTemplateEditor::removingAnEntryWritesTheWholeList()
{
    // The report lines are stored as hex, and the trailing comment gives the entries they decode
    // to.
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\n"
                  "[Reports]\r\nA=412F310D0A422F320D0A\r\n"); // A/1, B/2
    TestForm& form = makeForm();
    select(s("A"));
    QCOMPARE(texts(form.RzListBox2), (QStringList{s("A/1"), s("B/2")}));
    form.RzBitBtn15->click();
    auto* report = new QTreeWidgetItem(form.RzListView1, {s("C")});
    (new QTreeWidgetItem(report, {s("3")}))->setCheckState(0, Qt::Checked);
    // C/3 is added but not saved. Removing row 0, A/1, writes the whole list as it now stands.
    form.RzBitBtn4->click();
    form.RzListBox2->setCurrentRow(0);
    form.RzBitBtn5->click();
    // The entry added since the last save reaches the file with the removal.
    QCOMPARE(stored(s("A")).reports, (QStringList{s("B/2"), s("C/3")}));
    // Removing a report writes only the report list, so no Emails section is created.
    QVERIFY(!settings::IniFile(settings::settingsFilePath()).sectionExists(s("Emails")));
}

void TestTemplateEditor::keyboardSelectionLoads()
{
    // Email lists are hex-coded in the same way as the report lists.
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\nB={00000000-0000-0000-0000-000000000002}\r\n"
                  "[Emails]\r\nA=610D0A\r\nB=620D0A\r\n");
    TestForm& form = makeForm();
    select(s("A"));
    QCOMPARE(texts(form.RzListBox1), QStringList{s("a")});
    // Arrow keys change the current item, and that loads the template just as a click does.
    QTest::keyClick(form.RzListView2, Qt::Key_Down);
    QCOMPARE(form.RzListView2->currentItem()->text(0), s("B"));
    QCOMPARE(texts(form.RzListBox1), QStringList{s("b")});
    QTest::keyClick(form.RzListView2, Qt::Key_Up);
    QCOMPARE(texts(form.RzListBox1), QStringList{s("a")});
}

void TestTemplateEditor::deleteThenReAdd()
{
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\n"
                  "[Emails]\r\nA=610D0A\r\n[SaveReportFormat]\r\nA=1\r\n[ReportExtention]\r\nA=doc\r\n");
    TestForm& form = makeForm();
    select(s("A"));
    form.RzBitBtn3->click();
    // After the delete, the Subscribes section has no keys left.
    QCOMPARE(settings::IniFile(settings::settingsFilePath()).readSectionKeys(s("Subscribes")), QStringList());
    // Once A is deleted, "a" passes the case-insensitive duplicate check. The defaults below show
    // that it inherits none of A's values.
    addTemplate(s("a"));
    select(s("a"));
    QVERIFY(texts(form.RzListBox1).isEmpty());
    QCOMPARE(form.RzComboBox1->currentText(), s("Отправить Email"));
    QCOMPARE(form.RzComboBox2->currentText(), s("PDF"));
}

void TestTemplateEditor::failedSaveStaysEditing()
{
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\n[Emails]\r\nA=610D0A\r\n");
    TestForm& form = makeForm();
    select(s("A"));
    form.RzBitBtn15->click();
    MessDlgs::setNextAnswer(TModalResult::OK, s("new@x.ru"));
    form.RzBitBtn6->click();
    // The boxes from adding the address are drained, so that the next check sees only the save.
    shownBoxes();

    // The settings path taken by a folder: the write is refused.
    QVERIFY(QFile::remove(settings::settingsFilePath()));
    // A directory now stands at the settings file's path, so the save cannot write the file.
    QVERIFY(QDir().mkpath(settings::settingsFilePath()));
    form.RzBitBtn16->click();
    const QList<Box> boxes = shownBoxes();
    QVERIFY(!boxes.isEmpty());
    // Whatever else follows, the first box is the general failure message.
    QCOMPARE(boxes.first(), (Box{MessDlgs::Kind::Info, QString(), s("Произошла ошибка в ходе выполнения действия")}));
    // A failed save keeps the form editing, with the unsaved addresses still shown.
    QVERIFY(form.templateEditing());
    QVERIFY(form.RzBitBtn16->isEnabled());
    QCOMPARE(texts(form.RzListBox1), (QStringList{s("a"), s("new@x.ru")}));

    // Once the file can be written again, saving works and ends editing.
    QVERIFY(QDir().rmdir(settings::settingsFilePath()));
    // With the path free again, the same click saves the list that was held.
    form.RzBitBtn16->click();
    QVERIFY(!form.templateEditing());
    QCOMPARE(stored(s("A")).emails, (QStringList{s("a"), s("new@x.ru")}));
}

void TestTemplateEditor::guardDuringARun()
{
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\nB={00000000-0000-0000-0000-000000000002}\r\n"
                  "[Reports]\r\nA=412F310D0A\r\nB=422F320D0A\r\n");
    TestForm& form = makeForm();
    select(s("A"));
    QList<Box> boxesDuringRun;
    QStringList reportsAfterClick;
    // The hook runs inside SubscribeExec, while JobRunning is still set.
    form.duringRun = [&] {
        QVERIFY(form.JobRunning);
        // Selecting during a run is refused with a box, and the current item stays on A.
        select(s("B"));
        boxesDuringRun = shownBoxes();
        reportsAfterClick = texts(form.RzListBox2);
        QCOMPARE(form.RzListView2->currentItem()->text(0), s("A"));
        QVERIFY(form.RzListView2->currentItem()->isSelected());
    };
    // RzBitBtn11 starts the run for the selected template.
    form.RzBitBtn11->click();
    QCOMPARE(form.ranWithReports, QStringList{s("A/1")});
    QCOMPARE(boxesDuringRun, (QList<Box>{{MessDlgs::Kind::Info, QString(), s("Выполняется задание, попробуйте позже")}}));
    QCOMPARE(reportsAfterClick, QStringList{s("A/1")});
    // The running flag is cleared once SubscribeExec has returned.
    QVERIFY(!form.JobRunning);

    // After the run the same click loads.
    select(s("B"));
    // Selecting B now loads its reports and shows no box.
    QCOMPARE(texts(form.RzListBox2), QStringList{s("B/2")});
    QCOMPARE(shownBoxes(), QList<Box>());
}

void TestTemplateEditor::survivesARestart()
{
    writeSettings("[Subscribes]\r\nOld={00000000-0000-0000-0000-000000000001}\r\n");
    {
        TestForm& form = makeForm();
        // The first session adds a template, saves an address and a format for it, and deletes
        // Old.
        addTemplate(s("Ежедневно"));
        select(s("Ежедневно"));
        form.RzBitBtn15->click();
        MessDlgs::setNextAnswer(TModalResult::OK, s("a@x.ru"));
        form.RzBitBtn6->click();
        // Format index 1 is the one shown as XML after the restart.
        form.RzComboBox2->setCurrentIndex(1);
        form.RzBitBtn16->click();
        select(s("Old"));
        form.RzBitBtn3->click();
        // close returns true when the form accepts closing.
        QVERIFY(form.close());
    }
    // makeForm replaces the first form with a second one built over the same file.
    TestForm& form = makeForm();
    QCOMPARE(templateCaptions(form.RzListView2), QStringList{s("Ежедневно")});
    select(s("Ежедневно"));
    QCOMPARE(texts(form.RzListBox1), QStringList{s("a@x.ru")});
    QCOMPARE(form.RzComboBox2->currentText(), s("XML"));
}

void TestTemplateEditor::ownLetterIsEditedAndSaved()
{
    // The subject is raw bytes in the file's code page. A RecipientsMode of 1 is shown as "скрытые
    // копии".
    writeSettings("[Subscribes]\r\nA={00000000-0000-0000-0000-000000000001}\r\nB={00000000-0000-0000-0000-000000000002}\r\n"
                  "[LetterSubject]\r\nA=\xd2\xe0\xe1\xe5\xeb\xfc {\xef\xe5\xf0\xe8\xee\xe4}\r\n" // Табель {период}
                  "[RecipientsMode]\r\nA=1\r\n");
    TestForm& form = makeForm();
    // The letter controls are found by object name, and findChild returns null for any that are
    // missing.
    auto* subject = form.findChild<QLineEdit*>(s("letterSubject"));
    auto* text = form.findChild<QPlainTextEdit*>(s("letterText"));
    auto* mode = form.findChild<QComboBox*>(s("recipientsMode"));
    auto* preview = form.findChild<QLabel*>(s("letterPreview"));
    auto* list = form.findChild<QLabel*>(s("placeholderList"));
    QVERIFY(subject && text && mode && preview && list);
    QVERIFY(list->text().contains(s("{период}")) && list->text().contains(s("{отчеты}")));
    QVERIFY(subject->toolTip().contains(s("важнее общей")));
    QVERIFY(mode->toolTip().contains(s("скрытые копии")));

    select(s("A"));
    QCOMPARE(subject->text(), s("Табель {период}"));
    QCOMPARE(mode->currentText(), s("скрытые копии"));
    // The subject is read-only while browsing.
    QVERIFY(!subject->isEnabled());
    // With no entry there is no period to name; the preview still shows the subject.
    QVERIFY2(preview->text().startsWith(s("Тема: Табель")), qPrintable(preview->text()));

    select(s("B"));
    // B has no stored letter, so its subject is empty and the mode shows its first entry.
    QVERIFY(subject->text().isEmpty());
    QCOMPARE(mode->currentText(), s("все в поле «Кому»"));
    form.RzBitBtn15->click();
    QVERIFY(subject->isEnabled());
    subject->setText(s("Отчеты {дата} {перод}"));
    // An unknown placeholder makes the preview start with an error naming it.
    QVERIFY2(preview->text().startsWith(s("Ошибка: неизвестная подстановка {перод}")), qPrintable(preview->text()));
    subject->setText(s("Отчеты {дата}"));
    QVERIFY(!preview->text().contains(s("Ошибка")));
    // {дата} is replaced in the preview by today's date in dd.MM.yyyy form.
    QVERIFY(preview->text().startsWith(s("Тема: Отчеты ") + QDate::currentDate().toString(s("dd.MM.yyyy"))));
    text->setPlainText(s("Добрый день.\n\nОтчеты во вложении."));
    // Mode index 1 is saved as true, the third field of StoredLetter.
    mode->setCurrentIndex(1);
    form.RzBitBtn16->click();
    // The letter is read back from the file, not from the form.
    const templates::StoredLetter saved = templates::loadLetter(settings::IniFile(settings::settingsFilePath()), s("B"));
    QCOMPARE(saved, (templates::StoredLetter{s("Отчеты {дата}"), s("Добрый день.\n\nОтчеты во вложении."), true}));
    // The other template's letter is untouched.
    QCOMPARE(templates::loadLetter(settings::IniFile(settings::settingsFilePath()), s("A")).subject, s("Табель {период}"));
}

TELVARIX_GUI_TEST_MAIN(TestTemplateEditor)
#include "tst_TemplateEditor.moc"
