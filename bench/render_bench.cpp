// Renders one large report from the simulator through Connect, LoadReport2, SetExecutionParameters2
// and the streaming Render2, and prints the wall time and the resident memory the render added.
#include <cstdio>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "reports/Connection.h"
#include "tests/support/Simulator.h"

namespace {

double statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Starts a fresh peak (VmHWM) from the current resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct QuietView : reports::ConnectView
{
    void setDbVersionText(const QString&) override {}
    void setReportsVersionText(const QString&) override {}
    void showInfo(const QString& text) override { std::fprintf(stderr, "box: %s\n", qPrintable(text)); }
    void letEventsRun() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int mb = argc > 1 ? QByteArray(argv[1]).toInt() : 1024;
    testsupport::Simulator sim;
    if (!sim.start({QStringLiteral("--big-render-mb"), QString::number(mb)})) {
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
    const reports::ExecutionHeader header{
        link.executionService->LoadReport2(QStringLiteral("/Telvarix/Опоздания за месяц")).ExecutionID};
    link.executionService->SetExecutionParameters2(header, {}, QStringLiteral("ru-RU"));

    resetPeak();
    const double idle = statusMb("VmRSS:");
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    reports::RenderedReport rendered = link.executionService->Render2(
        header, QStringLiteral("CSV"), QStringLiteral("<DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>"), dir.path());
    rendered.moveTo(dir.filePath(QStringLiteral("report.csv")));
    const double seconds = timer.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const double peak = statusMb("VmHWM:");
    const double size = double(QFileInfo(dir.filePath(QStringLiteral("report.csv"))).size()) / (1024 * 1024);

    std::printf("rendered %.0f MiB in %.1f s (%.0f MiB/s of report, %.0f MiB/s of base64)\n", size, seconds, size / seconds,
                size * 4 / 3 / seconds);
    std::printf("CPU time of this process: %.1f s (the rest of the wall time is the simulator)\n", cpu);
    std::printf("resident memory: idle %.1f MiB, peak during the render %.1f MiB, added %.1f MiB\n", idle, peak, peak - idle);
    return peak - idle < 64 ? 0 : 2;
}
