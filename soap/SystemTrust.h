#pragma once

#include <optional>

#include <QString>

namespace soap {

// The system's trust store as libcurl finds it when nothing is set: its CA bundle file and its CA
// folder (either may be empty).
struct SystemTrust
{
    QString caFile;
    QString caPath;
};

// Stands a scratch store in for the system's, so a test never has to change the machine's; an empty
// optional gives libcurl's own defaults back.
void overrideSystemTrust(std::optional<SystemTrust> trust);

// On Windows a host given as an address is matched against the certificate's address names by the
// program itself (libcurl's Schannel check compares DNS names only). A test turns that path on (or
// off) elsewhere; an empty optional gives the platform's choice back.
void overrideAddressCheck(std::optional<bool> itself);

} // namespace soap
