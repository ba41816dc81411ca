#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace settings {
class IniFile;
}

namespace templates {

// Sections of the settings file that hold the templates, each keyed by the template name.
inline constexpr QStringView SubscribesSection = u"Subscribes";
inline constexpr QStringView EmailsSection = u"Emails";
inline constexpr QStringView ReportsSection = u"Reports";
inline constexpr QStringView ActionSection = u"SaveReportFormat";
inline constexpr QStringView FormatSection = u"ReportExtention";
inline constexpr QStringView MonthPeriodSection = u"ReportMonth";
inline constexpr QStringView EventPeriodSection = u"ReportTimeForEvent";

// Code of a choice that was never stored. It is no format code, so the format box falls back
// to its first item.
inline constexpr QStringView DefaultChoiceCode = u"0";

// One template as the settings file holds it.
struct StoredTemplate
{
    QStringList emails;
    QStringList reports;
    QString action = DefaultChoiceCode.toString();
    QString monthPeriod = DefaultChoiceCode.toString();
    QString eventPeriod = DefaultChoiceCode.toString();
    QString format = DefaultChoiceCode.toString();
};

// Choices to save; an empty one leaves the stored code as it is.
struct TemplateChoices
{
    std::optional<QString> action;
    std::optional<QString> format;
    std::optional<QString> monthPeriod;
    std::optional<QString> eventPeriod;
};

// Reads the template from one snapshot of the file; a missing file or key gives the defaults.
StoredTemplate loadTemplate(const settings::IniFile& file, const QString& name);

// Writes both lists and the chosen codes in one replacement of the file (all or nothing).
// Lists are stored in the sort order of the template page. Throws settings::WriteError.
void saveTemplate(settings::IniFile& file, const QString& name, const QStringList& emails, const QStringList& reports,
                  const TemplateChoices& choices);
void writeEmails(settings::IniFile& file, const QString& name, const QStringList& emails);
void writeReports(settings::IniFile& file, const QString& name, const QStringList& reports);

// Removes every key of the template, its "Subscribes" key included.
void deleteTemplate(settings::IniFile& file, const QString& name);

// The item whose code equals the stored one, letter case ignored; the first item when none does.
int choiceIndex(const QStringList& codes, const QString& stored);

} // namespace templates
