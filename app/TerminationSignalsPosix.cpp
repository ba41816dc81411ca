#include "app/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler (the self-pipe pattern: a handler may do nothing but
// async-signal-safe calls): g_pipe is read on the event loop's thread, g_clock by the overdue
// end's own, so its clock starts when the signal arrives, not when a busy loop gets to it.
int g_pipe[2] = {-1, -1};
int g_clock[2] = {-1, -1};

extern "C" void onTerminationSignal(int signo)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    n = ::write(g_clock[1], &byte, 1);
    errno = savedErrno;
}

void restoreDefaults()
{
    for (int signo : Handled)
        std::signal(signo, SIG_DFL);
}

} // namespace

struct TerminationSignals::Impl
{
    std::function<void()> onSignal;
    QSocketNotifier* notifier = nullptr;
    bool signalled = false;
    int overdueMs = DefaultOverdueMs;
    std::function<int()> overdueStatus = [] { return 1; };
    std::function<void()> lastWords;
    // The overdue end waits on its own thread, as the event loop's may be the one that is stuck.
    std::thread overdue;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    void watchClock()
    {
        overdue = std::thread([this] {
            unsigned char byte = 0;
            while (::read(g_clock[0], &byte, 1) < 0 && errno == EINTR) {
            }
            std::unique_lock lock(mutex);
            if (ended.wait_for(lock, std::chrono::milliseconds(overdueMs), [this] { return done; }))
                return;
            // The last words may meet what stalled the end (a hung file system): they get a moment.
            auto said = std::make_shared<std::atomic<bool>>(false);
            std::thread([words = lastWords, said] {
                if (words)
                    words();
                *said = true;
            }).detach();
            for (int i = 0; i < 40 && !*said; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::_Exit(overdueStatus ? overdueStatus() : 1);
        });
    }
};

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    d->onSignal = std::move(onSignal);
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return; // without the pipes the signals keep their default action
    if (g_clock[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_clock) != 0)
        return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    ::fcntl(g_clock[1], F_SETFL, O_NONBLOCK); // the reading end blocks: its thread waits there
    d->notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[64];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        // The handler stays: a default action now would kill the end that the first signal started.
        if (d->signalled)
            return;
        d->signalled = true;
        // What the overdue end says is made ready by the first call.
        if (d->onSignal)
            d->onSignal();
    });
    d->watchClock();
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : Handled)
        ::sigaction(signo, &action, nullptr);
}

void TerminationSignals::setOverdue(int overdueMs, std::function<int()> overdueStatus, std::function<void()> lastWords)
{
    std::lock_guard lock(d->mutex);
    d->overdueMs = overdueMs;
    d->overdueStatus = std::move(overdueStatus);
    d->lastWords = std::move(lastWords);
}

TerminationSignals::~TerminationSignals()
{
    {
        std::lock_guard lock(d->mutex);
        d->done = true;
    }
    d->ended.notify_all();
    // Wakes a clock that never started; one that runs returns at once, as done is set.
    const unsigned char wake = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_clock[1], &wake, 1);
    if (d->overdue.joinable())
        d->overdue.join();
    // What is left would start the next instance's clock at once.
    unsigned char left[64];
    while (::recv(g_clock[0], left, sizeof left, MSG_DONTWAIT) > 0) {
    }
    restoreDefaults();
}
