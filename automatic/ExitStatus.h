#pragma once

namespace automatic {

// Exit status of an automatic run (also in the README).
enum class AutoExit : int {
    Completed = 0,
    NoConnection = 2,
    UnknownTemplate = 3,
    Watchdog = 4,
    EscapedError = 5,
    CloseFailed = 6,
    Interrupted = 7, // closed by hand or by a termination signal
    RunFailed = 8,
    CodePageUnusable = 9,
    SettingsUnreadable = 10,
    CheckFailed = 11,    // "/check" found an error
    AlreadyRunning = 12, // another run of the template holds its lock
};

} // namespace automatic
