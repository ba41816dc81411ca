#include "app/TerminationSignals.h"

#include <mutex>

#include <windows.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

// Ctrl+C, Ctrl+Break and a closed console reach a console program on a thread of their own; logoff
// and shutdown reach a program with windows as a session end. Each ends a run as a close does.
namespace {

struct Overdue
{
    std::mutex mutex;
    DWORD ms = TerminationSignals::DefaultOverdueMs;
    std::function<int()> status;
    std::function<void()> lastWords;
};

Overdue g_overdue;
QPointer<QObject> g_receiver;
std::function<void()>* g_onSignal = nullptr;
HANDLE g_ended = nullptr;
LONG g_signalled = 0;

bool deliver()
{
    // Once: a second Ctrl+C must not restart an end already under way.
    if (InterlockedExchange(&g_signalled, 1) != 0 || !g_receiver)
        return false;
    QMetaObject::invokeMethod(
        g_receiver,
        [] {
            if (g_onSignal && *g_onSignal)
                (*g_onSignal)();
        },
        Qt::QueuedConnection);
    return true;
}

// On the event's own thread: the orderly end gets its time, then is cut short. The process ends
// when this returns for a closed console, a logoff or a shutdown, so it waits in every case.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        if (!deliver() || g_ended == nullptr)
            return TRUE;
        DWORD ms = 0;
        {
            std::lock_guard lock(g_overdue.mutex);
            ms = g_overdue.ms;
        }
        if (WaitForSingleObject(g_ended, ms) == WAIT_OBJECT_0)
            return TRUE;
        std::function<void()> lastWords;
        std::function<int()> status;
        {
            std::lock_guard lock(g_overdue.mutex);
            lastWords = g_overdue.lastWords;
            status = g_overdue.status;
        }
        if (lastWords)
            lastWords();
        ExitProcess(UINT(status ? status() : 7));
    }
    default:
        return FALSE;
    }
}

} // namespace

struct TerminationSignals::Impl
{
    std::function<void()> onSignal;
};

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    d->onSignal = std::move(onSignal);
    g_onSignal = &d->onSignal;
    g_receiver = this;
    if (!g_ended)
        g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QCoreApplication::aboutToQuit, this, [] { SetEvent(g_ended); });
        // The session ends once this returns: let the close run its course here, as far as it takes.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (InterlockedExchange(&g_signalled, 1) != 0)
                return;
            if (d->onSignal)
                d->onSignal();
            QEventLoop loop;
            QTimer::singleShot(int(g_overdue.ms), &loop, &QEventLoop::quit);
            loop.exec(); // QCoreApplication::exit at the end of the close ends this loop too
        });
    }
}

void TerminationSignals::setOverdue(int overdueMs, std::function<int()> overdueStatus, std::function<void()> lastWords)
{
    std::lock_guard lock(g_overdue.mutex);
    g_overdue.ms = DWORD(overdueMs);
    g_overdue.status = std::move(overdueStatus);
    g_overdue.lastWords = std::move(lastWords);
}

TerminationSignals::~TerminationSignals()
{
    g_receiver = nullptr;
    g_onSignal = nullptr;
    if (g_ended)
        SetEvent(g_ended);
    SetConsoleCtrlHandler(&onConsoleEvent, FALSE);
}
