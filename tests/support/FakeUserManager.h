#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport {

// A reachable user manager for the task backend: a "systemctl" first on PATH that answers "show"
// with one finished run for every service asked about (and a last and next trigger for every
// timer), and accepts any other command. Only reading is faked: tasks are registered before it.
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

    explicit FakeUserManager(const LastRun& run)
        : m_path(qgetenv("PATH"))
    {
        const QString script = m_bin.filePath(QStringLiteral("systemctl"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(script));
        file.write(
            "#!/bin/sh\n"
            "case \" $* \" in\n"
            "*' --property=Version '*) echo Version=252; exit 0 ;;\n"
            "*' show '*) ;;\n"
            "*) exit 0 ;;\n"
            "esac\n"
            "for unit in \"$@\"; do\n"
            "  case \"$unit\" in\n"
            "  *.timer) printf 'Id=%s\\nLastTriggerUSec=@1781596800\\nNextElapseUSecRealtime=@1781683200\\n\\n' \"$unit\" ;;\n"
            "  *.service) printf 'Id=%s\\nActiveState=" +
            run.activeState + "\\nResult=" + run.result + "\\nExecMainStartTimestamp=@1781596800\\nExecMainCode=" + run.code +
            "\\nExecMainStatus=" + run.status +
            "\\n\\n' \"$unit\" ;;\n"
            "  esac\n"
            "done\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    ~FakeUserManager() { qputenv("PATH", m_path); }
    FakeUserManager(const FakeUserManager&) = delete;
    FakeUserManager& operator=(const FakeUserManager&) = delete;

private:
    QTemporaryDir m_bin;
    QByteArray m_path;
};

} // namespace testsupport
