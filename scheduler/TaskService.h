#pragma once

// The scheduler as the task page uses it: one folder of tasks that start the program unattended.
// Standard C++ only: the Windows backend is cross-compiled where no Qt exists. Texts are UTF-8.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scheduler {

// Trigger types; the values are the Task Scheduler's TASK_TRIGGER_TYPE2.
enum class TriggerType : int { Time = 1, Daily = 2, Weekly = 3, Monthly = 4 };

// Logon types; the values are the Task Scheduler's TASK_LOGON_TYPE.
enum class LogonType : int { None = 0, Password = 1 };

// Task states (TASK_STATE) and last-run results (SCHED_S_*) as the Task Scheduler reports them.
enum TaskState : int { StateUnknown = 0, StateDisabled = 1, StateQueued = 2, StateReady = 3, StateRunning = 4 };
constexpr std::int32_t ResultReady = 0x41300;
constexpr std::int32_t ResultRunning = 0x41301;
constexpr std::int32_t ResultDisabled = 0x41302;
constexpr std::int32_t ResultHasNotRun = 0x41303;
constexpr std::int32_t ResultTerminated = 0x41306;

struct TaskSettings
{
    bool allowDemandStart = true;
    bool enabled = true;
    bool hidden = false;
    bool startWhenAvailable = true;
    bool disallowStartIfOnBatteries = false;
    bool stopIfGoingOnBatteries = false;
    bool allowHardTerminate = false;
    std::string executionTimeLimit = "PT0S";
};

struct ExecAction
{
    std::string path;
    std::string workingDirectory;
    // Joined with one blank on Windows, where a task has one argument string.
    std::vector<std::string> arguments;
};

struct Trigger
{
    TriggerType type = TriggerType::Daily;
    std::string id;
    // Local time "YYYY-MM-DDTHH:MM:SS", no zone.
    std::string startBoundary;
    std::string endBoundary;
    bool enabled = true;
    std::uint16_t daysOfWeek = 0;   // bit 0 Sunday .. bit 6 Saturday
    std::uint32_t daysOfMonth = 0;  // bit n-1 for day n
    std::uint16_t monthsOfYear = 0; // bit 0 January .. bit 11 December
    std::int16_t runOnLastDayOfMonth = 0;
};

struct TaskDefinition
{
    std::string author;
    std::string description;
    TaskSettings settings;
    int runLevel = 1; // TASK_RUNLEVEL_HIGHEST
    ExecAction action;
    Trigger trigger;
};

struct Account
{
    std::string user;
    std::string password;
};

// A local date and time as the scheduler reports it; year 0 means "none".
struct LocalTime
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool isNull() const { return year == 0; }
};

struct TaskInfo
{
    // What deleteTask takes to delete exactly this task: its name on Windows, its unit on Linux.
    std::string id;
    std::string name;
    std::string description;
    bool enabled = true;
    LocalTime lastRun;
    LocalTime nextRun;
    // Empty where the scheduler cannot tell (its service is not reachable).
    std::optional<int> state;
    std::optional<std::int32_t> lastResult;
    // The arguments the task starts the program with; empty where the backend cannot read them.
    std::vector<std::string> arguments;
};

struct Registered
{
    std::string name;
    // The task is stored but its scheduler is not reachable now: it starts after the next logon.
    bool deferred = false;
    // Why running without a logon could not be arranged; empty when it was, or was not asked for.
    std::string unattendedRefusal;
};

// Every failing scheduler call throws this, with the call and its reason.
class TaskError : public std::runtime_error
{
public:
    explicit TaskError(const std::string& what, long code = 0)
        : std::runtime_error(what)
        , m_code(code)
    {
    }
    long code() const { return m_code; }

private:
    long m_code;
};

class TaskService
{
public:
    virtual ~TaskService() = default;

    // Connects to the local scheduler as the current user; false when it is not connected afterwards.
    virtual bool connect() = 0;
    // Reads the tasks of the folder below the root, creating the folder when it is missing.
    virtual std::vector<TaskInfo> listTasks(const std::string& folder) = 0;
    // Creates or replaces the task name in folder (names compare ignoring case).
    virtual Registered registerTask(const std::string& folder, const std::string& name, const TaskDefinition& definition,
                                    const Account& account, LogonType logon) = 0;
    // Deletes the listed task whose TaskInfo::id is id.
    virtual void deleteTask(const std::string& folder, const std::string& id) = 0;
    // Whether tasks start while the user is logged out; nullopt where the platform cannot tell.
    virtual std::optional<bool> runsWithoutLogon() { return std::nullopt; }
    // Whether the service that starts stored tasks answers now; a task it does not know never starts.
    virtual bool schedulerReachable() const { return true; }
    // The command that lets tasks start while the user is logged out; empty where there is none.
    virtual std::string unattendedCommand() const { return {}; }
};

// The backend of this platform.
std::unique_ptr<TaskService> createTaskService();

// A name the scheduler would store elsewhere or could never list: empty, "." or "..", a path
// separator or a control character.
inline bool isAcceptableTaskName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '/')
            return false;
        // C1 controls, U+0080..U+009F in UTF-8.
        if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f)
            return false;
    }
    return true;
}

inline bool hasControlCharacter(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

} // namespace scheduler
