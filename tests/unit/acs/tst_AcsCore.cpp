// The security header, the subtype table and the record readers, without a server.
#include <QtTest>

#include "acs/LNetworkService.h"
#include "acs/LogMsgSubType.h"
#include "acs/SoapSecurity.h"
#include "soap/Envelope.h"
#include "soap/Errors.h"

using soap::Node;

namespace {

// Wraps the given elements in a root R that binds the i prefix to XML Schema instance, so i:nil
// attributes resolve. declarations adds the a prefix the readers expect, and the readers are then
// given the root as the list.
Node parseResult(const QByteArray& inner, const QByteArray& declarations = {})
{
    const QByteArray xml = "<R xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" " + declarations + ">" + inner + "</R>";
    return soap::parseDocument(xml);
}

// The readers match elements by namespace as well as name, so each record type needs its own a
// binding. An element under another namespace is skipped, as the urn:other guid below shows.
const QByteArray ReportDecl =
    "xmlns:a=\"http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.Report\"";
const QByteArray EmployeesDecl =
    "xmlns:a=\"http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.ACS.Employees\"";

} // namespace

// Exercises the header builder, the subtype name and number tables and the XML record readers on
// hand-made input only.
class TestAcsCore : public QObject
{
    Q_OBJECT

private slots:
    void headerTimeText_data();
    void headerTimeText();
    void headerBuildAndRefresh();
    void headerOnTheWire();
    void subTypeNumbers_data();
    void subTypeNumbers();
    void subTypeTable();
    void readsPresets();
    void readsGroupTree();
    void readsListsAndVariables();
};

// Rows cover a zero offset written as Z, whole and half-hour offsets on both sides, and
// milliseconds padded to three digits (4 ms gives .004). Named zones are covered too, where the
// date decides the offset: London is +01:00 on 1 July and Z on 1 January.
void TestAcsCore::headerTimeText_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    const QDate d(2024, 3, 4);
    QTest::newRow("UTC") << QDateTime(d, QTime(6, 15, 30, 250), QTimeZone::utc()) << QStringLiteral("2024-03-04T06:15:30.250Z");
    QTest::newRow("UTC+3") << QDateTime(d, QTime(9, 15, 30, 250), QTimeZone(3 * 3600))
                           << QStringLiteral("2024-03-04T09:15:30.250+03:00");
    QTest::newRow("UTC-5") << QDateTime(d, QTime(1, 2, 3, 4), QTimeZone(-5 * 3600))
                           << QStringLiteral("2024-03-04T01:02:03.004-05:00");
    QTest::newRow("UTC+5:30") << QDateTime(d, QTime(23, 59, 59, 999), QTimeZone(5 * 3600 + 1800))
                              << QStringLiteral("2024-03-04T23:59:59.999+05:30");
    QTest::newRow("UTC-3:30") << QDateTime(d, QTime(0, 0), QTimeZone(-(3 * 3600 + 1800)))
                              << QStringLiteral("2024-03-04T00:00:00.000-03:30");
    // A named zone gives the offset in force on that day.
    QTest::newRow("Moscow") << QDateTime(d, QTime(12, 0), QTimeZone("Europe/Moscow"))
                            << QStringLiteral("2024-03-04T12:00:00.000+03:00");
    QTest::newRow("London summer") << QDateTime(QDate(2024, 7, 1), QTime(12, 0), QTimeZone("Europe/London"))
                                   << QStringLiteral("2024-07-01T12:00:00.000+01:00");
    QTest::newRow("London winter") << QDateTime(QDate(2024, 1, 1), QTime(12, 0), QTimeZone("Europe/London"))
                                   << QStringLiteral("2024-01-01T12:00:00.000Z");
}

void TestAcsCore::headerTimeText()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    // wsuDateTime keeps the value's own offset rather than converting to UTC.
    QCOMPARE(acs::wsuDateTime(when), text);
}

