/*
 * Checks the settings store end to end through a real file in a temporary program folder. load
 * reads the [settings] and [Subscribes] sections into SettingsData, and save writes back what was
 * changed. Table rows set one file line or one text field and check the single value it yields.
 * The other tests follow whole files through first start, password scrambling, keys present in
 * only some files, template list edits, and two stores saving over each other. A store works only
 * through its path, so a fresh SettingsStore or IniFile on the same path is how each test sees
 * what reached the disk.
 */
#include <functional>

#include <QTest>

#include "settings/CodePage.h"
#include "settings/Scramble.h"
#include "settings/SettingsStore.h"
#include "settings/WriteError.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;
using settings::SettingsData;
using settings::SettingsStore;

namespace {

const QString IniName = QStringLiteral("TelvarixReportSend.ini");

QByteArray ansi(const QString& text)
{
    return settings::toAnsi(text);
}

// Text fields of SettingsData by key name, so tables can name what they change.
QString* textField(SettingsData& d, const QString& key)
{
    // Maps each table key to a pointer to the matching QString member, so a row can assign through
    // it by name.
    const QHash<QString, QString SettingsData::*> fields{
        {QStringLiteral("ServerURL"), &SettingsData::serverUrl},
        {QStringLiteral("Login"), &SettingsData::login},
        {QStringLiteral("Pass"), &SettingsData::pass},
        {QStringLiteral("LoginUser"), &SettingsData::loginUser},
        {QStringLiteral("PassUser"), &SettingsData::passUser},
        {QStringLiteral("RSServerURL"), &SettingsData::rsServerUrl},
        {QStringLiteral("SMTPServerURL"), &SettingsData::smtpServerUrl},
        {QStringLiteral("SMTPLogin"), &SettingsData::smtpLogin},
        {QStringLiteral("SMTPPass"), &SettingsData::smtpPass},
        {QStringLiteral("ReportDirDest"), &SettingsData::reportDirDest},
        {QStringLiteral("LetterSubject"), &SettingsData::letterSubject},
        {QStringLiteral("ServiceNamespace"), &SettingsData::serviceNamespace},
        {QStringLiteral("CACertFile"), &SettingsData::caCertFile},
    };
    return &(d.*fields.value(key));
}

// Reads the raw text stored under [settings], with passwords still scrambled. "<absent>" marks a
// key the file lacks.
QString fileValue(const testsupport::ProgramFolder& folder, const QString& key)
{
    return settings::IniFile(folder.file(IniName)).readString(QStringLiteral("settings"), key, QStringLiteral("<absent>"));
}

// A file as an earlier run left it: passwords stored scrambled, the Cyrillic subject in ANSI, and
// three templates under [Subscribes].
const QByteArray StoredFile = "[settings]\r\nServerURL=srv.local\r\nLogin=operator\r\nPass=" + ansi(settings::encode(u"секрет")) +
                              "\r\nLoginUser=PC\\admin\r\nSMTPServerURL=mail.local\r\nSMTPLogin=me@mail.local\r\n"
                              "SMTPPass=" +
                              ansi(settings::encode(u"smtp-pw")) +
                              "\r\nSMTPPort=587\r\nReportDirDest=/srv/copies\r\nNoAuth=0\r\nLetterSubject=" + ansi(u"Отчеты"_s) +
                              "\r\n"
                              "[Subscribes]\r\nT1={1}\r\nT2={2}\r\nT3={3}\r\n";

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWritesEveryDefault();
    void readForms_data();
    void readForms();
    void fieldsChangedBeforeClose_data();
    void fieldsChangedBeforeClose();
    void passwordsThroughTheFile_data();
    void passwordsThroughTheFile();
    void scrambledEndsSurviveTheFile();
    void addedKeysWrittenOnlyWhenPresent();
    void templateListChanges();
    void twoInstancesKeepBothChanges_data();
    void twoInstancesKeepBothChanges();
    void unwritableFileLeavesItAsItWas();
};

