/*
 * Exercises the shared settings object from its simple lookups to its handling of files it can't
 * load or save. Values come from two layers, stored ones over registered defaults, and the first
 * tests check how these combine, persist and signal changes. The later tests lay a damaged, huge
 * or unwritable file, then call resetStandard so that the next standard() opens it, which stands
 * for a restart of the program. They compare the number of recorded alerts with a count taken
 * beforehand, because the list of alerts is shared and grows. Cases that depend on file modes hold
 * a guard that takes away root's override.
 */
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

TEST(UserDefaultsTest, AbsentKeyDiffersFromOnlyRegisteredKey)
{
    UserDefaults& d = UserDefaults::standard();
    // Registering supplies a fallback without storing anything, so a key can be unknown,
    // registered or stored. The expectations below tell these three states apart.
    d.registerDefaults({{QStringLiteral("PlaySounds"), true}, {QStringLiteral("GridIconSize"), 64}});

    EXPECT_FALSE(d.objectForKey(QStringLiteral("LaunchAtLogin")).isValid());
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("LaunchAtLogin")));
    EXPECT_FALSE(d.isRegistered(QStringLiteral("LaunchAtLogin")));

    EXPECT_TRUE(d.boolForKey(QStringLiteral("PlaySounds")));
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("PlaySounds")));
    EXPECT_TRUE(d.isRegistered(QStringLiteral("PlaySounds")));

    d.setBool(false, QStringLiteral("PlaySounds"));
    EXPECT_FALSE(d.boolForKey(QStringLiteral("PlaySounds")));
    EXPECT_TRUE(d.hasStoredValue(QStringLiteral("PlaySounds")));
    // Removing a stored value uncovers the registered one again: PlaySounds goes from false back
    // to true.
    d.removeObjectForKey(QStringLiteral("PlaySounds"));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("PlaySounds")));
}

TEST(UserDefaultsTest, StoredValuesSurviveReopeningAndKeepTheirShape)
{
    {
        UserDefaults& d = UserDefaults::standard();
        d.setObject(72, QStringLiteral("GridIconSize"));
        d.setBool(true, QStringLiteral("SpecialActionsHidden"));
        d.setObject(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("shelf")}}},
                    QStringLiteral("StashLines"));
    }
    // The inner block above ends the use of the earlier reference before the shared object is
    // reset; the values below have to come from the file.
    UserDefaults::resetStandard();
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(d.integerForKey(QStringLiteral("GridIconSize")), 72);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("SpecialActionsHidden")));
    const QVariantList shelves = d.arrayForKey(QStringLiteral("StashLines"));
    ASSERT_EQ(shelves.size(), 1);
    EXPECT_EQ(shelves[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("shelf"));
    EXPECT_TRUE(d.fileName().startsWith(TestEnvironment::home()));
}

TEST(UserDefaultsTest, ChangeSignalNamesTheKey)
{
    UserDefaults& d = UserDefaults::standard();
    QSignalSpy spy(&d, &UserDefaults::valueChanged);
    d.setObject(1, QStringLiteral("A"));
    d.removeObjectForKey(QStringLiteral("A"));
    d.removeObjectForKey(QStringLiteral("A")); // already gone: no signal
    // One signal for setting the key and one for the first removal.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("A"));
}

TEST(UserDefaultsTest, RegistersFromAJsonFileAndRefusesABrokenOne)
{
    const QString good = TestEnvironment::home() + QStringLiteral("/defaults.json");
    const QString bad = TestEnvironment::home() + QStringLiteral("/broken.json");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"AnimateGrid": true, "ServiceKeyOverlaysPosition": 2})");
    // Closing writes out what QFile still buffers; the settings open the file by its name and
    // would otherwise find it empty.
    f.close();
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("{not json");
    b.close();

    UserDefaults& d = UserDefaults::standard();
    EXPECT_TRUE(d.registerDefaultsFromFile(good));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("AnimateGrid")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("ServiceKeyOverlaysPosition")), 2);
    // A file that does not parse and one that does not exist are both reported by a false result.
    EXPECT_FALSE(d.registerDefaultsFromFile(bad));
    EXPECT_FALSE(d.registerDefaultsFromFile(TestEnvironment::home() + QStringLiteral("/missing.json")));
}

