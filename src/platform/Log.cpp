#include "Log.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
std::mutex g_mutex;
std::function<void(const QString&)> g_sink;

void write(int priority, const QString& line)
{
    // A line never spans several log records.
    QString oneLine = line;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::lock_guard lock(g_mutex);
    if (g_sink) {
        g_sink(oneLine);
        return;
    }
    static bool opened = [] {
        openlog("quorvane", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    const QByteArray bytes = oneLine.toUtf8();
    syslog(priority, "%s", bytes.constData());
    std::fprintf(stderr, "quorvane: %s\n", bytes.constData());
}
} // namespace

namespace Log {
void error(const QString& line) { write(LOG_ERR, line); }
void warning(const QString& line) { write(LOG_WARNING, line); }
void info(const QString& line) { write(LOG_INFO, line); }
void setSink(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}
} // namespace Log
