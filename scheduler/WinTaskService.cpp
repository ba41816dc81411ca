/*
 * Implements the task service on the Task Scheduler's COM interfaces. A WinTaskService owns an
 * Impl holding the COM apartment, the ITaskService pointer and the accept-failure callback.
 * connect must run before any other method, because each of them dereferences that service
 * pointer. Every scheduler call goes through Impl::check: it returns true on success, returns
 * false for a failure the callback accepts, and throws TaskError otherwise. ComPtr, Bstr and
 * Variant free their COM resources as a call unwinds, and text crosses between UTF-8 outside and
 * UTF-16 inside through wide and narrow.
 */
#include "scheduler/WinTaskService.h"

#include <cstdio>
#include <utility>

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

// Older SDK headers (and MinGW's) lack the weekly and monthly triggers; the method order and IIDs are
// the Windows SDK's. A full SDK's own declarations win.
#ifndef __IWeeklyTrigger_INTERFACE_DEFINED__
#define __IWeeklyTrigger_INTERFACE_DEFINED__
// Calls go by vtable slot through the pointer QueryInterface returns, so the method order here
// must match the real interface; only put_DaysOfWeek is called.
struct IWeeklyTrigger : public ITrigger
{
    virtual HRESULT STDMETHODCALLTYPE get_DaysOfWeek(short* pDays) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DaysOfWeek(short days) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WeeksInterval(short* pWeeks) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WeeksInterval(short weeks) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR* pRandomDelay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR randomDelay) = 0;
};
#endif
#ifndef __IMonthlyTrigger_INTERFACE_DEFINED__
#define __IMonthlyTrigger_INTERFACE_DEFINED__
// Slot order matters as for the weekly trigger; registerTask calls the three put_ methods for last
// day, days and months.
struct IMonthlyTrigger : public ITrigger
{
    virtual HRESULT STDMETHODCALLTYPE get_DaysOfMonth(long* pDays) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DaysOfMonth(long days) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MonthsOfYear(short* pMonths) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MonthsOfYear(short months) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RunOnLastDayOfMonth(VARIANT_BOOL* pLastDay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RunOnLastDayOfMonth(VARIANT_BOOL lastDay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR* pRandomDelay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR randomDelay) = 0;
};
#endif

namespace scheduler {
namespace {

// Passed to QueryInterface for the two trigger interfaces declared above, so no IID_ symbol from
// the headers is needed.
constexpr IID WeeklyTriggerIid = {0x5038fc98, 0x82ff, 0x436d, {0x87, 0x28, 0xa5, 0x12, 0xa5, 0x7c, 0x9d, 0xc1}};
constexpr IID MonthlyTriggerIid = {0x97c45ef1, 0x6b02, 0x4a1a, {0x9c, 0x0e, 0x1e, 0xbf, 0xba, 0x15, 0x00, 0xac}};

// Two passes: the first call, with a null buffer, returns the UTF-16 length; the second fills a
// string of exactly that size. Empty input returns at once and never reaches the conversion.
std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// length counts wchar_t units without a terminator, as SysStringLen and FormatMessageW report
// them; null or empty input gives an empty string.
std::string narrow(const wchar_t* text, std::size_t length)
{
    if (!text || length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

// Owns one interface reference.
template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    // The source is left null, so its destructor releases nothing.
    ComPtr(ComPtr&& other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
    {
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        // Without this check a self-move would release the pointer and then take back the null it
        // left.
        if (this != &other) {
            reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out-parameters: releases what it held first.
    T** put()
    {
        // Releasing first means an out-parameter never overwrites a held reference that would then
        // never be released.
        reset();
        return &m_p;
    }
    // For CoCreateInstance and QueryInterface, which take void**.
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset()
    {
        // The member is nulled before Release runs, so it never points at a released object.
        if (m_p)
            std::exchange(m_p, nullptr)->Release();
    }

private:
    T* m_p = nullptr;
};

// Owns one BSTR; a secret's characters are wiped before it is freed.
class Bstr
{
public:
    Bstr() = default;
    // The explicit length keeps embedded nulls. A null result throws TaskError with E_OUTOFMEMORY.
    explicit Bstr(const std::wstring& text, bool secret = false)
        : m_s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
        , m_secret(secret)
    {
        if (!m_s)
            throw TaskError("SysAllocStringLen: out of memory", E_OUTOFMEMORY);
    }
    ~Bstr() { reset(); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return m_s; }
    BSTR* put()
    {
        reset();
        return &m_s;
    }
    // A null BSTR counts as empty text in both accessors.
    std::string utf8() const { return narrow(m_s, m_s ? SysStringLen(m_s) : 0); }
    std::wstring text() const { return m_s ? std::wstring(m_s, SysStringLen(m_s)) : std::wstring(); }
    void reset()
    {
        if (m_s) {
            // SecureZeroMemory is not optimised away; the byte count is SysStringLen times
            // sizeof(wchar_t).
            if (m_secret)
                SecureZeroMemory(m_s, SysStringLen(m_s) * sizeof(wchar_t));
            SysFreeString(std::exchange(m_s, nullptr));
        }
    }

private:
    BSTR m_s = nullptr;
    bool m_secret = false;
};

// Owns one VARIANT.
class Variant
{
public:
    Variant() { VariantInit(&m_v); }
    explicit Variant(const std::wstring& text, bool secret = false)
        : Variant()
    {
        m_v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!m_v.bstrVal)
            throw TaskError("SysAllocStringLen: out of memory", E_OUTOFMEMORY);
        m_v.vt = VT_BSTR;
        m_secret = secret;
    }
    explicit Variant(long number)
        : Variant()
    {
        m_v.vt = VT_I4;
        m_v.lVal = number;
    }
    ~Variant()
    {
        // Wiped before VariantClear frees the string.
        if (m_secret && m_v.vt == VT_BSTR && m_v.bstrVal)
            SecureZeroMemory(m_v.bstrVal, SysStringLen(m_v.bstrVal) * sizeof(wchar_t));
        VariantClear(&m_v);
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    const VARIANT& get() const { return m_v; }

private:
    VARIANT m_v;
    bool m_secret = false;
};

// COM for this thread while one service object lives; a thread already in COM keeps its apartment.
class Apartment
{
public:
    // When the thread is already in a single-threaded apartment the call returns S_FALSE, which
    // counts as success and is balanced by CoUninitialize. In another mode it fails, and the
    // destructor leaves that apartment alone.
    Apartment()
        : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))
    {
    }
    ~Apartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

private:
    HRESULT m_hr;
};

// FormatMessageW allocates the buffer and returns its length in characters; on failure n is 0 and
// the text stays empty. System messages end in "\r\n", which the loop trims along with trailing
// blanks.
std::string systemMessage(HRESULT hr)
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = narrow(buffer, n);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A DATE of 0, or one that cannot be converted, yields year 0, the null LocalTime.
LocalTime localTime(DATE date)
{
    SYSTEMTIME st{};
    if (date == 0 || !VariantTimeToSystemTime(date, &st))
        return {};
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

VARIANT_BOOL vb(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace

struct WinTaskService::Impl
{
    AcceptFailure accept;
    // Members are destroyed in reverse order, so service is released before the apartment calls
    // CoUninitialize.
    Apartment apartment;
    ComPtr<ITaskService> service;

    // True when the call succeeded; false for a failure that is accepted; throws otherwise.
    bool check(HRESULT hr, const char* call) const
    {
        if (SUCCEEDED(hr))
            return true;
        // An accepted failure returns false, and the caller decides what to skip.
        if (accept && accept(call, hr))
            return false;
        char code[16];
        // An HRESULT of 0x80070002 from GetTask becomes "GetTask: 0x80070002" followed by the
        // system's text for that code.
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
        const std::string message = systemMessage(hr);
        throw TaskError(std::string(call) + ": " + code + (message.empty() ? "" : " " + message), hr);
    }

    ComPtr<ITaskFolder> folder(const std::wstring& path) const
    {
        ComPtr<ITaskFolder> f;
        Bstr p(path);
        check(service->GetFolder(p.get(), f.put()), "GetFolder");
        return f;
    }

    // The id is the name, since deleteTask takes the task's name here. The last and next run times
    // and the last result keep their null defaults when their calls are accepted failures. The
    // state is always set, and stays TASK_STATE_UNKNOWN in that case.
    TaskInfo info(IRegisteredTask* task) const
    {
        TaskInfo info;
        Bstr name;
        check(task->get_Name(name.put()), "get_Name");
        info.name = name.utf8();
        info.id = info.name;
        VARIANT_BOOL enabled = VARIANT_TRUE;
        check(task->get_Enabled(&enabled), "get_Enabled");
        info.enabled = enabled != VARIANT_FALSE;
        ComPtr<ITaskDefinition> definition;
        check(task->get_Definition(definition.put()), "get_Definition");
        ComPtr<IRegistrationInfo> registration;
        check(definition->get_RegistrationInfo(registration.put()), "get_RegistrationInfo");
        Bstr description;
        check(registration->get_Description(description.put()), "get_Description");
        info.description = description.utf8();
        DATE last = 0;
        if (check(task->get_LastRunTime(&last), "get_LastRunTime"))
            info.lastRun = localTime(last);
        DATE next = 0;
        if (check(task->get_NextRunTime(&next), "get_NextRunTime"))
            info.nextRun = localTime(next);
        TASK_STATE state = TASK_STATE_UNKNOWN;
        check(task->get_State(&state), "get_State");
        info.state = static_cast<int>(state);
        LONG result = 0;
        if (check(task->get_LastTaskResult(&result), "get_LastTaskResult"))
            info.lastResult = static_cast<std::int32_t>(result);
        return info;
    }
};

// Constructing Impl constructs its Apartment, so COM is initialised on this thread before connect.
WinTaskService::WinTaskService(AcceptFailure acceptFailure)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->accept = std::move(acceptFailure);
}

WinTaskService::~WinTaskService() = default;

bool WinTaskService::connect()
{
    Impl& d = *m_impl;
    // The Task Scheduler object is created in this process; its pointer lands in d.service for
    // every later call.
    d.check(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, d.service.putVoid()),
            "CoCreateInstance(TaskScheduler)");
    // Empty arguments: this computer, the current user.
    const Variant none;
    d.check(d.service->Connect(none.get(), none.get(), none.get(), none.get()), "Connect");
    VARIANT_BOOL connected = VARIANT_FALSE;
    d.check(d.service->get_Connected(&connected), "get_Connected");
    // Connect may succeed while get_Connected still reports false; only the latter decides the
    // result.
    return connected != VARIANT_FALSE;
}

std::vector<TaskInfo> WinTaskService::listTasks(const std::string& folder)
{
    Impl& d = *m_impl;
    const std::wstring folderName = wide(folder);
    // The folders below the root are scanned for one whose name equals folder.
    ComPtr<ITaskFolder> root = d.folder(L"\\");
    ComPtr<ITaskFolderCollection> folders;
    d.check(root->GetFolders(0, folders.put()), "GetFolders");
    LONG count = 0;
    bool found = false;
    // When the count is not known, count stays 0 so the loop is skipped, and the folder is probed
    // by its path instead.
    if (!d.check(folders->get_Count(&count), "get_Count(folders)")) {
        // The collection cannot be walked here: ask for the folder by its path instead.
        ComPtr<ITaskFolder> probe;
        Bstr path(L"\\" + folderName);
        found = SUCCEEDED(d.service->GetFolder(path.get(), probe.put()));
    }
    // COM collections here are indexed from 1, so i runs from 1 to count inclusive.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<ITaskFolder> sub;
        const Variant index(static_cast<long>(i));
        d.check(folders->get_Item(index.get(), sub.put()), "get_Item");
        Bstr name;
        d.check(sub->get_Name(name.put()), "get_Name");
        // An exact UTF-16 comparison: "Tasks" does not match "tasks".
        if (name.text() == folderName)
            found = true;
    }
    ComPtr<ITaskFolder> ours;
    if (found) {
        ours = d.folder(L"\\" + folderName);
    } else {
        Bstr name(folderName);
        const Variant sddl(std::wstring{});
        // An empty SDDL variant is passed for the folder's security descriptor.
        d.check(root->CreateFolder(name.get(), sddl.get(), ours.put()), "CreateFolder");
    }
    std::vector<TaskInfo> tasks;
    ComPtr<IRegisteredTaskCollection> registered;
    // An accepted failure of GetTasks yields an empty list.
    if (!d.check(ours->GetTasks(0, registered.put()), "GetTasks"))
        return tasks;
    LONG taskCount = 0;
    d.check(registered->get_Count(&taskCount), "get_Count(tasks)");
    // Indexed from 1 like the folder collection; each task is read through Impl::info.
    for (LONG i = 1; i <= taskCount; ++i) {
        ComPtr<IRegisteredTask> task;
        const Variant index(static_cast<long>(i));
        d.check(registered->get_Item(index.get(), task.put()), "get_Item");
        tasks.push_back(d.info(task.get()));
    }
    return tasks;
}

// Builds a new definition, fills in registration, settings, principal, action and trigger, then
// stores it with TASK_CREATE_OR_UPDATE, so a task of the same name is replaced.
Registered WinTaskService::registerTask(const std::string& folder, const std::string& name, const TaskDefinition& definition,
                                        const Account& account, LogonType logon)
{
    // A backslash would register into a sub-folder, where the task can never be listed or deleted.
    if (!isAcceptableTaskName(name))
        throw TaskError("\"" + name + "\" is not a task name", E_INVALIDARG);
    Impl& d = *m_impl;
    ComPtr<ITaskFolder> target = d.folder(L"\\" + wide(folder));
    ComPtr<ITaskDefinition> task;
    d.check(d.service->NewTask(0, task.put()), "NewTask");

    ComPtr<IRegistrationInfo> registration;
    d.check(task->get_RegistrationInfo(registration.put()), "get_RegistrationInfo");
    // The temporary Bstr lives until the end of the full expression, so its BSTR stays valid
    // during the put_ call.
    d.check(registration->put_Author(Bstr(wide(definition.author)).get()), "put_Author");
    d.check(registration->put_Description(Bstr(wide(definition.description)).get()), "put_Description");

    const TaskSettings& s = definition.settings;
    ComPtr<ITaskSettings> settings;
    d.check(task->get_Settings(settings.put()), "get_Settings");
    d.check(settings->put_AllowDemandStart(vb(s.allowDemandStart)), "put_AllowDemandStart");
    d.check(settings->put_Enabled(vb(s.enabled)), "put_Enabled(trigger)");
    d.check(settings->put_Hidden(vb(s.hidden)), "put_Hidden");
    d.check(settings->put_StartWhenAvailable(vb(s.startWhenAvailable)), "put_StartWhenAvailable");
    d.check(settings->put_DisallowStartIfOnBatteries(vb(s.disallowStartIfOnBatteries)), "put_DisallowStartIfOnBatteries");
    d.check(settings->put_StopIfGoingOnBatteries(vb(s.stopIfGoingOnBatteries)), "put_StopIfGoingOnBatteries");
    d.check(settings->put_AllowHardTerminate(vb(s.allowHardTerminate)), "put_AllowHardTerminate");
    d.check(settings->put_ExecutionTimeLimit(Bstr(wide(s.executionTimeLimit)).get()), "put_ExecutionTimeLimit");

    ComPtr<IPrincipal> principal;
    d.check(task->get_Principal(principal.put()), "get_Principal");
    // definition.runLevel goes to the scheduler unchanged; its default of 1 is the highest run
    // level.
    d.check(principal->put_RunLevel(static_cast<TASK_RUNLEVEL_TYPE>(definition.runLevel)), "put_RunLevel");

    ComPtr<IActionCollection> actions;
    d.check(task->get_Actions(actions.put()), "get_Actions");
    ComPtr<IAction> action;
    d.check(actions->Create(TASK_ACTION_EXEC, action.put()), "Create(TASK_ACTION_EXEC)");
    ComPtr<IExecAction> exec;
    d.check(action->QueryInterface(IID_IExecAction, exec.putVoid()), "QueryInterface(IExecAction)");
    // Arguments are joined with single blanks and no quoting, so {"--run", "nightly"} becomes
    // "--run nightly".
    std::string arguments;
    for (const std::string& argument : definition.action.arguments)
        arguments += (arguments.empty() ? "" : " ") + argument;
    d.check(exec->put_Path(Bstr(wide(definition.action.path)).get()), "put_Path");
    d.check(exec->put_WorkingDirectory(Bstr(wide(definition.action.workingDirectory)).get()), "put_WorkingDirectory");
    d.check(exec->put_Arguments(Bstr(wide(arguments)).get()), "put_Arguments");

    const Trigger& t = definition.trigger;
    ComPtr<ITriggerCollection> triggers;
    d.check(task->get_Triggers(triggers.put()), "get_Triggers");
    ComPtr<ITrigger> trigger;
    // If creating the trigger is an accepted failure, none of its properties are set.
    if (d.check(triggers->Create(static_cast<TASK_TRIGGER_TYPE2>(t.type), trigger.put()), "Create(trigger)")) {
        d.check(trigger->put_Id(Bstr(wide(t.id)).get()), "put_Id(trigger)");
        d.check(trigger->put_StartBoundary(Bstr(wide(t.startBoundary)).get()), "put_StartBoundary(trigger)");
        d.check(trigger->put_EndBoundary(Bstr(wide(t.endBoundary)).get()), "put_EndBoundary(trigger)");
        d.check(trigger->put_Enabled(vb(t.enabled)), "put_Enabled");
        // Time and daily triggers need only the base properties. Weekly and monthly ones also take
        // their day masks through the interfaces declared above.
        if (t.type == TriggerType::Weekly) {
            ComPtr<IWeeklyTrigger> weekly;
            d.check(trigger->QueryInterface(WeeklyTriggerIid, weekly.putVoid()), "QueryInterface(IWeeklyTrigger)");
            // The bit layout, bit 0 for Sunday, is passed as is, narrowed to short.
            d.check(weekly->put_DaysOfWeek(static_cast<short>(t.daysOfWeek)), "put_DaysOfWeek");
        } else if (t.type == TriggerType::Monthly) {
            ComPtr<IMonthlyTrigger> monthly;
            d.check(trigger->QueryInterface(MonthlyTriggerIid, monthly.putVoid()), "QueryInterface(IMonthlyTrigger)");
            // Any nonzero runOnLastDayOfMonth counts as true.
            d.check(monthly->put_RunOnLastDayOfMonth(vb(t.runOnLastDayOfMonth != 0)), "put_RunOnLastDayOfMonth");
            d.check(monthly->put_DaysOfMonth(static_cast<long>(t.daysOfMonth)), "put_DaysOfMonth");
            d.check(monthly->put_MonthsOfYear(static_cast<short>(t.monthsOfYear)), "put_MonthsOfYear");
        }
    }

    // The task's name, relative to the target folder.
    const Bstr path(wide(name));
    const Variant user(wide(account.user));
    // Marked secret, so the password's characters are wiped when the variant is destroyed.
    const Variant password(wide(account.password), true);
    const Variant sddl(std::wstring{});
    ComPtr<IRegisteredTask> registered;
    // LogonType's values are the TASK_LOGON_TYPE values, so None (0) and Password (1) pass
    // straight through.
    d.check(target->RegisterTaskDefinition(path.get(), task.get(), TASK_CREATE_OR_UPDATE, user.get(), password.get(),
                                           static_cast<TASK_LOGON_TYPE>(logon), sddl.get(), registered.put()),
            "RegisterTaskDefinition");
    Bstr registeredName;
    d.check(registered->get_Name(registeredName.put()), "get_Name");
    // Returns the name the scheduler stored. It is never deferred here, and the refusal is empty.
    return {registeredName.utf8(), false, {}};
}

void WinTaskService::deleteTask(const std::string& folder, const std::string& id)
{
    Impl& d = *m_impl;
    ComPtr<ITaskFolder> target = d.folder(L"\\" + wide(folder));
    // id is the task's name, as listTasks reports it.
    d.check(target->DeleteTask(Bstr(wide(id)).get(), 0), "DeleteTask");
}

std::optional<TaskInfo> WinTaskService::findTask(const std::string& folder, const std::string& name)
{
    Impl& d = *m_impl;
    ComPtr<ITaskFolder> target = d.folder(L"\\" + wide(folder));
    ComPtr<IRegisteredTask> task;
    const HRESULT hr = target->GetTask(Bstr(wide(name)).get(), task.put());
    // A missing task returns empty before check runs, so the accept callback never sees this case;
    // any other failure goes through check.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return std::nullopt;
    d.check(hr, "GetTask");
    return d.info(task.get());
}

std::unique_ptr<TaskService> createTaskService()
{
    // Built without an accept callback, so every failing call throws.
    return std::make_unique<WinTaskService>();
}

} // namespace scheduler
