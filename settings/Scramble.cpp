/*
 * Both public functions run one private pass: the text's ANSI bytes are cut to ScrambleMaxBytes
 * and each is XORed with ScrambleKey. An XOR with the same byte undoes itself.
 */
#include "settings/Scramble.h"

#include "settings/CodePage.h"

namespace settings {
namespace {

QString scramble(QStringView text)
{
    QByteArray bytes = toAnsi(text);
    if (bytes.size() > ScrambleMaxBytes)
        bytes.truncate(ScrambleMaxBytes);
    for (char& b : bytes)
        b = static_cast<char>(static_cast<unsigned char>(b) ^ ScrambleKey);
    return fromAnsi(bytes);
}

} // namespace

QString encode(QStringView st)
{
    return scramble(st);
}

QString Decode(QStringView st)
{
    return scramble(st);
}

} // namespace settings