namespace {
// Root reads and writes a file whatever its mode. Without these two capabilities the calling thread
// (the one that reads and writes the settings) meets file modes as any other user does.
class WithoutFileOverride {
public:
    WithoutFileOverride()
    {
        // Any other user already meets file modes, so there is nothing to drop, and m_dropped
        // stays false for the destructor.
        if (::geteuid() != 0)
            return;
        // A process id of 0 means the calling thread. Version 3 of the interface passes 64
        // capability bits as two structures of 32, which is why the arrays have two elements.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Both capabilities have numbers below 32 and so lie in the first structure: bits 1 and 2,
        // a mask of 6. The permitted set is left as it was, because the destructor may raise again
        // just what is still permitted.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileOverride()
    {
        if (!m_dropped)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, m_saved);
    }
    // A copy would put the capabilities back when it is destroyed, while the first guard is still
    // meant to hold.
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
QByteArray garbage(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(35);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// False when the file can't be opened or the write comes up short. An existing file is replaced,
// and the contents are flushed as the file closes on return.
bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The rchar counter covers the bytes this process has asked for through read calls, whether or not
// they came from the disk. "rchar: 4096" gives 4096 once the six characters of the label are cut
// off; -1 means no count could be had.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Folders are listed too, since a folder standing in the place of the settings file is moved aside
// like a file.
QStringList movedAside(const QString& settingsFile)
{
    const QFileInfo info(settingsFile);
    QStringList found;
    for (const QString& name :
         QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries))
        found << info.absolutePath() + QLatin1Char('/') + name;
    return found;
}

// Takes the number of alerts from before the action and waits until there are more; the wait is
// needed for alerts that are shown later from the event loop.
bool alertShown(std::size_t before, int timeoutMs = 5000)
{
    return TestEnvironment::waitUntil([before] { return TestEnvironment::alerts().size() > before; }, timeoutMs);
}
} // namespace

TEST(UserDefaultsTest, ASettingsFileThatCantBeReadIsMovedAsideToldOnceAndTheNewSettingsAreKept)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> damage;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"garbage", [](const QString& path) { ASSERT_TRUE(writeFile(path, garbage(1024 * 1024))); },
         QStringLiteral("It does not hold settings.")},
        {"a broken section", [](const QString& path) { ASSERT_TRUE(writeFile(path, "[General\nGridIconSize=80\n")); },
         QStringLiteral("It does not hold settings.")},
        {"unreadable",
         [](const QString& path) {
             // The contents are valid settings, so the missing read permission is the one thing
             // that can make loading fail.
             ASSERT_TRUE(writeFile(path, "[General]\nGridIconSize=80\n"));
             ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
         },
         QStringLiteral("It could not be read: Permission denied.")},
        {"a folder",
         [](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(path));
             ASSERT_TRUE(writeFile(path + QStringLiteral("/inside"), "kept"));
         },
         QStringLiteral("It is a folder.")},
    };
    const QString path = UserDefaults::defaultSettingsFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WithoutFileOverride asAnyUser;
        // Turns the shared settings to another file while the damage is laid; the reset further
        // down then opens the damaged path afresh.
        UserDefaults::resetStandard(TestEnvironment::home() + QStringLiteral("/elsewhere.conf"));
        // Clears what the previous case moved aside, as exactly one such entry is expected below.
        // QFile::remove does not delete folders, hence the two ways.
        for (const QString& old : movedAside(path))
            QDir(old).exists() ? void(QDir(old).removeRecursively()) : void(QFile::remove(old));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        // The previous case left a new settings file here, and mkpath in the folder case fails
        // where a file has that name.
        QFile::remove(path);
        c.damage(path);
        const std::size_t before = TestEnvironment::alerts().size();

        UserDefaults::resetStandard();
        UserDefaults& d = UserDefaults::standard();
        const QStringList aside = movedAside(path);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(
            QFileInfo(aside.first()).fileName().contains(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
        ASSERT_TRUE(alertShown(before));
        EXPECT_EQ(TestEnvironment::alerts().size(), before + 1);
        EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("The settings could not be read"));
        EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(aside.first()));
        EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(c.reason))
            << TestEnvironment::alerts().back().text.toStdString();

        // A shelf added in this run is there after a restart.
        d.setObject(QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("shelf")}}},
                    QStringLiteral("StashLines"));
        // Written on the next turn of the event loop.
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] {
                return QSettings(path, QSettings::IniFormat).value(QStringLiteral("StashLines")).toList().size() == 1;
            },
            10000));
        // Stands for the restart. The file written in its place is sound, so neither another moved
        // file nor another alert may follow.
        UserDefaults::resetStandard();
        EXPECT_EQ(UserDefaults::standard().arrayForKey(QStringLiteral("StashLines")).size(), 1);
        EXPECT_EQ(movedAside(path).size(), 1);
        EXPECT_EQ(TestEnvironment::alerts().size(), before + 1);
    }
}

