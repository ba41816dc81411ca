#pragma once

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport {

// A user manager for the task backend, reachable unless told otherwise: a "systemctl" first on PATH that answers "show"
// with one finished run for every service asked about (and a last and next trigger for every
// timer), links units through the real systemctl and accepts any other command.
class FakeUserManager
{
public:
    struct LastRun
    {
        QByteArray activeState; // ActiveState=
        QByteArray result;      // Result=
        QByteArray code;        // ExecMainCode= (1 exited, 2 killed)
        QByteArray status;      // ExecMainStatus= (exit status or signal)
    };

    // What the manager, its timers and logind report; an empty time is one the manager does not know.
    struct Options
    {
        bool reachable = true;                  // false: every question to the manager fails, as without one
        QByteArray lastTrigger = "@1781596800"; // LastTriggerUSec=
        QByteArray nextElapse = "@1781683200";  // NextElapseUSecRealtime=
        QByteArray linger;                      // "yes" or "no" from a fake loginctl; empty: the real one
    };

    explicit FakeUserManager(const LastRun& run)
        : FakeUserManager(run, Options())
    {
    }
    FakeUserManager(const LastRun& run, const Options& options)
        : m_path(qgetenv("PATH"))
    {
        // Enabling and disabling go to the real systemctl, which links the unit files without a manager.
        const QByteArray real = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("systemctl")));
        writeScript(QStringLiteral("systemctl"),
                    "#!/bin/sh\n"
                    "case \" $* \" in\n" +
                        QByteArray(options.reachable ? "" : "*' show '*) echo 'Failed to connect to bus' >&2; exit 1 ;;\n") +
                        "*' --property=Version '*) echo Version=252; exit 0 ;;\n"
                        "*' show '*) ;;\n"
                        "*' enable '*|*' disable '*) for a; do shift; [ \"$a\" = --now ] || set -- \"$@\" \"$a\"; done; exec '" +
                        real +
                        "' \"$@\" ;;\n"
                        "*) exit 0 ;;\n"
                        "esac\n"
                        "for unit in \"$@\"; do\n"
                        "  case \"$unit\" in\n"
                        "  *.timer) printf 'Id=%s\\nLastTriggerUSec=" +
                        options.lastTrigger + "\\nNextElapseUSecRealtime=" + options.nextElapse +
                        "\\n\\n' \"$unit\" ;;\n"
                        "  *.service) printf 'Id=%s\\nActiveState=" +
                        run.activeState + "\\nResult=" + run.result + "\\nExecMainStartTimestamp=" + options.lastTrigger +
                        "\\nExecMainCode=" + run.code + "\\nExecMainStatus=" + run.status +
                        "\\n\\n' \"$unit\" ;;\n"
                        "  esac\n"
                        "done\n");
        // Lingering is read, never changed: enabling it is refused.
        if (!options.linger.isEmpty())
            writeScript(QStringLiteral("loginctl"), "#!/bin/sh\n"
                                                    "case \" $* \" in\n"
                                                    "*' show-user '*) echo " +
                                                        options.linger +
                                                        "; exit 0 ;;\n"
                                                        "esac\n"
                                                        "echo 'Access denied' >&2; exit 1\n");
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    ~FakeUserManager() { qputenv("PATH", m_path); }
    FakeUserManager(const FakeUserManager&) = delete;
    FakeUserManager& operator=(const FakeUserManager&) = delete;

private:
    void writeScript(const QString& name, const QByteArray& text)
    {
        QFile file(m_bin.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_bin;
    QByteArray m_path;
};

} // namespace testsupport
