/*
 * Reads and writes a template's settings, each kept in a section of its own with the template name
 * as key. Lists go through sorted and encodeList, and choice codes are stored as given. Every
 * write runs inside an IniFile::update call. deleteTemplate also removes the letter keys through
 * deleteLetter.
 */
#include "templates/TemplateStore.h"

#include "settings/IniFile.h"
#include "templates/LetterSettings.h"
#include "templates/ListCodec.h"
#include "templates/SortOrder.h"

namespace templates {

namespace {

QString str(QStringView view)
{
    return view.toString();
}

// Sorting before encoding keeps every stored list in the lessThan order, whatever order the caller
// had.
void writeList(settings::IniDocument& doc, QStringView section, const QString& name, const QStringList& items)
{
    doc.writeString(str(section), name, encodeList(sorted(items)));
}

} // namespace

StoredTemplate loadTemplate(const settings::IniFile& file, const QString& name)
{
    // Reads the file once and takes every key from that one document.
    const settings::IniDocument doc = file.read();
    const QString def = str(DefaultChoiceCode);
    StoredTemplate t;
    t.emails = decodeList(doc.readString(str(EmailsSection), name, QString(), -1));
    t.reports = decodeList(doc.readString(str(ReportsSection), name, QString(), -1));
    // A missing choice key gives DefaultChoiceCode.
    t.action = doc.readString(str(ActionSection), name, def);
    t.monthPeriod = doc.readString(str(MonthPeriodSection), name, def);
    t.eventPeriod = doc.readString(str(EventPeriodSection), name, def);
    t.format = doc.readString(str(FormatSection), name, def);
    return t;
}

void saveTemplate(settings::IniFile& file, const QString& name, const QStringList& emails, const QStringList& reports,
                  const TemplateChoices& choices)
{
    file.update([&](settings::IniDocument& doc) {
        writeList(doc, EmailsSection, name, emails);
        writeList(doc, ReportsSection, name, reports);
        // Pairs each section with its optional code; a choice with no value leaves the key already
        // in the file as it was.
        const std::pair<QStringView, const std::optional<QString>*> codes[] = {{ActionSection, &choices.action},
                                                                               {FormatSection, &choices.format},
                                                                               {MonthPeriodSection, &choices.monthPeriod},
                                                                               {EventPeriodSection, &choices.eventPeriod}};
        for (const auto& [section, code] : codes)
            if (code->has_value())
                doc.writeString(str(section), name, **code);
    });
}

void writeEmails(settings::IniFile& file, const QString& name, const QStringList& emails)
{
    file.update([&](settings::IniDocument& doc) { writeList(doc, EmailsSection, name, emails); });
}

void writeReports(settings::IniFile& file, const QString& name, const QStringList& reports)
{
    file.update([&](settings::IniDocument& doc) { writeList(doc, ReportsSection, name, reports); });
}

void deleteTemplate(settings::IniFile& file, const QString& name)
{
    file.update([&](settings::IniDocument& doc) {
        // SubscribesSection is removed with the template, though nothing in this file writes it.
        for (QStringView section : {EmailsSection, ReportsSection, ActionSection, FormatSection, MonthPeriodSection,
                                    EventPeriodSection, SubscribesSection})
            doc.deleteKey(str(section), name);
        deleteLetter(doc, name);
    });
}

// Matches with letter case ignored through sameText and gives 0 when nothing matches: for codes
// {"pdf", "xml"}, "XML" gives 1 and "" gives 0.
int choiceIndex(const QStringList& codes, const QString& stored)
{
    for (qsizetype i = 0; i < codes.size(); ++i)
        if (sameText(codes[i], stored))
            return static_cast<int>(i);
    return 0;
}

} // namespace templates
