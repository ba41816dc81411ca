#pragma once

#include <QString>

namespace settings {
class IniDocument;
class IniFile;
} // namespace settings

namespace templates {

// A template's own letter, in sections of their own keyed by the template name, so a copy of the
// program that knows only the older sections reads the file unharmed.
inline constexpr QStringView LetterSubjectSection = u"LetterSubject";
inline constexpr QStringView LetterTextSection = u"LetterText";
inline constexpr QStringView RecipientsModeSection = u"RecipientsMode";

// RecipientsMode: all in "To" (also when missing), or blind copies.
inline constexpr QStringView AllInToCode = u"0";
inline constexpr QStringView BlindCopiesCode = u"1";

struct StoredLetter
{
    QString subject; // as typed; empty: the standard subject
    QString text;    // lines separated by "\n"; empty: no text
    bool blindCopies = false;
    bool operator==(const StoredLetter&) const = default;
};

StoredLetter loadLetter(const settings::IniDocument& doc, const QString& name);
StoredLetter loadLetter(const settings::IniFile& file, const QString& name);

// What is not in use is not written, and a key it left before is removed: a template that uses
// neither setting keeps the file as it was.
void writeLetter(settings::IniDocument& doc, const QString& name, const StoredLetter& letter);
// Throws settings::WriteError.
void saveLetter(settings::IniFile& file, const QString& name, const StoredLetter& letter);

void deleteLetter(settings::IniDocument& doc, const QString& name);

} // namespace templates
