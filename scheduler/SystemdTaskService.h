#pragma once

#include <QString>
#include <QStringList>

#include "scheduler/TaskService.h"

namespace scheduler {

// Scheduled tasks as systemd user timers: per task a oneshot .service and an enabled .timer in the
// user's unit folder. Without a reachable user manager the unit files are still written and enabled,
// and the list is read from them.
class SystemdTaskService : public TaskService
{
public:
    SystemdTaskService();

    bool connect() override;
    std::vector<TaskInfo> listTasks(const std::string& folder) override;
    Registered registerTask(const std::string& folder, const std::string& name, const TaskDefinition& definition,
                            const Account& account, LogonType logon) override;
    void deleteTask(const std::string& folder, const std::string& id) override;
    // The user's lingering, as loginctl shows it.
    std::optional<bool> runsWithoutLogon() override;
    bool schedulerReachable() const override { return m_managerReachable; }
    // "loginctl enable-linger <user>".
    std::string unattendedCommand() const override;
    // The words of an ExecStart= value after the program, unquoted as systemd reads them.
    static QStringList execArguments(const QString& execStart);

    // $XDG_CONFIG_HOME/systemd/user, with its trailing '/'.
    static QString unitFolder();
    // Unit name without suffix: a fixed prefix per folder and a hash of the case-folded task name.
    static QString unitBaseName(const QString& folder, const QString& name);
    // The OnCalendar lines of a trigger (local time).
    static QStringList onCalendar(const Trigger& trigger);

    bool managerReachable() const { return m_managerReachable; }

private:
    bool m_managerReachable = false;
};

} // namespace scheduler
