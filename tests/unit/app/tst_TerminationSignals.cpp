// The overdue end of a termination signal, in a child process of this test (it ends its process).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "app/TerminationSignals.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int OverdueStatus = 42;
constexpr int OverdueMs = 300;

// Signals itself, then keeps its event loop's thread busy for busyMs (a long zip, say) before the
// loop runs; nothing ever ends the run, so only the overdue end can.
int signalledChild(int busyMs)
{
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TerminationSignals termination([] {
        std::fputs("loop saw the signal\n", stdout);
        std::fflush(stdout);
    });
    termination.setOverdue(
        OverdueMs, [] { return OverdueStatus; },
        [] {
            static const char words[] = "last words\n";
            [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, words, sizeof words - 1);
        });
    std::raise(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
    std::fputs("busy step ended\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void overdueEndCountsFromTheSignal_data();
    void overdueEndCountsFromTheSignal();
};

void TestTerminationSignals::overdueEndCountsFromTheSignal_data()
{
    QTest::addColumn<int>("busyMs");
    QTest::addColumn<bool>("loopSees"); // the step ends and the event loop runs before the end is due

    QTest::newRow("idle loop") << 0 << true;
    // Far longer than the overdue time: the end comes while the step still runs.
    QTest::newRow("busy loop") << 20000 << false;
}

void TestTerminationSignals::overdueEndCountsFromTheSignal()
{
    QFETCH(int, busyMs);
    QFETCH(bool, loopSees);
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--signalled-child"_s, QString::number(busyMs)});
    QVERIFY(child.waitForFinished(busyMs + 60000));
    const QByteArray out = child.readAll();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), OverdueStatus);
    QVERIFY2(out.contains("last words\n"), out.constData());
    QCOMPARE(out.contains("busy step ended"), loopSees);
    QCOMPARE(out.contains("loop saw the signal"), loopSees);
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--signalled-child") == 0)
        return signalledChild(QByteArray(argv[2]).toInt());
    QCoreApplication app(argc, argv);
    TestTerminationSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TerminationSignals.moc"
