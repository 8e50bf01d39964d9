#include "Log.h"

#include "QtMessages.h"
#include "VisibleNames.h"

#include <QtGlobal>

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
std::mutex g_mutex;
std::function<void(const QString&)> g_sink;

// A line never spans several log records, and names from outside (file names, archive entries) can
// neither forge a record, drive a terminal nor turn the text around them: line breaks become blanks, and
// everything else shows as it does in the program's windows.
QString oneLineOf(QString line)
{
    return VisibleNames::oneLine(line.replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void write(int priority, const QString& line, bool toTerminal = true)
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
    if (toTerminal)
        std::fprintf(stderr, "quorvane: %s\n", bytes.constData());
}

QtMessageHandler g_qtHandler = nullptr;

void takeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        g_qtHandler(type, context, message);
        return;
    }
    const int priority = type == QtCriticalMsg  ? LOG_ERR
                         : type == QtWarningMsg ? LOG_WARNING
                         : type == QtInfoMsg    ? LOG_INFO
                                                : LOG_DEBUG;
    const QLatin1String category(context.category ? context.category : "default");
    write(priority, category == QLatin1String("default") ? message : category + QLatin1String(": ") + message, false);
}
} // namespace

namespace QtMessages {
void sendToSystemLog()
{
    if (qEnvironmentVariableIntValue("QT_FORCE_STDERR_LOGGING") != 0)
        return;
    g_qtHandler = qInstallMessageHandler(takeQtMessage);
}

void quietWebEngine()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // One the user gave is kept.
    if (flags.contains("--log-level") || flags.contains("--enable-logging"))
        return;
    flags.append(flags.isEmpty() ? "" : " ").append("--log-level=3");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}
} // namespace QtMessages

namespace Log {
void error(const QString& line)
{
    write(LOG_ERR, line);
}
void warning(const QString& line)
{
    write(LOG_WARNING, line);
}
void info(const QString& line)
{
    write(LOG_INFO, line);
}
void note(const QString& line)
{
    write(LOG_INFO, line, false);
}
void setSink(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}
} // namespace Log
