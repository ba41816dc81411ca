/*
 * Keeps a template's letter in three sections keyed by its name. loadLetter reads them with
 * defaults, writeLetter writes or removes each key, and saveLetter wraps that in one file update.
 * deleteLetter removes all three keys.
 */
#include "templates/LetterSettings.h"

#include "settings/IniFile.h"
#include "templates/ListCodec.h"

namespace templates {

StoredLetter loadLetter(const settings::IniDocument& doc, const QString& name)
{
    StoredLetter letter;
    letter.subject = doc.readString(LetterSubjectSection.toString(), name, QString());
    // The text is stored as an encoded list of lines; joined with '\n' it gives the line form that
    // StoredLetter holds.
    letter.text = decodeList(doc.readString(LetterTextSection.toString(), name, QString(), -1)).join(u'\n');
    // Only "1" after trimming means blind copies, and a missing key reads as "0".
    letter.blindCopies =
        doc.readString(RecipientsModeSection.toString(), name, AllInToCode.toString()).trimmed() == BlindCopiesCode;
    return letter;
}

StoredLetter loadLetter(const settings::IniFile& file, const QString& name)
{
    return loadLetter(file.read(), name);
}

void writeLetter(settings::IniDocument& doc, const QString& name, const StoredLetter& letter)
{
    if (letter.subject.trimmed().isEmpty())
        doc.deleteKey(LetterSubjectSection.toString(), name);
    else
        doc.writeString(LetterSubjectSection.toString(), name, letter.subject);
    if (letter.text.trimmed().isEmpty()) {
        doc.deleteKey(LetterTextSection.toString(), name);
    } else {
        QString text = letter.text;
        // CR LF becomes LF first so the split leaves no '\r' on a line; encodeList then adds CR LF
        // after each line again.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        doc.writeString(LetterTextSection.toString(), name, encodeList(text.split(u'\n')));
    }
    if (letter.blindCopies)
        doc.writeString(RecipientsModeSection.toString(), name, BlindCopiesCode.toString());
    else
        doc.deleteKey(RecipientsModeSection.toString(), name);
}

void saveLetter(settings::IniFile& file, const QString& name, const StoredLetter& letter)
{
    file.update([&](settings::IniDocument& doc) { writeLetter(doc, name, letter); });
}

void deleteLetter(settings::IniDocument& doc, const QString& name)
{
    for (QStringView section : {LetterSubjectSection, LetterTextSection, RecipientsModeSection})
        doc.deleteKey(section.toString(), name);
}

} // namespace templates
