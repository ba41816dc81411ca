/*
 * Checks the INI reader and writer against byte-exact files. Data-driven rows write a file into a
 * temporary program folder, open it through IniFile and compare one read result, while IniDocument
 * is tested straight from bytes where no file is needed. The write tests start from one shared
 * file that has comments, a blank line and a duplicated section. Each applies a single write,
 * delete or erase and compares the whole file, so any moved or lost line fails. Other cases cover
 * missing, unreadable and unwritable paths, the encoding and line ends of written files, and a
 * failed update leaving the file as it was.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "settings/CodePage.h"
#include "settings/IniFile.h"
#include "settings/ReadError.h"
#include "settings/SettingsStore.h"
#include "settings/WriteError.h"
#include "tests/support/TestSupport.h"

using settings::IniDocument;
using settings::IniFile;

namespace {

// Converts text to the ANSI code page that INI files are stored in, so rows with Cyrillic text
// hold the bytes the reader will see.
QByteArray ansi(const QString& text)
{
    return settings::toAnsi(text);
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void missingFileGivesDefaults();
    void unreadableFileIsAnError_data();
    void unreadableFileIsAnError();
    void readSectionInFileOrder();
    void writesKeepEveryOtherLine_data();
    void writesKeepEveryOtherLine();
    void createdFileIsAnsiCrLfOwnerOnly();
    void utf8FileWithMarkIsRead();
    void unwritableFileThrows();
    void failedChangeLeavesFileAlone();
    void lineBreaksInValuesCannotSplitLines();
};

// Each row holds a whole file, the section and key asked for, the length cap and the expected
// text. "<def>" is the default passed in, so a row expecting it shows that the lookup found
// nothing.
void TestIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("expected");

    const QString def = QStringLiteral("<def>");
    // Every row passes this cap except the last, which passes -1 for an uncut read.
    const int limit = IniFile::SettingsValueLimit;
    QTest::newRow("plain") << QByteArray("[s]\r\nk=v\r\n") << "s"
                           << "k" << limit << "v";
    QTest::newRow("missing section") << QByteArray("[t]\r\nk=v\r\n") << "s"
                                     << "k" << limit << def;
    QTest::newRow("missing key") << QByteArray("[s]\r\nother=v\r\n") << "s"
                                 << "k" << limit << def;
    // A section ends at the next header, so k under [t] is not found when asking for s.
    QTest::newRow("key of the next section") << QByteArray("[s]\r\n[t]\r\nk=v\r\n") << "s"
                                             << "k" << limit << def;
    // Section and key names match without regard to letter case, and this also holds for Cyrillic
    // letters given as ANSI bytes.
    QTest::newRow("letter case") << QByteArray("[SetTings]\r\nSERVERurl=v\r\n") << "settings"
                                 << "ServerURL" << limit << "v";
    QTest::newRow("cyrillic letter case") << ansi(QStringLiteral("[Subscribes]\r\nОТЧЕТЫ=id\r\n")) << "Subscribes"
                                          << QStringLiteral("отчеты") << limit << "id";
    // Blanks and tabs around key and value are trimmed, but the blank inside the value stays.
    QTest::newRow("blanks around") << QByteArray("[s]\r\n  k  =  v w \t\r\n") << "s"
                                   << "k" << limit << "v w";
    // After trimming, one pair of matching quotes around the value is removed and the blanks
    // inside it are kept.
    QTest::newRow("double quotes") << QByteArray("[s]\r\nk= \" v \" \r\n") << "s"
                                   << "k" << limit << " v ";
    QTest::newRow("single quotes") << QByteArray("[s]\r\nk='v'\r\n") << "s"
                                   << "k" << limit << "v";
    // Only the outer pair is removed, so ""v"" reads as "v".
    QTest::newRow("one pair only") << QByteArray("[s]\r\nk=\"\"v\"\"\r\n") << "s"
                                   << "k" << limit << "\"v\"";
    // Quotes are stripped only when the value starts and ends with the same mark at two separate
    // positions. Mismatched marks, or one quote character alone, stay as they are.
    QTest::newRow("unmatched quotes kept") << QByteArray("[s]\r\nk=\"v'\r\n") << "s"
                                           << "k" << limit << "\"v'";
    QTest::newRow("lone quote kept") << QByteArray("[s]\r\nk=\"\r\n") << "s"
                                     << "k" << limit << "\"";
    // U+00A0 is not trimmed as a blank, so it stays at the front of the value.
    QTest::newRow("no-break space is no blank") << ansi(QStringLiteral("[s]\r\nk=\u00A0v\r\n")) << "s"
                                                << "k" << limit << QStringLiteral("\u00A0v");
    // The line splits at the first equals sign only.
    QTest::newRow("equals in value") << QByteArray("[s]\r\nk=a=b\r\n") << "s"
                                     << "k" << limit << "a=b";
    QTest::newRow("empty value") << QByteArray("[s]\r\nk=\r\n") << "s"
                                 << "k" << limit << "";
    // When a key appears twice in one section, the first line is the one read.
    QTest::newRow("first duplicate wins") << QByteArray("[s]\r\nk=1\r\nk=2\r\n") << "s"
                                          << "k" << limit << "1";
    // A line starting with a semicolon is a comment, not a key.
    QTest::newRow("comment is no key") << QByteArray("[s]\r\n;k=c\r\n") << "s"
                                       << "k" << limit << def;
    // LF-only and CR-only line ends also split lines. The CR row also has no line end after its
    // last value.
    QTest::newRow("LF line ends") << QByteArray("[s]\nj=0\nk=v\n") << "s"
                                  << "k" << limit << "v";
    QTest::newRow("CR line ends") << QByteArray("[s]\rj=0\rk=v") << "s"
                                  << "k" << limit << "v";
    // Bytes without a byte-order mark are decoded as ANSI.
    QTest::newRow("windows-1251 bytes") << QByteArray("[s]\r\nk=\xCE\xF2\xF7\xE5\xF2\r\n") << "s"
                                        << "k" << limit << QStringLiteral("Отчет");
    const QByteArray longValue(3000, 'x');
    // With the settings cap, a 3000-character value comes back as its first 2047 characters.
    QTest::newRow("settings value cut") << "[s]\r\nk=" + longValue + "\r\n"
                                        << "s"
                                        << "k" << limit << QString(2047, u'x');
    // A cap of -1 returns the value whole.
    QTest::newRow("list value whole") << "[s]\r\nk=" + longValue + "\r\n"
                                      << "s"
                                      << "k" << -1 << QString(3000, u'x');
}

// Writes the row's bytes as t.ini and reads one string through a fresh IniFile, with "<def>" as
// the default.
void TestIniFile::readString()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, maxLength);
    QFETCH(QString, expected);
    testsupport::ProgramFolder folder;
    folder.write(QStringLiteral("t.ini"), file);
    IniFile ini(folder.file(QStringLiteral("t.ini")));
    QCOMPARE(ini.readString(section, key, QStringLiteral("<def>"), maxLength), expected);
}

// Each value goes into the line k= under [s]. 77 is the default, so rows expecting 77 show that
// the text was rejected.
void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << QByteArray("123") << 123;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    // Hex is accepted after a 0x, 0X or $ prefix, with digits in either case: 0x7B and $7B both
    // give 123.
    QTest::newRow("0x") << QByteArray("0x7B") << 123;
    QTest::newRow("0X lower digits") << QByteArray("0X7b") << 123;
    QTest::newRow("dollar") << QByteArray("$7B") << 123;
    QTest::newRow("quoted") << QByteArray("\"42\"") << 42;
    QTest::newRow("blanks") << QByteArray("  42 ") << 42;
    // Hex is taken as a 32-bit pattern, so $FFFFFFFF wraps to -1 instead of failing as too large.
    QTest::newRow("32-bit hex pattern") << QByteArray("$FFFFFFFF") << -1;
    // The whole trimmed text must be a number. Words, trailing letters, hex digits without a
    // prefix, a prefix alone, empty text and inner blanks all give the default.
    QTest::newRow("yes") << QByteArray("yes") << 77;
    QTest::newRow("trailing text") << QByteArray("12abc") << 77;
    QTest::newRow("hex digits without prefix") << QByteArray("7B") << 77;
    QTest::newRow("prefix only") << QByteArray("0x") << 77;
    QTest::newRow("empty") << QByteArray("") << 77;
    // 2147483648 is one above the largest int, so decimal values do not wrap, while 2147483647 is
    // still read.
    QTest::newRow("too large") << QByteArray("2147483648") << 77;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("group separator") << QByteArray("2 525") << 77;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // Parsed straight from bytes, with no file involved.
    const IniDocument doc = IniDocument::fromBytes("[s]\r\nk=" + value + "\r\n");
    QCOMPARE(doc.readInteger(QStringLiteral("s"), QStringLiteral("k"), 77), expected);
    // readBool gives true for a non-zero number and its default true for text that is not a
    // number. Both cases equal expected != 0, because the integer default 77 is non-zero.
    QCOMPARE(doc.readBool(QStringLiteral("s"), QStringLiteral("k"), true), expected != 0);
}

// A path that does not exist reads as an empty file: every read returns its default and no section
// exists.
void TestIniFile::missingFileGivesDefaults()
{
    testsupport::ProgramFolder folder;
    IniFile ini(folder.file(QStringLiteral("none.ini")));
    QCOMPARE(ini.readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(ini.readInteger(QStringLiteral("s"), QStringLiteral("k"), 25), 25);
    QCOMPARE(ini.readBool(QStringLiteral("s"), QStringLiteral("k"), false), false);
    QVERIFY(!ini.sectionExists(QStringLiteral("s")));
    QVERIFY(ini.readSection(QStringLiteral("s")).isEmpty());
    // Deleting from a file that is not there creates nothing.
    ini.deleteKey(QStringLiteral("s"), QStringLiteral("k"));
    ini.eraseSection(QStringLiteral("s"));
    QVERIFY(!QFile::exists(ini.path()));
}

void TestIniFile::unreadableFileIsAnError_data()
{
    QTest::addColumn<QString>("path"); // empty: a folder where the file should be
    QTest::newRow("folder in its place") << QString();
    // Reading this file at offset 0 fails with an I/O error after a successful open.
    if (QFile::exists(QStringLiteral("/proc/self/mem")))
        QTest::newRow("I/O error") << QStringLiteral("/proc/self/mem");
}

void TestIniFile::unreadableFileIsAnError()
{
    QFETCH(QString, path);
    testsupport::ProgramFolder folder;
    // The empty row puts a folder at the file's path, so opening it as a file fails.
    if (path.isEmpty()) {
        path = folder.file(QStringLiteral("t.ini"));
        QVERIFY(QDir().mkpath(path));
    }
    const IniFile ini(path);
    // Reading it as empty would let a template load succeed with nothing and a close write defaults over it.
    QVERIFY_THROWS_EXCEPTION(settings::ReadError, ini.read());
    // readSection and a whole-store load report the same failure instead of returning empty
    // results.
    QVERIFY_THROWS_EXCEPTION(settings::ReadError, ini.readSection(QStringLiteral("Subscribes")));
    QVERIFY_THROWS_EXCEPTION(settings::ReadError, settings::SettingsStore(path).load());
    // The message is a fixed prefix followed by the full path.
    try {
        ini.read();
    } catch (const settings::ReadError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка чтения файла настроек: ") + path);
    }
}

// readSection returns key=value entries in file order, with keys as written and values trimmed and
// unquoted. Comments, blank lines and lines without an equals sign are left out, and the
// 3000-character value is not cut.
void TestIniFile::readSectionInFileOrder()
{
    testsupport::ProgramFolder folder;
    const QString text = QStringLiteral("[Subscribes]\r\nЯ=1\r\n; comment\r\n\r\n b = \"2\" \r\nno equals sign\r\nА=") +
                         QString(3000, u'z') + QStringLiteral("\r\n[Emails]\r\nc=3\r\n");
    folder.write(QStringLiteral("t.ini"), ansi(text));
    IniFile ini(folder.file(QStringLiteral("t.ini")));
    const QStringList expected{QStringLiteral("Я=1"), QStringLiteral("b=2"), QStringLiteral("А=") + QString(3000, u'z')};
    // The section name is matched without regard to case here too.
    QCOMPARE(ini.readSection(QStringLiteral("subscribes")), expected);
    QCOMPARE(ini.readSectionKeys(QStringLiteral("Subscribes")),
             QStringList({QStringLiteral("Я"), QStringLiteral("b"), QStringLiteral("А")}));
    QVERIFY(ini.sectionExists(QStringLiteral("EMAILS")));
}

// Every row starts from the same file: a comment before any section, [settings] with a comment and
// a trailing blank line, then [Subscribes], then a second copy of [settings]. The expected value
// is the whole file after one operation.
void TestIniFile::writesKeepEveryOtherLine_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");

    enum { Write, Delete, Erase };
    // Writing an existing key replaces the first match in the first section copy, and the
    // rewritten line takes the key as the caller spelled it. Login=dup in the second copy stays.
    QTest::newRow("replace value, key case kept as given")
        << int(Write) << "SETTINGS"
        << "login"
        << QByteArray("; head\r\n[settings]\r\nServerURL=a\r\n; note\r\nlogin=NEW\r\n\r\n"
                      "[Subscribes]\r\nT1=1\r\n\r\n[settings]\r\nLogin=dup\r\n");
    // A new key goes right after the section's last key line, so it lands before the blank line
    // that ends the section.
    QTest::newRow("new key after the section's last line")
        << int(Write) << "Subscribes"
        << "T2"
        << QByteArray("; head\r\n[settings]\r\nServerURL=a\r\n; note\r\nLogin=b\r\n\r\n"
                      "[Subscribes]\r\nT1=1\r\nT2=NEW\r\n\r\n[settings]\r\nLogin=dup\r\n");
    // With two copies of [settings], a new key goes into the first one.
    QTest::newRow("new key before the blank line")
        << int(Write) << "settings"
        << "SSL"
        << QByteArray("; head\r\n[settings]\r\nServerURL=a\r\n; note\r\nLogin=b\r\nSSL=NEW\r\n\r\n"
                      "[Subscribes]\r\nT1=1\r\n\r\n[settings]\r\nLogin=dup\r\n");
    // A section that does not exist is appended at the end, after a blank line.
    QTest::newRow("new section at the end")
        << int(Write) << "Emails"
        << "T1"
        << QByteArray("; head\r\n[settings]\r\nServerURL=a\r\n; note\r\nLogin=b\r\n\r\n"
                      "[Subscribes]\r\nT1=1\r\n\r\n[settings]\r\nLogin=dup\r\n\r\n[Emails]\r\nT1=NEW\r\n");
    // Delete matches the key without case and drops it in every copy of the section.
    QTest::newRow("delete removes every copy") << int(Delete) << "settings"
                                               << "LOGIN"
                                               << QByteArray("; head\r\n[settings]\r\nServerURL=a\r\n; note\r\n\r\n"
                                                             "[Subscribes]\r\nT1=1\r\n\r\n[settings]\r\n");
    QTest::newRow("delete missing key changes nothing")
        << int(Delete) << "settings"
        << "T1"
        << QByteArray("; head\r\n[settings]\r\nServerURL=a\r\n; note\r\nLogin=b\r\n\r\n"
                      "[Subscribes]\r\nT1=1\r\n\r\n[settings]\r\nLogin=dup\r\n");
    // Erase removes each copy of the section from its header to the next header, comments and
    // blank lines inside included. The comment before the first section stays.
    QTest::newRow("erase every copy of the section") << int(Erase) << "Settings"
                                                     << "" << QByteArray("; head\r\n[Subscribes]\r\nT1=1\r\n\r\n");
    QTest::newRow("erase the middle section") << int(Erase) << "subscribes"
                                              << ""
                                              << QByteArray("; head\r\n[settings]\r\nServerURL=a\r\n; note\r\nLogin=b\r\n\r\n"
                                                            "[settings]\r\nLogin=dup\r\n");
}

void TestIniFile::writesKeepEveryOtherLine()
{
    QFETCH(int, op);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    testsupport::ProgramFolder folder;
    folder.write(QStringLiteral("t.ini"), "; head\r\n[settings]\r\nServerURL=a\r\n; note\r\nLogin=b\r\n\r\n"
                                          "[Subscribes]\r\nT1=1\r\n\r\n[settings]\r\nLogin=dup\r\n");
    IniFile ini(folder.file(QStringLiteral("t.ini")));
    // op holds the enum value from the data table: 0 writes, 1 deletes and anything else erases.
    if (op == 0)
        ini.writeString(section, key, QStringLiteral("NEW"));
    else if (op == 1)
        ini.deleteKey(section, key);
    else
        ini.eraseSection(section);
    QCOMPARE(folder.read(QStringLiteral("t.ini")), expected);
    // The replacement went through a temporary file that is gone again.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("t.ini")});
}

// update applies all writes to one document and creates the file. Keys appear in call order, text
// as ANSI bytes with CR LF, the integer in decimal and true as 1.
void TestIniFile::createdFileIsAnsiCrLfOwnerOnly()
{
    testsupport::ProgramFolder folder;
    IniFile ini(folder.file(QStringLiteral("new.ini")));
    ini.update([](IniDocument& doc) {
        doc.writeString(QStringLiteral("settings"), QStringLiteral("LoginUser"), QStringLiteral("Администратор"));
        doc.writeInteger(QStringLiteral("settings"), QStringLiteral("HotKey"), 123);
        doc.writeBool(QStringLiteral("settings"), QStringLiteral("SSL"), true);
    });
    QCOMPARE(
        folder.read(QStringLiteral("new.ini")),
        QByteArray("[settings]\r\nLoginUser=\xC0\xE4\xEC\xE8\xED\xE8\xF1\xF2\xF0\xE0\xF2\xEE\xF0\r\nHotKey=123\r\nSSL=1\r\n"));
#ifdef Q_OS_UNIX
    // Qt also reports the owner bits as ReadUser and WriteUser for the current user, so those are
    // masked out. The new file must be readable and writable by its owner only.
    QCOMPARE(QFile::permissions(ini.path()) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    // An existing file keeps the mode its owner gave it.
    QFile::setPermissions(ini.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ini.writeString(QStringLiteral("settings"), QStringLiteral("SSL"), QStringLiteral("0"));
    // The group read bit set above survives the rewrite.
    QVERIFY(QFile::permissions(ini.path()) & QFile::ReadGroup);
#endif
}

// A file starting with a UTF-8 byte-order mark is read as UTF-8, and any write stores it back as
// ANSI without the mark.
void TestIniFile::utf8FileWithMarkIsRead()
{
    testsupport::ProgramFolder folder;
    folder.write(QStringLiteral("t.ini"),
                 "\xEF\xBB\xBF[settings]\r\nLoginUser=" + QStringLiteral("Пользователь").toUtf8() + "\r\n");
    IniFile ini(folder.file(QStringLiteral("t.ini")));
    QCOMPARE(ini.readString(QStringLiteral("settings"), QStringLiteral("LoginUser"), {}), QStringLiteral("Пользователь"));
    ini.writeString(QStringLiteral("settings"), QStringLiteral("SSL"), QStringLiteral("1"));
    QCOMPARE(folder.read(QStringLiteral("t.ini")), ansi(QStringLiteral("[settings]\r\nLoginUser=Пользователь\r\nSSL=1\r\n")));
}

// The path runs through a regular file, so the folder cannot exist. The write must throw
// WriteError with the path in its message.
void TestIniFile::unwritableFileThrows()
{
    testsupport::ProgramFolder folder;
    folder.write(QStringLiteral("plainfile"), "x");
    const QString path = folder.file(QStringLiteral("plainfile/settings.ini"));
    IniFile ini(path);
    try {
        ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
        QFAIL("no error");
    } catch (const settings::WriteError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to ") + path);
    }
}

// When the update callback throws, the exception passes through and nothing is written, so the
// file keeps k=1.
void TestIniFile::failedChangeLeavesFileAlone()
{
    testsupport::ProgramFolder folder;
    folder.write(QStringLiteral("t.ini"), "[s]\r\nk=1\r\n");
    IniFile ini(folder.file(QStringLiteral("t.ini")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ini.update([](IniDocument& doc) {
        doc.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2"));
        throw std::runtime_error("stop");
    }));
    QCOMPARE(folder.read(QStringLiteral("t.ini")), QByteArray("[s]\r\nk=1\r\n"));
    // The lock was released: the next write goes through at once.
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("3"));
    QCOMPARE(ini.readInteger(QStringLiteral("s"), QStringLiteral("k"), 0), 3);
}

// Each CR and each LF in a value becomes a blank, so "a\r\nb\nc" is written as "a  b c" on one
// line. A value that looks like a section header stays a value, and reading the bytes back finds
// only k and j.
void TestIniFile::lineBreaksInValuesCannotSplitLines()
{
    IniDocument doc;
    doc.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("a\r\nb\nc"));
    doc.writeString(QStringLiteral("s"), QStringLiteral("j"), QStringLiteral("[x]"));
    QCOMPARE(doc.toBytes(), QByteArray("[s]\r\nk=a  b c\r\nj=[x]\r\n"));
    QCOMPARE(IniDocument::fromBytes(doc.toBytes()).readSectionKeys(QStringLiteral("s")),
             QStringList({QStringLiteral("k"), QStringLiteral("j")}));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
