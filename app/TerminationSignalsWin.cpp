#include "app/TerminationSignals.h"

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

// How long a closed console, a logoff or a shutdown waits for the log and the history; Windows
// itself ends the process a few seconds after a closed console regardless.
constexpr DWORD EndWaitMs = 10000;

QPointer<QObject> g_receiver;
std::function<void()>* g_onSignal = nullptr;
HANDLE g_ended = nullptr;
LONG g_signalled = 0;

void deliver()
{
    // Once: a second Ctrl+C must not restart an end already under way.
    if (InterlockedExchange(&g_signalled, 1) != 0 || !g_receiver)
        return;
    QMetaObject::invokeMethod(
        g_receiver,
        [] {
            if (g_onSignal && *g_onSignal)
                (*g_onSignal)();
        },
        Qt::QueuedConnection);
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        deliver();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: wait for the orderly end first.
        deliver();
        if (g_ended)
            WaitForSingleObject(g_ended, EndWaitMs);
        return TRUE;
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
            QTimer::singleShot(int(EndWaitMs), &loop, &QEventLoop::quit);
            loop.exec(); // QCoreApplication::exit at the end of the close ends this loop too
        });
    }
}

TerminationSignals::~TerminationSignals()
{
    SetConsoleCtrlHandler(&onConsoleEvent, FALSE);
    g_receiver = nullptr;
    g_onSignal = nullptr;
    if (g_ended)
        SetEvent(g_ended);
}
