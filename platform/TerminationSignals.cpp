/*
 * Turns termination signals into a Qt signal by way of a socket pair. WriteSignal puts the signal
 * number into one end as a byte; the notifier sees the other end become readable and calls
 * ReadSignal, which emits Received from the event loop, where ordinary code may run.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 3> HandledSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler's end and the notifier's end of a socket pair: a write is all
// a signal handler may safely do.
int SignalSocket[2] = {-1, -1};

void WriteSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(SignalSocket[0], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking matters at both ends: a full socket cannot hang the signal handler, and
    // ReadSignal's loop ends once no byte is left.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalSocket) != 0)
        return;  // The signals keep their default action.
    notifier_ = new QSocketNotifier(SignalSocket[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::ReadSignal);
    struct sigaction action {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    // Default actions come back first, so that no handler writes to a closed descriptor; the
    // notifier goes before the socket it watches.
    for (int signalNumber : HandledSignals)
        std::signal(signalNumber, SIG_DFL);
    delete notifier_;
    ::close(SignalSocket[0]);
    ::close(SignalSocket[1]);
    SignalSocket[0] = SignalSocket[1] = -1;
}

void TerminationSignals::ReadSignal()
{
    unsigned char byte = 0;
    // Two signals that arrive before the notifier fires leave two bytes and are emitted one after
    // the other.
    while (::read(SignalSocket[1], &byte, 1) == 1)
        emit Received(byte);
}

}  // namespace platform
