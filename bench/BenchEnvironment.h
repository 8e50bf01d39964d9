#pragma once

#include "ShortRun.h"

#include "Icons.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Ends a benchmark that cannot go on, with status 1, once the icon store's decoder threads have ended:
// std::exit alone would tear the image formats down under them.
[[noreturn]] inline void giveUp()
{
    Icons::stopSharedDecoding();
    std::exit(1);
}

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

// One screen of `width` by `height` pixels at scale 1 on the offscreen platform, instead of its 800 by
// 600 one, written into `root`; call after useBenchFolders, before the application object is made.
inline void useBenchScreen(const QString& root, int width, int height)
{
    const QString path = root + QStringLiteral("/screen.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral(R"({"screens": [{"name": "Bench", "x": 0, "y": 0, "width": %1, "height": %2, )"
                                  R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(width)
                       .arg(height)
                       .toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write the screen's description %s\n", qPrintable(path));
        giveUp();
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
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
