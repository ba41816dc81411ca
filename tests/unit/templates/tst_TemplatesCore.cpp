// The list-value codec, the sort order of the template page and template names.
#include <QtTest>

#include <QRegularExpression>

#include "templates/ListCodec.h"
#include "templates/SortOrder.h"
#include "templates/TemplateName.h"

class TestTemplatesCore : public QObject
{
    Q_OBJECT

private slots:
    void encodes_data();
    void encodes();
    void decodes_data();
    void decodes();
    void longListRoundTrips();
    void sortOrder_data();
    void sortOrder();
    void insertPositionKeepsOrder();
    void identifiers();
    void indexOfNameIgnoresCase();
    void nameProblems_data();
    void nameProblems();
};

namespace {
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

void TestTemplatesCore::encodes_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("value");
    QTest::newRow("one item") << QStringList{s("abc")} << s("6162630D0A");
    // An empty list encodes to an empty value, not to a lone line break; "0D0A" decodes to one
    // empty item.
    QTest::newRow("empty list") << QStringList() << QString();
    // Each item is written as two upper-case hex digits per code-page byte, followed by 0D0A.
    QTest::newRow("two items") << QStringList{s("a@b"), s("c")} << s("614062") + s("0D0A") + s("630D0A");
    // windows-1251: А = C0, я = FF, Ё = A8; upper-case digits throughout.
    QTest::newRow("cyrillic") << QStringList{s("Ая"), s("Ё/б")} << s("C0FF0D0AA82FE10D0A");
}

void TestTemplatesCore::encodes()
{
    QFETCH(QStringList, items);
    QFETCH(QString, value);
    QCOMPARE(templates::encodeList(items), value);
    // Decoding the expected value must return the original items, so every row checks both
    // directions.
    QCOMPARE(templates::decodeList(value), items);
}

void TestTemplatesCore::decodes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("lower-case digits") << s("6162630d0a") << QStringList{s("abc")};
    QTest::newRow("mixed case cyrillic") << s("c0Ff0D0a") << QStringList{s("Ая")};
    // The odd trailing digit is ignored, leaving the complete item.
    QTest::newRow("odd length drops the last digit") << s("610D0A6") << QStringList{s("a")};
    // Decoding stops at the first pair that is not hex; items finished before it are kept and
    // everything after it is lost.
    QTest::newRow("bad pair stops decoding") << s("61620D0A6G630D0A") << QStringList{s("ab")};
    QTest::newRow("bad pair mid item keeps the start") << s("61626Z") << QStringList{s("ab")};
    QTest::newRow("blank in value stops") << s("6162 630D0A") << QStringList{s("ab")};
    QTest::newRow("no final line break") << s("610D0A62") << QStringList{s("a"), s("b")};
    // A lone CR or a lone LF each ends an item, and text after the last break still forms an item.
    QTest::newRow("lone CR and lone LF") << s("610D620A63") << QStringList{s("a"), s("b"), s("c")};
    // LF followed by CR counts as two breaks, giving an empty item between "a" and "b"; only CR
    // followed by LF is one break.
    QTest::newRow("LF CR is two breaks") << s("610A0D62") << QStringList{s("a"), QString(), s("b")};
    QTest::newRow("empty item inside") << s("610D0A0D0A620D0A") << QStringList{s("a"), QString(), s("b")};
    QTest::newRow("only a line break") << s("0D0A") << QStringList{QString()};
    QTest::newRow("empty value") << QString() << QStringList();
    // The first pair is not hex, so nothing at all is decoded.
    QTest::newRow("garbage") << s("zz610D0A") << QStringList();
}

void TestTemplatesCore::decodes()
{
    QFETCH(QString, value);
    QFETCH(QStringList, items);
    QCOMPARE(templates::decodeList(value), items);
}

void TestTemplatesCore::longListRoundTrips()
{
    QStringList entries;
    for (int i = 0; i < 600; ++i)
        entries.append(s("Отчет по событиям/Предустановка ") + QString::number(i));
    const QString value = templates::encodeList(entries);
    QVERIFY(value.size() > 30000);
    QCOMPARE(templates::decodeList(value), entries);
}

