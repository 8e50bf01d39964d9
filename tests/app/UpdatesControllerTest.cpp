// The Updates pane on real widgets over the real updater settings, and the updater's check against a
// version list served by the local HTTP server.
#include "UpdatesController.h"

#include "PreferencesController.h"

#include "DirectoryLocations.h"
#include "Leftovers.h"
#include "HttpServer.h"
#include "TestEnvironment.h"

#include "Scheduler.h"
#include "SoftwareUpdater.h"
#include "UserDefaults.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The updater is one shared object that outlives each test, so SetUp writes known settings first
// and builds the controller on them afterwards; without that the widgets would show what an
// earlier test left behind.
class UpdatesPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
        updater.setAutomaticallyChecksForUpdates(true);
        updater.setSendsSystemProfile(false);
        // In seconds: 7 * 86400 = 604800, which the pane has to show as "Weekly".
        updater.setUpdateCheckInterval(604800);
        updater.setAllowedTags({});
        pane = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(pane.get());
        layout->addWidget(new QLabel(QStringLiteral("placeholder")));
        // The settings must be in place before this line, because the first test reads the widgets
        // without calling prepareUpdatesPanel.
        controller = new UpdatesController(pane.get(), updater);
    }

    // TearDown also runs after a failed assertion, so a test that stops while "beta" is allowed
    // does not pass the tag on to later tests.
    void TearDown() override { SoftwareUpdater::sharedUpdater().setAllowedTags({}); }

    std::unique_ptr<QWidget> pane;
    UpdatesController* controller = nullptr;
};

} // namespace

TEST_F(UpdatesPaneTest, ThePaneShowsTheSettingsAndChangesThem)
{
    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    EXPECT_EQ(controller->intervalSelector()->currentText(), QStringLiteral("Weekly"));
    EXPECT_TRUE(controller->automaticallyCheckForUpdatesBox()->isChecked());
    EXPECT_TRUE(controller->intervalSelector()->isEnabled());
    EXPECT_FALSE(controller->includeSystemProfileBox()->isChecked());
    EXPECT_FALSE(controller->showBetaVersionsBox()->isChecked());
    EXPECT_EQ(controller->currentVersion()->text(),
              QStringLiteral("Version %1 Build %2").arg(SoftwareUpdater::programVersion(), QV_BUILD_NUMBER));
    // Before any check: the words in the disabled colour.
    EXPECT_EQ(controller->lastCheckedTime()->text(), QStringLiteral("Last Check: Not yet checked"));
    EXPECT_FALSE(controller->lastCheckedTime()->isEnabled());

    // The seconds each item stands for: an hour, 24 * 3600 = 86400, seven days, and a month
    // counted as 30 days, 30 * 86400 = 2592000.
    const struct {
        int index;
        qint64 seconds;
    } intervals[] = {{0, 3600}, {1, 86400}, {2, 604800}, {3, 2592000}};
    for (const auto& c : intervals) {
        controller->intervalSelector()->setCurrentIndex(c.index);
        // QComboBox sends activated when a user picks an item, not when code calls
        // setCurrentIndex, so the test emits it by hand to play the user's choice.
        Q_EMIT controller->intervalSelector()->activated(c.index);
        EXPECT_EQ(updater.updateCheckInterval(), c.seconds);
    }
    // An interval no item has leaves the pop-up without a selection.
    updater.setUpdateCheckInterval(1234);
    // The panel is asked to read the settings again; 1234 matches none of the four intervals
    // above, so the selector must end at -1, the index QComboBox uses for no selection.
    controller->prepareUpdatesPanel();
    EXPECT_EQ(controller->intervalSelector()->currentIndex(), -1);

    // click() toggles the box and sends its signals as a mouse click would. The first click turns
    // checking off and greys the interval, the second brings both back.
    controller->automaticallyCheckForUpdatesBox()->click();
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(controller->intervalSelector()->isEnabled());
    controller->automaticallyCheckForUpdatesBox()->click();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(controller->intervalSelector()->isEnabled());

    // The profile box is stored; nothing is sent anywhere.
    controller->includeSystemProfileBox()->click();
    EXPECT_TRUE(updater.sendsSystemProfile());
    // The flag is read a second time after the standard defaults are reset, so it has to outlast
    // that call.
    UserDefaults::resetStandard();
    EXPECT_TRUE(updater.sendsSystemProfile());
}

TEST_F(UpdatesPaneTest, BetaVersionsOnChecksAtOnceAndOffChecksNothing)
{
    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    int checks = 0;
    // The controller is the context object, so Qt drops this connection when the controller is
    // destroyed, although the updater lives on.
    QObject::connect(&updater, &SoftwareUpdater::checkStarted, controller, [&] { ++checks; });
    // One click has to store the setting, allow the tag and start a check. The count is read with
    // no wait in between, so checkStarted must be emitted before click() returns.
    controller->showBetaVersionsBox()->click();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(UpdatesController::ShowBetaVersionsKey));
    EXPECT_EQ(updater.allowedTags(), QStringList{QStringLiteral("beta")});
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(controller->lastCheckedTime()->isEnabled());
    EXPECT_NE(controller->lastCheckedTime()->text(), QStringLiteral("Last Check: Not yet checked"));
    controller->showBetaVersionsBox()->click();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(UpdatesController::ShowBetaVersionsKey));
    EXPECT_TRUE(updater.allowedTags().isEmpty());
    // Still 1: switching beta versions off clears the tag but starts no second check.
    EXPECT_EQ(checks, 1);
    // Without a feed address the check says where updates come from.
    controller->checkForUpdatesButton()->click();
    EXPECT_EQ(checks, 2);
    // One alert in total also means that the check started by the beta box showed none. The ASSERT
    // keeps back() from being called on an empty list.
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts().back().text,
              QStringLiteral("Quorvane is updated through your system's package manager."));
}

