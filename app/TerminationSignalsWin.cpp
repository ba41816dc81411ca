#include "app/TerminationSignals.h"

// Windows sends no POSIX termination signals to a windowed program; its session end arrives as a
// close of the window, which the window already handles.
struct TerminationSignals::Impl
{
};

TerminationSignals::TerminationSignals(std::function<void()>, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
}

void TerminationSignals::setOverdue(int, int, std::function<void()>) {}

TerminationSignals::~TerminationSignals() = default;