void TestTemplatesCore::sortOrder_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("expected");
    // Code-point order would put every capital before every small letter and ё after я.
    QTest::newRow("case ignored") << QStringList{s("банк"), s("Архив"), s("Вектор"), s("аванс")}
                                  << QStringList{s("аванс"), s("Архив"), s("банк"), s("Вектор")};
    QTest::newRow("ё sorts with е") << QStringList{s("жук"), s("ёлка"), s("еда"), s("яблоко")}
                                    << QStringList{s("еда"), s("ёлка"), s("жук"), s("яблоко")};
    QTest::newRow("latin case ignored") << QStringList{s("b@x.ru"), s("C@x.ru"), s("a@x.ru")}
                                        << QStringList{s("a@x.ru"), s("b@x.ru"), s("C@x.ru")};
    QTest::newRow("equal but for case: fixed order")
        << QStringList{s("отчет"), s("Отчет")} << QStringList{s("Отчет"), s("отчет")};
    QTest::newRow("prefix first") << QStringList{s("Отчеты/Б"), s("Отчеты")} << QStringList{s("Отчеты"), s("Отчеты/Б")};
}

void TestTemplatesCore::sortOrder()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, expected);
    QCOMPARE(templates::sorted(items), expected);
    // Sorting the reversed input must give the same result, so the order cannot depend on the
    // input order, not even for the names equal but for case.
    std::reverse(items.begin(), items.end());
    QCOMPARE(templates::sorted(items), expected);
}

void TestTemplatesCore::insertPositionKeepsOrder()
{
    QStringList list;
    for (const char* item : {"Вектор", "аванс", "ёлка", "Архив", "банк", "еда", "жук"})
        list.insert(templates::insertPosition(list, s(item)), s(item));
    QCOMPARE(list, templates::sorted(list));
    QCOMPARE(list.first(), s("аванс"));
    QCOMPARE(list.last(), s("жук"));
}

void TestTemplatesCore::identifiers()
{
    const QRegularExpression form(s("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const QString a = templates::newTemplateId();
    const QString b = templates::newTemplateId();
    // 38 characters are 32 hex digits, 4 hyphens and 2 braces; the pattern also requires
    // upper-case digits.
    QCOMPARE(a.size(), 38);
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY2(form.match(b).hasMatch(), qPrintable(b));
    QVERIFY(a != b);
}

void TestTemplatesCore::indexOfNameIgnoresCase()
{
    // Each entry has the form name=value; an entry with no "=" is all name and has an empty value.
    const QStringList entries{s("Ежедневно={1}"), s("Отчеты за месяц={2}"), s("noeq")};
    QCOMPARE(templates::indexOfName(entries, s("ОТЧЕТЫ ЗА МЕСЯЦ")), 1);
    QCOMPARE(templates::indexOfName(entries, s("ежедневно")), 0);
    QCOMPARE(templates::indexOfName(entries, s("NOEQ")), 2);
    // Only a whole name matches, ignoring case, so the prefix "Отчеты" finds nothing and gives -1.
    QCOMPARE(templates::indexOfName(entries, s("Отчеты")), -1);
    QCOMPARE(templates::entryName(entries[1]), s("Отчеты за месяц"));
    QCOMPARE(templates::entryValue(entries[1]), s("{2}"));
    QCOMPARE(templates::entryValue(entries[2]), QString());
}

void TestTemplatesCore::nameProblems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << s("Отчеты за месяц (склад №2)") << false;
    // A semicolon is refused only at the start of a name, as the "leading semicolon" row shows.
    QTest::newRow("inner semicolon") << s("Отчеты; склад") << false;
    QTest::newRow("slash and quotes") << s("a/b \"c\"") << false;
    QTest::newRow("equals") << s("a=b") << true;
    QTest::newRow("opening bracket") << s("[Отчеты") << true;
    QTest::newRow("closing bracket") << s("Отчеты]") << true;
    QTest::newRow("leading semicolon") << s(";Отчеты") << true;
    QTest::newRow("tab") << s("a\tb") << true;
    // A character that cannot be written in the code page gets the name refused, even when the
    // rest of it can be.
    QTest::newRow("outside the code page") << s("Отчёт 😀") << true;
    QTest::newRow("CJK") << s("报告") << true;
}

void TestTemplatesCore::nameProblems()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    const QString problem = templates::nameProblem(name);
    // A name counts as refused when nameProblem returns a non-empty message, and every such
    // message must begin with "Ошибка.".
    QCOMPARE(!problem.isEmpty(), refused);
    if (refused)
        QVERIFY(problem.startsWith(s("Ошибка.")));
}

QTEST_GUILESS_MAIN(TestTemplatesCore)
#include "tst_TemplatesCore.moc"
