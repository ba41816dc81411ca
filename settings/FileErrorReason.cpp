#include "settings/FileErrorReason.h"

#include <cstring>

#include <QCoreApplication>
#include <QFileDevice>

namespace settings {

QString fileErrorReason(const QFileDevice& file, int savedErrno)
{
    const QString qtReason = file.errorString();
    // Qt's fallback text, also as its translations give it.
    const bool qtKnows = !qtReason.isEmpty() && qtReason != QStringLiteral("Unknown error") &&
                         qtReason != QCoreApplication::translate("QIODevice", "Unknown error");
    if (qtKnows || savedErrno == 0)
        return qtReason;
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

} // namespace settings
