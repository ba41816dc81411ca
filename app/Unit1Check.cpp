// The pre-flight check started from the template page.
#include <QTreeWidgetItem>

#include "app/CheckDialog.h"
#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "check/PreflightCheck.h"
#include "reports/RunHistory.h"
#include "scheduler/TaskService.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsStore.h"
#include "soap/TransferHooks.h"

void TForm1::checkButtonClick()
{
    // With no template selected, the name is empty and the check covers every template, as the
    // dialog's title then says.
    const QTreeWidgetItem* item = selectedTemplateItem();
    const QString name = item ? item->text(0) : QString();
    // BusyScope disables the server buttons until the function leaves, and a close requested in
    // the meantime waits for it. ActionScope reports the result that is set at the end.
    BusyScope busy(*this);
    ActionScope action(*this, QStringLiteral("Проверка…"));
    if (!checkDialog)
        checkDialog = new app::CheckDialog(this, [this] { return m_closeRequested; });
    checkDialog->start(name.isEmpty() ? QStringLiteral("Проверка: все шаблоны")
                                      : QStringLiteral("Проверка шаблона «%1»").arg(name));

    // A transfer waiting on a server stops as soon as the dialog or the window closes.
    const soap::TransferHooks saved = soap::transferHooks();
    app::CheckDialog* dialog = checkDialog;
    // The new hooks keep the earlier event pump and widen the cancel test. A transfer stops when
    // the earlier test asks for it or when the dialog has been cancelled.
    soap::setTransferHooks({saved.processEvents, [saved, dialog] {
                                return (saved.cancelRequested && saved.cancelRequested()) || dialog->cancelRequested();
                            }});
    // This frees nothing. Its deleter puts the saved hooks back when the function leaves, whether
    // by return or by exception.
    const std::unique_ptr<const soap::TransferHooks, void (*)(const soap::TransferHooks*)> restore(
        &saved, [](const soap::TransferHooks* hooks) { soap::setTransferHooks(*hooks); });

    const std::unique_ptr<scheduler::TaskService> tasks = scheduler::createTaskService();
    check::CheckInput input;
    input.settingsPath = settings::settingsFilePath();
    input.reportsDir = ReportsDir;
    input.historyPath = reports::historyFilePath();
    input.templateName = name;
    input.liveSettings = currentSettings();
    input.tasks = tasks.get();
    // A scheduled task maps to a template only when its command line asks for automatic mode. Any
    // other task maps to an empty name.
    input.templateOfTask = [](const QStringList& arguments) {
        const QStringList tokens = app::splitCommandLine(arguments);
        return app::isAutomaticMode(tokens) ? app::requestedTemplate(tokens) : QString();
    };
    const QList<check::CheckResult> results = check::runChecks(input, *dialog);
    const QString summary = check::summaryLine(results);
    dialog->finish(summary);
    // A cancelled check is reported as interrupted instead of giving the summary.
    action.setResult(dialog->cancelRequested() ? QStringLiteral("Проверка прервана") : summary);
}
