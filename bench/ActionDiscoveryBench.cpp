// Discovery of 1,000 single-file actions and 200 bundles, against the floor of reading the same
// files without parsing. Prints both and the ratio; the target is at most 3x the floor.

#include "BenchEnvironment.h"

#include "ActionFileParser.h"
#include "DirectoryLocations.h"

#include "BundleLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The two counts together are what discovery must find: at 1,000 and 200 the check in main expects
// 1,200 actions.
const int kSingleFiles = sized(1000, 20);
const int kBundles = sized(200, 5);
const int kRounds = sized(15, 1);

// The number goes into the name and the version, so no two files hold the same bytes: 1007 gives
// the name Benchmark Action 1007 and version 1.7. An empty line ends the header, and 40 lines of
// body follow it.
QByteArray script(int n)
{
    QByteArray s = "#!/usr/bin/ruby\n# encoding: utf-8\n# Quorvane Action Info\n";
    s += "# Name: Benchmark Action " + QByteArray::number(n) + "\n";
    s += "# Description: Uploads the dropped files and copies their addresses to the clipboard\n";
    s += "# Handles: Files, Text\n# Events: Dragged, Clicked\n# KeyModifiers: Option, Shift\n";
    s += "# Creator: Benchmark\n# URL: https://example.invalid/bench\n# OptionsNIB: Login\n";
    s += "# Version: 1." + QByteArray::number(n % 10) + "\n# MinQuorvaneVersion: 3.0\n\n";
    // A body of a typical size.
    for (int i = 0; i < 40; ++i)
        s += "  puts \"Step " + QByteArray::number(i) + " of the upload\" # keeps the user informed\n";
    return s;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // The open is tried first, so write does not run on a closed file. A short write counts as a
    // failure like an error does, because write returns the number of bytes it took, or -1.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        giveUp();
    }
}

double seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    // Set before the application object and before the first question to DirectoryLocations, so
    // that a data folder taken from it lies in the temporary folder.
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    QCoreApplication app(argc, argv);
    // Actions from an installed copy's resources would add to the number found and fail the check
    // below.
    BundleLocator::setResourcesPath(root.path() + QStringLiteral("/resources"));
    QDir().mkpath(DirectoryLocations::internalActionsDirectory());

    const QString user = DirectoryLocations::userActionsDirectory();
    QStringList files;
    for (int i = 0; i < kSingleFiles; ++i) {
        files << user + QStringLiteral("/Action %1.quorvane").arg(i);
        write(files.last(), script(i));
    }
    for (int i = 0; i < kBundles; ++i) {
        const QString bundle = user + QStringLiteral("/Bundle %1.qvbundle").arg(i);
        QDir().mkpath(bundle);
        files << bundle + QStringLiteral("/action.rb");
        // The numbers go on where the single files stopped: after 1,000 of them the first bundle
        // gets 1000, so the names stay distinct.
        write(files.last(), script(kSingleFiles + i));
        // The icon is not added to files, so the floor does not read it. It is 2,048 equal bytes
        // and no real picture.
        write(bundle + QStringLiteral("/icon.png"), QByteArray(2048, 'x'));
    }

    ActionFileParser parser;
    qint64 bytes = 0;
    auto floor = [&] {
        // Counted anew in each pass, so that the total printed is that of one pass and not the sum
        // of the rounds.
        bytes = 0;
        for (const QString& path : files) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll().size();
        }
    };
    qsizetype found = 0;
    auto discovery = [&] {
        // Without this, the rounds after the first could be answered from the parser's cache and
        // would time no discovery.
        parser.invalidateActionsCache();
        found = parser.actionFiles().size();
    };

    // One pass of each goes untimed, so that the first reading of the files from disk falls in no
    // round.
    floor();
    discovery();
    std::vector<double> floorTimes, discoveryTimes;
    for (int round = 0; round < kRounds; ++round) {
        // Floor and discovery take turns within a round, so a machine that slows down midway
        // weighs on both.
        auto start = std::chrono::steady_clock::now();
        floor();
        floorTimes.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        discovery();
        discoveryTimes.push_back(seconds(start));
    }
    // Checked before any figure is printed: a discovery that missed files would look faster than
    // it is.
    if (found != kSingleFiles + kBundles) {
        std::fprintf(stderr, "discovery found %lld actions, expected %d\n", static_cast<long long>(found),
                     kSingleFiles + kBundles);
        return 1;
    }
    const double f = median(floorTimes);
    const double d = median(discoveryTimes);
    std::printf("action discovery: %d single-file actions and %d bundles, %lld bytes\n", kSingleFiles, kBundles,
                static_cast<long long>(bytes));
    std::printf("floor (reading the same files):  %8.2f ms\n", f * 1000);
    std::printf("discovery (list, parse, check):  %8.2f ms\n", d * 1000);
    // With a floor of 20 ms, a discovery of 50 ms gives 2.50x and meets the target, as 50 is at
    // most 60.
    std::printf("ratio: %.2fx; target at most 3x: %s\n", d / f, target(d <= 3 * f));
    return verdict();
}
