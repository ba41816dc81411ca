/*
 * Holds an INI file as a list of decoded lines and performs profile-style reads and edits on that
 * list. fromBytes decodes either UTF-8 after a byte-order mark or the ANSI code page line by line,
 * and toBytes writes every line back in the ANSI code page, ending each with CR LF. Lookups use
 * findSection, which gives the header index and end of the first matching section, then findKey,
 * which scans only that range. Writes replace or insert single lines, so every other line is kept
 * as it was. stripValue, protectValue and parseInteger define how raw value text becomes a string
 * or a number.
 */
#include "settings/IniDocument.h"

#include <array>

#include <QStringDecoder>

#include "settings/CodePage.h"

namespace settings {
namespace {

// CR, LF and CR LF each end one line, and a final break adds no empty line: "a\r\nb\n" gives
// ["a","b"], while "a\n\nb" gives ["a","","b"].
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

QStringView stripBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a "[section]" line, or nullopt for any other line.
std::optional<QStringView> sectionName(const QString& line)
{
    const QStringView s = stripBlanks(line);
    if (!s.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = s.indexOf(u']');
    // Text after ']' is ignored and a missing ']' takes the rest of the line, so "[ Main ] x" and
    // "[Main" both name "Main".
    return stripBlanks(close < 0 ? s.sliced(1) : s.sliced(1, close - 1));
}

struct KeyLine
{
    QStringView key;
    QStringView value; // raw, not yet stripped
};

// A "key=value" line; comments, blank lines and lines without '=' are none.
std::optional<KeyLine> keyLine(const QString& line)
{
    const QStringView s = stripBlanks(line);
    // A line starting with '[' is never a key, even "[x]=y", so a header cannot be misread as a
    // key line.
    if (s.isEmpty() || s.startsWith(u';') || s.startsWith(u'['))
        return std::nullopt;
    const qsizetype eq = s.indexOf(u'=');
    // Since s starts with no blank, eq == 0 means the line starts with '=' and has no key.
    if (eq <= 0)
        return std::nullopt;
    const QStringView key = stripBlanks(s.first(eq));
    if (key.isEmpty())
        return std::nullopt;
    return KeyLine{key, s.sliced(eq + 1)};
}

QString lineSafe(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    }
    return out;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

} // namespace

QString stripValue(QStringView raw)
{
    QStringView s = stripBlanks(raw);
    // Quotes are removed only when the same quote ends both sides: "\"x\"" gives x, but "\"x'" and
    // a lone "\"" stay as they are.
    if (s.size() >= 2 && isQuote(s.front()) && s.back() == s.front())
        s = s.sliced(1, s.size() - 2);
    return s.toString();
}

QString protectValue(const QString& value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    // Quoting makes stripValue give the value back whole: " a" is written as "\" a\"", and "'a" as
    // "\"'a\"".
    if (isBlank(first) || isBlank(last) || isQuote(first) || isQuote(last))
        return u'"' + value + u'"';
    return value;
}

std::optional<int> parseInteger(QStringView text)
{
    QStringView s = text;
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.sliced(1);
    }
    bool hex = false;
    if (s.startsWith(u'$')) {
        hex = true;
        s = s.sliced(1);
    } else if (s.startsWith(u"0x", Qt::CaseInsensitive)) {
        hex = true;
        s = s.sliced(2);
    }
    if (s.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : s) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        // Blanks, signs after the prefix and any other character reject the whole text.
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // The decimal limit is one above INT_MAX so that "-2147483648" can pass, and the hex limit
        // is 32 bits; checking after each digit keeps the qint64 from overflowing.
        if (value > (hex ? qint64(0xFFFFFFFF) : qint64(0x80000000)))
            return std::nullopt;
    }
    // A minus sign is applied after this reinterpretation, so "-$1" gives -1 and "-$FFFFFFFF"
    // gives 1.
    if (hex) // a 32-bit pattern: $FFFFFFFF is -1
        value = static_cast<qint32>(static_cast<quint32>(value));
    else if (!negative && value > 0x7FFFFFFF)
        return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

IniDocument IniDocument::fromBytes(QByteArrayView bytes)
{
    IniDocument doc;
    // The whole text is decoded at once here, and splitLines then cuts it.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // Hand-edited files are sometimes saved as UTF-8 with a mark; it is written back in ANSI.
        QStringDecoder utf8(QStringConverter::Utf8);
        doc.m_lines = splitLines(utf8.decode(bytes.sliced(3)));
        return doc;
    }
    // A single-byte code page: each line is decoded straight from its bytes, so a large file is not held
    // a second time as one decoded text. The bytes that decode to CR and LF end lines.
    std::array<char, 256> allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes[b] = static_cast<char>(b);
    // Decoding every byte once shows which bytes stand for CR or LF in the current code page;
    // fromAnsi throws if that code page cannot serve.
    const QString decodedBytes = fromAnsi(QByteArrayView(allBytes.data(), 256));
    std::array<char16_t, 256> breaks{};
    for (int b = 0; b < 256; ++b)
        if (decodedBytes.at(b) == u'\r' || decodedBytes.at(b) == u'\n')
            breaks[b] = decodedBytes.at(b).unicode();
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = breaks[static_cast<unsigned char>(bytes[i])];
        if (!c)
            continue;
        doc.m_lines.append(fromAnsi(bytes.sliced(start, i - start)));
        // A CR byte followed by an LF byte is one break, so "a\r\nb" gives two lines, not three.
        if (c == u'\r' && i + 1 < n && breaks[static_cast<unsigned char>(bytes[i + 1])] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        doc.m_lines.append(fromAnsi(bytes.sliced(start)));
    return doc;
}

QByteArray IniDocument::toBytes() const
{
    // Line by line into one buffer: a large file is never held as one decoded text beside its bytes.
    const QByteArray lineEnd = toAnsi(u"\r\n");
    qsizetype total = 0;
    for (const QString& line : m_lines)
        total += line.size() + lineEnd.size(); // a surrogate pair takes one byte: never more than this
    QByteArray out;
    out.reserve(total);
    for (const QString& line : m_lines) {
        out += toAnsi(line);
        out += lineEnd;
    }
    return out;
}

IniDocument::Range IniDocument::findSection(const QString& section, qsizetype from) const
{
    Range r;
    for (qsizetype i = from; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines.at(i));
        if (!name)
            continue;
        // The first header after a match ends the range, so a later section of the same name is
        // not joined to it. For ["[a]","x=1","[b]"], section "a" gives header 0 and end 2.
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(*name, section))
            r.header = i;
    }
    // A section that runs to the end of the file ends at the line count.
    if (r.header >= 0)
        r.end = m_lines.size();
    return r;
}

