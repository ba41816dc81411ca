#include "app/Display.h"

#include <windows.h>

namespace app {

// A task set to run whether the user is logged on or not runs in a window station nobody sees;
// there the window is neither shown nor painted, as after a logout on Linux.
Display findDisplay()
{
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (station != nullptr && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0)
        return Display::None;
    return Display::Desktop;
}

} // namespace app