// build trims both texts, keeping inner spaces, and reads the clock twice: Created is
// 09:15:30.250, and Expires is the second reading 30.253 plus 65 minutes, 10:20:30.253. refresh
// reads it twice more, giving .256 and .259, and keeps the user name.
void TestAcsCore::headerBuildAndRefresh()
{
    // Each clock reading advances by 3 ms: Created and Expires come from separate readings.
    QDateTime now(QDate(2024, 3, 4), QTime(9, 15, 30, 250), QTimeZone(3 * 3600));
    // The header keeps this clock and calls it again in refresh, so now, captured by reference,
    // must outlive s.
    const acs::Clock clock = [&now] {
        const QDateTime t = now;
        now = now.addMSecs(3);
        return t;
    };
    acs::Security s = acs::Security::build(QStringLiteral("  admin "), QStringLiteral(" Пароль 1\t"), clock);
    QCOMPARE(s.usernameToken.Username, QStringLiteral("admin"));
    QCOMPARE(s.usernameToken.Password, QStringLiteral("Пароль 1"));
    QCOMPARE(s.MustUnderstand, false);
    QCOMPARE(s.timestamp.Created, QStringLiteral("2024-03-04T09:15:30.250+03:00"));
    QCOMPARE(s.timestamp.Expires, QStringLiteral("2024-03-04T10:20:30.253+03:00"));

    s.refresh();
    QCOMPARE(s.timestamp.Created, QStringLiteral("2024-03-04T09:15:30.256+03:00"));
    QCOMPARE(s.timestamp.Expires, QStringLiteral("2024-03-04T10:20:30.259+03:00"));
    QCOMPARE(s.usernameToken.Username, QStringLiteral("admin"));

    // The real clock: 65 minutes and a few milliseconds, never exactly one hour.
    acs::Security live = acs::Security::build(QStringLiteral("u"), QString());
    const QDateTime created = QDateTime::fromString(live.timestamp.Created, Qt::ISODateWithMs);
    const QDateTime expires = QDateTime::fromString(live.timestamp.Expires, Qt::ISODateWithMs);
    QVERIFY(created.isValid() && expires.isValid());
    const qint64 gap = created.msecsTo(expires);
    QVERIFY2(gap >= 65 * 60000 && gap < 65 * 60000 + 1000, qPrintable(QString::number(gap)));
}

// The first header child in the parsed envelope is Security, holding Timestamp then UsernameToken
// in that order, each with exactly two children. None of the listed optional attributes or
// elements may appear anywhere in the text.
void TestAcsCore::headerOnTheWire()
{
    acs::Security s = acs::Security::build(QStringLiteral("admin"), QString());
    const QByteArray xml = soap::writeEnvelope({s.toElement()}, {QStringLiteral("urn:x"), QStringLiteral("Op")});
    const Node root = soap::parseDocument(xml);
    const Node& security = root.children.at(0).children.at(0);
    QVERIFY(security.is(acs::SecextNs, u"Security"));
    QCOMPARE(security.children.size(), size_t(2));
    const Node& ts = security.children[0];
    const Node& token = security.children[1];
    QVERIFY(ts.is(acs::UtilityNs, u"Timestamp"));
    QCOMPARE(ts.children.size(), size_t(2));
    QVERIFY(ts.children[0].is(acs::UtilityNs, u"Created"));
    QVERIFY(ts.children[1].is(acs::UtilityNs, u"Expires"));
    QCOMPARE(ts.children[0].text, s.timestamp.Created);
    QVERIFY(token.is(acs::SecextNs, u"UsernameToken"));
    QCOMPARE(token.children.size(), size_t(2));
    QVERIFY(token.children[0].is(acs::SecextNs, u"Username"));
    QVERIFY(token.children[1].is(acs::SecextNs, u"Password"));
    QCOMPARE(token.children[1].text, QString()); // an empty password is still sent
    for (const char* absent : {"mustUnderstand", "actor", "Type=", "Nonce", "Id="})
        QVERIFY2(!xml.contains(absent), absent);
}

// Numbers come from the table's name=number lines. 197 and 198 are unused, so the entry after 196
// is 199, and lookup ignores letter case. Names the enumeration has but the table lacks, unknown
// names, and any spelling but the table's own all give an empty number.
void TestAcsCore::subTypeNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::newRow("first") << QStringLiteral("ControllerReload") << QStringLiteral("0");
    QTest::newRow("196") << QStringLiteral("OrionRelayOff") << QStringLiteral("196");
    QTest::newRow("next is 199") << QStringLiteral("AccessPointEmegancyExitButton") << QStringLiteral("199");
    QTest::newRow("220") << QStringLiteral("TelvarikFacePhotoProcessing") << QStringLiteral("220");
    QTest::newRow("last line") << QStringLiteral("KeyKeeper_UnknownEmployeeTakeUnknownThing") << QStringLiteral("262");
    QTest::newRow("letter case ignored") << QStringLiteral("accesspointentry") << QStringLiteral("26");
    QTest::newRow("no line: slot") << QStringLiteral("KeyKeeper_SlotConnected") << QString();
    QTest::newRow("no line: last name") << QStringLiteral("PostOffice_RelayBlockMalfunction") << QString();
    QTest::newRow("unknown name") << QStringLiteral("SomethingNew") << QString();
    QTest::newRow("correct spelling is another name") << QStringLiteral("AccessPointEmergencyExitButton") << QString();
}

