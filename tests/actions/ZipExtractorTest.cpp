#include "TestArchive.h"
#include "TestEnvironment.h"
#include "ZipExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Data that does not compress, so the archive is about as big as what it holds.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

class ZipExtractorTest : public testing::Test {
protected:
    void SetUp() override
    {
        archive = TestEnvironment::home() + QStringLiteral("/archive.zip");
        destination = TestEnvironment::home() + QStringLiteral("/out");
        QDir().mkpath(destination);
        ASSERT_TRUE(TestArchive::write(archive, {TestArchive::folder("Big.qvbundle"),
                                                 TestArchive::file("Big.qvbundle/one.bin", noise(300 * 1024)),
                                                 TestArchive::file("Big.qvbundle/two.bin", noise(300 * 1024))}));
    }
    QString archive;
    QString destination;
};

TEST_F(ZipExtractorTest, ProgressMovesForwardToTheArchiveSize)
{
    std::vector<quint64> positions;
    quint64 reportedSize = 0;
    const ZipExtractor::Result result =
        ZipExtractor::extract(archive, destination, [&](quint64 position, quint64 size) {
            positions.push_back(position);
            reportedSize = size;
        });

    ASSERT_EQ(result.outcome, ZipExtractor::Outcome::Extracted) << result.error.toStdString();
    EXPECT_EQ(reportedSize, quint64(QFileInfo(archive).size()));
    ASSERT_GE(positions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), reportedSize);
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/Big.qvbundle/two.bin")).size(), 300 * 1024);
}

TEST_F(ZipExtractorTest, CancelStopsBetweenChunks)
{
    std::atomic<bool> cancelled{false};
    const ZipExtractor::Result result = ZipExtractor::extract(
        archive, destination, [&](quint64, quint64) { cancelled = true; }, &cancelled);

    EXPECT_EQ(result.outcome, ZipExtractor::Outcome::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Big.qvbundle/two.bin")));
}

} // namespace
