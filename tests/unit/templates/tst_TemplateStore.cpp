// The template store over a real settings file in a temporary program folder.
#include <QtTest>

#include <QDir>

#include "settings/CodePage.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/WriteError.h"
#include "templates/ListCodec.h"
#include "templates/TemplateStore.h"
#include "tests/support/TestSupport.h"

using templates::StoredTemplate;
using templates::TemplateChoices;

namespace {

// Builds a QString from a UTF-8 literal; every string in these tests goes through it, so the
// Cyrillic template names and section names reach the store exactly as written.
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Lists every section that can hold a key for a template, Subscribes included, so
// deleteRemovesEveryKey can check each one.
const QStringList AllSections{s("Emails"),      s("Reports"),    s("SaveReportFormat"),  s("ReportExtention"),
                              s("ReportMonth"), s("Subscribes"), s("ReportTimeForEvent")};

// Argument order is action, format, month, event; savesInTheFileFormat shows the mapping, where
// allChoices("1", "csv", "0", "3") writes SaveReportFormat=1, ReportExtention=csv, ReportMonth=0
// and ReportTimeForEvent=3.
TemplateChoices allChoices(const char* action, const char* format, const char* month, const char* event)
{
    return {s(action), s(format), s(month), s(event)};
}

} // namespace

class TestTemplateStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void neverSavedTemplateHasDefaults();
    void savesInTheFileFormat();
    void readsStoredCodes_data();
    void readsStoredCodes();
    void choiceFallsBackToFirstItem_data();
    void choiceFallsBackToFirstItem();
    void savingWithoutChoiceKeepsStoredCode();
    void longListReadBackWhole();
    void singleListWrites();
    void deleteRemovesEveryKey();
    void deletedNameStartsEmpty();
    void namesDifferingInCaseAreOne();
    void unwritableFileThrows();

private:
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    std::unique_ptr<settings::IniFile> m_file;
};

// Each test gets a fresh temporary program folder and a new IniFile on settingsFilePath();
// readsStoredCodes writes the file through the folder and reads it through m_file, so that path
// lies inside the folder.
void TestTemplateStore::init()
{
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    m_file = std::make_unique<settings::IniFile>(settings::settingsFilePath());
}

// The file object is released before the folder that holds its file is removed.
void TestTemplateStore::cleanup()
{
    m_file.reset();
    m_folder.reset();
}

void TestTemplateStore::neverSavedTemplateHasDefaults()
{
    // Also with a file that holds another template.
    for (bool otherTemplate : {false, true}) {
        // On the second pass the file holds another template's keys in every list and choice
        // section, and the missing name must still read as defaults.
        if (otherTemplate)
            templates::saveTemplate(*m_file, s("Другой"), {s("x@y.ru")}, {s("A/B")}, allChoices("2", "xls", "1", "5"));
        const StoredTemplate t = templates::loadTemplate(*m_file, s("Отчеты"));
        QVERIFY(t.emails.isEmpty());
        QVERIFY(t.reports.isEmpty());
        QCOMPARE(t.action, s("0"));
        QCOMPARE(t.monthPeriod, s("0"));
        QCOMPARE(t.eventPeriod, s("0"));
        QCOMPARE(t.format, s("0"));
    }
}

void TestTemplateStore::savesInTheFileFormat()
{
    // The emails are passed unsorted; the assertions below expect them stored and read back with
    // "abc" first.
    templates::saveTemplate(*m_file, s("Отчеты"), {s("b@x.ru"), s("abc")}, {}, allChoices("1", "csv", "0", "3"));
    // Reads the raw bytes and converts them from the code page, so the Cyrillic key can be matched
    // in the text.
    const QString text = settings::fromAnsi(m_folder->read(s("TelvarixReportSend.ini")));
    // Sorted, every item ended by CR LF; an empty list is an empty value.
    QVERIFY2(text.contains(s("[Emails]\r\nОтчеты=6162630D0A624078") + s("2E72750D0A\r\n")), qPrintable(text));
    QVERIFY2(text.contains(s("[Reports]\r\nОтчеты=\r\n")), qPrintable(text));
    QVERIFY(text.contains(s("[SaveReportFormat]\r\nОтчеты=1\r\n")));
    QVERIFY(text.contains(s("[ReportExtention]\r\nОтчеты=csv\r\n")));
    QVERIFY(text.contains(s("[ReportMonth]\r\nОтчеты=0\r\n")));
    QVERIFY(text.contains(s("[ReportTimeForEvent]\r\nОтчеты=3\r\n")));

    const StoredTemplate t = templates::loadTemplate(*m_file, s("Отчеты"));
    QCOMPARE(t.emails, (QStringList{s("abc"), s("b@x.ru")}));
    QVERIFY(t.reports.isEmpty());
    QCOMPARE(t.action, s("1"));
    QCOMPARE(t.format, s("csv"));
    QCOMPARE(t.eventPeriod, s("3"));
}

