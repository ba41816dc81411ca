#pragma once

#include <QString>

namespace automatic {

// The watchdog's cause: what the run was waiting on when its time ran out, "Render2 отчета <entry>
// не завершился за <n> мин", or "запуск не завершился за <n> мин" before it waited on anything.
// Whole minutes are told in minutes, anything else in seconds.
QString watchdogCause(int intervalMs, const QString& waitingOn, const QString& verb);

// "Шаблон рассылки уже выполняется: <name>": another run holds the template.
QString alreadyRunningLine(const QString& name);

} // namespace automatic
