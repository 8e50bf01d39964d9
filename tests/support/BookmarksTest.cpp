/*
 * Takes bookmark data for a file, changes the file on disk and checks which URL the data leads to
 * afterwards; a second test feeds both directions input they must turn down. The fixture makes a
 * shelf folder with one file and diverts the log into a list, so that a refusal can be checked for
 * an empty result and exactly one log line.
 */
#include "Bookmarks.h"

#include "Log.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure. The file is closed on return, so its buffered bytes are
    // written out before the caller goes on.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class BookmarksTest : public testing::Test {
protected:
    void SetUp() override
    {
        Log::setSink([this](const QString& line) { m_log << line; });
        m_folder = TestEnvironment::home() + QStringLiteral("/Shelf");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_path = m_folder + QStringLiteral("/report.txt");
        ASSERT_TRUE(writeFile(m_path, "first"));
    }

    QString m_folder;
    QString m_path;
    QStringList m_log;
};
} // namespace

TEST_F(BookmarksTest, ResolvesWhatBecameOfTheFile)
{
    const QString other = TestEnvironment::home() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
        // Relative to the shelf folder; empty: nothing is found.
        QString expected;
    };
    // A new file under the old name is accepted and a new name in the same folder is followed, but
    // a move to another folder is not, even though the file still exists there.
    const std::vector<Case> cases = {
        {"present", [](const QString&) {}, QStringLiteral("report.txt")},
        // A save that writes a new file in place of the old one.
        {"replaced",
         [](const QString& path) {
             QFile::remove(path);
             writeFile(path, "second");
         },
         QStringLiteral("report.txt")},
        {"renamed", [this](const QString& path) { QFile::rename(path, m_folder + QStringLiteral("/renamed.txt")); },
         QStringLiteral("renamed.txt")},
        {"moved away", [&other](const QString& path) { QFile::rename(path, other + QStringLiteral("/report.txt")); },
         QString()},
        {"deleted", [](const QString& path) { QFile::remove(path); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied first so that no case sees what an earlier one left, such as
        // renamed.txt on the shelf or report.txt in the other folder.
        QDir(m_folder).removeRecursively();
        QDir(other).removeRecursively();
        QDir().mkpath(m_folder);
        QDir().mkpath(other);
        ASSERT_TRUE(writeFile(m_path, "first"));
        // The reference has to be taken before the change, while the file is there, since a
        // missing file yields no data.
        const QByteArray data = Bookmarks::getBookmarkData(QUrl::fromLocalFile(m_path));
        ASSERT_FALSE(data.isEmpty());
        c.change(m_path);
        m_log.clear();

        const QUrl url = Bookmarks::urlFromBookmark(data);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(url.isEmpty());
            ASSERT_EQ(m_log.size(), 1);
            EXPECT_TRUE(m_log[0].startsWith(QStringLiteral("Error in urlFromBookmark: "))) << m_log[0].toStdString();
        } else {
            EXPECT_EQ(url, QUrl::fromLocalFile(m_folder + QLatin1Char('/') + c.expected));
            EXPECT_TRUE(m_log.isEmpty());
        }
    }
}

TEST_F(BookmarksTest, RefusesWhatIsNoLocalFileOrNoReference)
{
    const std::vector<std::pair<const char*, QUrl>> addresses = {
        {"relative", QUrl::fromLocalFile(QStringLiteral("Shelf/report.txt"))},
        {"not a file", QUrl(QStringLiteral("https://example.invalid/report.txt"))},
        {"missing", QUrl::fromLocalFile(m_folder + QStringLiteral("/missing.txt"))},
    };
    for (const auto& [name, url] : addresses) {
        SCOPED_TRACE(name);
        m_log.clear();
        EXPECT_TRUE(Bookmarks::getBookmarkData(url).isEmpty());
        ASSERT_EQ(m_log.size(), 1);
        EXPECT_TRUE(m_log[0].startsWith(QStringLiteral("Error in getBookmarkDataForURL: ")));
        // One log line: the newline becomes a space.
        EXPECT_TRUE(m_log[0].endsWith(QStringLiteral(" For URL: ") + url.toString())) << m_log[0].toStdString();
    }

    // The explicit length keeps the leading zero byte, at which a plain C string would end. The
    // last two are well-formed JSON: one has all three fields but a path that is not absolute, the
    // other an absolute path but neither dev nor ino.
    const std::vector<std::pair<const char*, QByteArray>> data = {
        {"garbage", QByteArray("\x00\x01 not a reference", 19)},
        {"empty", QByteArray()},
        {"relative path", QByteArray(R"({"path":"Shelf/report.txt","dev":"1","ino":"2"})")},
        {"no inode", QByteArray(R"({"path":"/tmp"})")},
    };
    for (const auto& [name, bytes] : data) {
        SCOPED_TRACE(name);
        m_log.clear();
        EXPECT_TRUE(Bookmarks::urlFromBookmark(bytes).isEmpty());
        ASSERT_EQ(m_log.size(), 1);
        EXPECT_TRUE(m_log[0].startsWith(QStringLiteral("Error in urlFromBookmark: ")));
    }
}
