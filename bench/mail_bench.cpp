// Mails one attachment of the given size (MB) to the loopback SMTP sink and prints the wall time
// and the process's peak resident memory, before and after the send.
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "mail/SmtpSender.h"
#include "tests/unit/mail/SmtpSink.h"

namespace {

// Peak resident set size in MB (VmHWM).
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 200;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Отчёт.pdf"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (int i = 0; i < megabytes; ++i)
            f.write(block);
    }

    testsupport::SmtpSink sink(
        testsupport::SmtpSink::Options{.certs = false, .stall = false, .parse = false, .unlimited = true, .discard = true});
    if (!sink.started()) {
        std::fprintf(stderr, "%s\n", qPrintable(sink.error()));
        return 1;
    }
    bool allSent = true;
    // "discard" reads in large blocks and measures the sender; "plain" is aiosmtpd, reading line by line.
    for (const QString& listener : {QStringLiteral("discard"), QStringLiteral("plain")}) {
        mail::SmtpSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = sink.port(listener);
        settings.login = QStringLiteral("robot@example.test");
        settings.noAuth = true;

        const qsizetype lettersBefore = sink.letters().size();
        const double before = peakRssMb();
        QElapsedTimer timer;
        timer.start();
        bool ok = mail::sendEmail(settings, QStringLiteral("a@example.test"), QStringLiteral("Отчёт"), {path},
                                  [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
        const qint64 ms = timer.elapsed();
        const QList<QJsonObject> letters = sink.letters();
        ok = ok && letters.size() == lettersBefore + 1;
        allSent = allSent && ok;
        std::printf("%-8s attachment %3d MB: %s, letter %.1f MB, wall %.2f s, peak RSS %.1f MB before the send, %.1f MB after\n",
                    qPrintable(listener), megabytes, ok ? "sent" : "FAILED",
                    ok ? letters.last()[u"size"].toDouble() / 1048576.0 : 0.0, ms / 1000.0, before, peakRssMb());
    }
    return allSent ? 0 : 1;
}
