#pragma once

#include <atomic>
#include <mutex>

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace automatic {

// "---------- <short date> <long time> -------------", regional formats without a time-zone
// suffix; the time is left out at exactly midnight.
QString separatorLine(const QDateTime& when, const QLocale& locale = QLocale::system());

// Writes (or appends to) path every line followed by CR LF, in the ANSI code page. A new file is
// its owner's only: it names employees' reports and addresses. Throws settings::WriteError when the
// file cannot be written.
void writeLogFile(const QString& path, const QStringList& lines);

// The log as it stands when a termination signal arrives, for an end that is cut short before it
// writes the log itself. Made ready on the event loop's thread, written from any.
class LastWords
{
public:
    void prepare(const QString& path, const QStringList& lines);
    // The orderly end is writing the log: nothing is left to say.
    void forget();
    // Appends what was made ready, once; never throws.
    void write();
    // Once the run has ended, an end cut short exits with the run's status, not with fallback.
    void setExitStatus(int status) { m_exitStatus = status; }
    int exitStatus(int fallback) const
    {
        const int status = m_exitStatus;
        return status < 0 ? fallback : status;
    }

private:
    std::atomic<int> m_exitStatus = -1;
    std::mutex m_mutex;
    QString m_path;
    QByteArray m_bytes;
};

} // namespace automatic
