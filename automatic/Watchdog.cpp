/*
 * Builds the texts shown when the watchdog fires or the template is already running.
 */
#include "automatic/Watchdog.h"

namespace automatic {

QString watchdogCause(int intervalMs, const QString& waitingOn, const QString& verb)
{
    // 120000 gives "2 мин" and 90000 gives "90 с". 1500 gives "1 с" because division truncates,
    // and 0 gives "0 мин".
    const QString span = intervalMs % 60000 == 0 ? QString::number(intervalMs / 60000) + QStringLiteral(" мин")
                                                 : QString::number(intervalMs / 1000) + QStringLiteral(" с");
    if (waitingOn.isEmpty())
        return QStringLiteral("запуск не завершился за ") + span;
    return waitingOn + u' ' + verb + QStringLiteral(" за ") + span;
}

QString alreadyRunningLine(const QString& name)
{
    return QStringLiteral("Шаблон рассылки уже выполняется: ") + name;
}

} // namespace automatic
