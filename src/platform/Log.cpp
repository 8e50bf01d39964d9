#include "Log.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
std::mutex g_mutex;
std::function<void(const QString&)> g_sink;

// A line never spans several log records, and names from outside (file names, archive entries) can
// neither forge a record nor drive a terminal: line breaks become blanks, other control characters
// are written as \xHH (\u{HHHH} above 0xFF).
QString oneLineOf(const QString& line)
{
    QString out;
    out.reserve(line.size());
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            out += QLatin1Char(' ');
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029) {
            out += u <= 0xFF ? QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

void write(int priority, const QString& line)
{
    const QString oneLine = oneLineOf(line);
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
