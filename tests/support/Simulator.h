#pragma once

#include <memory>

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QTcpSocket;

namespace testsupport {

// Runs sim/simulator.py (both SOAP servers and the SMTP sink) for one test, on loopback ports the
// system chooses. The destructor stops it and removes its folder.
class Simulator
{
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts the simulator and waits up to 30 s for it to listen. On failure the reason is in errorText().
    bool start(const QStringList& extraArgs = {});
    void stop();
    bool isRunning() const;
    QString errorText() const { return m_error; }

    // The fields of ready.json.
    QJsonObject ready() const { return m_ready; }
    QString acsAddress() const;
    QString acsUrl() const;
    QString rsUrl() const;
    QString caCert() const;
    QString acsLogin() const;
    QString acsPassword() const;
    QString rsLogin() const;
    QString rsPassword() const;
    int smtpPlainPort() const;
    int smtpStartTlsPort() const;
    int smtpTlsPort() const;
    QString smtpLogin() const;
    QString smtpPassword() const;
    QString mailDir() const;
    QString journalPath() const;
    QString controlUrl() const;
    QString serviceNamespace() const;
    QString workDir() const;

    // Every request so far, one object per journal line; optionally only one service / operation.
    QList<QJsonObject> journal() const;
    QList<QJsonObject> journal(const QString& service, const QString& operation = {}) const;
    // The messages the SMTP sink has accepted, as file paths in arrival order.
    QStringList mailFiles() const;

    // sim/fixtures/default.json, for tests that change a part of it and send it with control().
    static QJsonObject defaultFixture();

    // POSTs a run-time command (faults, settings, reset; see sim/README.md). True on an "ok" answer.
    bool control(const QJsonObject& command);

private:
    QString text(const char* key) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    std::unique_ptr<QTcpSocket> m_lifeline; // Windows: its end tells the simulator that this process ended
    QJsonObject m_ready;
    QString m_error;
};

} // namespace testsupport
