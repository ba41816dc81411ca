// Renders one large report from the simulator through Connect, LoadReport2, SetExecutionParameters2
// and the streaming Render2, and beside it, against the same simulator in the same run, has the curl
// program post the same Render2 request and save the raw answer. Repeats, prints the medians, the
// resident memory a render added, and on the last line the worst ratio of program to curl.
// Usage: render_bench [repeats] [MiB...]   (default 3 repeats of 256 and 1024 MiB)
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
#include "reports/Connection.h"
#include "soap/Envelope.h"
#include "tests/support/Simulator.h"

namespace {

using bench::cpuSeconds;
using bench::median;
using bench::resetPeak;
using bench::statusMb;

// The same namespace names every element of the request and builds the SOAPAction header in
// curlSeconds, so curl posts exactly what the program would.
const QString ExecutionNs = QStringLiteral("http://schemas.microsoft.com/sqlserver/2005/06/30/reporting/reportingservices");
const QString DeviceInfo = QStringLiteral("<DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>");

// A ConnectView that drops the version texts and prints any info box to stderr, so Connect can run
// without a window.
struct QuietView : reports::ConnectView
{
    void setDbVersionText(const QString&) override {}
    void setReportsVersionText(const QString&) override {}
    void showInfo(const QString& text) override { std::fprintf(stderr, "box: %s\n", qPrintable(text)); }
    void letEventsRun() override {}
};

// The Render2 request as the program sends it, for curl to post.
QByteArray renderRequest(const QString& executionId)
{
    // The header carries the ExecutionID that main got from LoadReport2, so curl renders the same
    // loaded report with the same parameters as the program.
    soap::OutElement header{ExecutionNs, QStringLiteral("ExecutionHeader")};
    header.addText(ExecutionNs, QStringLiteral("ExecutionID"), executionId);
    soap::OutElement body{ExecutionNs, QStringLiteral("Render2")};
    body.addText(ExecutionNs, QStringLiteral("Format"), QStringLiteral("CSV"));
    body.addText(ExecutionNs, QStringLiteral("DeviceInfo"), DeviceInfo);
    body.addText(ExecutionNs, QStringLiteral("PaginationMode"), QStringLiteral("Actual"));
    return soap::writeEnvelope({header}, body);
}

// curl with the logon in a config read from stdin, so the password is not on a command line.
double curlSeconds(const testsupport::Simulator& sim, const QString& requestFile, const QString& outFile)
{
    // Returns elapsed seconds, or -1 when curl cannot be waited for or exits nonzero; with --fail
    // an HTTP error status also gives a nonzero exit.
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    // The timer starts before the process does, so curl's wall time includes its own start-up.
    timer.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-K"), QStringLiteral("-"),
                QStringLiteral("--basic"), QStringLiteral("--cacert"), sim.caCert(), QStringLiteral("-H"),
                QStringLiteral("Content-Type: text/xml; charset=utf-8"), QStringLiteral("-H"),
                QStringLiteral("SOAPAction: \"%1/Render2\"").arg(ExecutionNs), QStringLiteral("--data-binary"),
                u'@' + requestFile, QStringLiteral("-o"), outFile, sim.rsUrl() + QStringLiteral("/ReportExecution2005.asmx")});
    // Read by "-K -" as the config line user = "login:password"; closing the write channel gives
    // curl the end of its config.
    curl.write(QByteArrayLiteral("user = \"") + sim.rsLogin().toUtf8() + ':' + sim.rsPassword().toUtf8() + "\"\n");
    curl.closeWriteChannel();
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
        return -1;
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A missing or non-numeric count falls back to at least 1 repeat, since toInt gives 0 and
    // std::max raises it.
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {256, 1024};

    testsupport::Simulator sim;
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    reports::Connection link;
    QuietView view;
    if (!link.Connect({sim.acsAddress(), sim.acsLogin(), sim.acsPassword(), QString(), sim.caCert()}, view)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(link.lastError()));
        return 1;
    }
    soap::SetRioTimeOut(link.HTTPRIO4, 600000, 600000, 600000, 100000);
    QTemporaryDir dir;
    // The report is loaded once, and this one execution serves every repeat and every size.
    const reports::ExecutionHeader header{
        link.executionService->LoadReport2(QStringLiteral("/Telvarix/Опоздания за месяц")).ExecutionID};
    link.executionService->SetExecutionParameters2(header, {}, QStringLiteral("ru-RU"));
    // Written once before the loop, because the request depends only on the fixed ExecutionID.
    const QString requestFile = dir.filePath(QStringLiteral("render2.xml"));
    {
        QFile f(requestFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(renderRequest(header.ExecutionID)) < 0)
            return 1;
    }

    double worst = 0;
    bool memoryFlat = true;
    for (const int mb : sizes) {
        // The MiB/s printed below divides mb by the median time, so each answer is taken to be mb
        // MiB.
        if (!sim.control({{QStringLiteral("set"), QJsonObject{{QStringLiteral("big_render_mb"), mb}}}}))
            return 1;
        std::vector<double> ours, oursCpu, peer, peerCpu;
        double added = 0;
        // resetPeak before sampling VmRSS makes VmHWM afterwards the peak of this render alone;
        // added keeps the largest rise over all repeats of this size.
        const auto program = [&] {
            resetPeak();
            const double idle = statusMb("VmRSS:");
            const double cpuBefore = cpuSeconds();
            QElapsedTimer timer;
            timer.start();
            {
                reports::RenderedReport rendered =
                    link.executionService->Render2(header, QStringLiteral("CSV"), DeviceInfo, dir.path());
                rendered.moveTo(dir.filePath(QStringLiteral("report.csv")));
            }
            ours.push_back(timer.elapsed() / 1000.0);
            oursCpu.push_back(cpuSeconds() - cpuBefore);
            // E.g. idle 80 MiB and peak 81.5 MiB give 1.5 MiB, above the 1.0 limit checked at 153,
            // so main ends with 2.
            added = std::max(added, statusMb("VmHWM:") - idle);
            QFile::remove(dir.filePath(QStringLiteral("report.csv")));
        };
        const auto curl = [&] {
            // The children's CPU before and after the run is differenced, so only this curl run's
            // CPU is counted.
            const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
            const double c = curlSeconds(sim, requestFile, dir.filePath(QStringLiteral("raw.xml")));
            peerCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore);
            QFile::remove(dir.filePath(QStringLiteral("raw.xml")));
            peer.push_back(c);
            return c >= 0;
        };
        // With 3 repeats the order is program then curl, curl then program, program then curl.
        for (int r = 0; r < repeats; ++r) {
            // Taking turns at going first, so neither side always meets the server warmed up.
            if (r % 2 == 0)
                program();
            if (!curl()) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
            if (r % 2 == 1)
                program();
        }
        // E.g. medians of 4.0 s for the program and 2.0 s for curl give 2.0: the program took
        // twice as long.
        const double ratio = median(ours) / median(peer);
        worst = std::max(worst, ratio);
        memoryFlat = memoryFlat && added <= 1.0;
        std::printf("Render2 %4d MiB, median of %d: program %.2f s wall (%.2f s CPU, %.0f MiB/s), curl saving the raw answer "
                    "%.2f s wall (%.2f s CPU); render added %.1f MiB resident; ratio %.2f\n",
                    mb, repeats, median(ours), median(oursCpu), mb / median(ours), median(peer), median(peerCpu), added, ratio);
        std::fflush(stdout);
    }
    // The worst ratio over all sizes comes last for a script to read; the exit code is 2 when any
    // size added more than 1 MiB, 0 otherwise, and 1 for earlier failures.
    std::printf("ratio %.2f\n", worst);
    return memoryFlat ? 0 : 2;
}
