// Reading a drop's files: plain files at once, promised files through the two-phase wait on the
// scheduler's fake clock, with stand-in sources that write their files late or never.

#include "PasteboardFiles.h"

#include "Log.h"
#include "PasteboardFilesReceiver.h"
#include "Scheduler.h"
#include "Task.h"
#include "TasksController.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QObject>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Stands in for the part of the program that waits for files. It keeps each delivery in order and
// counts failures, so a test can tell one call from two and a failure from silence.
class RecordingReceiver : public QObject, public PasteboardFilesReceiver {
public:
    struct Delivery {
        QStringList paths;
        bool fromPromise = false;
        bool copyOnly = false;
    };
    void pasteboardFilesArrived(const QStringList& paths, bool fromPromise, bool copyOnlyTypes) override
    {
        deliveries.push_back({paths, fromPromise, copyOnlyTypes});
    }
    void failedToRetrievePasteboardFiles() override { ++failures; }

    std::vector<Delivery> deliveries;
    int failures = 0;
};

// Replaces the whole file and is true when all bytes were taken. An empty array is a valid call: 0
// bytes written equals size 0, which is how the tests create items without content. The file is
// closed, and its bytes flushed, when the function returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A drag of an image out of a web page; `extraFormat` marks e.g. a drag from the Chrome browser.
PasteboardData imageDrag(const QString& extraFormat = QString())
{
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/images/cat.png"))});
    // The bytes need not be a valid picture, since they are only copied to a file and compared
    // there.
    mime.setData(QStringLiteral("image/png"), QByteArray("\x89PNG fake bytes"));
    if (!extraFormat.isEmpty())
        mime.setData(extraFormat, QByteArray());
    return PasteboardData::fromMimeData(&mime);
}

class PasteboardFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With the fake clock a wait of many seconds passes in one call to advance, and each test
        // decides at which moment it looks.
        Scheduler::shared().useFakeClock(true);
        Log::setSink([this](const QString& line) { m_log << line; });
    }
    // An empty writer brings back the program's own way of writing a promise. It also drops the
    // test's lambda, which may hold references to variables that end with the test.
    void TearDown() override { PasteboardFiles::setFilePromiseWriter({}); }

    static void advance(double seconds) { Scheduler::shared().advance(seconds); }
    // Compares whole lines, so a message with extra words before or after it does not count.
    bool logged(const QString& line) const { return m_log.contains(line); }

    QString file(const QString& name)
    {
        const QString path = TestEnvironment::home() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path, "content"));
        return path;
    }

    RecordingReceiver m_receiver;
    QStringList m_log;
};

} // namespace

TEST_F(PasteboardFilesTest, PlainFilesArriveOnceBeforeTheCallReturns)
{
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    const auto files = PasteboardFiles::create();
    files->setDelegate(&m_receiver);

    files->getFilesFromDraggingPasteboard(PasteboardData::withFiles({a, b}));

    // The clock was not moved since the call, so a delivery put off to a later turn would fail
    // here.
    ASSERT_EQ(m_receiver.deliveries.size(), 1u);
    EXPECT_EQ(m_receiver.deliveries[0].paths, (QStringList{a, b}));
    EXPECT_FALSE(m_receiver.deliveries[0].fromPromise);
    EXPECT_FALSE(m_receiver.deliveries[0].copyOnly);
    EXPECT_FALSE(files->isWaiting());
}

TEST_F(PasteboardFilesTest, ADropWithoutFilesCallsNobody)
{
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/page"))});
    mime.setText(QStringLiteral("page"));
    const auto files = PasteboardFiles::create();
    files->setDelegate(&m_receiver);

    files->getFilesFromDraggingPasteboard(PasteboardData::fromMimeData(&mime));
    // Gives a wait that was started by mistake the time to report something, before silence is
    // checked.
    advance(1);

    EXPECT_TRUE(m_receiver.deliveries.empty());
    EXPECT_EQ(m_receiver.failures, 0);
}

