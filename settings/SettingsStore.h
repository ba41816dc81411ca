#pragma once

#include <optional>

#include <QHash>
#include <QString>
#include <QStringList>

#include "settings/IniFile.h"

namespace settings {

// The general settings as the window holds them: passwords in plain form.
struct SettingsData
{
    QString serverUrl = QStringLiteral("127.0.0.1");
    QString login = QStringLiteral("admin");
    QString pass;
    QString loginUser = QStringLiteral("Администратор");
    QString passUser;
    QString rsServerUrl;
    QString smtpServerUrl = QStringLiteral("smtp.example.com");
    QString smtpLogin = QStringLiteral("reports@example.com");
    QString smtpPass = QStringLiteral("changeme"); // a placeholder, shown as it stands
    int smtpPort = 25;
    bool noAuth = false;
    bool ssl = false;
    bool timeInName = false;
    bool interactiveMode = false;
    bool hideOnStart = false;
    QString reportDirDest;
    bool letterSubjectBool = false;
    QString letterSubject;
    quint16 hotKey = 123; // F12 without modifier keys
    // Keys this program adds; written back only when the file has them (caCertFile also when the
    // window changed it).
    QString serviceNamespace; // empty: the built-in namespace
    QString caCertFile;       // empty: the system's authorities only
    int watchdogMinutes = 10;
    int retryMinutes = 5;    // an unattended run waits this long for a server that is down; 0: never
    int keepReportsDays = 0; // report files older than this are removed after a run; 0: kept
    int keepLogsDays = 0;    // the same for the dated log files
    // "name=value" lines of the section "Subscribes", in file order.
    QStringList subscribes;
    // Keys added to the file by hand and never written back: where an automatic run's failure
    // notice goes, and MaxLetterMB in bytes (0: none).
    QString adminEmail;
    qint64 maxLetterBytes = 0;

    friend bool operator==(const SettingsData&, const SettingsData&) = default;
};

inline const QString SettingsSection = QStringLiteral("settings");
inline const QString SubscribesSection = QStringLiteral("Subscribes");

// MaxLetterMB as the file holds it, in bytes (megabytes of 1,000,000, "," or "." before the
// decimals); 0 when it is empty or not a positive number.
qint64 maxLetterBytes(QString configured);

// Reads the section "settings" and the template list once and writes them back at close.
// Another instance may have changed the file meanwhile (an automatic run while the window is
// open), so save() writes only what this process changed since load(): a key whose value differs
// from what was loaded, or that the file lacks; and the template list's own additions and
// deletions applied to the list as it is in the file now.
class SettingsStore
{
public:
    explicit SettingsStore(QString path);

    SettingsData load();
    const SettingsData& loaded() const { return m_loaded; }
    // Throws WriteError; the file is then as it was.
    void save(const SettingsData& now);

    // The port as a file may hold it, also in a locale's shown form ("2 525"); nullopt if no number.
    static std::optional<int> parsePort(const QString& text);

private:
    IniFile m_file;
    SettingsData m_loaded;
    // Per key: the value as the file held it at load (quotes stripped), or what a save of the loaded
    // data would write when the file lacked the key.
    QHash<QString, std::optional<QString>> m_baseline;
    QHash<QString, bool> m_present;
};

} // namespace settings
