// Drives the Windows backend against the real Task Scheduler: register, find, delete, not found.
// Under wine some calls are not implemented; there, and for exactly those calls, E_NOTIMPL is accepted.
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "scheduler/WinTaskService.h"

namespace {

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int failures = 0;

void expect(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

} // namespace

int wmain()
{
    const bool wine = underWine();
    scheduler::WinTaskService::AcceptFailure accept;
    if (wine) {
        accept = [](const char* call, long hr) {
            // Wine stores no trigger: every setter of one is a stub.
            static const char* const missing[] = {"Create(trigger)", "GetTasks",     "get_Count(folders)", "get_Count(tasks)",
                                                  "get_NextRunTime", "put_RunLevel", "get_LastTaskResult"};
            if (hr != E_NOTIMPL)
                return false;
            const std::size_t length = std::strlen(call);
            if (length > 9 && std::strcmp(call + length - 9, "(trigger)") == 0) {
                std::printf("wine: %s is not implemented, accepted\n", call);
                return true;
            }
            for (const char* name : missing)
                if (std::strcmp(call, name) == 0) {
                    std::printf("wine: %s is not implemented, accepted\n", call);
                    return true;
                }
            return false;
        };
    }
    const std::string folder = "TelvarixReportSendCheck";
    const std::string name = "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0 1"; // Проверка 1
    const std::string description = "\xD0\xA8\xD0\xB0\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBD \xC2\xAB\xD0\x81\xC2\xBB"; // Шаблон «Ё»
    try {
        scheduler::WinTaskService service(accept);
        expect(service.connect(), "connected");
        service.listTasks(folder); // makes the folder when missing

        scheduler::TaskDefinition definition;
        definition.author = "TelvarixReportSend";
        definition.description = description;
        definition.action.path = "C:\\windows\\system32\\cmd.exe";
        definition.action.workingDirectory = "C:\\windows\\system32";
        definition.action.arguments = {"/a", "/x"};
        definition.trigger.type = scheduler::TriggerType::Daily;
        definition.trigger.id = "daily";
        definition.trigger.startBoundary = "2030-03-01T08:00:00";
        const scheduler::Registered registered = service.registerTask(folder, name, definition, {}, scheduler::LogonType::None);
        expect(registered.name == name, "registered under its name");

        const std::optional<scheduler::TaskInfo> found = service.findTask(folder, name);
        expect(found.has_value(), "found by name");
        if (found) {
            expect(found->name == name, "name read back");
            expect(found->id == name, "deleted by its name");
            expect(found->description == description, "description read back");
            expect(found->state.has_value(), "state read");
        }
        const bool refused = [&] {
            try {
                service.registerTask(folder, "a\\b", definition, {}, scheduler::LogonType::None);
                return false;
            } catch (const scheduler::TaskError&) {
                return true;
            }
        }();
        expect(refused, "a name with a backslash is refused");

        service.deleteTask(folder, name);
        expect(!service.findTask(folder, name).has_value(), "gone after delete");
        long code = 0;
        try {
            service.deleteTask(folder, name);
        } catch (const scheduler::TaskError& e) {
            code = e.code();
        }
        expect(code == static_cast<long>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "deleting it again: not found");
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