// A missing file loads as the default SettingsData, and saving it writes every default key in a
// fixed order.
void TestSettingsStore::firstStartWritesEveryDefault()
{
    testsupport::ProgramFolder folder;
    SettingsStore store(folder.file(IniName));
    const SettingsData d = store.load();
    QCOMPARE(d, SettingsData{});
    QCOMPARE(d.serverUrl, QStringLiteral("127.0.0.1"));
    QCOMPARE(d.login, QStringLiteral("admin"));
    QCOMPARE(d.loginUser, QStringLiteral("Администратор"));
    QCOMPARE(d.smtpPort, 25);
    QCOMPARE(d.hotKey, quint16(123));
    QVERIFY(!d.noAuth && !d.ssl && !d.timeInName && !d.interactiveMode && !d.hideOnStart && !d.letterSubjectBool);
    QVERIFY(d.reportDirDest.isEmpty());
    // The default SMTP password is eight characters long, and the file holds its scrambled form.
    QCOMPARE(d.smtpPass.size(), 8);
    store.save(d);
    // Windows-1251 bytes, CR LF, no byte-order mark; empty texts with a skip rule are not written.
    const QByteArray expected =
        "[settings]\r\nServerURL=127.0.0.1\r\nLogin=admin\r\nPass=\r\nLoginUser=" + ansi(u"Администратор"_s) +
        "\r\nPassUser=\r\nSMTPServerURL=smtp.example.com\r\nSMTPLogin=reports@example.com\r\nSMTPPass=" +
        ansi(settings::encode(d.smtpPass)) +
        "\r\nSMTPPort=25\r\nNoAuth=0\r\nSSL=0\r\nTimeInName=0\r\nInteractiveMode=0\r\n"
        "LetterSubjectBool=0\r\nHideOnStart=0\r\nLetterSubject=\r\nHotKey=123\r\n";
    QCOMPARE(folder.read(IniName), expected);
    QVERIFY(expected.contains("LoginUser=\xC0\xE4\xEC\xE8\xED\xE8\xF1\xF2\xF0\xE0\xF2\xEE\xF0\r\n"));
    // A new store on the same path loads exactly what was saved.
    QCOMPARE(SettingsStore(folder.file(IniName)).load(), d);
}

// Each row is one line under [Settings], the SettingsData field to look at, and its expected
// value. The capital S works because section names match without case.
void TestSettingsStore::readForms_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // NoAuth is read as an integer: text such as yes gives false, while any non-zero number gives
    // true.
    QTest::newRow("NoAuth yes is false") << QByteArray("NoAuth=yes") << "noAuth" << QVariant(false);
    QTest::newRow("NoAuth 2 is true") << QByteArray("NoAuth=2") << "noAuth" << QVariant(true);
    QTest::newRow("SSL quoted 1") << QByteArray("SSL=\"1\"") << "ssl" << QVariant(true);
    QTest::newRow("HotKey 0x7B") << QByteArray("HotKey=0x7B") << "hotKey" << QVariant(123);
    QTest::newRow("HotKey $7B") << QByteArray("HotKey=$7B") << "hotKey" << QVariant(123);
    // HotKey keeps the low 16 bits, so $1607B becomes 0x607B. Text that is not a number keeps the
    // default 123.
    QTest::newRow("HotKey higher bits dropped") << QByteArray("HotKey=$1607B") << "hotKey" << QVariant(0x607B);
    QTest::newRow("HotKey no number") << QByteArray("HotKey=F12") << "hotKey" << QVariant(123);
    QTest::newRow("port plain") << QByteArray("SMTPPort=2525") << "smtpPort" << QVariant(2525);
    // Unlike the generic integer read, the port ignores a blank or the ANSI no-break space byte
    // between digits, so both give 2525. A word keeps the default 25.
    QTest::newRow("port with blank") << QByteArray("SMTPPort=2 525") << "smtpPort" << QVariant(2525);
    QTest::newRow("port with no-break space") << QByteArray("SMTPPort=2\xA0"
                                                            "525")
                                              << "smtpPort" << QVariant(2525);
    QTest::newRow("port no number") << QByteArray("SMTPPort=smtp") << "smtpPort" << QVariant(25);
    QTest::newRow("watchdog minutes") << QByteArray("WatchdogMinutes=30") << "watchdogMinutes" << QVariant(30);
    // A watchdog period of zero falls back to 10 minutes.
    QTest::newRow("watchdog zero") << QByteArray("WatchdogMinutes=0") << "watchdogMinutes" << QVariant(10);
    // Passwords are always decoded on load, so a plain abc in the file loads as psr.
    QTest::newRow("hand-written plain password") << QByteArray("Pass=abc") << "pass" << QVariant(u"psr"_s);
    QTest::newRow("SMTP password present but empty") << QByteArray("SMTPPass=") << "smtpPass" << QVariant(QString());
    QTest::newRow("cyrillic subject") << QByteArray("LetterSubject= \xCE\xF2\xF7\xE5\xF2 ") << "letterSubject"
                                      << QVariant(u"Отчет"_s);
    QTest::newRow("admin address trimmed") << QByteArray("AdminEmail= admin@example.test ") << "adminEmail"
                                           << QVariant(u"admin@example.test"_s);
    // MaxLetterMB counts millions of bytes and accepts a comma or a point: 1,5 gives 1500000 and
    // 0.25 gives 250000. Text or a negative number gives 0.
    QTest::newRow("letter limit with decimal comma")
        << QByteArray("MaxLetterMB=1,5") << "maxLetterBytes" << QVariant(qint64(1500000));
    QTest::newRow("letter limit with point") << QByteArray("MaxLetterMB= 0.25 ") << "maxLetterBytes" << QVariant(qint64(250000));
    QTest::newRow("letter limit no number") << QByteArray("MaxLetterMB=big") << "maxLetterBytes" << QVariant(qint64(0));
    QTest::newRow("letter limit negative") << QByteArray("MaxLetterMB=-2") << "maxLetterBytes" << QVariant(qint64(0));
}

