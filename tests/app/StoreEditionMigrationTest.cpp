/*
 * Runs a store edition migration against folders made under the test home, then checks the
 * property list parser on its own. The fixture derives a source folder, a destination folder and a
 * preferences path, and routes log lines into a list. Each migration test lays out files first,
 * then calls copyMasSupportFolder() and compares its result with the destination, the log or the
 * stored defaults. The parser tests feed XML text directly and look at the returned value or the
 * error message.
 */
#include "StoreEditionMigration.h"

#include "PropertyList.h"
#include "TestEnvironment.h"

#include "Log.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// The assertion only leaves this helper, so a test carries on after a failed open. The file is
// flushed and closed when it goes out of scope, before the caller goes on to migrate.
void writeFile(const QString& path, const QByteArray& contents)
{
    // QFile does not create directories. Sections 0 to -2 drop the last path part: "/a/b/c.png"
    // gives "/a/b".
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// The marker keeps a file that cannot be opened apart from an empty one, and shows up readably in
// a failed comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class StoreEditionMigrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_source = TestEnvironment::home() + QStringLiteral("/Library/Containers/store/Application Support/Quorvane");
        m_destination = TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3");
        m_preferences = TestEnvironment::home() + QStringLiteral("/Library/Containers/store/Preferences/prefs.plist");
        Log::setSink([this](const QString& line) { m_log << line; });
    }

    // Holds files at three depths, so a copy that stops at the top level or at the first subfolder
    // is noticed.
    void makeStoreEdition()
    {
        writeFile(m_source + QStringLiteral("/Actions.qvdb"), "store database");
        writeFile(m_source + QStringLiteral("/Icons/12.png"), "store icon");
        writeFile(m_source + QStringLiteral("/Actions/Resize.qvbundle/action.rb"), "puts 1");
    }

    // What a user who deleted only the database still has.
    void makePresentData()
    {
        writeFile(m_destination + QStringLiteral("/Icons/7.png"), "own icon");
        writeFile(m_destination + QStringLiteral("/Actions/Mine.quorvane"), "own action");
    }

    // Built anew at each call from the current paths, so tests can arrange the files after SetUp.
    StoreEditionMigration migration() const { return StoreEditionMigration(m_source, m_destination, m_preferences); }

    QString m_source;
    QString m_destination;
    QString m_preferences;
    QStringList m_log;
};
} // namespace

// The source folder exists and holds an icon, but no Actions.qvdb. The database alone decides
// whether there is something to migrate; without it the call answers false and logs nothing.
TEST_F(StoreEditionMigrationTest, WithoutAStoreDatabaseNothingHappens)
{
    makePresentData();
    writeFile(m_source + QStringLiteral("/Icons/12.png"), "store icon");
    QFile::copy(TestEnvironment::fixturesPath() + QStringLiteral("/startup/store-preferences.plist"), m_preferences);

    EXPECT_FALSE(migration().copyMasSupportFolder());
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_EQ(readFile(m_destination + QStringLiteral("/Actions/Mine.quorvane")), "own action");
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(QStringLiteral("GridIconSize")));
}

TEST_F(StoreEditionMigrationTest, TheStoreEditionsFolderAndPreferencesAreTakenOver)
{
    makeStoreEdition();
    makePresentData();
    // Links are copied as links, never followed; pipes are left out.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nowhere/at/all"), m_source + QStringLiteral("/dangling")));
    // Opening a pipe for reading waits for a writer, so a copy that treated it as a plain file
    // would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_source + QStringLiteral("/pipe")).constData(), 0600), 0);
    // QFile::copy needs an existing target directory, and makeStoreEdition() creates none for the
    // preferences.
    QDir().mkpath(QFileInfo(m_preferences).absolutePath());
    ASSERT_TRUE(QFile::copy(TestEnvironment::fixturesPath() + QStringLiteral("/startup/store-preferences.plist"),
                            m_preferences));
    // Differs from the 80 expected after the migration, so the later check proves that a present
    // value is replaced.
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));

    ASSERT_TRUE(migration().copyMasSupportFolder());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Migrating Quorvane settings from Mac App Store version")));
    EXPECT_EQ(readFile(m_destination + QStringLiteral("/Actions.qvdb")), "store database");
    EXPECT_EQ(readFile(m_destination + QStringLiteral("/Icons/12.png")), "store icon");
    EXPECT_EQ(readFile(m_destination + QStringLiteral("/Actions/Resize.qvbundle/action.rb")), "puts 1");
    // The folder is replaced, not merged.
    EXPECT_FALSE(QFile::exists(m_destination + QStringLiteral("/Actions/Mine.quorvane")));
    // The link's target does not exist, and QFile::exists() would follow the link and answer
    // false; the link itself has to be inspected.
    EXPECT_EQ(QFileInfo(m_destination + QStringLiteral("/dangling")).symLinkTarget(),
              QStringLiteral("/nowhere/at/all"));
    EXPECT_FALSE(QFileInfo::exists(m_destination + QStringLiteral("/pipe")));
    // A temporary or backup folder left beside the destination would appear as a second entry.
    EXPECT_EQ(QDir(QFileInfo(m_destination).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Quorvane 3")});

    // Every key of the preferences replaces the present value, and is on disk.
    UserDefaults::resetStandard();
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("GridIconSize")), 80);
    // A false could also come from an absent key, so presence is checked before the value.
    EXPECT_TRUE(defaults.hasStoredValue(QStringLiteral("PlaySounds")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("PlaySounds")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("AssignedServiceKeys")));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("CurrentAppVersion")), 3.2);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("DevelopPreferredLanguage")), QStringLiteral("Python"));
    const QVariantList shared = defaults.arrayForKey(QStringLiteral("RecentlyShared"));
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("holiday & more.png"));
}

