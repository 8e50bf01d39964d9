/*
 * Takes the shared updater through one sequence: three settings are written and read back, then a
 * background check and a requested check run on the same object. The order matters, since the
 * first expectations need a store that holds none of these settings yet.
 */
#include "SoftwareUpdater.h"

#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(SoftwareUpdater, SettingsAreStoredAndChecksOnlyRecordTheirTime)
{
    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    EXPECT_FALSE(SoftwareUpdater::hasAutomaticChecksSetting());
    EXPECT_FALSE(updater.lastUpdateCheckDate().isValid());

    updater.setAutomaticallyChecksForUpdates(false);
    updater.setSendsSystemProfile(true);
    updater.setUpdateCheckInterval(604800);
    EXPECT_TRUE(SoftwareUpdater::hasAutomaticChecksSetting());
    // The settings outlive the process: read them through a fresh settings object.
    UserDefaults::resetStandard();
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(updater.sendsSystemProfile());
    EXPECT_EQ(updater.updateCheckInterval(), 604800);

    QSignalSpy checks(&updater, &SoftwareUpdater::checkStarted);
    // Starting one second early leaves room for a check date kept in whole seconds, which can lie
    // up to 999 ms before the clock reading.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    updater.checkForUpdatesInBackground();
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    EXPECT_GE(updater.lastUpdateCheckDate(), before);

    // A check the person asked for says where updates come from instead of pretending to look.
    updater.checkForUpdates();
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts()[0].text,
              QStringLiteral("Quorvane is updated through your system's package manager."));
    // The spy was attached before either check, so entry 0 is the background one and entry 1 the
    // requested one.
    ASSERT_EQ(checks.count(), 2);
    EXPECT_FALSE(checks.at(0).at(0).toBool());
    EXPECT_TRUE(checks.at(1).at(0).toBool());
}
