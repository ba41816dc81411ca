/*
 * Moves the "settings" section and the "Subscribes" list between the file and SettingsData while
 * letting other processes' changes survive. load reads the file once and fills the data over its
 * defaults. For each key of Rules it also records whether the file had it and a baseline text.
 * save must follow a load, because it relies on these. save runs one IniFile::update that applies
 * the template list's own additions and deletions and writes a key only when its text differs from
 * the baseline or the file lacks it. Then it moves the baseline to what it wrote.
 */
#include "settings/SettingsStore.h"

#include <algorithm>

#include <QLocale>

#include "settings/NameValueList.h"
#include "settings/Scramble.h"

namespace settings {
namespace {

using Field = std::optional<QString>; // nullopt: not written

QString boolText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// nullopt makes save skip the key, so an empty field leaves the file's value as it is.
Field unlessEmpty(const QString& text)
{
    // Emptiness is tested before trimming: a field of blanks writes an empty value.
    return text.isEmpty() ? Field() : Field(text.trimmed());
}

// One key of the section: its name and how its text is made from the data; the flags pick when
// save may skip it.
struct KeyRule
{
    const char16_t* key;
    Field (*value)(const SettingsData&);
    bool addedByUs = false;      // written only when the file had it at load
    bool editedInWindow = false; // added by us, yet written also when the window changed it
};

// The keys of "settings" in the order they are written, with their skip rules.
const KeyRule Rules[] = {
    {u"ServerURL", [](const SettingsData& d) { return unlessEmpty(d.serverUrl); }},
    {u"Login", [](const SettingsData& d) { return unlessEmpty(d.login); }},
    {u"Pass", [](const SettingsData& d) { return Field(encode(d.pass.trimmed())); }},
    {u"LoginUser", [](const SettingsData& d) { return unlessEmpty(d.loginUser); }},
    {u"PassUser", [](const SettingsData& d) { return Field(encode(d.passUser.trimmed())); }},
    {u"RSServerURL", [](const SettingsData& d) { return unlessEmpty(d.rsServerUrl); }},
    {u"SMTPServerURL", [](const SettingsData& d) { return unlessEmpty(d.smtpServerUrl); }},
    {u"SMTPLogin", [](const SettingsData& d) { return Field(d.smtpLogin.trimmed()); }},
    {u"SMTPPass", [](const SettingsData& d) { return Field(encode(d.smtpPass.trimmed())); }},
    {u"SMTPPort", [](const SettingsData& d) { return Field(QString::number(d.smtpPort)); }},
    {u"ReportDirDest", [](const SettingsData& d) { return unlessEmpty(d.reportDirDest); }},
    {u"NoAuth", [](const SettingsData& d) { return Field(boolText(d.noAuth)); }},
    {u"SSL", [](const SettingsData& d) { return Field(boolText(d.ssl)); }},
    {u"TimeInName", [](const SettingsData& d) { return Field(boolText(d.timeInName)); }},
    {u"InteractiveMode", [](const SettingsData& d) { return Field(boolText(d.interactiveMode)); }},
    {u"LetterSubjectBool", [](const SettingsData& d) { return Field(boolText(d.letterSubjectBool)); }},
    {u"HideOnStart", [](const SettingsData& d) { return Field(boolText(d.hideOnStart)); }},
    {u"LetterSubject", [](const SettingsData& d) { return Field(d.letterSubject); }},
    {u"HotKey", [](const SettingsData& d) { return Field(QString::number(d.hotKey)); }},
    {u"ServiceNamespace", [](const SettingsData& d) { return Field(d.serviceNamespace.trimmed()); }, true},
    {u"CACertFile", [](const SettingsData& d) { return Field(d.caCertFile.trimmed()); }, true, true},
    {u"WatchdogMinutes", [](const SettingsData& d) { return Field(QString::number(d.watchdogMinutes)); }, true},
    {u"RetryMinutes", [](const SettingsData& d) { return Field(QString::number(d.retryMinutes)); }, true},
    {u"KeepReportsDays", [](const SettingsData& d) { return Field(QString::number(d.keepReportsDays)); }, true},
    {u"KeepLogsDays", [](const SettingsData& d) { return Field(QString::number(d.keepLogsDays)); }, true},
};

// One day: the upper bound load accepts for WatchdogMinutes and RetryMinutes.
constexpr int MaxWatchdogMinutes = 24 * 60;

bool hasName(const QStringList& entries, const QString& name)
{
    return indexOfName(entries, name) >= 0;
}

} // namespace

SettingsStore::SettingsStore(QString path)
    : m_file(std::move(path))
{
}

// Drops plain, no-break and narrow no-break spaces and the locale's group separator, then parses
// what is left, so "2 525" gives 2525. A '-' separator is kept so that a minus sign still counts.
std::optional<int> SettingsStore::parsePort(const QString& text)
{
    // A port written as shown by a spin box: "2 525", "2\u00A0525" or with the locale's separator.
    QString digits = text;
    digits.remove(u' ');
    digits.remove(QChar(0x00A0));
    digits.remove(QChar(0x202F));
    const QString group = QLocale().groupSeparator();
    if (!group.isEmpty() && group != QStringLiteral("-"))
        digits.remove(group);
    return parseInteger(digits);
}

SettingsData SettingsStore::load()
{
    const IniDocument doc = m_file.read();
    const QString& s = SettingsSection;
    SettingsData d;
    // A missing key yields the default passed, here the SettingsData default.
    const auto text = [&](const char16_t* key, const QString& def) { return doc.readString(s, QString::fromUtf16(key), def); };
    const auto flag = [&](const char16_t* key, bool def) { return doc.readBool(s, QString::fromUtf16(key), def); };

    d.serverUrl = text(u"ServerURL", d.serverUrl);
    d.login = text(u"Login", d.login);
    d.pass = Decode(text(u"Pass", d.pass));
    d.loginUser = text(u"LoginUser", d.loginUser);
    d.passUser = Decode(text(u"PassUser", d.passUser));
    d.rsServerUrl = text(u"RSServerURL", d.rsServerUrl);
    d.smtpServerUrl = text(u"SMTPServerURL", d.smtpServerUrl);
    d.smtpLogin = text(u"SMTPLogin", d.smtpLogin);
    // Read only when present: passing the plain placeholder as the default would run it through
    // Decode and garble it.
    if (doc.keyExists(s, QStringLiteral("SMTPPass")))
        d.smtpPass = Decode(text(u"SMTPPass", {}));
    // A missing or unreadable port gives 25.
    d.smtpPort = parsePort(text(u"SMTPPort", QStringLiteral("25"))).value_or(25);
    d.noAuth = flag(u"NoAuth", d.noAuth);
    d.ssl = flag(u"SSL", d.ssl);
    d.timeInName = flag(u"TimeInName", d.timeInName);
    d.interactiveMode = flag(u"InteractiveMode", d.interactiveMode);
    d.hideOnStart = flag(u"HideOnStart", d.hideOnStart);
    d.reportDirDest = text(u"ReportDirDest", d.reportDirDest);
    d.letterSubjectBool = flag(u"LetterSubjectBool", d.letterSubjectBool);
    d.letterSubject = text(u"LetterSubject", d.letterSubject);
    // A 16-bit shortcut: higher bits are dropped.
    d.hotKey = static_cast<quint16>(doc.readInteger(s, QStringLiteral("HotKey"), d.hotKey) & 0xFFFF);
    d.serviceNamespace = text(u"ServiceNamespace", d.serviceNamespace);
    d.caCertFile = text(u"CACertFile", d.caCertFile);
    const int minutes = doc.readInteger(s, QStringLiteral("WatchdogMinutes"), d.watchdogMinutes);
    // A value out of range (0 or 1441, say) keeps the default 10; RetryMinutes below also accepts
    // 0.
    if (minutes >= 1 && minutes <= MaxWatchdogMinutes)
        d.watchdogMinutes = minutes;
    const int retry = doc.readInteger(s, QStringLiteral("RetryMinutes"), d.retryMinutes);
    if (retry >= 0 && retry <= MaxWatchdogMinutes)
        d.retryMinutes = retry;
    // A negative count of days keeps everything, as 0 does.
    d.keepReportsDays = std::max(0, doc.readInteger(s, QStringLiteral("KeepReportsDays"), d.keepReportsDays));
    d.keepLogsDays = std::max(0, doc.readInteger(s, QStringLiteral("KeepLogsDays"), d.keepLogsDays));
    d.subscribes = doc.readSection(SubscribesSection);
    // These are not in Rules, so save never writes them.
    d.adminEmail = text(u"AdminEmail", {}).trimmed();
    d.maxLetterBytes = maxLetterBytes(text(u"MaxLetterMB", {}));

    // The baseline for each rule is the file's text when the key is there. Otherwise it is what
    // the rule makes from the loaded data, which is nullopt for an empty field that would not be
    // written.
    m_baseline.clear();
    m_present.clear();
    for (const KeyRule& rule : Rules) {
        const QString key = QString::fromUtf16(rule.key);
        const bool present = doc.keyExists(s, key);
        m_present.insert(key, present);
        m_baseline.insert(key, present ? Field(doc.readString(s, key, {})) : rule.value(d));
    }
    // save diffs the template list against this snapshot.
    m_loaded = d;
    return d;
}

void SettingsStore::save(const SettingsData& now)
{
    // Filled inside the change and applied to the baseline only after update returns, so a
    // WriteError leaves the baseline as it was. It is cleared at each run of the change so that it
    // holds only the last one.
    QHash<QString, QString> written;
    m_file.update([&](IniDocument& doc) {
        written.clear();
        // The template list: this process's own deletions and additions, on the file as it is now.
        for (const QString& entry : std::as_const(m_loaded.subscribes)) {
            const QString name = entryName(entry);
            if (!hasName(now.subscribes, name))
                doc.deleteKey(SubscribesSection, name);
        }
        // Compared as whole text: an entry whose value changed is written again, and a renamed one
        // is deleted above and added here.
        for (const QString& entry : now.subscribes) {
            if (!m_loaded.subscribes.contains(entry))
                doc.writeString(SubscribesSection, entryName(entry), protectValue(entryValue(entry)));
        }

        for (const KeyRule& rule : Rules) {
            const QString key = QString::fromUtf16(rule.key);
            const Field value = rule.value(now);
            if (!value)
                continue;
            // A key this program adds is skipped when the file lacked it at load. The exception is
            // an editedInWindow key (CACertFile) whose value the window set to something other
            // than its baseline.
            if (rule.addedByUs && !m_present.value(key) && !(rule.editedInWindow && *value != m_baseline.value(key)))
                continue;
            const bool inFile = doc.keyExists(SettingsSection, key);
            // A key unchanged since load is skipped when the file still has it, so another
            // process's newer value survives. A key the file has lost since load is written again,
            // unless it is one added by us.
            if (*value == m_baseline.value(key) && (inFile || rule.addedByUs))
                continue;
            doc.writeString(SettingsSection, key, protectValue(*value));
            written.insert(key, *value);
        }
    });
    // After a successful write these values become the baseline, so a second save of the same data
    // writes nothing. A CACertFile written once then counts as present.
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        m_baseline.insert(it.key(), it.value());
        m_present.insert(it.key(), true);
    }
    m_loaded = now;
}

// Uses the C locale after ',' becomes '.': "1,5" gives 1500000 bytes, while "-2", "0" or plain
// text gives 0.
qint64 maxLetterBytes(QString configured)
{
    bool ok = false;
    const double megabytes = QLocale::c().toDouble(configured.trimmed().replace(u',', u'.'), &ok);
    return ok && megabytes > 0 ? static_cast<qint64>(megabytes * 1e6) : 0;
}

} // namespace settings
