/*
 * Holds the fixed choice lists a template offers, each built once in a function-local static and
 * returned by reference. It maps a stored code back to its item through choiceIndex.
 */
#include "templates/Choices.h"

namespace templates {

const QList<Choice>& actionChoices()
{
    // The codes are the list positions as text, so a stored "7" matches none and chosen falls back
    // to the first item.
    static const QList<Choice> choices = {{QStringLiteral("Отправить Email"), QStringLiteral("0")},
                                          {QStringLiteral("Сохранить файл"), QStringLiteral("1")},
                                          {QStringLiteral("Отправить Email и сохранить файл"), QStringLiteral("2")}};
    return choices;
}

const QList<Choice>& monthPeriodChoices()
{
    static const QList<Choice> choices = {{QStringLiteral("Текущий месяц"), QStringLiteral("0")},
                                          {QStringLiteral("Предыдущий месяц"), QStringLiteral("1")}};
    return choices;
}

const QList<Choice>& eventPeriodChoices()
{
    static const QList<Choice> choices = {{QStringLiteral("Текущий день"), QStringLiteral("0")},
                                          {QStringLiteral("Предыдущий день"), QStringLiteral("1")},
                                          {QStringLiteral("Текущий месяц"), QStringLiteral("2")},
                                          {QStringLiteral("Предыдущий месяц"), QStringLiteral("3")},
                                          {QStringLiteral("За предыдущую неделю"), QStringLiteral("4")},
                                          {QStringLiteral("За текущую неделю"), QStringLiteral("5")}};
    return choices;
}

const QList<Choice>& formatChoices()
{
    // Codes compare with letter case ignored, so a stored "XLS" selects the EXCEL item.
    static const QList<Choice> choices = {
        {QStringLiteral("PDF"), QStringLiteral("pdf")},     {QStringLiteral("XML"), QStringLiteral("xml")},
        {QStringLiteral("CSV"), QStringLiteral("csv")},     {QStringLiteral("HTML4.0"), QStringLiteral("html")},
        {QStringLiteral("MHTML"), QStringLiteral("mhtml")}, {QStringLiteral("EXCEL"), QStringLiteral("xls")},
        {QStringLiteral("IMAGE"), QStringLiteral("tiff")},  {QStringLiteral("WORD"), QStringLiteral("doc")}};
    return choices;
}

// Keeps the order of choices, so an index into the result is also an index into choices.
QStringList codesOf(const QList<Choice>& choices)
{
    QStringList codes;
    for (const Choice& c : choices)
        codes.append(c.code);
    return codes;
}

// choiceIndex gives 0 when no code matches, so an unknown or empty stored code selects the first
// item; "1" in monthPeriodChoices selects the second.
const Choice& chosen(const QList<Choice>& choices, const QString& stored)
{
    return choices.at(choiceIndex(codesOf(choices), stored));
}

} // namespace templates
