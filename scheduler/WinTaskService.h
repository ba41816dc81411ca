#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "scheduler/TaskService.h"

namespace scheduler {

// The Windows Task Scheduler 2.0 through its COM service, as the current user on this computer.
class WinTaskService : public TaskService
{
public:
    // call names a scheduler call ("put_RunLevel", "GetTasks", ...); a failure that this accepts is
    // skipped with what depends on it instead of thrown. Only the driver run under wine accepts any.
    using AcceptFailure = std::function<bool(const char* call, long hr)>;
    explicit WinTaskService(AcceptFailure acceptFailure = {});
    ~WinTaskService() override;
    WinTaskService(const WinTaskService&) = delete;
    WinTaskService& operator=(const WinTaskService&) = delete;

    bool connect() override;
    std::vector<TaskInfo> listTasks(const std::string& folder) override;
    Registered registerTask(const std::string& folder, const std::string& name, const TaskDefinition& definition,
                            const Account& account, LogonType logon) override;
    void deleteTask(const std::string& folder, const std::string& id) override;

    // One task of the folder by name (GetTask); empty when the scheduler has none of that name.
    std::optional<TaskInfo> findTask(const std::string& folder, const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace scheduler