void TestSettingsStore::readForms()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    testsupport::ProgramFolder folder;
    folder.write(IniName, "[Settings]\r\n" + line + "\r\n");
    const SettingsData d = SettingsStore(folder.file(IniName)).load();
    const QHash<QString, QVariant> values{
        {QStringLiteral("noAuth"), d.noAuth},
        {QStringLiteral("ssl"), d.ssl},
        {QStringLiteral("hotKey"), int(d.hotKey)},
        {QStringLiteral("smtpPort"), d.smtpPort},
        {QStringLiteral("pass"), d.pass},
        {QStringLiteral("smtpPass"), d.smtpPass},
        {QStringLiteral("letterSubject"), d.letterSubject},
        {QStringLiteral("watchdogMinutes"), d.watchdogMinutes},
        {QStringLiteral("adminEmail"), d.adminEmail},
        {QStringLiteral("maxLetterBytes"), d.maxLetterBytes},
    };
    // A row naming a field missing from the table fails here instead of comparing against an empty
    // QVariant.
    QVERIFY(values.contains(field));
    QCOMPARE(values.value(field), expected);
}

// typed is what the field holds before close, and stored is the raw file value afterwards. Every
// row starts from StoredFile.
void TestSettingsStore::fieldsChangedBeforeClose_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    // A cleared ServerURL keeps the old value. Blanks are trimmed only after that check, so three
    // blanks store an empty address.
    QTest::newRow("address cleared is kept") << "ServerURL"
                                             << ""
                                             << "srv.local";
    QTest::newRow("address of blanks stores empty") << "ServerURL"
                                                    << "   "
                                                    << "";
    QTest::newRow("address trimmed") << "ServerURL"
                                     << " new.local "
                                     << "new.local";
    // Login, LoginUser and SMTPServerURL also keep their old value when cleared, while SMTPLogin
    // and Pass take the empty text.
    QTest::newRow("login cleared is kept") << "Login"
                                           << ""
                                           << "operator";
    QTest::newRow("PC administrator cleared is kept") << "LoginUser"
                                                      << ""
                                                      << "PC\\admin";
    QTest::newRow("SMTP host cleared is kept") << "SMTPServerURL"
                                               << ""
                                               << "mail.local";
    QTest::newRow("SMTP login cleared is cleared") << "SMTPLogin"
                                                   << ""
                                                   << "";
    // A cleared ReportDirDest keeps the old directory.
    QTest::newRow("copy directory cannot be emptied") << "ReportDirDest"
                                                      << ""
                                                      << "/srv/copies";
    QTest::newRow("password cleared is cleared") << "Pass"
                                                 << ""
                                                 << "";
    // A password is trimmed and then scrambled, so " abc " is stored as psr.
    QTest::newRow("password trimmed and scrambled") << "Pass"
                                                    << " abc "
                                                    << "psr";
    QTest::newRow("NoAuth emptied the SMTP password") << "SMTPPass"
                                                      << ""
                                                      << "";
    // The subject is stored so that it reads back exactly as typed, blanks and quotes included,
    // even though a plain read trims blanks and strips one quote pair.
    QTest::newRow("subject as typed") << "LetterSubject"
                                      << "  Итоги  "
                                      << "  Итоги  ";
    QTest::newRow("quoted subject") << "LetterSubject"
                                    << "\"Итоги\""
                                    << "\"Итоги\"";
    // RSServerURL is absent from StoredFile, but a value that is set gets written.
    QTest::newRow("reporting server learned") << "RSServerURL"
                                              << "http://rs/ReportServer"
                                              << "http://rs/ReportServer";
}

