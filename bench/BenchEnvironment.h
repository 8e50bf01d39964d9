#pragma once

#include "Scheduler.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

// The program's folders inside `root`, on the offscreen platform, so that a benchmark touches nothing
// of the user's. Call before the application object is made.
inline void useBenchFolders(const QString& root)
{
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Fresh settings in `root` and the fake clock; call once the application object is made.
inline void useBenchSettings(const QString& root)
{
    Scheduler::shared().useFakeClock(true);
    UserDefaults::resetStandard(root + QStringLiteral("/settings.ini"));
}

// The middle value of a benchmark's rounds.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The machine's load averages as the system gives them, for the figures printed beside it.
inline void printMachineLoad(const char* when)
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QByteArray load = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
    std::printf("load %s: %s\n", when, load.constData());
}
