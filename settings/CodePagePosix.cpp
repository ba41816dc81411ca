/*
 * Classifies code pages on non-Windows systems through Qt's converters, with windows-1251 as the
 * default name. A name counts as Unknown when Qt builds no valid converter for it, and as
 * MultiByte when any probe letter encodes to more than one byte. Otherwise it is SingleByte, and
 * each byte is mapped to the character it decodes to on its own.
 */
#include "settings/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace settings {

QString platformCodePageName()
{
    return QStringLiteral("windows-1251");
}

CodePageTable platformCodePageTable(const QString& name)
{
    CodePageTable table;
    const QByteArray latin = name.toLatin1();
    QStringEncoder encoder(latin.constData(), QStringConverter::Flag::Stateless);
    QStringDecoder decoder(latin.constData(), QStringConverter::Flag::Stateless);
    if (name.isEmpty() || !encoder.isValid() || !decoder.isValid())
        return table;
    // One byte per character: letters of several scripts, each encoded alone, never take more.
    for (const char16_t c : u"AzЖжЁё€中é") {
        // The terminating zero of the literal ends the probe loop.
        if (c == 0)
            break;
        const QChar ch(c);
        if (QByteArray(encoder.encode(QStringView(&ch, 1))).size() > 1) {
            table.kind = CodePageTable::MultiByte;
            return table;
        }
    }
    table.kind = CodePageTable::SingleByte;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString s = decoder.decode(QByteArrayView(&byte, 1));
        // A byte that decodes to more than one unit or to the replacement character keeps 0,
        // meaning no character.
        if (s.size() == 1 && s.at(0) != QChar::ReplacementCharacter)
            table.chars[size_t(b)] = s.at(0).unicode();
    }
    return table;
}

} // namespace settings
