// A template's own subject, text and recipients mode in the settings file: sections of their own,
// so a file that uses them differs from one without only by those sections.
#include <QtTest>

#include "settings/CodePage.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "templates/LetterSettings.h"
#include "templates/ListCodec.h"
#include "templates/TemplateStore.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// Two templates, so changes to one can be checked against the other. The names are non-ASCII and
// pass through the ANSI code-page conversion.
const QString Name = u"Табели"_s;
const QString Other = u"Другой"_s;

// Decodes the file from the ANSI code page and splits it on CRLF, the line ending
// writeTwoTemplates writes.
QStringList fileLines(const testsupport::ProgramFolder& folder)
{
    return settings::fromAnsi(folder.read(u"TelvarixReportSend.ini"_s)).split(u"\r\n"_s);
}

// Lines of `with` that are not in `without`, when `without` is `with` less some lines, in order;
// otherwise a failure naming the first difference.
QStringList addedLines(const QStringList& without, const QStringList& with)
{
    // Walks with once, consuming lines of without in order. For example, without [a,b] and with
    // [a,x,b] give [x].
    QStringList added;
    qsizetype i = 0;
    for (const QString& line : with) {
        if (i < without.size() && without.at(i) == line)
            ++i;
        else
            added << line;
    }
    // If not every line of without was matched, the first unmatched one is reported, so the
    // comparison fails.
    if (i != without.size())
        added << u"MISSING: "_s + without.at(i);
    added.removeAll(QString()); // the blank line that ends each section
    return added;
}

} // namespace

class TestLetterSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileWithBothSettingsOnlyAddsSections();
    void roundTrip_data();
    void roundTrip();
    void deleteTemplateRemovesThem();

private:
    void writeTwoTemplates();

    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    std::unique_ptr<settings::IniFile> m_file;
};

void TestLetterSettings::init()
{
    // A fresh program folder and settings file for each test.
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    m_file = std::make_unique<settings::IniFile>(settings::settingsFilePath());
}

void TestLetterSettings::cleanup()
{
    // The file is released before its folder is removed.
    m_file.reset();
    m_folder.reset();
}

void TestLetterSettings::writeTwoTemplates()
{
    // Writes a known baseline: one settings section, then two templates with different emails,
    // reports and four-value lists.
    m_folder->write(u"TelvarixReportSend.ini"_s, settings::toAnsi(u"[settings]\r\nServerURL=tlx.example\r\n"_s));
    templates::saveTemplate(*m_file, Name, {u"a@x.ru"_s}, {u"Табель Т-13/Табель"_s}, {u"0"_s, u"pdf"_s, u"1"_s, u"3"_s});
    templates::saveTemplate(*m_file, Other, {u"b@x.ru"_s}, {u"Системные события/Все"_s}, {u"2"_s, u"xls"_s, u"0"_s, u"1"_s});
}

void TestLetterSettings::fileWithBothSettingsOnlyAddsSections()
{
    writeTwoTemplates();
    const QStringList without = fileLines(*m_folder);
    const templates::StoredTemplate before = templates::loadTemplate(*m_file, Name);

    // Not using them writes nothing.
    templates::saveLetter(*m_file, Name, {});
    QCOMPARE(fileLines(*m_folder), without);

    const templates::StoredLetter letter{u"Табель {период}"_s, u"Добрый день.\n\n{отчеты}"_s, true};
    templates::saveLetter(*m_file, Name, letter);
    const QStringList with = fileLines(*m_folder);
    // The text is stored as the list encoding of its lines split at line breaks; the empty middle
    // line stays in the list.
    const QString text = templates::encodeList({u"Добрый день."_s, QString(), u"{отчеты}"_s});
    QCOMPARE(addedLines(without, with), (QStringList{u"[LetterSubject]"_s, Name + u"=Табель {период}"_s, u"[LetterText]"_s,
                                                     Name + u'=' + text, u"[RecipientsMode]"_s, Name + u"=1"_s}));
    // What an older copy reads is the same, for both templates.
    const templates::StoredTemplate after = templates::loadTemplate(*m_file, Name);
    QCOMPARE(after.emails, before.emails);
    QCOMPARE(after.reports, before.reports);
    QCOMPARE(after.eventPeriod, before.eventPeriod);
    QCOMPARE(templates::loadLetter(*m_file, Name), letter);
    QCOMPARE(templates::loadLetter(*m_file, Other), templates::StoredLetter{});

    // Turned off again, the keys go.
    templates::saveLetter(*m_file, Name, {});
    QCOMPARE(templates::loadLetter(*m_file, Name), templates::StoredLetter{});
    // No Name= line may remain unless it was already in the file before the letter was saved.
    for (const QString& line : fileLines(*m_folder))
        QVERIFY2(!line.startsWith(Name + u'=') || without.contains(line), qPrintable(line));
}

void TestLetterSettings::roundTrip_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blindCopies");
    // Each row sets one of the three parts and leaves the others empty, so each is written alone.
    QTest::newRow("subject only") << u"Отчеты {дата}; 100% = ok"_s << QString() << false;
    QTest::newRow("text with empty and trailing lines") << QString() << u"\nСтрока\n\n  отступ\n\n"_s << false;
    QTest::newRow("blind copies only") << QString() << QString() << true;
}

void TestLetterSettings::roundTrip()
{
    QFETCH(QString, subject);
    QFETCH(QString, text);
    QFETCH(bool, blindCopies);
    writeTwoTemplates();
    templates::saveLetter(*m_file, Name, {subject, text, blindCopies});
    const templates::StoredLetter read = templates::loadLetter(*m_file, Name);
    QCOMPARE(read.subject, subject);
    // Every line break survives, empty lines and a last one too.
    QCOMPARE(read.text, text);
    QCOMPARE(read.blindCopies, blindCopies);
}

void TestLetterSettings::deleteTemplateRemovesThem()
{
    writeTwoTemplates();
    templates::saveLetter(*m_file, Name, {u"Т"_s, u"Текст"_s, true});
    templates::saveLetter(*m_file, Other, {u"Другая"_s, QString(), false});
    // Deleting Name must remove its letter settings while Other's stay readable.
    templates::deleteTemplate(*m_file, Name);
    QCOMPARE(templates::loadLetter(*m_file, Name), templates::StoredLetter{});
    QCOMPARE(templates::loadLetter(*m_file, Other).subject, u"Другая"_s);
}

QTEST_GUILESS_MAIN(TestLetterSettings)
#include "tst_LetterSettings.moc"