TEST_F(PasteboardFilesTest, LateSourceIsAwaitedInTwoPhases)
{
    QString promiseFolder;
    // Two items appear empty (one under a temporary name), and get their content later.
    PasteboardFiles::setFilePromiseWriter([&](const PasteboardData&, const QString& folder) {
        promiseFolder = folder;
        // The timeline: at 0.05 seconds both items appear empty, at 0.1 seconds they get their
        // content. The test looks at 0.04, 0.06 and 0.16 seconds, so once before, once between and
        // once after.
        Scheduler::shared().callAfter(0.05, [folder] {
            writeFile(folder + QStringLiteral("/a.png"), QByteArray());
            writeFile(folder + QStringLiteral("/b.png.exporting"), QByteArray());
        });
        Scheduler::shared().callAfter(0.1, [folder] {
            writeFile(folder + QStringLiteral("/a.png"), "a");
            // The name changes after the first phase has counted the item, so the delivered paths
            // have to come from what the folder holds at the end.
            QFile::rename(folder + QStringLiteral("/b.png.exporting"), folder + QStringLiteral("/b.png"));
            writeFile(folder + QStringLiteral("/b.png"), "b");
        });
        // The number of items the source promises, which the wait takes as its expected count.
        return 2;
    });
    const auto files = PasteboardFiles::create();
    files->setDelegate(&m_receiver);

    files->getFilesFromDraggingPasteboard(imageDrag());
    // The promise gets a folder of its own directly inside the shared one, not the shared one
    // itself.
    EXPECT_EQ(QFileInfo(promiseFolder).path(), PasteboardFiles::promiseFolderPath());
    EXPECT_EQ(files->tmpDirectory(), promiseFolder);
    EXPECT_EQ(files->expectedNumFiles(), 2);
    EXPECT_TRUE(files->waitingForItemCreation());

    advance(0.04);
    EXPECT_TRUE(files->waitingForItemCreation());
    advance(0.02);
    // Both items exist: the second phase waits for their content.
    EXPECT_FALSE(files->waitingForItemCreation());
    EXPECT_TRUE(files->isWaiting());
    EXPECT_TRUE(m_receiver.deliveries.empty());

    advance(0.1);
    ASSERT_EQ(m_receiver.deliveries.size(), 1u);
    const auto& delivery = m_receiver.deliveries[0];
    EXPECT_EQ(delivery.paths,
              (QStringList{promiseFolder + QStringLiteral("/a.png"), promiseFolder + QStringLiteral("/b.png")}));
    EXPECT_TRUE(delivery.fromPromise);
    EXPECT_TRUE(delivery.copyOnly);
    EXPECT_FALSE(files->isWaiting());

    // Much longer than the wait allows, so a timeout or a repeated delivery that was still pending
    // would show up now.
    advance(20);
    EXPECT_EQ(m_receiver.deliveries.size(), 1u);
    EXPECT_EQ(m_receiver.failures, 0);
}

