#pragma once

#include "mail/SmtpSender.h"
#include "settings/SettingsStore.h"

namespace mail {

// What a letter is sent with, from the settings value: the same for the run, the notice and the check.
SmtpSettings smtpSettings(const settings::SettingsData& settings);

} // namespace mail
