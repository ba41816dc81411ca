#include "app/Display.h"

#include <QString>
#include <QtGlobal>

#include <windows.h>

namespace app {

// A task set to run whether the user is logged on or not runs in a window station nobody sees;
// there the window is neither shown nor painted, as after a logout on Linux. Where no window can be
// made at all (wine without an X display: its user32 has no driver), none is either.
Display findDisplay()
{
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (station != nullptr && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0)
        return Display::None;
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr)
        return Display::None;
    DestroyWindow(probe);
    return Display::Desktop;
}

// Offscreen, Qt draws text with FreeType from a fonts folder it looks for beside its own libraries,
// where no installation has one; the system's is used unless the user named another.
void prepareOffscreen()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        return;
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    qputenv("QT_QPA_FONTDIR",
            (QString::fromWCharArray(windows, static_cast<int>(length)) + QStringLiteral("\\Fonts")).toLocal8Bit());
}

} // namespace app
