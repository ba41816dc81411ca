/*
 * Copies the SMTP fields of the settings into an SmtpSettings. Host and login are trimmed; the
 * password and subject text are kept exactly as stored.
 */
#include "mail/SettingsValue.h"

namespace mail {

SmtpSettings smtpSettings(const settings::SettingsData& settings)
{
    SmtpSettings smtp;
    smtp.host = settings.smtpServerUrl.trimmed();
    smtp.port = settings.smtpPort;
    smtp.login = settings.smtpLogin.trimmed();
    smtp.password = settings.smtpPass;
    smtp.noAuth = settings.noAuth;
    smtp.ssl = settings.ssl;
    smtp.manualSubject = settings.letterSubjectBool;
    smtp.manualSubjectText = settings.letterSubject;
    smtp.caCertFile = settings.caCertFile;
    return smtp;
}

} // namespace mail
