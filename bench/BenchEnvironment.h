#pragma once

#include "ShortRun.h"

#include "Scheduler.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Prints the machine's load averages, so that a figure can be read against how busy the machine was.
inline void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load %s: %.2f %.2f %.2f (1, 5, 15 min)\n", when, load[0], load[1], load[2]);
}

// The id of the viewable grid window of the program with process id `pid` on the X server of
// `environment` ("" while none is mapped), through xdotool.
inline QString shownGridWindow(const QProcessEnvironment& environment, qint64 pid)
{
    QProcess search;
    search.setProcessEnvironment(environment);
    // --all: both the process and the name, not either.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                  QStringLiteral("^GridWindow$")});
    if (!search.waitForFinished(30000))
        search.kill();
    return QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
}
