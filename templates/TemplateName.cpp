#include "templates/TemplateName.h"

#include <QUuid>

#include "settings/CodePage.h"
#include "templates/SortOrder.h"

namespace templates {

QString newTemplateId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString nameProblem(const QString& name)
{
    // A key is read back up to its first "=", a "[" starts a section header and a leading ";" a comment.
    if (name.contains(u'=') || name.contains(u'[') || name.contains(u']') || name.startsWith(u';'))
        return QStringLiteral("Ошибка. Имя подписки не может содержать символы \"=\", \"[\", \"]\" и начинаться с \";\"");
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("Ошибка. Имя подписки не может содержать управляющие символы");
    if (settings::fromAnsi(settings::toAnsi(name)) != name)
        return QStringLiteral("Ошибка. Имя подписки содержит символы, которые нельзя сохранить в файле настроек");
    return QString();
}

} // namespace templates
