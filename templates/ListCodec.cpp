/*
 * Turns a list into one hex value and back. encodeList ends each item with CR LF, converts through
 * the ANSI code page and hex-encodes the bytes. decodeList undoes each step in reverse order.
 */
#include "templates/ListCodec.h"

#include <QByteArray>

#include "settings/CodePage.h"

namespace templates {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString encodeList(const QStringList& items)
{
    QString text;
    for (const QString& item : items) {
        text += item;
        text += QStringLiteral("\r\n");
    }
    return QString::fromLatin1(settings::toAnsi(text).toHex().toUpper());
}

QStringList decodeList(QStringView value)
{
    QByteArray bytes;
    bytes.reserve(value.size() / 2);
    // The i + 1 < size test drops a lone last digit, and a non-hex pair ends decoding, keeping the
    // bytes before it.
    for (qsizetype i = 0; i + 1 < value.size(); i += 2) {
        const int high = hexDigit(value[i]);
        const int low = hexDigit(value[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.append(static_cast<char>(high * 16 + low));
    }

    const QString text = settings::fromAnsi(bytes);
    QStringList items;
    qsizetype start = 0;
    // Splits on CR LF, a lone CR or a lone LF: "A\r\nB\r\n" gives "A", "B", while "A\n\nB" gives
    // "A", "", "B".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        items.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        items.append(text.mid(start));
    return items;
}

} // namespace templates
