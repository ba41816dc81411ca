#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace settings {

// Values of the section "settings" are cut here; template lists are read whole.
inline constexpr int SettingsValueLimit = 2047;

// The lines of one INI file in memory, with the profile-string rules: sections and keys match
// ignoring letter case, a value read loses surrounding blanks and one pair of enclosing quotes,
// and a change touches only its own line so comments, order and unknown lines stay as they were.
class IniDocument
{
public:
    IniDocument() = default;
    // Bytes in the ANSI code page (a UTF-8 byte-order mark is honoured); any line ending.
    static IniDocument fromBytes(QByteArrayView bytes);
    // ANSI code page, CR LF after every line, no byte-order mark.
    QByteArray toBytes() const;

    const QStringList& lines() const { return m_lines; }

    // maxLength < 0: the whole value.
    QString readString(const QString& section, const QString& key, const QString& def, int maxLength = SettingsValueLimit) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    bool sectionExists(const QString& section) const;
    bool keyExists(const QString& section, const QString& key) const;
    // "key=value" for every key line of the section in file order; values stripped and whole.
    QStringList readSection(const QString& section) const;
    QStringList readSectionKeys(const QString& section) const;

    // CR, LF and NUL cannot live inside a line; they are written as blanks.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    friend bool operator==(const IniDocument&, const IniDocument&) = default;

private:
    struct Range
    {
        qsizetype header = -1; // index of the "[section]" line
        qsizetype end = -1;    // one past the section's last line
    };
    Range findSection(const QString& section, qsizetype from = 0) const;
    qsizetype findKey(const Range& range, const QString& key) const;
    const QString* rawValue(const QString& section, const QString& key) const;

    QStringList m_lines;
};

// How a value of the file is read: blanks around it and one pair of enclosing quotes removed.
QString stripValue(QStringView raw);
// The value as a line must hold it so that stripValue() gives it back: inside double quotes when it
// begins or ends with a blank or a quotation mark.
QString protectValue(const QString& value);
// Decimal, or hexadecimal after "0x" or "$"; nullopt for anything else.
std::optional<int> parseInteger(QStringView text);

} // namespace settings