qsizetype IniDocument::findKey(const Range& range, const QString& key) const
{
    // The first matching key in the range wins; later duplicates are not seen by reads.
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        const auto kl = keyLine(m_lines.at(i));
        if (kl && sameName(kl->key, key))
            return i;
    }
    return -1;
}

const QString* IniDocument::rawValue(const QString& section, const QString& key) const
{
    const Range r = findSection(section);
    if (r.header < 0)
        return nullptr;
    const qsizetype i = findKey(r, key);
    // The pointer is into m_lines and is valid only until the next change to the document.
    return i < 0 ? nullptr : &m_lines.at(i);
}

QString IniDocument::readString(const QString& section, const QString& key, const QString& def, int maxLength) const
{
    const QString* line = rawValue(section, key);
    if (!line)
        return def;
    // findKey matched this line with keyLine, so the optional here is never empty.
    QString value = stripValue(keyLine(*line)->value);
    // Cut in UTF-16 units; a negative maxLength keeps the whole value.
    if (maxLength >= 0 && value.size() > maxLength)
        value.truncate(maxLength);
    return value;
}

int IniDocument::readInteger(const QString& section, const QString& key, int def) const
{
    const QString* line = rawValue(section, key);
    if (!line)
        return def;
    // A value that is not a valid number gives def, the same as a missing key.
    return parseInteger(stripValue(keyLine(*line)->value)).value_or(def);
}

bool IniDocument::readBool(const QString& section, const QString& key, bool def) const
{
    // Any nonzero number is true ("2" too), and a value that is not a number gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniDocument::sectionExists(const QString& section) const
{
    return findSection(section).header >= 0;
}

bool IniDocument::keyExists(const QString& section, const QString& key) const
{
    return rawValue(section, key) != nullptr;
}

QStringList IniDocument::readSection(const QString& section) const
{
    QStringList out;
    const Range r = findSection(section);
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        if (const auto kl = keyLine(m_lines.at(i)))
            out.append(kl->key.toString() + u'=' + stripValue(kl->value));
    }
    return out;
}

QStringList IniDocument::readSectionKeys(const QString& section) const
{
    QStringList out;
    const Range r = findSection(section);
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        if (const auto kl = keyLine(m_lines.at(i)))
            out.append(kl->key.toString());
    }
    return out;
}

void IniDocument::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString line = lineSafe(key) + u'=' + lineSafe(value);
    const Range r = findSection(section);
    if (r.header < 0) {
        // A blank separator comes before a new section unless the file is empty or already ends in
        // a blank line.
        if (!m_lines.isEmpty() && !stripBlanks(m_lines.back()).isEmpty())
            m_lines.append(QString());
        m_lines.append(u'[' + lineSafe(section) + u']');
        m_lines.append(line);
        return;
    }
    const qsizetype i = findKey(r, key);
    if (i >= 0) {
        // Only the first matching key line is replaced; any later duplicate in the same section
        // stays.
        m_lines[i] = line;
        return;
    }
    // After the section's last non-blank line, so the blank line before the next section stays.
    qsizetype pos = r.end;
    // Example: with "[a]" at 0, "x=1" at 1, "" at 2 and "[b]" at 3, end is 3; pos steps back to 2,
    // so the new line goes in before the blank line.
    while (pos - 1 > r.header && stripBlanks(m_lines.at(pos - 1)).isEmpty())
        --pos;
    m_lines.insert(pos, line);
}

void IniDocument::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniDocument::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniDocument::deleteKey(const QString& section, const QString& key)
{
    // Every copy, in every section of that name, so no older duplicate shows through afterwards.
    for (Range r = findSection(section); r.header >= 0; r = findSection(section, r.end)) {
        // Walking backwards keeps the unvisited indices valid after each removal, and lowering end
        // keeps it on the next header, where the next search starts.
        for (qsizetype i = r.end - 1; i > r.header; --i) {
            const auto kl = keyLine(m_lines.at(i));
            if (kl && sameName(kl->key, key)) {
                m_lines.removeAt(i);
                --r.end;
            }
        }
    }
}

void IniDocument::eraseSection(const QString& section)
{
    // After the removal, the index r.header holds whatever followed the section, so the next
    // search starts there and finds a later section of the same name.
    for (Range r = findSection(section); r.header >= 0; r = findSection(section, r.header))
        m_lines.remove(r.header, r.end - r.header);
}

} // namespace settings