void TestAcsCore::subTypeNumbers()
{
    QFETCH(QString, name);
    QFETCH(QString, number);
    QCOMPARE(acs::subTypeNumber(name), number);
}

// Numbers run 0 to 262 with 197 and 198 missing, so 263 - 2 = 261 lines, each number once.
// Positions in the enumeration are another count: position 261 and the last position hold names
// with no table line, while OrionRelayOff sits at 196 in both.
void TestAcsCore::subTypeTable()
{
    const QStringList& lines = acs::SubTypeNumbers();
    QCOMPARE(lines.size(), 261);
    QCOMPARE(lines.first(), QStringLiteral("ControllerReload=0"));
    QCOMPARE(lines.last(), QStringLiteral("KeyKeeper_UnknownEmployeeTakeUnknownThing=262"));
    QSet<QString> numbers;
    for (const QString& line : lines)
        numbers.insert(line.section(u'=', 1));
    QCOMPARE(numbers.size(), 261);
    QVERIFY(!numbers.contains(QStringLiteral("197")) && !numbers.contains(QStringLiteral("198")));

    QCOMPARE(acs::logMsgSubTypeAt(0).name, QStringLiteral("ControllerReload"));
    QCOMPARE(acs::logMsgSubTypeAt(acs::LogMsgSubTypeCount - 1).name, QStringLiteral("PostOffice_RelayBlockMalfunction"));
    QCOMPARE(acs::LogMsgSubTypeName(acs::logMsgSubTypeAt(261)), QStringLiteral("KeyKeeper_SlotConnected"));
    QCOMPARE(acs::LogMsgSubType{QStringLiteral("OrionRelayOff")}.position(), 196);
    QCOMPARE(acs::LogMsgSubType{QStringLiteral("orionrelayoff")}.position(), -1); // names arrive letter for letter
    // An unknown name still reads back as its own text, so it can be shown or looked up later.
    QCOMPARE(acs::LogMsgSubTypeName({QStringLiteral("SomethingNew")}), QStringLiteral("SomethingNew"));
}

// Of three items the nil one is dropped, leaving two. In the first, 1 reads as true, an absent
// flag as false, the unknown element is ignored and the nil field is not present. In the second,
// absent fields leave empty text and Filter 0. A null list gives an empty result.
void TestAcsCore::readsPresets()
{
    const Node list = parseResult(
        "<a:ReportSlimInfo><a:AdditionalField1 i:nil=\"true\"/><a:Company>ООО</a:Company><a:Filter>3</a:Filter>"
        "<a:IsShowAllEmployees>true</a:IsShowAllEmployees><a:IsShowRemovedEmployees>1</a:IsShowRemovedEmployees>"
        "<a:Name>Все</a:Name><a:Unknown>x</a:Unknown><a:Id>1FB2B361-4D0C-5324-B0E4-9EDE603CDB75</a:Id></a:ReportSlimInfo>"
        "<a:ReportSlimInfo i:nil=\"true\"/>"
        "<a:ReportSlimInfo><a:Name>Без компании</a:Name></a:ReportSlimInfo>",
        ReportDecl);
    const QList<acs::ReportSlimInfo> presets = acs::readArrayOfReportSlimInfo(&list);
    QCOMPARE(presets.size(), 2);
    QCOMPARE(presets[0].Company, QStringLiteral("ООО"));
    QCOMPARE(presets[0].Filter, 3);
    QVERIFY(presets[0].IsShowAllEmployees && presets[0].IsShowRemovedEmployees && !presets[0].IsShowAllDevices);
    QCOMPARE(presets[0].Id, QStringLiteral("1FB2B361-4D0C-5324-B0E4-9EDE603CDB75"));
    QVERIFY(presets[0].isPresent(QStringLiteral("Company")));
    QVERIFY(!presets[0].isPresent(QStringLiteral("AdditionalField1")));
    QCOMPARE(presets[1].Name, QStringLiteral("Без компании"));
    QCOMPARE(presets[1].Company, QString());
    QCOMPARE(presets[1].Filter, 0);
    QVERIFY(!presets[1].isPresent(QStringLiteral("Company")));
    QVERIFY(acs::readArrayOfReportSlimInfo(nullptr).isEmpty());
}

