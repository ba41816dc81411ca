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

// Written by the signal handler, read on the event loop's thread (the self-pipe pattern): a handler
// may do nothing but async-signal-safe calls.
int g_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signo)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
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
    int overdueStatus = 1;
    std::function<void()> lastWords;
    // The overdue end waits on its own thread, as the event loop's may be the one that is stuck.
    std::thread overdue;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    void startOverdue()
    {
        overdue = std::thread([this] {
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
            std::_Exit(overdueStatus);
        });
    }
};

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    d->onSignal = std::move(onSignal);
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return; // without the pipe the signals keep their default action
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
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
        d->startOverdue();
    });
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : Handled)
        ::sigaction(signo, &action, nullptr);
}

void TerminationSignals::setOverdue(int overdueMs, int overdueStatus, std::function<void()> lastWords)
{
    std::lock_guard lock(d->mutex);
    d->overdueMs = overdueMs;
    d->overdueStatus = overdueStatus;
    d->lastWords = std::move(lastWords);
}

TerminationSignals::~TerminationSignals()
{
    {
        std::lock_guard lock(d->mutex);
        d->done = true;
    }
    d->ended.notify_all();
    if (d->overdue.joinable())
        d->overdue.join();
    restoreDefaults();
}
