// The settings between the window's fields and the settings file.
#include <QtTest>
#include <QtWidgets>

#include "app/Unit1.h"
#include "settings/CodePage.h"
#include "settings/IniFile.h"
#include "settings/Scramble.h"
#include "settings/SettingsStore.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// File name inside the program folder; every test below reads and writes the settings through it.
const QString IniName = u"TelvarixReportSend.ini"_s;

// Reads one key of [settings] straight from the file and returns "<absent>" when the key is
// missing, so a test can tell a missing key from an empty value.
QString stored(const testsupport::ProgramFolder& folder, const QString& key)
{
    return settings::IniFile(folder.file(IniName)).readString(u"settings"_s, key, u"<absent>"_s);
}

} // namespace

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void firstStart();
    void checkBoxBehaviours_data();
    void checkBoxBehaviours();
    void everyFieldSurvivesACloseAndStart();
    void portInShownForm();
    void templateChangesMergeWithTheFile();
};

// With no settings file, loadset fills in defaults; saveset then writes them back, except
// ReportDirDest, which is left out while the destination is empty.
void TestSettingsWindow::firstStart()
{
    testsupport::ProgramFolder folder;
    TForm1 form({});
    form.loadset();
    QCOMPARE(form.Edit1->text(), u"127.0.0.1"_s);
    QCOMPARE(form.Edit2->text(), u"admin"_s);
    QCOMPARE(form.Edit3->text(), u"Администратор"_s);
    QCOMPARE(form.RzNumericEdit1->value(), 25);
    // Compared with a default-built SettingsData and not a literal, so this check follows whatever
    // default the store defines.
    QCOMPARE(form.AdvEdit1->text(), settings::SettingsData{}.smtpPass);
    QVERIFY(form.AdvEdit1->isEnabled());
    // The task page's boxes exist only after ensureTaskPage (everyFieldSurvivesACloseAndStart
    // relies on RzCheckBox11 being null before it), so the page is built before they are read.
    form.ensureTaskPage();
    for (QCheckBox* box :
         {form.RzCheckBox8, form.RzCheckBox9, form.RzCheckBox10, form.RzCheckBox11, form.RzCheckBox12, form.RzCheckBox13})
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(form.DestinationDir.isEmpty());
    // The stored value 123 is what the hot-key editor shows as F12.
    QCOMPARE(form.HotKeyValue, quint16(123));
    QCOMPARE(form.HotKey1->keySequence(), QKeySequence(Qt::Key_F12));
    QVERIFY(form.SubscribesList.isEmpty());

    form.saveset();
    QCOMPARE(stored(folder, u"ServerURL"_s), u"127.0.0.1"_s);
    QCOMPARE(stored(folder, u"SMTPPort"_s), u"25"_s);
    QCOMPARE(stored(folder, u"HotKey"_s), u"123"_s);
    QCOMPARE(stored(folder, u"ReportDirDest"_s), u"<absent>"_s);
#ifdef Q_OS_UNIX
    // On Unix the file must be readable and writable by its owner and by no one else. The user
    // bits are masked out because they describe the current user rather than the file, leaving
    // exactly ReadOwner|WriteOwner, with no execute, group or other bits.
    QCOMPARE(QFile::permissions(folder.file(IniName)) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
#endif
}

void TestSettingsWindow::checkBoxBehaviours_data()
{
    QTest::addColumn<bool>("noAuth");
    QTest::addColumn<bool>("subjectByHand");
    // The four rows cover each flag alone and both together.
    QTest::newRow("both clear") << false << false;
    QTest::newRow("no authentication") << true << false;
    QTest::newRow("subject by hand") << false << true;
    QTest::newRow("both set") << true << true;
}

void TestSettingsWindow::checkBoxBehaviours()
{
    QFETCH(bool, noAuth);
    QFETCH(bool, subjectByHand);
    testsupport::ProgramFolder folder;
    folder.write(IniName, "[settings]\r\nSMTPPass=" + settings::toAnsi(settings::encode(u"smtp-secret")) +
                              "\r\nNoAuth=" + (noAuth ? "1" : "0") + "\r\nLetterSubjectBool=" + (subjectByHand ? "1" : "0") +
                              "\r\nLetterSubject=Итоги\r\n");
    TForm1 form({});
    form.loadset();
    QCOMPARE(form.RzCheckBox8->isChecked(), noAuth);
    // With NoAuth set, the password loads empty and its field is disabled, even though the file
    // holds one.
    QCOMPARE(form.AdvEdit1->text(), noAuth ? QString() : u"smtp-secret"_s);
    QCOMPARE(form.AdvEdit1->isEnabled(), !noAuth);
    QCOMPARE(form.RzCheckBox12->isChecked(), subjectByHand);
    // The subject field is editable only while the subject is entered by hand.
    QCOMPARE(form.Edit8->isEnabled(), subjectByHand);

    // The emptied password is what the close stores.
    form.saveset();
    // Decoding the stored value shows that, under NoAuth, the file's password is overwritten with
    // an empty one on save rather than kept.
    QCOMPARE(settings::Decode(stored(folder, u"SMTPPass"_s)), noAuth ? QString() : u"smtp-secret"_s);
    QCOMPARE(stored(folder, u"NoAuth"_s), noAuth ? u"1"_s : u"0"_s);
}

void TestSettingsWindow::everyFieldSurvivesACloseAndStart()
{
    testsupport::ProgramFolder folder;
    {
        // This window is destroyed when the block ends, before the second one loads, so the values
        // below can come back only through the file.
        TForm1 form({});
        form.loadset();
        form.Edit1->setText(u"acs.local"_s);
        form.Edit2->setText(u"оператор"_s);
        form.AdvEdit2->setText(u"1пароль3"_s);
        // Values containing a backslash, quotes, spaces and Cyrillic text must survive the file
        // format unchanged.
        form.Edit3->setText(u"DOMAIN\\svc"_s);
        form.AdvEdit3->setText(u"\"quoted\""_s);
        form.ReportingServerUrl = u"http://rs.local/ReportServer"_s;
        form.Edit6->setText(u"mail.local"_s);
        form.Edit7->setText(u"reports@mail.local"_s);
        form.AdvEdit1->setText(u"smtp pw"_s);
        form.RzNumericEdit1->setValue(2525);
        form.RzCheckBox9->setChecked(true);
        form.RzCheckBox10->setChecked(true);
        // RzCheckBox11 exists only once the task page is built, so the page is built before it and
        // the boxes after it are set.
        form.ensureTaskPage();
        form.RzCheckBox11->setChecked(true);
        form.RzCheckBox13->setChecked(true);
        form.RzCheckBox12->setChecked(true);
        form.Edit8->setText(u"Отчеты за месяц"_s);
        form.DestinationDir = u"/srv/копии"_s;
        // This raw value must come back as Ctrl+R in the hot-key editor, as checked at the end.
        form.HotKeyValue = 0x4000 | 'R';
        form.saveset();
    }
    QCOMPARE(stored(folder, u"SMTPPort"_s), u"2525"_s);
    // Checks the raw bytes of the file, so both the single-byte form of the non-ASCII folder name
    // and the CRLF line end are fixed by this test and not only by the reader.
    QVERIFY(folder.read(IniName).contains("ReportDirDest=/srv/\xEA\xEE\xEF\xE8\xE8\r\n"));

    TForm1 form({});
    form.loadset();
    QCOMPARE(form.Edit1->text(), u"acs.local"_s);
    QCOMPARE(form.Edit2->text(), u"оператор"_s);
    QCOMPARE(form.AdvEdit2->text(), u"1пароль3"_s);
    QCOMPARE(form.Edit3->text(), u"DOMAIN\\svc"_s);
    QCOMPARE(form.AdvEdit3->text(), u"\"quoted\""_s);
    QCOMPARE(form.ReportingServerUrl, u"http://rs.local/ReportServer"_s);
    QCOMPARE(form.Edit6->text(), u"mail.local"_s);
    QCOMPARE(form.Edit7->text(), u"reports@mail.local"_s);
    QCOMPARE(form.AdvEdit1->text(), u"smtp pw"_s);
    QCOMPARE(form.RzNumericEdit1->value(), 2525);
    // "Интерактивный режим" lives on the task page: saved before that page was ever built, it is kept,
    // and the page shows it when built.
    QVERIFY(!form.RzCheckBox11);
    form.saveset();
    QCOMPARE(stored(folder, u"InteractiveMode"_s), u"1"_s);
    form.ensureTaskPage();
    QVERIFY(form.RzCheckBox9->isChecked() && form.RzCheckBox10->isChecked() && form.RzCheckBox11->isChecked() &&
            form.RzCheckBox12->isChecked() && form.RzCheckBox13->isChecked());
    QVERIFY(!form.RzCheckBox8->isChecked());
    QCOMPARE(form.Edit8->text(), u"Отчеты за месяц"_s);
    QVERIFY(form.Edit8->isEnabled());
    QCOMPARE(form.DestinationDir, u"/srv/копии"_s);
    QCOMPARE(form.HotKeyValue, quint16(0x4000 | 'R'));
    // The raw hot-key value and the editor's key sequence must agree after loading.
    QCOMPARE(form.HotKey1->keySequence(), QKeySequence(Qt::ControlModifier | Qt::Key_R));
}

void TestSettingsWindow::portInShownForm()
{
    testsupport::ProgramFolder folder;
    // The port contains a space, the hot key is written in hex (0x7B is 123), and WatchdogMinutes
    // is a key the test never touches through the window.
    folder.write(IniName, "[settings]\r\nSMTPPort=2 525\r\nHotKey=0x7B\r\nWatchdogMinutes=25\r\n");
    TForm1 form({});
    form.loadset();
    // The space is dropped on loading, giving 2525, and the save below writes the port back
    // without it.
    QCOMPARE(form.RzNumericEdit1->value(), 2525);
    QCOMPARE(form.HotKeyValue, quint16(123));
    form.saveset();
    QCOMPARE(stored(folder, u"SMTPPort"_s), u"2525"_s);
    // A key the window did not change is still in the file after the save.
    QCOMPARE(stored(folder, u"WatchdogMinutes"_s), u"25"_s);
}

void TestSettingsWindow::templateChangesMergeWithTheFile()
{
    testsupport::ProgramFolder folder;
    folder.write(IniName, "[Subscribes]\r\nT1={1}\r\nT2={2}\r\n");
    TForm1 form({});
    form.loadset();
    // Template entries keep the form name={id} and the order they have in the file.
    QCOMPARE(form.SubscribesList, QStringList({u"T1={1}"_s, u"T2={2}"_s}));
    // A lower-case name still removes T1, so removal ignores case.
    form.subscribeRemoved(u"t1"_s);
    form.subscribeAdded(u"Новый"_s, u"{3}"_s);
    // An existing name has its value replaced in place rather than being moved to the end.
    form.subscribeAdded(u"T2"_s, u"{2b}"_s);
    QCOMPARE(form.SubscribesList, QStringList({u"T2={2b}"_s, u"Новый={3}"_s}));

    // An automatic run adds a template and closes while the window is open.
    settings::SettingsStore run(folder.file(IniName));
    settings::SettingsData r = run.load();
    r.subscribes.append(u"Ночной={4}"_s);
    run.save(r);

    // The save applies only the window's own changes to what the file holds now: T1 stays removed,
    // T2 changes, the run's Ночной is kept, and the window's new Новый comes last.
    form.saveset();
    QCOMPARE(settings::IniFile(folder.file(IniName)).readSection(u"Subscribes"_s),
             QStringList({u"T2={2b}"_s, u"Ночной={4}"_s, u"Новый={3}"_s}));
}

TELVARIX_GUI_TEST_MAIN(TestSettingsWindow)
#include "tst_SettingsWindow.moc"