TEST(UserDefaultsTest, AFarTooLargeSettingsFileIsMovedAsideWithoutBeingRead)
{
    const QString path = UserDefaults::defaultSettingsFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file begins with valid settings, so GridIconSize would show up as stored if its
        // contents were loaded.
        ASSERT_TRUE(file.write("[General]\nGridIconSize=80\n") > 0);
        // Sparse: a gigabyte that takes no room on the disk.
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    }
    const std::size_t before = TestEnvironment::alerts().size();
    const qint64 readBefore = bytesReadSoFar();
    UserDefaults::resetStandard();
    UserDefaults& d = UserDefaults::standard();
    // Loading the whole file would raise the counter by 1073741824 bytes, the 1024 MB named in the
    // alert. The allowance is a small part of the size limit and leaves room for unrelated reads.
    EXPECT_LT(bytesReadSoFar() - readBefore, UserDefaults::LargestSettingsFile / 64);
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("GridIconSize")));
    const QStringList aside = movedAside(path);
    ASSERT_EQ(aside.size(), 1);
    // The full size shows that the file was moved whole, not cut down.
    EXPECT_EQ(QFileInfo(aside.first()).size(), qint64(1) << 30);
    ASSERT_TRUE(alertShown(before));
    EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(QStringLiteral("1024 MB")));
    EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(aside.first()));
}

TEST(UserDefaultsTest, ASettingsFileThatCantBeWrittenIsToldOnceWithTheFileAndTheReason)
{
    struct Case {
        const char* name;
        QString settingsFile;
        std::function<void(const QString& path)> prepare;
        QString reason;
    };
    const QString home = TestEnvironment::home();
    const std::vector<Case> cases = {
        {"a read-only file", home + QStringLiteral("/readonly/Quorvane.conf"),
         [](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
             ASSERT_TRUE(writeFile(path, "[General]\nGridIconSize=80\n"));
             // Still readable by its owner, so loading succeeds and the failure comes with the
             // first save.
             ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
         },
         QStringLiteral("Permission denied")},
        {"a file where its folder belongs", home + QStringLiteral("/blocked/Quorvane/Quorvane.conf"),
         [](const QString& path) {
             // Makes the folder two levels up. For blocked/Quorvane/Quorvane.conf that is blocked,
             // and the next line puts a plain file at blocked/Quorvane, where the settings' folder
             // would have to be.
             ASSERT_TRUE(QDir().mkpath(QFileInfo(QFileInfo(path).absolutePath()).absolutePath()));
             ASSERT_TRUE(writeFile(QFileInfo(path).absolutePath(), "not a folder"));
         },
         QStringLiteral("could not be made")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WithoutFileOverride asAnyUser;
        c.prepare(c.settingsFile);
        const std::size_t before = TestEnvironment::alerts().size();
        UserDefaults::resetStandard(c.settingsFile);
        UserDefaults& d = UserDefaults::standard();
        d.setObject(96, QStringLiteral("GridIconSize"));
        ASSERT_TRUE(alertShown(before));
        const auto& shown = TestEnvironment::alerts().back();
        EXPECT_EQ(shown.title, QStringLiteral("The settings could not be saved"));
        EXPECT_TRUE(shown.text.contains(c.settingsFile)) << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(c.reason)) << shown.text.toStdString();
        // Later changes in the same run fail as well, without another alert.
        d.setObject(100, QStringLiteral("GridIconSize"));
        d.synchronize();
        // Asks for more than before + 1 alerts, that is, a second one. The wait has to run out for
        // the test to pass, so it is kept to 300 ms.
        EXPECT_FALSE(alertShown(before + 1, 300));
        // The value that could not be saved still holds in memory for the rest of the run.
        EXPECT_EQ(d.integerForKey(QStringLiteral("GridIconSize")), 100);
        // Moving aside is for files that can't be read; a failed save must leave the user's file
        // where it is.
        EXPECT_TRUE(movedAside(c.settingsFile).isEmpty());
        UserDefaults::resetStandard(home + QStringLiteral("/elsewhere.conf"));
    }
}