TEST_F(StoreEditionMigrationTest, MissingOrUnreadablePreferencesStillMigrateTheFolder)
{
    // A null array stands for no file. The explicit length counts eight letters and digits plus
    // the two control bytes.
    for (const QByteArray& preferences : {QByteArray(), QByteArray("bplist00\x01\x02", 10)}) {
        SCOPED_TRACE(preferences.isNull() ? "missing" : "binary");
        // Without this, the second round could pass on the database copied in the first.
        QDir(m_destination).removeRecursively();
        makeStoreEdition();
        QFile::remove(m_preferences);
        if (!preferences.isNull())
            writeFile(m_preferences, preferences);
        EXPECT_TRUE(migration().copyMasSupportFolder());
        EXPECT_EQ(readFile(m_destination + QStringLiteral("/Actions.qvdb")), "store database");
    }
}

TEST_F(StoreEditionMigrationTest, AFailedCopyLeavesThePresentDataAsItWas)
{
    makeStoreEdition();
    makePresentData();
    // A file too big for this process to write makes the copy fail halfway.
    writeFile(m_source + QStringLiteral("/Icons/big.png"), QByteArray(256 * 1024, 'x'));
    QDir().mkpath(QFileInfo(m_preferences).absolutePath());
    QFile::copy(TestEnvironment::fixturesPath() + QStringLiteral("/startup/store-preferences.plist"), m_preferences);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // 64 KiB lets the small files through and stops the 256 KiB icon. Only the soft limit is
    // lowered, so the process may raise it again.
    small.rlim_cur = 64 * 1024;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error the migration can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool migrated = migration().copyMasSupportFolder();
    // The limit applies to the whole process, so it is lifted before any check writes output, and
    // before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(migrated);
    // Only the beginning is compared, since the reason after the colon comes from the failure
    // itself.
    const QString prefix =
        QStringLiteral("Error copying Application Support directory from %1 to %2: ").arg(m_source, m_destination);
    EXPECT_TRUE(std::any_of(m_log.begin(), m_log.end(), [&](const QString& line) { return line.startsWith(prefix); }))
        << m_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readFile(m_destination + QStringLiteral("/Icons/7.png")), "own icon");
    EXPECT_EQ(readFile(m_destination + QStringLiteral("/Actions/Mine.quorvane")), "own action");
    // The database must not arrive even if it was copied before the big icon failed.
    EXPECT_FALSE(QFile::exists(m_destination + QStringLiteral("/Actions.qvdb")));
    EXPECT_EQ(QDir(QFileInfo(m_destination).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Quorvane 3")});
    // No preference was taken over from a migration that did not happen.
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(QStringLiteral("GridIconSize")));
}

TEST(PropertyList, ValuesOfEveryKindAreRead)
{
    // The data element is split over indented lines: "aGVs" and "bG8=" decode to "hel" and "lo"
    // once the whitespace is skipped.
    const QByteArray xml = R"(<?xml version="1.0"?>
<plist version="1.0"><dict>
  <key>s</key><string>text &lt;here&gt;</string>
  <key>i</key><integer>-42</integer>
  <key>r</key><real>2.5</real>
  <key>t</key><true/>
  <key>f</key><false/>
  <key>d</key><date>2014-03-01T12:30:00Z</date>
  <key>b</key><data>
    aGVs
    bG8=
  </data>
  <key>a</key><array><integer>1</integer><string>two</string><dict/></array>
  <key>empty</key><string></string>
</dict></plist>)";
    QString error;
    const auto value = PropertyList::parse(xml, &error);
    ASSERT_TRUE(value) << error.toStdString();
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value("s").toString(), QStringLiteral("text <here>"));
    EXPECT_EQ(map.value("i").toLongLong(), -42);
    EXPECT_DOUBLE_EQ(map.value("r").toDouble(), 2.5);
    // toBool() would also turn a number into true, so the stored type is checked first.
    EXPECT_EQ(map.value("t").typeId(), QMetaType::Bool);
    EXPECT_TRUE(map.value("t").toBool());
    EXPECT_FALSE(map.value("f").toBool());
    EXPECT_EQ(map.value("d").toDateTime(), QDateTime(QDate(2014, 3, 1), QTime(12, 30), Qt::UTC));
    EXPECT_EQ(map.value("b").toByteArray(), QByteArray("hello"));
    const QVariantList array = map.value("a").toList();
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[1].toString(), QStringLiteral("two"));
    EXPECT_EQ(array[2].typeId(), QMetaType::QVariantMap);
    // An empty string reads the same as an absent key, so only contains() shows that the entry was
    // kept.
    EXPECT_TRUE(map.contains("empty"));
}

TEST(PropertyList, BrokenListsAreRefused)
{
    // Arrays are opened a hundred deep and none is closed, so the text ends inside the innermost
    // one.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    const QByteArray cases[] = {
        "",
        "bplist00",
        "<html/>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>k</key></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><dict><key>k</key><unknown/></dict></plist>",
        "<plist><dict><key>k</key><string>unclosed</dict></plist>",
        deep,
    };
    for (const QByteArray& xml : cases) {
        // Fresh for each case, so a message from an earlier one cannot satisfy the check. Output
        // is cut to 80 bytes because the nested case is 707 long.
        QString error;
        EXPECT_FALSE(PropertyList::parse(xml, &error)) << xml.left(80).toStdString();
        EXPECT_FALSE(error.isEmpty()) << xml.left(80).toStdString();
    }
}
