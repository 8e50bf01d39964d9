/*
 * Unpacks archives that TestArchive writes to disk through ZipExtractor::extract and checks the
 * outcome, the progress reports, the cancel flag and the size limit. The fixture writes one
 * archive with two 300 KB files before a test body runs, and the tests take its paths as input and
 * output. The limit test also forges a second archive by patching sizes straight into its bytes.
 */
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
    // `size` must be a multiple of four: the generator fills whole 32-bit words, here 300 * 1024 /
    // 4 = 76800 of them, and a remainder would stay uninitialized.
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
    // The first progress report raises the flag, so the extraction has to notice it before it
    // completes two.bin, the last entry.
    const ZipExtractor::Result result = ZipExtractor::extract(
        archive, destination, [&](quint64, quint64) { cancelled = true; }, &cancelled);

    EXPECT_EQ(result.outcome, ZipExtractor::Outcome::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Big.qvbundle/two.bin")));
}

// Sets the unpacked size an archive declares for its entries, in the local headers and in the table of
// contents alike, as a forged archive would.
void declareSize(QByteArray& zip, quint32 size)
{
    // Least significant byte first, as zip stores numbers: 4096 is 0x1000 and becomes 00 10 00 00.
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    // The unpacked size stands 22 bytes into a local header and 24 into a record of the table of
    // contents. The search runs over raw bytes, so the packed data must not hold either signature
    // itself.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        put(at + 22);
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        put(at + 24);
}

TEST_F(ZipExtractorTest, LimitsAreCheckedBeforeWritingAndEntriesCannotOverrun)
{
    // Over the limit: refused before the first byte.
    ZipExtractor::Result result = ZipExtractor::extract(archive, destination, {}, nullptr, 500 * 1024);
    EXPECT_EQ(result.outcome, ZipExtractor::Outcome::Failed);
    EXPECT_EQ(result.error, QStringLiteral("It would unpack to 600 KB, more than the limit of 500 KB."));
    // Not even the folder Big.qvbundle, the first entry, was created.
    EXPECT_TRUE(QDir(destination).isEmpty());
    // Within it: unpacked.
    result = ZipExtractor::extract(archive, destination, {}, nullptr, 600 * 1024);
    // The limit is inclusive: twice 300 KB is exactly 600 KB.
    EXPECT_EQ(result.outcome, ZipExtractor::Outcome::Extracted) << result.error.toStdString();

    // An entry that holds more than it declares never writes more than that.
    const QString forged = TestEnvironment::home() + QStringLiteral("/forged.zip");
    const QString out = TestEnvironment::home() + QStringLiteral("/forged");
    QDir().mkpath(out);
    ASSERT_TRUE(TestArchive::write(forged, {TestArchive::file("zeros.bin", QByteArray(1024 * 1024, '\0'))}));
    QFile file(forged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Declaring 4096 keeps the entry under the limit of 8192, so only a check on the bytes really
    // unpacked can stop the 1 MB of zeros.
    declareSize(bytes, 4096);
    file.seek(0);
    file.write(bytes);
    file.close();
    result = ZipExtractor::extract(forged, out, {}, nullptr, 8192);
    EXPECT_EQ(result.outcome, ZipExtractor::Outcome::Failed);
    EXPECT_FALSE(result.error.isEmpty());
    // A missing file has size 0 here, so an extractor that removes its partial output passes too.
    EXPECT_LE(QFileInfo(out + QStringLiteral("/zeros.bin")).size(), 4096);
}

} // namespace
