// Mails one attachment of the given size (MB) to the loopback SMTP sink's discarding listener and,
// beside it in the same run, has the curl program send a pre-built message of the same size to the
// same listener. Repeats, prints the medians and the peak resident memory around the program's
// sends, and on the last line the ratio of program to curl.
// Usage: mail_bench [MB] [repeats]   (default 200 MB, 5 repeats)
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include "mail/SmtpSender.h"
#include "tests/unit/mail/SmtpSink.h"

namespace {

using bench::cpuSeconds;
using bench::median;
using bench::peakRssMb;

// The letter as the program builds it: headers, one base64 part in lines of 76, the closing boundary.
bool writeMessage(const QString& attachment, const QString& path)
{
    QFile in(attachment);
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    out.write("Date: Mon, 1 Jan 2024 00:00:00 +0000\r\nFrom: robot@example.test\r\nTo: a@example.test\r\n"
              "Subject: report\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
              "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n");
    for (;;) {
        // 57 × 1024 bytes is a multiple of 57, so each full chunk encodes to exactly 1024 lines of
        // 76 characters with no padding. Chunks can therefore be encoded separately; only the last
        // chunk may end in a short, padded line.
        const QByteArray raw = in.read(57 * 1024);
        if (raw.isEmpty())
            break;
        const QByteArray encoded = raw.toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            out.write(encoded.mid(i, 76) + "\r\n");
    }
    // A blank line ends the base64 body, then the closing boundary "--b--" ends the multipart
    // message.
    out.write("\r\n--b--\r\n");
    return true;
}

// Returns -1 when curl fails to finish or exits non-zero. The time includes starting the curl
// process.
double curlSeconds(int port, const QString& message)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("smtp://127.0.0.1:%1").arg(port), QStringLiteral("--mail-from"),
                QStringLiteral("robot@example.test"), QStringLiteral("--mail-rcpt"), QStringLiteral("a@example.test"),
                QStringLiteral("-T"), message});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
        return -1;
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric or zero argument gives 0 MB, which makes an empty attachment, since the block
    // loop never runs.
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Отчёт.pdf"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // One 1 MiB block holding a fixed byte pattern is written megabytes times, so the
        // attachment is megabytes MiB.
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (int i = 0; i < megabytes; ++i)
            f.write(block);
    }
    const QString message = dir.filePath(QStringLiteral("message.eml"));
    if (!writeMessage(path, message))
        return 1;

    // The sink discards what it receives and sets no size limit; it still records each letter's
    // size in letters().
    testsupport::SmtpSink sink(
        testsupport::SmtpSink::Options{.certs = false, .stall = false, .parse = false, .unlimited = true, .discard = true});
    if (!sink.started()) {
        std::fprintf(stderr, "%s\n", qPrintable(sink.error()));
        return 1;
    }
    mail::SmtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    // curl is sent to this same port, so both senders reach the same discarding listener.
    settings.port = sink.port(QStringLiteral("discard"));
    settings.login = QStringLiteral("robot@example.test");
    settings.noAuth = true;

    std::vector<double> ours, peer, oursCpu, peerCpu;
    double letterMb = 0;
    double peerMb = 0;
    // VmHWM is never reset here, so the later reading is the highest resident size since the
    // process started, covering the sends of every repeat.
    const double before = peakRssMb();
    const auto program = [&] {
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        const bool ok =
            mail::sendEmail(settings, QStringLiteral("a@example.test"), QStringLiteral("Отчёт"), {path}, [](const QString& line) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
            }).sent;
        ours.push_back(timer.elapsed() / 1000.0);
        // CPU time is the difference of the whole process's totals before and after the send.
        oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpuBefore);
        const QList<QJsonObject> letters = sink.letters();
        if (!ok || letters.isEmpty())
            return false;
        // The size the sink recorded for the letter, in MiB. It stays beside the attachment's
        // size, so base64 growth shows in the output.
        letterMb = letters.last()[u"size"].toDouble() / 1048576.0;
        return true;
    };
    const auto curl = [&] {
        // RUSAGE_CHILDREN counts only children that have ended; waitForFinished in curlSeconds
        // ensures curl has ended before the second reading.
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const double c = curlSeconds(settings.port, message);
        peer.push_back(c);
        peerCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
        peerMb = sink.letters().last()[u"size"].toDouble() / 1048576.0;
        return c >= 0;
    };
    for (int r = 0; r < repeats; ++r) {
        // Taking turns at going first.
        const bool ok = r % 2 == 0 ? program() && curl() : curl() && program();
        if (!ok) {
            std::fprintf(stderr, "a send failed\n");
            return 1;
        }
    }
    // A ratio above 1 means the program's median send was slower than curl's.
    const double ratio = median(ours) / median(peer);
    std::printf("attachment %d MB, median of %d: program %.2f s (%.2f s CPU, letter %.1f MB), curl sending a pre-built message "
                "%.2f s (%.2f s CPU, %.1f MB); peak RSS %.1f MB before the sends, %.1f MB after\n",
                megabytes, repeats, median(ours), median(oursCpu), letterMb, median(peer), median(peerCpu), peerMb, before,
                peakRssMb());
    std::printf("ratio %.2f\n", ratio);
    return 0;
}
