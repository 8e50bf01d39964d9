// The Stash Line's work on the main thread: adding 500 real files to a new shelf (file references
// made, then the record stored and saved once its thumbnail is drawn on another thread), and a save
// followed by the shelves' rebuild with 100 shelves of 5 items and a 150-point icon each, warm (as
// after an addition) and cold (as at launch). Target: at most 50 ms each.
#include "BenchEnvironment.h"

#include "Bookmarks.h"
#include "PasteboardData.h"
#include "Scheduler.h"
#include "StashlineController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
// An odd count, so one measured time is itself the middle value.
const int kRounds = sized(9, 1);

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes `file 0.txt` up to `file <count - 1>.txt` and returns their paths in that order. The
// first file that can't be opened ends the benchmark, since a shorter list would make the timings
// cover less work than the printed labels claim.
QStringList makeFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/file %2.txt").arg(folder).arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            giveUp();
        }
        file.write("contents\n");
        paths.append(path);
    }
    return paths;
}

// Main-thread seconds of one addition: the call, plus the turn of the event loop that stores it.
double addFiles(const QStringList& paths)
{
    StashlineController& stashline = StashlineController::sharedStashlineController();
    // Each round starts with no shelf: the previous round's shelf was saved.
    UserDefaults::standard().removeObjectForKey(StashlineController::DefaultsKey);
    stashline.reset();
    stashline.prepareStashline();
    // Not const: the loop below restarts it for each turn of the event loop.
    auto start = Clock::now();
    stashline.addItemsFromPasteboard(PasteboardData::withFiles(paths), StashlineController::BaseActionId);
    double total = seconds(start);
    // Only the turn that brings the pending count to zero is added; earlier turns and the sleeps
    // are waiting for the other thread. With a call of 12 ms, three turns that leave the addition
    // pending and a last one of 8 ms, the result is 20 ms.
    while (stashline.pendingAdditions() > 0) {
        start = Clock::now();
        QCoreApplication::processEvents();
        const double turn = seconds(start);
        if (stashline.pendingAdditions() == 0)
            total += turn;
        else
            QThread::msleep(1);
    }
    // Without this check, an addition that stored nothing would pass as a fast one.
    if (stashline.records().size() != 1) {
        std::fprintf(stderr, "the addition made %d shelves, not one\n", int(stashline.records().size()));
        giveUp();
    }
    return total;
}

// Builds the stored form of 100 shelves, which main() puts under the defaults key. Shelf i takes
// files i * 5 to i * 5 + 4, wrapping at the end of the list: with 500 paths, shelf 99 gets 495 to
// 499 and no file is used twice. `paths` must not be empty, as its size is the divisor.
QVariantList hundredShelves(const QStringList& paths)
{
    QImage icon(150, 150, QImage::Format_ARGB32);
    QVariantList shelves;
    for (int i = 0; i < 100; ++i) {
        // fill() overwrites every pixel, so one image serves all shelves. 47 and 360 share no
        // factor, so the 100 hues differ: 0, 47, 94 and, for i = 8, 376 % 360 = 16.
        icon.fill(QColor::fromHsv((i * 47) % 360, 170, 230));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        QVariantList items;
        for (int k = 0; k < 5; ++k) {
            items.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("url")},
                                     {QStringLiteral("data"), Bookmarks::getBookmarkData(QUrl::fromLocalFile(
                                                                  paths[(i * 5 + k) % paths.size()]))}});
        }
        shelves.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Shelf %1").arg(i)},
                                   {QStringLiteral("items"), items},
                                   {QStringLiteral("copy"), false},
                                   {QStringLiteral("locked"), false},
                                   {QStringLiteral("icon"), png}});
    }
    return shelves;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    QApplication app(argc, argv);
    useBenchSettings(root.path());
    StashlineController& stashline = StashlineController::sharedStashlineController();

    const QStringList files = makeFiles(root.path() + QStringLiteral("/Files"), 500);
    std::vector<double> additions;
    for (int round = 0; round < kRounds; ++round)
        additions.push_back(addFiles(files));

    // Stored only after the addition rounds, because addFiles() removes this same key.
    UserDefaults::standard().setObject(hundredShelves(files), StashlineController::DefaultsKey);
    std::vector<double> warm, cold;
    for (int round = 0; round < kRounds; ++round) {
        // Outside the timed span: the cold time is the rebuild alone. The warm time follows with
        // no reset in between, so it saves and rebuilds shelves the controller has already read.
        stashline.reset();
        auto start = Clock::now();
        stashline.prepareStashline();
        cold.push_back(seconds(start));
        start = Clock::now();
        stashline.saveStashlines();
        stashline.prepareStashline();
        warm.push_back(seconds(start));
        // The controller counts one more than the stored shelves, hence 101 for 100 and the
        // subtraction in the message.
        if (stashline.numStashlines() != 101) {
            std::fprintf(stderr, "%d shelves were read back, not 100\n", int(stashline.numStashlines() - 1));
            return 1;
        }
    }
    std::printf("Stash Line main-thread time, median of %d rounds; target at most 50 ms each\n", kRounds);
    for (const auto& [what, times] : {std::pair{"add 500 files to a new shelf:    ", &additions},
                                      std::pair{"save and rebuild 100 shelves:    ", &warm},
                                      std::pair{"read 100 saved shelves at launch:", &cold}}) {
        const double time = median(*times);
        // Times are in seconds until printed, so the limit is 0.050; exactly 50 ms still meets it.
        // A miss doesn't stop the remaining rows, and verdict() turns it into the exit status
        // afterwards.
        std::printf("%s       %7.2f ms: %s\n", what, time * 1000, target(time <= 0.050));
    }
    return verdict();
}
