#include "settings/FileErrorReason.h"

#include <cstring>

#include <QCoreApplication>
#include <QFileDevice>

namespace settings {

QString fileErrorReason(const QFileDevice& file, int savedErrno)
{
    const QString qtReason = file.errorString();
    // Qt's fallback text, also as its translations give it: the failed call left Qt no reason.
    const bool qtKnows = !qtReason.isEmpty() && qtReason != QStringLiteral("Unknown error") &&
                         qtReason != QCoreApplication::translate("QIODevice", "Unknown error");
    // The caller cleared errno before the failed call: what it holds now is that call's reason.
    if (qtKnows || savedErrno == 0)
        return qtReason;
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

} // namespace settings