// The reader recurses into EmployeeGroups, keeping the order of sub-groups b, c, d and reading
// IsRemoved on the last.
void TestAcsCore::readsGroupTree()
{
    const Node list = parseResult("<a:AcsEmployeeGroup><a:EmployeeGroups>"
                                  "<a:AcsEmployeeGroup><a:EmployeeGroups/><a:ID>b</a:ID></a:AcsEmployeeGroup>"
                                  "<a:AcsEmployeeGroup><a:EmployeeGroups i:nil=\"true\"/><a:ID>c</a:ID></a:AcsEmployeeGroup>"
                                  "<a:AcsEmployeeGroup><a:ID>d</a:ID><a:IsRemoved>true</a:IsRemoved></a:AcsEmployeeGroup>"
                                  "</a:EmployeeGroups><a:GroupType>GuestGroup</a:GroupType><a:ID>a</a:ID>"
                                  "<a:Name>Корень</a:Name></a:AcsEmployeeGroup>",
                                  EmployeesDecl);
    const std::vector<acs::AcsEmployeeGroup> groups = acs::readArrayOfAcsEmployeeGroup(&list);
    QCOMPARE(groups.size(), size_t(1));
    const acs::AcsEmployeeGroup& root = groups[0];
    QCOMPARE(root.ID, QStringLiteral("a"));
    QCOMPARE(root.Name, QStringLiteral("Корень"));
    QCOMPARE(root.GroupType, QStringLiteral("GuestGroup"));
    QCOMPARE(root.EmployeeGroups.size(), size_t(3));
    QStringList ids;
    for (const acs::AcsEmployeeGroup& g : root.EmployeeGroups) {
        ids << g.ID;
        QVERIFY(g.EmployeeGroups.empty()); // empty, nil and missing all mean no sub-groups
    }
    QCOMPARE(ids, QStringList({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    QVERIFY(root.EmployeeGroups[2].IsRemoved);
}

void TestAcsCore::readsListsAndVariables()
{
    // Guids are trimmed but keep their letter case, and the one in another namespace is skipped,
    // so two of three remain.
    const Node guids = parseResult("<a:guid>6F1C2A50-0000-0000-0000-000000000001</a:guid><b:guid xmlns:b=\"urn:other\">x</b:guid>"
                                   "<a:guid> 6f1c2a50-0000-0000-0000-000000000002 </a:guid>",
                                   "xmlns:a=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\"");
    QCOMPARE(acs::readArrayOfguid(&guids), QStringList({QStringLiteral("6F1C2A50-0000-0000-0000-000000000001"),
                                                        QStringLiteral("6f1c2a50-0000-0000-0000-000000000002")}));

    const Node subtypes = parseResult("<a:LogMsgSubType>OrionRelayOff</a:LogMsgSubType><a:LogMsgSubType>BrandNew"
                                      "</a:LogMsgSubType>",
                                      "xmlns:a=\"http://schemas.datacontract.org/2004/07/"
                                      "Orvandholding.Telvarix.DAL.Entities.Entity.Log\"");
    // Unknown subtype names are kept as entries rather than dropped; only the number lookup finds
    // nothing for BrandNew.
    const QList<acs::LogMsgSubType> read = acs::readArrayOfLogMsgSubType(&subtypes);
    QCOMPARE(read.size(), 2);
    QCOMPARE(acs::subTypeNumber(acs::LogMsgSubTypeName(read[0])), QStringLiteral("196"));
    QCOMPARE(acs::subTypeNumber(acs::LogMsgSubTypeName(read[1])), QString());

    const Node variable =
        parseResult("<a:Name>Version</a:Name><a:Value i:nil=\"true\"/>", "xmlns:a=\"http://schemas.datacontract.org/2004/07/"
                                                                         "Orvandholding.Telvarix.DAL.Entities.Entity\"");
    // A nil Value reads as empty text and counts as not present, while Name counts as present.
    const acs::VariableInfo v = acs::readVariableInfo(&variable);
    QCOMPARE(v.Name, QStringLiteral("Version"));
    QCOMPARE(v.Value, QString());
    QVERIFY(v.isPresent(QStringLiteral("Name")) && !v.isPresent(QStringLiteral("Value")));

    const Node badBool =
        parseResult("<a:ReportSlimInfo><a:IsShowAllEvents>maybe</a:IsShowAllEvents></a:ReportSlimInfo>", ReportDecl);
    // A flag text such as maybe makes the whole read fail with TransportError instead of falling
    // back to a default.
    QVERIFY_THROWS_EXCEPTION(soap::TransportError, acs::readArrayOfReportSlimInfo(&badBool));
}

// Runs the slots with a core application only, as nothing here needs widgets.
QTEST_GUILESS_MAIN(TestAcsCore)
#include "tst_AcsCore.moc"
