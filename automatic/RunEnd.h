#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "automatic/ExitStatus.h"
#include "reports/RunHistory.h"

namespace reports {
struct RunOutcome;
}

namespace automatic {

// What an unattended run leaves behind when it ends, for its history line and its failure notice.
struct RunEnd
{
    QString templateName;
    QDateTime started; // invalid: the end's time stands in
    QDateTime ended;
    std::shared_ptr<const reports::RunOutcome> outcome; // null: the template's run did not return
    QString error;                                      // what escaped the template's run
    bool runActive = false;                             // the template's run was still on the stack (the watchdog ended it)
    int runEntries = 0;                                 // the entries of that run
    AutoExit status = AutoExit::Completed;
    QStringList failures; // every failure standard error was told, in order
    bool noticeCut = false;
};

using Masking = std::function<QString(const QString&)>;

// The run's history line; no cause in it shows what withoutSecrets masks.
reports::RunRecord historyRecord(const RunEnd& end, const QString& startedBy, const Masking& withoutSecrets);

// The notice's causes: each failed step with its cause, what escaped the run, then every other
// failure standard error was told, each once.
QStringList noticeCauses(const RunEnd& end, const Masking& withoutSecrets);

} // namespace automatic