// Makes three drops in a row without a writer of its own, and checks which drop folders remain
// after each one.
TEST_F(PasteboardFilesTest, TheDropsOwnContentsAreWrittenIntoAFreshFolderOfTheirOwn)
{
    const QString root = PasteboardFiles::promiseFolderPath();
    ASSERT_FALSE(root.isEmpty());
    // Both a folder with a file in it and a loose file are left behind, so the clean-up has to
    // remove either kind.
    QDir().mkpath(root + QStringLiteral("/left over"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/left over/old.png"), "old"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/older.png"), "old"));
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    // Makes one complete drop with a new object and returns its folder. The contents are already
    // in the drag, so a hundredth of a second is enough for the delivery.
    const auto drop = [&] {
        const auto files = PasteboardFiles::create();
        files->setDelegate(&m_receiver);
        files->getFilesFromDraggingPasteboard(imageDrag());
        advance(0.01);
        EXPECT_EQ(QFileInfo(files->tmpDirectory()).path(), root);
        return files->tmpDirectory();
    };

    const QString first = drop();
    ASSERT_EQ(m_receiver.deliveries.size(), 1u);
    EXPECT_EQ(m_receiver.deliveries[0].paths, QStringList{first + QStringLiteral("/cat.png")});
    // What earlier runs left is gone; the drop's folder holds only its file.
    EXPECT_EQ(entries(root), QStringList{QFileInfo(first).fileName()});
    EXPECT_EQ(entries(first), QStringList{QStringLiteral("cat.png")});
    QFile written(first + QStringLiteral("/cat.png"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("\x89PNG fake bytes"));
    // The private folder that holds it all is only for this user.
    EXPECT_EQ(QFileInfo(QFileInfo(root).path()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
              QFileDevice::Permissions());

    // A task still reads the first drop's file: a second drop leaves it where it is.
    const auto task = Task::create();
    // The task's items are what ties it to the folder. While it is in the controller, the next
    // drop must spare the folder its file lies in.
    task->setItems(m_receiver.deliveries[0].paths);
    TasksController::sharedTasksController().addTask(task);
    const QString second = drop();
    ASSERT_EQ(m_receiver.deliveries.size(), 2u);
    EXPECT_NE(second, first);
    EXPECT_EQ(m_receiver.deliveries[1].paths, QStringList{second + QStringLiteral("/cat.png")});
    // The file itself is checked and not only the folder, because it is the file the task still
    // has to read.
    EXPECT_TRUE(QFile::exists(first + QStringLiteral("/cat.png")));

    // Once that task has ended, the next drop takes both earlier folders away.
    TasksController::sharedTasksController().removeTask(task.get());
    const QString third = drop();
    // Three drops were made and one folder is left. The second folder goes as well, since no task
    // was ever given its file.
    EXPECT_EQ(entries(root), QStringList{QFileInfo(third).fileName()});
}

TEST_F(PasteboardFilesTest, APromiseNeverKeptTimesOut)
{
    struct Case {
        const char* name;
        QString extraFormat;
        // The source creates its item but never gives it content (the second phase times out).
        bool createsEmptyItem;
        // Both times are steps of the clock and add up. The Chrome case still waits at 0.05
        // seconds and has failed by 0.35; the others still wait at 9 seconds and have failed by
        // 11.
        double stillWaitingAfter;
        double failedAfter;
        bool chromeAlert;
    };
    const std::vector<Case> cases = {
        {"Chrome, nothing written", QStringLiteral("chromium/x-renderer-taint"), false, 0.05, 0.3, true},
        {"other source, nothing written", QString(), false, 9.0, 2.0, false},
        {"other source, empty item", QString(), true, 9.0, 2.0, false},
    };
    for (const Case& c : cases) {
        Scheduler::shared().reset();
        Scheduler::shared().useFakeClock(true);
        m_log.clear();
        // A receiver for each case, so that its failures are counted from zero.
        RecordingReceiver receiver;
        // The list of alerts goes on growing from case to case, so only the difference to this
        // number belongs to the current one.
        const size_t alertsBefore = TestEnvironment::alerts().size();
        // The empty item is there before the wait begins, which ends the first phase and lets the
        // second one run into the limit. Without it the first phase runs into the limit itself.
        PasteboardFiles::setFilePromiseWriter([&](const PasteboardData&, const QString& folder) {
            if (c.createsEmptyItem)
                writeFile(folder + QStringLiteral("/photo.jpg"), QByteArray());
            return 1;
        });
        const auto files = PasteboardFiles::create();
        files->setDelegate(&receiver);
        files->getFilesFromDraggingPasteboard(imageDrag(c.extraFormat));

        advance(c.stillWaitingAfter);
        EXPECT_TRUE(files->isWaiting()) << c.name;
        // Tells the two phases apart: an empty item leaves the object waiting, but no longer for
        // the item to appear.
        EXPECT_EQ(files->waitingForItemCreation(), !c.createsEmptyItem) << c.name;
        EXPECT_EQ(receiver.failures, 0) << c.name;
        advance(c.failedAfter);
        EXPECT_FALSE(files->isWaiting()) << c.name;
        EXPECT_EQ(receiver.failures, 1) << c.name;
        EXPECT_TRUE(receiver.deliveries.empty()) << c.name;
        EXPECT_TRUE(logged(QStringLiteral("ERROR: File promise MAX_WAIT_TRIES exceeded."))) << c.name;

        const auto& alerts = TestEnvironment::alerts();
        // The alert belongs to the Chrome case only. The ASSERT stops the test before
        // alerts.back() could read another alert or an empty list.
        ASSERT_EQ(alerts.size() - alertsBefore, c.chromeAlert ? 1u : 0u) << c.name;
        if (c.chromeAlert) {
            EXPECT_EQ(alerts.back().title, QStringLiteral("Drag failed due to Chrome bug"));
            EXPECT_EQ(alerts.back().style, Alert::Style::Critical);
            EXPECT_TRUE(alerts.back().text.startsWith(QStringLiteral("There is a known issue with Chrome 69+")));
        }
        // After the limit the wait must be over for good, so more time may not bring a second
        // failure.
        advance(20);
        EXPECT_EQ(receiver.failures, 1) << c.name;
    }
}

TEST_F(PasteboardFilesTest, APromiseNotAcceptedDeliversNothing)
{
    // A count of 0 means that the source refused the promise. No wait begins, and unlike a timeout
    // this is logged without telling the receiver of a failure.
    PasteboardFiles::setFilePromiseWriter([](const PasteboardData&, const QString&) { return 0; });
    const auto files = PasteboardFiles::create();
    files->setDelegate(&m_receiver);

    files->getFilesFromDraggingPasteboard(imageDrag());
    advance(20);

    EXPECT_FALSE(files->isWaiting());
    EXPECT_TRUE(logged(QStringLiteral("Failed to create file from NSFilesPromisePboardType")));
    EXPECT_TRUE(m_receiver.deliveries.empty());
    EXPECT_EQ(m_receiver.failures, 0);
}

TEST_F(PasteboardFilesTest, APrivateFolderTakenOverByAnotherIsNotUsed)
{
    const QString elsewhere = TestEnvironment::home() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/filepromise")));
    // This file shows whether the clean-up before a drop went through the link, as it would have
    // been deleted then.
    ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/filepromise/keep.txt"), "keep"));
    // Has to be the same path the program uses for its private folder, the temporary folder plus
    // the user's number, for example quorvane-1000 for user 1000.
    const QString privateFolder = QDir::tempPath() + QStringLiteral("/quorvane-") + QString::number(getuid());
    // A link cannot be created where something already exists, so a real folder from an earlier
    // test goes first.
    QDir(privateFolder).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, privateFolder));

    // An empty path is how the refusal of the folder is reported; the drop below then has nowhere
    // to write.
    EXPECT_TRUE(PasteboardFiles::promiseFolderPath().isEmpty());
    const auto files = PasteboardFiles::create();
    files->setDelegate(&m_receiver);
    files->getFilesFromDraggingPasteboard(imageDrag());
    advance(1);

    // Neither the clean-up nor the drop may have reached the folder behind the link: the old file
    // is still there and no new one was added.
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/filepromise/keep.txt")));
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/filepromise/cat.png")));
    EXPECT_TRUE(m_receiver.deliveries.empty());
}

TEST_F(PasteboardFilesTest, AReceiverGoneBeforeDeliveryIsNotCalled)
{
    QString promiseFolder;
    PasteboardFiles::setFilePromiseWriter([&](const PasteboardData&, const QString& folder) {
        promiseFolder = folder;
        // The file lands only after 0.05 seconds of clock time, which leaves room to destroy the
        // receiver while the wait is running.
        Scheduler::shared().callAfter(0.05, [folder] { writeFile(folder + QStringLiteral("/late.png"), "late"); });
        return 1;
    });
    auto receiver = std::make_unique<RecordingReceiver>();
    {
        // The test's own handle ends with this block as well, so nothing in the test keeps the
        // wait going.
        const auto files = PasteboardFiles::create();
        files->setDelegate(receiver.get());
        files->getFilesFromDraggingPasteboard(imageDrag());
    }
    // From here on the pointer given to setDelegate leads to a destroyed object. A delivery
    // through it would use freed memory, so the test fails by crashing rather than by a wrong
    // count.
    receiver.reset();
    advance(1);
    // The wait ran to its end with nobody left to tell.
    EXPECT_TRUE(QFile::exists(promiseFolder + QStringLiteral("/late.png")));
}