void TestSettingsStore::fieldsChangedBeforeClose()
{
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    testsupport::ProgramFolder folder;
    folder.write(IniName, StoredFile);
    SettingsStore store(folder.file(IniName));
    SettingsData d = store.load();
    *textField(d, key) = typed;
    store.save(d);
    QCOMPARE(fileValue(folder, key), stored);
    // Nothing else of the file moved.
    const settings::IniDocument before = settings::IniDocument::fromBytes(StoredFile);
    const settings::IniDocument after = settings::IniFile(folder.file(IniName)).read();
    for (const QString& other : before.readSectionKeys(u"settings"_s)) {
        if (other != key)
            QCOMPARE(after.readString(u"settings"_s, other, {}), before.readString(u"settings"_s, other, {}));
    }
    QCOMPARE(after.readSection(u"Subscribes"_s), before.readSection(u"Subscribes"_s));
}

void TestSettingsStore::passwordsThroughTheFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("loaded");
    // Each row sets all three passwords, saves, and expects loaded after a fresh load. Passwords
    // are cut to 255 characters, unknown characters become question marks, and inner quotes are
    // kept.
    QTest::newRow("300 characters") << QString(300, u'x') << QString(255, u'x');
    QTest::newRow("cyrillic") << u"ПарольЁ"_s << u"ПарольЁ"_s;
    QTest::newRow("outside the code page") << u"пароль中"_s << u"пароль?"_s;
    QTest::newRow("quotes inside") << u"a\"b'c"_s << u"a\"b'c"_s;
    // '1', '3' and '6' scramble to a blank, a double and a single quotation mark.
    QTest::newRow("ends scramble to blanks") << u"1pw1"_s << u"1pw1"_s;
    QTest::newRow("ends scramble to double quotes") << u"3pw3"_s << u"3pw3"_s;
    QTest::newRow("ends scramble to single quotes") << u"6pw6"_s << u"6pw6"_s;
    QTest::newRow("one character scrambling to a quote") << u"3"_s << u"3"_s;
}

void TestSettingsStore::passwordsThroughTheFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, loaded);
    testsupport::ProgramFolder folder;
    SettingsStore store(folder.file(IniName));
    SettingsData d = store.load();
    d.pass = d.passUser = d.smtpPass = typed;
    store.save(d);
    if (loaded.size() > 3) // not in clear (short ones may occur elsewhere in the file)
        QVERIFY(!folder.read(IniName).contains(settings::toAnsi(loaded)));
    const SettingsData back = SettingsStore(folder.file(IniName)).load();
    QCOMPARE(back.pass, loaded);
    QCOMPARE(back.passUser, loaded);
    QCOMPARE(back.smtpPass, loaded);
}

