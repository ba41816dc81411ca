#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "check/PreflightCheck.h"

namespace check {

struct ServerInput
{
    QString address; // as typed: host[:port]
    QString login;
    QString password;
    QString serviceNamespace;
    QString caCertFile;
    QDateTime now;
    int timeoutMs = 15000;
};

// The access-control server (reachable, certificate, logon, version), the reporting server it hands
// out (address, logon, the authentication it offers, "/Telvarix") and every entry of the templates.
// Reads only: nothing is rendered.
QList<CheckResult> checkServers(const ServerInput& input, const QList<TemplateUnderCheck>& templates, CheckView& view);

// The certificate of host:port: trusted (system store plus caFile), and how long it stays valid.
// The first result says whether the host is reachable, the second is the certificate's.
QList<CheckResult> checkTls(const QString& serverWhat, const QString& host, int port, const QString& caFile, const QDateTime& now,
                            int timeoutMs);

} // namespace check
