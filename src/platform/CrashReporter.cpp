/*
 * Prepares a crash log at start and writes it from a signal handler when the process dies of a
 * fatal signal. start() builds the log's path and header as plain bytes in fixed buffers;
 * handleCrash() later writes the header, the signal and a backtrace through a raw file descriptor.
 * The buffers must be filled before the handlers are installed, so the order of steps in start()
 * matters. The small write helpers stand in for stdio and Qt, which may allocate or take locks in
 * a process that is already broken.
 */
#include "CrashReporter.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
// A signal added here also needs a case in signalName(), or the log calls it an unknown signal.
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Everything the handler writes is prepared at start: a crashing process must not allocate.
char g_path[4096];
char g_header[1024];
bool g_started = false;
QString g_pathString;

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    case SIGTRAP:
        return "SIGTRAP (trap)";
    case SIGSYS:
        return "SIGSYS (bad system call)";
    default:
        return "unknown signal";
    }
}

void writeAll(int fd, const char* text, size_t length)
{
    // write() may take only part of the text, so the loop goes on from where it stopped; an error
    // or a zero count drops the rest.
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

// Fills the buffer from its end, lowest digit first, so that no reversal is needed: 42 puts '2' at
// index 23 and '4' at index 22, then writes two bytes from index 22.
void writeNumber(int fd, long value)
{
    char digits[24];
    int i = sizeof digits;
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic also gives the magnitude of the lowest long, where a
    // plain minus would overflow.
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The body runs once even for zero, which gives "0"; stopping at index 1 keeps index 0 free
    // for the minus sign.
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v != 0 && i > 1);
    if (negative)
        digits[--i] = '-';
    writeAll(fd, digits + i, sizeof digits - size_t(i));
}

void handleCrash(int sig)
{
    // When the log can't be opened it is skipped, and the signal is still raised again below.
    const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, g_header);
        writeText(fd, "Signal: ");
        writeNumber(fd, sig);
        writeText(fd, " ");
        writeText(fd, signalName(sig));
        writeText(fd, "\n\nBacktrace:\n");
        void* frames[128];
        const int count = backtrace(frames, 128);
        // Writes the lines straight to the descriptor; backtrace_symbols() would allocate memory
        // for them.
        backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // The handler was reset on entry, so this ends the process as the signal would have.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}
} // namespace

namespace CrashReporter {

QString defaultCrashLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value counts as unset, as the XDG base directory rules ask.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Quorvane/Crash Reports");
}

bool start(const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        Log::error(QStringLiteral("Could not create the crash-log folder %1").arg(folder));
        return false;
    }
    const QString path =
        QDir(folder).absoluteFilePath(QStringLiteral("quorvane-%1-%2.crash")
                                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                          .arg(QCoreApplication::applicationPid()));
    const QByteArray pathBytes = QFile::encodeName(path);
    const QByteArray header =
        QStringLiteral("%1 %2 crashed\nProcess: %3\nStarted: %4\n")
            .arg(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Quorvane")
                                                               : QCoreApplication::applicationName(),
                 QStringLiteral(QV_VERSION))
            .arg(QCoreApplication::applicationPid())
            .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
            .toUtf8();
    // An equal size is refused too, because the copies below include the terminating zero: a path
    // of 4095 bytes fits, one of 4096 does not.
    if (size_t(pathBytes.size()) >= sizeof g_path || size_t(header.size()) >= sizeof g_header) {
        Log::error(QStringLiteral("The crash-log path is too long: %1").arg(path));
        return false;
    }
    std::memcpy(g_path, pathBytes.constData(), size_t(pathBytes.size()) + 1);
    std::memcpy(g_header, header.constData(), size_t(header.size()) + 1);
    g_pathString = path;

    // The first backtrace() loads its unwinder; doing it now keeps that out of the handler.
    void* frames[4];
    backtrace(frames, 4);

    // A stack overflow leaves no stack for the handler; it runs on its own.
    static std::unique_ptr<char[]> altStack;
    // A later start() keeps the first stack, whose memory must stay alive as long as it is
    // registered.
    if (!altStack) {
        const size_t size = std::max<size_t>(SIGSTKSZ, 64 * 1024);
        altStack = std::make_unique<char[]>(size);
        stack_t stack{};
        stack.ss_sp = altStack.get();
        stack.ss_size = size;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_handler = handleCrash;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so a repeat of the same signal doesn't
    // enter the handler again; SA_ONSTACK selects the stack registered above.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int sig : FatalSignals)
        sigaction(sig, &action, nullptr);
    g_started = true;
    return true;
}

bool isStarted()
{
    return g_started;
}

// Empty until a start() succeeds. A later start() that fails leaves the earlier path in place,
// which the handler still uses.
QString crashLogPath()
{
    return g_pathString;
}

} // namespace CrashReporter