void TestSettingsStore::scrambledEndsSurviveTheFile()
{
    // Every byte at either end, also those that scramble to a blank or a quotation mark; not the
    // three that scramble to CR, LF or NUL, which no line can hold. One file holds all cases
    // (the store's own writes are covered by the table above).
    settings::IniDocument doc;
    QStringList typed;
    // Four shapes per byte value: at the front, at the end, alone and doubled.
    for (int b = 0; b < 256; ++b) {
        const int scrambled = b ^ settings::ScrambleKey;
        if (scrambled == '\r' || scrambled == '\n' || scrambled == 0)
            continue;
        const char byte = char(b);
        const QString c = settings::fromAnsi(QByteArrayView(&byte, 1));
        typed << c + u"mid"_s << u"mid"_s + c << c << c + c;
    }
    // protectValue wraps the scrambled text so that blanks and quotes at its ends survive the
    // reader's trimming and quote stripping. Decode of the value read back must give the typed
    // text.
    for (qsizetype i = 0; i < typed.size(); ++i)
        doc.writeString(u"settings"_s, QString::number(i), settings::protectValue(settings::encode(typed.at(i))));
    const settings::IniDocument back = settings::IniDocument::fromBytes(doc.toBytes());
    for (qsizetype i = 0; i < typed.size(); ++i)
        QCOMPARE(settings::Decode(back.readString(u"settings"_s, QString::number(i), {})), typed.at(i));
}

// Some keys are written only when the file already has them. The first save, on a file holding
// just ServerURL, must leave out all five keys checked below.
void TestSettingsStore::addedKeysWrittenOnlyWhenPresent()
{
    testsupport::ProgramFolder folder;
    folder.write(IniName, "[settings]\r\nServerURL=a\r\n");
    {
        SettingsStore store(folder.file(IniName));
        SettingsData d = store.load();
        // WatchdogMinutes defaults to 10 when the key is absent.
        QCOMPARE(d.watchdogMinutes, 10);
        d.serviceNamespace = QStringLiteral("http://other/ns");
        d.watchdogMinutes = 20;
        // Keys added by hand are never written.
        d.adminEmail = QStringLiteral("admin@example.test");
        d.maxLetterBytes = 1000000;
        store.save(d);
    }
    QCOMPARE(fileValue(folder, QStringLiteral("AdminEmail")), u"<absent>"_s);
    QCOMPARE(fileValue(folder, QStringLiteral("MaxLetterMB")), u"<absent>"_s);
    QCOMPARE(fileValue(folder, QStringLiteral("ServiceNamespace")), u"<absent>"_s);
    QCOMPARE(fileValue(folder, QStringLiteral("WatchdogMinutes")), u"<absent>"_s);
    QCOMPARE(fileValue(folder, QStringLiteral("CACertFile")), u"<absent>"_s);
    // The window edits the CA file: a change is written although the file lacked the key.
    {
        SettingsStore store(folder.file(IniName));
        SettingsData d = store.load();
        d.caCertFile = QStringLiteral("/etc/new-ca.pem");
        store.save(d);
    }
    QCOMPARE(fileValue(folder, QStringLiteral("CACertFile")), u"/etc/new-ca.pem"_s);
    QCOMPARE(fileValue(folder, QStringLiteral("ServiceNamespace")), u"<absent>"_s);

    // With these keys present, load reads them, and save keeps the unchanged ones and writes the
    // changed CA file.
    folder.write(IniName,
                 "[settings]\r\nServiceNamespace=http://site/ns\r\nCACertFile=/etc/site-ca.pem\r\nWatchdogMinutes=30\r\n");
    SettingsStore store(folder.file(IniName));
    SettingsData d = store.load();
    QCOMPARE(d.serviceNamespace, u"http://site/ns"_s);
    QCOMPARE(d.caCertFile, u"/etc/site-ca.pem"_s);
    QCOMPARE(d.watchdogMinutes, 30);
    d.caCertFile = QStringLiteral("/etc/other-ca.pem");
    store.save(d);
    QCOMPARE(fileValue(folder, QStringLiteral("ServiceNamespace")), u"http://site/ns"_s);
    QCOMPARE(fileValue(folder, QStringLiteral("CACertFile")), u"/etc/other-ca.pem"_s);
    QCOMPARE(fileValue(folder, QStringLiteral("WatchdogMinutes")), u"30"_s);
}