void TestTemplateStore::readsStoredCodes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("format");
    // A file written by hand or by an older copy of the program: lower-case hex, blanks, quotes.
    QTest::newRow("unknown code") << QByteArray("[SaveReportFormat]\r\nT=7\r\n") << QStringList() << s("7") << s("0");
    // The key "t" in lower case, with blanks around "=" and quotes around the value, is still
    // found for the name "T"; the format "XLS" comes back in its stored case.
    QTest::newRow("lower-case hex and quotes") << QByteArray("[Reports]\r\nt = \"412F420d0a\"\r\n[ReportExtention]\r\nT=XLS\r\n")
                                               << QStringList{s("A/B")} << s("0") << s("XLS");
    // The bad pair stops decoding, but the item begun before it is kept, so two items come back.
    QTest::newRow("broken hex keeps what came before")
        << QByteArray("[Reports]\r\nT=412F420D0A43ZZ\r\n") << QStringList{s("A/B"), s("C")} << s("0") << s("0");
}

void TestTemplateStore::readsStoredCodes()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, reports);
    QFETCH(QString, action);
    QFETCH(QString, format);
    // Replaces the settings file with the row's raw bytes before loading.
    m_folder->write(s("TelvarixReportSend.ini"), file);
    const StoredTemplate t = templates::loadTemplate(*m_file, s("T"));
    QCOMPARE(t.reports, reports);
    QCOMPARE(t.action, action);
    QCOMPARE(t.format, format);
}

void TestTemplateStore::choiceFallsBackToFirstItem_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    // The stored default "0" matches none of these codes, which is why the "default format" row
    // expects index 0.
    const QStringList formats{s("pdf"), s("xml"), s("csv"), s("html"), s("mhtml"), s("xls"), s("tiff"), s("doc")};
    const QStringList actions{s("0"), s("1"), s("2")};
    QTest::newRow("default format") << formats << s("0") << 0;
    // Matching ignores case: "XLS" finds "xls" at index 5.
    QTest::newRow("format, other case") << formats << s("XLS") << 5;
    QTest::newRow("last format") << formats << s("doc") << 7;
    QTest::newRow("action") << actions << s("2") << 2;
    // "7" is not among the action codes, so the result falls back to index 0, as it does for an
    // empty stored value.
    QTest::newRow("unknown action") << actions << s("7") << 0;
    QTest::newRow("empty stored") << actions << QString() << 0;
}

void TestTemplateStore::choiceFallsBackToFirstItem()
{
    QFETCH(QStringList, codes);
    QFETCH(QString, stored);
    QFETCH(int, index);
    QCOMPARE(templates::choiceIndex(codes, stored), index);
}

void TestTemplateStore::savingWithoutChoiceKeepsStoredCode()
{
    templates::saveTemplate(*m_file, s("Т"), {}, {}, allChoices("2", "doc", "1", "4"));
    // Only the action is set; the empty format, month and event choices leave the codes saved
    // above in place.
    TemplateChoices partial;
    partial.action = s("1");
    templates::saveTemplate(*m_file, s("Т"), {s("a@b.ru")}, {}, partial);
    const StoredTemplate t = templates::loadTemplate(*m_file, s("Т"));
    QCOMPARE(t.emails, QStringList{s("a@b.ru")});
    QCOMPARE(t.action, s("1"));
    QCOMPARE(t.format, s("doc"));
    QCOMPARE(t.monthPeriod, s("1"));
    QCOMPARE(t.eventPeriod, s("4"));

    // A template that never had a format stored keeps having none.
    templates::saveTemplate(*m_file, s("Новый"), {}, {}, TemplateChoices());
    QVERIFY(!m_file->read().keyExists(s("ReportExtention"), s("Новый")));
    QVERIFY(m_file->read().keyExists(s("Emails"), s("Новый")));
}

void TestTemplateStore::longListReadBackWhole()
{
    QStringList reports;
    for (int i = 0; i < 500; ++i)
        reports.append(s("Отчет по отработанному времени/Отдел ") + QString::number(1000 + i));
    templates::saveTemplate(*m_file, s("Большой"), {}, reports, TemplateChoices());
    // The stored value must exceed 30000 characters, so the round trip below covers a value of
    // that length.
    QVERIFY(m_file->readString(s("Reports"), s("Большой"), QString(), -1).size() > 30000);
    QCOMPARE(templates::loadTemplate(*m_file, s("Большой")).reports, reports);
}

