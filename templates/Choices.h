#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "templates/TemplateStore.h"

namespace templates {

// One item of a template's choice: what the window shows and the code the file stores.
struct Choice
{
    QString caption;
    QString code;
};

// The choices a template makes, in the order the window lists them; the first is the fallback.
const QList<Choice>& actionChoices();
const QList<Choice>& monthPeriodChoices();
const QList<Choice>& eventPeriodChoices();
// Captions are the rendering formats given to the server, codes the files' extensions.
const QList<Choice>& formatChoices();

QStringList codesOf(const QList<Choice>& choices);

// The item a stored code selects (choiceIndex: letter case ignored, else the first).
const Choice& chosen(const QList<Choice>& choices, const QString& stored);

} // namespace templates
