/*
 * Carries a signal from its handler to the Qt event loop through a non-blocking pipe. The handler
 * writes the signal's number as one byte; a notifier on the read end empties the pipe and emits
 * quitRequested for each byte. The pipe is global because a signal handler is given no object.
 */
#include "QuitSignals.h"

#include "Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a quit request; the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

const int QuitSignals::Signals[3] = {SIGTERM, SIGINT, SIGHUP};

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    // A second object stays without a notifier, so its destructor leaves the first one's handlers
    // and pipe alone.
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::error(QStringLiteral("Could not watch for quit signals: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(g_pipe[0]), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    // Default handling comes back before the pipe is closed, so that a signal arriving afterwards
    // doesn't write to a closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : Signals)
        ::sigaction(signal, &action, nullptr);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::readSignals()
{
    unsigned char bytes[16];
    ssize_t count;
    // Ends when the pipe is empty, as the non-blocking read then fails instead of waiting.
    while ((count = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT quitRequested(bytes[i]);
    }
}