void TestTemplateStore::singleListWrites()
{
    templates::saveTemplate(*m_file, s("Т"), {s("a@b.ru"), s("c@d.ru")}, {s("A/1"), s("B/2")}, allChoices("1", "xml", "1", "1"));
    // Writes only the email list; the report list and the choices saved above stay as they were.
    templates::writeEmails(*m_file, s("Т"), {});
    // The new report list is given unsorted and expected back sorted as B/2, Z/1.
    templates::writeReports(*m_file, s("Т"), {s("Z/1"), s("B/2")});
    const StoredTemplate t = templates::loadTemplate(*m_file, s("Т"));
    QVERIFY(t.emails.isEmpty());
    // The key of an emptied list stays, with an empty value.
    QVERIFY(m_file->read().keyExists(s("Emails"), s("Т")));
    QCOMPARE(t.reports, (QStringList{s("B/2"), s("Z/1")}));
    QCOMPARE(t.format, s("xml"));
}

void TestTemplateStore::deleteRemovesEveryKey()
{
    // These Subscribes keys are written straight to the file so that section also holds a key for
    // each name.
    m_file->writeString(s("Subscribes"), s("Отчеты"), s("{11111111-1111-1111-1111-111111111111}"));
    m_file->writeString(s("Subscribes"), s("Другой"), s("{22222222-2222-2222-2222-222222222222}"));
    templates::saveTemplate(*m_file, s("Отчеты"), {s("a@b.ru")}, {s("A/B")}, allChoices("1", "xml", "1", "1"));
    templates::saveTemplate(*m_file, s("Другой"), {s("c@d.ru")}, {s("C/D")}, allChoices("2", "doc", "0", "2"));

    templates::deleteTemplate(*m_file, s("Отчеты"));
    const settings::IniDocument doc = m_file->read();
    for (const QString& section : AllSections) {
        QVERIFY2(!doc.keyExists(section, s("Отчеты")), qPrintable(section));
        QVERIFY2(doc.keyExists(section, s("Другой")), qPrintable(section));
    }
    QCOMPARE(templates::loadTemplate(*m_file, s("Другой")).emails, QStringList{s("c@d.ru")});
}

void TestTemplateStore::deletedNameStartsEmpty()
{
    templates::saveTemplate(*m_file, s("Отчеты"), {s("a@b.ru")}, {s("A/B")}, allChoices("1", "xml", "1", "1"));
    // The name is given in lower case yet removes the keys saved under "Отчеты".
    templates::deleteTemplate(*m_file, s("отчеты"));
    const StoredTemplate t = templates::loadTemplate(*m_file, s("Отчеты"));
    QVERIFY(t.emails.isEmpty());
    QVERIFY(t.reports.isEmpty());
    QCOMPARE(t.action, s("0"));
    QCOMPARE(t.format, s("0"));
}

void TestTemplateStore::namesDifferingInCaseAreOne()
{
    templates::saveTemplate(*m_file, s("Отчеты Склада"), {s("a@b.ru")}, {}, allChoices("1", "xml", "1", "1"));
    QCOMPARE(templates::loadTemplate(*m_file, s("ОТЧЕТЫ СКЛАДА")).emails, QStringList{s("a@b.ru")});

    // Saving under a name that differs only in case overwrites the same keys instead of adding new
    // ones, so each section checked below holds one key.
    templates::saveTemplate(*m_file, s("отчеты склада"), {s("c@d.ru")}, {}, allChoices("2", "doc", "0", "0"));
    for (const QString& section : {s("Emails"), s("Reports"), s("SaveReportFormat"), s("ReportExtention")})
        QCOMPARE(m_file->readSectionKeys(section).size(), 1);
    const StoredTemplate t = templates::loadTemplate(*m_file, s("Отчеты Склада"));
    QCOMPARE(t.emails, QStringList{s("c@d.ru")});
    QCOMPARE(t.format, s("doc"));
}

void TestTemplateStore::unwritableFileThrows()
{
    // The settings path taken by a folder: no write can replace it, and the store lets the error through.
    QVERIFY(QDir(m_folder->path()).mkpath(s("TelvarixReportSend.ini")));
    QVERIFY_THROWS_EXCEPTION(settings::WriteError,
                             templates::saveTemplate(*m_file, s("Т"), {s("x@y.ru")}, {}, allChoices("1", "xml", "1", "1")));
    QVERIFY_THROWS_EXCEPTION(settings::WriteError, templates::writeEmails(*m_file, s("Т"), {}));
    QVERIFY_THROWS_EXCEPTION(settings::WriteError, templates::deleteTemplate(*m_file, s("Т")));
}

QTEST_GUILESS_MAIN(TestTemplateStore)
#include "tst_TemplateStore.moc"
