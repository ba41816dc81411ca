// Reads an answer of 100,000 GUIDs (as WCF sends an array of guid) in process, fed in the pieces
// libcurl hands over, into the list the program uses; beside it, in the same run, libxml2's own
// streaming parse of the same bytes (xmllint --stream). Repeats, prints the medians and on the
// last line the ratio of program to xmllint.
// Usage: guid_bench [count] [repeats]   (default 100000, 9)
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include "acs/LNetworkService.h"
#include "bench/BenchSupport.h"
#include "soap/Envelope.h"

namespace {

using bench::median;

QByteArray guidAnswer(int count)
{
    QByteArray xml =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<GetEmployeesOfReportParametersResponse xmlns=\"http://tempuri.org/\">"
        "<GetEmployeesOfReportParametersResult xmlns:a=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">";
    for (int i = 0; i < count; ++i)
        xml += "<a:guid>" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "</a:guid>";
    xml += "</GetEmployeesOfReportParametersResult></GetEmployeesOfReportParametersResponse></s:Body></s:Envelope>";
    return xml;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const QByteArray answer = guidAnswer(count);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("answer.xml"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(answer) != answer.size())
            return 1;
    }

    std::vector<double> ours, peer;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        soap::ResponseReader reader;
        for (qsizetype at = 0; at < answer.size(); at += 16384)
            reader.feed(QByteArrayView(answer).sliced(at, std::min<qsizetype>(16384, answer.size() - at)));
        const soap::Node root = reader.finish();
        const QStringList guids = acs::readArrayOfguid(soap::answerWrapper(root, 200).firstElement());
        ours.push_back(timer.elapsed() / 1000.0);
        if (guids.size() != count) {
            std::fprintf(stderr, "read %lld of %d\n", qlonglong(guids.size()), count);
            return 1;
        }

        QProcess xmllint;
        xmllint.setProcessChannelMode(QProcess::ForwardedChannels);
        timer.start();
        xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), file});
        if (!xmllint.waitForFinished(-1) || xmllint.exitCode() != 0)
            return 1;
        peer.push_back(timer.elapsed() / 1000.0);
    }
    const double ratio = median(ours) / median(peer);
    std::printf("%d GUIDs (%.1f MB), median of %d: program %.3f s, xmllint --stream %.3f s\n", count, answer.size() / 1e6,
                repeats, median(ours), median(peer));
    std::printf("ratio %.2f\n", ratio);
    return 0;
}
