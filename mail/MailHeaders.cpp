/*
 * Turns Qt strings into the byte text of mail header values (display names, subjects, mailboxes,
 * attachment Content-Type and Content-Disposition lines), and splits user-typed address lists into
 * name and address pairs. Each encoder first replaces control characters with spaces. Printable
 * ASCII then stays readable, and anything else becomes UTF-8 base64 encoded words joined by a
 * fold. Attachment names that are short plain ASCII go into quotes; other names get encoded words
 * in Content-Type and percent-escaped RFC 2231 sections in Content-Disposition, cut only between
 * characters.
 */
#include "mail/MailHeaders.h"

#include <QFileInfo>

namespace mail {
namespace {

// CRLF followed by a space continues the same header on the next line; it goes between encoded
// words and between header parameters.
const QByteArray kFold = QByteArrayLiteral("\r\n ");
// 42 bytes make 56 base64 characters: an encoded word of 68, which leaves room for "Subject: "
// within the 78 characters a header line should keep to.
constexpr qsizetype kWordBytes = 42;
// Length of one RFC 2231 continuation value.
constexpr qsizetype kSectionChars = 60;

// Tab and DEL fail this test, and an empty string passes.
bool isPlainAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// A header value never holds line breaks or other controls: they would end the header early.
QString withoutControls(const QString& text)
{
    // Controls are replaced, not removed, so the text keeps its length and words on either side
    // stay apart.
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return out;
}

// RFC 2047 "B" words; a word never splits a character's UTF-8 bytes.
QList<QByteArray> encodedWords(const QString& text)
{
    QList<QByteArray> words;
    QByteArray chunk;
    const auto flush = [&] {
        if (!chunk.isEmpty())
            words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = 1;
        // A surrogate pair is taken as one character, so its four UTF-8 bytes land in the same
        // word.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            len = 2;
        const QByteArray bytes = text.mid(i, len).toUtf8();
        // Cyrillic letters take two bytes each, so 21 of them fill one 42-byte word and the 22nd
        // starts the next.
        if (chunk.size() + bytes.size() > kWordBytes)
            flush();
        chunk += bytes;
        i += len - 1;
    }
    // Empty text yields no words at all, and joining them gives an empty value.
    flush();
    return words;
}

QByteArray quoted(const QString& text)
{
    QByteArray out = "\"";
    // Every caller passes only text that isPlainAscii or isSimpleFileName accepted, so the Latin-1
    // conversion loses nothing.
    for (char c : text.toLatin1()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// A file name that every reader takes as it stands inside quotes.
bool isSimpleFileName(const QString& name)
{
    // The limit equals one RFC 2231 section. Quotes and backslashes are excluded, so a name in
    // quotes needs no escapes.
    return name.size() <= kSectionChars && isPlainAscii(name) && !name.contains(u'"') && !name.contains(u'\\');
}

// Bytes that may stand unescaped in an RFC 2231 value; any other byte becomes %XX.
bool isAttrChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$&+-.^_`|~").contains(c);
}

} // namespace

QList<Address> parseAddressList(const QString& text)
{
    QList<Address> result;
    QString current;
    // A comma inside quotes or inside angle brackets does not end an entry.
    bool inQuotes = false;
    bool inBrackets = false;
    const auto finish = [&] {
        QString entry = withoutControls(current).trimmed();
        current.clear();
        if (entry.isEmpty())
            return;
        Address a;
        const qsizetype open = entry.lastIndexOf(u'<');
        const qsizetype close = entry.lastIndexOf(u'>');
        if (open >= 0 && close > open) {
            a.address = entry.mid(open + 1, close - open - 1).trimmed();
            QString name = entry.left(open).trimmed();
            if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
                name = name.mid(1, name.size() - 2);
                // This undoes the backslash escapes that quoted() adds.
                name.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            }
            a.name = name.trimmed();
        } else {
            a.address = entry;
        }
        // An entry such as "<>" has neither name nor address and is dropped.
        if (!a.address.isEmpty() || !a.name.isEmpty())
            result.append(a);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            // Both characters are kept, so an escaped quote does not end the quoted part; finish()
            // removes the backslash later.
            if (c == u'\\' && i + 1 < text.size()) {
                current += c;
                current += text.at(++i);
                continue;
            }
            if (c == u'"')
                inQuotes = false;
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u'<') {
            inBrackets = true;
        } else if (c == u'>') {
            inBrackets = false;
        } else if ((c == u',' || c == u';') && !inBrackets) {
            finish();
            continue;
        }
        current += c;
    }
    // The last entry has no separator after it.
    finish();
    return result;
}

QByteArray encodeText(const QString& text)
{
    const QString clean = withoutControls(text);
    // Text containing "=?" is encoded so that a reader does not take it for an encoded word. ASCII
    // longer than 76 characters is encoded as well, so that it can fold between words.
    if (isPlainAscii(clean) && clean.size() <= 76 && !clean.contains(QStringLiteral("=?")))
        return clean.toLatin1();
    return encodedWords(clean).join(kFold);
}

QByteArray encodeMailbox(const Address& address)
{
    const QByteArray addr = withoutControls(address.address).toUtf8();
    const QString name = withoutControls(address.name).trimmed();
    // Without a name, the address goes out bare, without brackets.
    if (name.isEmpty())
        return addr;
    // A plain name is always quoted, so a comma or bracket inside it cannot split the mailbox.
    const QByteArray phrase =
        isPlainAscii(name) && !name.contains(QStringLiteral("=?")) ? quoted(name) : encodedWords(name).join(kFold);
    return phrase + " <" + addr + '>';
}

QByteArray contentTypeFor(const QString& fileName)
{
    // Only the text after the last dot counts: "report.tar.gz" gives "gz" and so
    // application/octet-stream.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"pdf")
        return "application/pdf";
    if (ext == u"xls")
        return "application/vnd.ms-excel";
    if (ext == u"xlsx")
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (ext == u"doc")
        return "application/msword";
    if (ext == u"docx")
        return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    if (ext == u"csv")
        return "text/csv";
    if (ext == u"zip")
        return "application/zip";
    if (ext == u"xml")
        return "application/xml";
    if (ext == u"html" || ext == u"htm")
        return "text/html";
    // An MHTML file is itself a MIME message, but message/rfc822 and multipart/* parts may not be
    // base64-encoded; browsers register this type for it.
    if (ext == u"mhtml" || ext == u"mht")
        return "application/x-mimearchive";
    if (ext == u"tiff" || ext == u"tif")
        return "image/tiff";
    return "application/octet-stream";
}

QByteArray contentTypeHeader(const QString& fileName)
{
    const QString name = withoutControls(fileName);
    QByteArray header = "Content-Type: " + contentTypeFor(name);
    if (isSimpleFileName(name))
        return header + "; name=" + quoted(name);
    // Not valid RFC 2047 (no encoded words inside quotes), but what older readers look for.
    return header + ";" + kFold + "name=\"" + encodedWords(name).join(kFold) + '"';
}

QByteArray contentDispositionHeader(const QString& fileName)
{
    const QString name = withoutControls(fileName);
    QByteArray header = "Content-Disposition: attachment";
    if (isSimpleFileName(name))
        return header + "; filename=" + quoted(name);

    // Sections end between characters: some readers decode each section on its own.
    QList<QByteArray> sections{QByteArray()};
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype len = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        QByteArray escaped;
        for (char c : name.mid(i, len).toUtf8()) {
            if (isAttrChar(c))
                escaped += c;
            else
                escaped += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper().rightJustified(2, '0');
        }
        i += len - 1;
        // One character's escapes never straddle two sections, and a section stays at most 60
        // characters long.
        if (sections.last().size() + escaped.size() > kSectionChars)
            sections.append(QByteArray());
        sections.last() += escaped;
    }
    if (sections.size() == 1)
        return header + ";" + kFold + "filename*=UTF-8''" + sections.first();
    // Several sections read filename*0*=UTF-8''…, filename*1*=…; only the first carries the
    // charset.
    for (qsizetype i = 0; i < sections.size(); ++i)
        header += ";" + kFold + "filename*" + QByteArray::number(i) + "*=" + (i == 0 ? "UTF-8''" : "") + sections.at(i);
    return header;
}

} // namespace mail