TEST(SoftwareUpdaterFeed, OnlyANewerAllowedVersionIsOffered)
{
    // One version a line, with an optional tab and tag. The order is mixed on purpose, since 3.5.2
    // follows 3.6.0, and "3.10junk" would beat 3.6.0 if its leading number were accepted.
    const QString list = QStringLiteral("3.4.9\n3.5.0\t\n3.6.0\tbeta\n3.5.2\n3.10junk\nwords\n");
    const struct {
        QString current;
        QStringList tags;
        // An empty result means no offer. Going from 3.5.2 gives none because an equal version is
        // not newer and 3.6.0 needs the beta tag. Going from 3.5.10 gives none because parts
        // compare as numbers, 10 > 2; compared as text, 3.5.2 would win.
        QString newer;
    } cases[] = {
        {"3.5.0", {}, "3.5.2"},         {"3.5.0", {"beta"}, "3.6.0"}, {"3.5.2", {}, QString()},
        {"3.6.0", {"beta"}, QString()}, {"3.5.10", {}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current.toStdString());
        EXPECT_EQ(SoftwareUpdater::newestAllowedVersion(list, c.current, c.tags), c.newer);
    }
}

TEST(SoftwareUpdaterFeed, ACheckReadsTheListAtTheFeedAddressAndDownloadsNothingElse)
{
    HttpServer server;
    ASSERT_TRUE(server.start());
    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    // As the program's start does.
    updater.setTemporaryFolders(&DirectoryLocations::uniqueTemporaryDirectory,
                                [](const QString& folder) { return Leftovers::removeTree(folder); });
    // The address must be stored before the first check. It stays the same for all cases; what
    // changes is the answer the server gives there.
    UserDefaults::standard().setObject(server.baseUrl() + QStringLiteral("/versions"), SoftwareUpdater::FeedURLKey);
    const QString current = SoftwareUpdater::programVersion();
    // A background check speaks up just for a version it can offer. The same untagged-only result
    // or 404 that stays silent in the background gets an alert when the user asked.
    const struct {
        QByteArray list;
        int status;
        bool userInitiated;
        QString title; // empty: no alert
    } cases[] = {
        {"99.0\n", 200, false, "Quorvane 99.0 is available"}, {"99.0\tbeta\n", 200, false, QString()},
        {"99.0\tbeta\n", 200, true, "You're up to date"},     {"", 404, false, QString()},
        {"", 404, true, "The update check failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.toStdString() + " " + std::to_string(c.status) + (c.userInitiated ? " asked" : ""));
        server.route("/versions", HttpServer::Response{c.status, "text/plain", c.list, {}});
        // Alerts pile up over the cases, so each case compares against the count taken before its
        // check.
        const size_t before = TestEnvironment::alerts().size();
        bool finished = false;
        // Connected before the check starts, so that an early finish is not missed. The lambda
        // refers to this round's finished, hence the disconnect once the wait is over.
        const QMetaObject::Connection connection =
            QObject::connect(&updater, &SoftwareUpdater::checkFinished, [&] { finished = true; });
        if (c.userInitiated)
            updater.checkForUpdates();
        else
            updater.checkForUpdatesInBackground();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
        // QString() is null while the titles written as literals are not, so isNull tells the
        // silent cases apart.
        if (c.title.isNull()) {
            EXPECT_EQ(TestEnvironment::alerts().size(), before);
        } else {
            ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
            EXPECT_EQ(TestEnvironment::alerts().back().title, c.title);
        }
    }
    // Even the case that offered 99.0 may not have fetched anything beyond the list.
    for (const HttpServer::Request& request : server.requests())
        EXPECT_EQ(request.path, QByteArray("/versions"));
    EXPECT_EQ(current, SoftwareUpdater::programVersion());
}

TEST(UpdatesPane, ThePreferencesWindowFillsThePaneEachTimeItIsChosen)
{
    Scheduler::shared().useFakeClock(true);
    PreferencesController prefs;
    UpdatesController* controller = nullptr;
    // Both hooks must be set before the window is shown. Showing the General pane already builds
    // the Updates pane, as the ASSERT on controller below demands, and the prepare hook uses that
    // pointer.
    prefs.hooks().setupUpdatesPane = [&](QWidget* view) {
        controller = new UpdatesController(view, SoftwareUpdater::sharedUpdater());
    };
    prefs.hooks().prepareUpdatesPanel = [&] { controller->prepareUpdatesPanel(); };
    SoftwareUpdater::sharedUpdater().setUpdateCheckInterval(86400);
    prefs.showPrefsWithViewIdentifier(PreferencesController::General);
    ASSERT_TRUE(controller);
    // Changed elsewhere meanwhile: the pane shows it when chosen.
    SoftwareUpdater::sharedUpdater().setUpdateCheckInterval(3600);
    prefs.toolbarItem(PreferencesController::Updates)->trigger();
    Scheduler::shared().advance(1);
    // The pane was built while the interval was 86400, so "Hourly" shows that choosing the pane
    // brought in the later 3600.
    EXPECT_EQ(controller->intervalSelector()->currentText(), QStringLiteral("Hourly"));
    EXPECT_TRUE(controller->checkForUpdatesButton()->isVisible());
    const QString shots = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(shots);
    EXPECT_TRUE(prefs.window()->grab().save(shots + QStringLiteral("/updates-pane.png")));
    prefs.window()->hide();
}