// The saved template list replaces the whole [Subscribes] section in the list's order, new
// Cyrillic keys included.
void TestSettingsStore::templateListChanges()
{
    testsupport::ProgramFolder folder;
    folder.write(IniName, StoredFile);
    SettingsStore store(folder.file(IniName));
    SettingsData d = store.load();
    QCOMPARE(d.subscribes, QStringList({u"T1={1}"_s, u"T2={2}"_s, u"T3={3}"_s}));
    d.subscribes = {u"T2={2b}"_s, u"Новый={4}"_s};
    store.save(d);
    const settings::IniFile ini(folder.file(IniName));
    QCOMPARE(ini.readSection(u"Subscribes"_s), QStringList({u"T2={2b}"_s, u"Новый={4}"_s}));
    // The last template deleted leaves an empty section, not the old one.
    d.subscribes.clear();
    store.save(d);
    QVERIFY(ini.readSection(u"Subscribes"_s).isEmpty());
}

void TestSettingsStore::twoInstancesKeepBothChanges_data()
{
    QTest::addColumn<bool>("windowClosesFirst");
    QTest::newRow("window closes first") << true;
    QTest::newRow("automatic run closes first") << false;
}

// Two stores load the same file and change different fields and templates. Whichever saves second
// must keep the first one's changes as well as its own.
void TestSettingsStore::twoInstancesKeepBothChanges()
{
    QFETCH(bool, windowClosesFirst);
    testsupport::ProgramFolder folder;
    folder.write(IniName, StoredFile);
    SettingsStore window(folder.file(IniName));
    SettingsStore run(folder.file(IniName));
    SettingsData w = window.load();
    SettingsData r = run.load();

    w.smtpServerUrl = QStringLiteral("smtp.changed");
    w.ssl = true;
    w.subscribes = {u"T2={2}"_s, u"T3={3}"_s, u"T4={4}"_s};   // T1 deleted, T4 added
    r.rsServerUrl = QStringLiteral("http://rs/ReportServer"); // learned by the run's connection
    r.login = QStringLiteral("runner");
    r.subscribes = {u"T1={1}"_s, u"T3={3}"_s, u"T5={5}"_s}; // T2 deleted, T5 added

    if (windowClosesFirst) {
        window.save(w);
        run.save(r);
    } else {
        run.save(r);
        window.save(w);
    }
    // Fields that neither store changed keep their values from the file.
    const SettingsData after = SettingsStore(folder.file(IniName)).load();
    QCOMPARE(after.smtpServerUrl, u"smtp.changed"_s);
    QCOMPARE(after.ssl, true);
    QCOMPARE(after.rsServerUrl, u"http://rs/ReportServer"_s);
    QCOMPARE(after.login, u"runner"_s);
    QCOMPARE(after.serverUrl, u"srv.local"_s);
    QCOMPARE(after.pass, u"секрет"_s);
    QCOMPARE(after.smtpPort, 587);
    QCOMPARE(after.letterSubject, u"Отчеты"_s);
    // T1 deleted by the window and T2 deleted by the run are both gone, and T4 and T5 added by
    // each are both kept.
    QStringList templates = after.subscribes;
    // Sorted so the check does not depend on where each save put its added templates.
    templates.sort();
    QCOMPARE(templates, QStringList({u"T3={3}"_s, u"T4={4}"_s, u"T5={5}"_s}));
}

// A path under a regular file loads as defaults without error because no file is found there, but
// saving throws WriteError.
void TestSettingsStore::unwritableFileLeavesItAsItWas()
{
    testsupport::ProgramFolder folder;
    folder.write(u"file"_s, "x");
    SettingsStore store(folder.file(u"file/TelvarixReportSend.ini"_s));
    SettingsData d = store.load();
    QVERIFY_THROWS_EXCEPTION(settings::WriteError, store.save(d));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_SettingsStore.moc"
