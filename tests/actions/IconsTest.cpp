/*
 * Tests the icon store behind Icons::sharedIcons() and the images FileIcon draws for files. A
 * parameterized test checks which image getIcon picks for a tile; the other store tests save,
 * replace, delete and renew icons and read the files back. The drawing tests share one path:
 * storeTile creates a tile, an image goes into the store under its id, getActionsForCategory(2)
 * loads the tile, and iconForDisplaySize answers a copy that may also be kept as a file in the
 * cache folder. The store is shared state, so tests that need a fresh start call resetSharedIcons,
 * and tests that set a resize ceiling end by setting an empty one.
 */
#include "GridDataFixture.h"

#include "GridDatabase.h"
#include "FileIcon.h"
#include "Icons.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// Pure green differs from the red, blue and yellow expected in the cases below, so a green centre
// shows that the stored file was used.
const QColor StoredColor(0, 255, 0);

// What lies in the store under the tile's id before it is drawn: nothing, a real icon, or bytes
// that do not decode as an image.
enum class Stored { None, Image, Garbage };
// None leaves the tile's "path" variable unset, while Missing sets it to a folder that the test
// does not create.
enum class Folder { None, Present, Missing };

// One row of the table. The label also becomes the test's name suffix, so it must be unique and
// hold only letters, digits and underscores.
struct IconCase {
    const char* label;
    const char* type;
    const char* bundledIcon; // nullptr: none
    // The flag matters for "Upload": with a stored file, true expects the bundle's red and false
    // the stored green. "Move Files" expects the stored file even with true.
    bool usingDefaultIcon;
    Stored stored;
    Folder folder;
    // An invalid QColor() marks the row where no image is expected.
    QColor expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IconCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const IconCase& c, std::ostream* os)
{
    *os << c.label;
}

} // namespace

using IconsTest = GridDataFixture;

// A class of its own is needed because TEST_P takes its parameter from WithParamInterface, which
// the plain IconsTest alias lacks.
class IconChoiceTest : public GridDataFixture, public testing::WithParamInterface<IconCase> {};

TEST_P(IconChoiceTest, ShowsTheRightImage)
{
    const IconCase& c = GetParam();
    GridAction tile;
    // This id ties the tile to the file written below; both branches that store something use 7 as
    // well.
    tile.setAId(7);
    tile.setType(QLatin1String(c.type));
    if (c.bundledIcon)
        tile.setBundledIcon(QLatin1String(c.bundledIcon));
    tile.setUsingDefaultIcon(c.usingDefaultIcon);
    if (c.folder != Folder::None) {
        const QString folder = TestEnvironment::home() + QStringLiteral("/Pictures");
        if (c.folder == Folder::Present)
            QDir().mkpath(folder);
        // The variable is set for a missing folder too, which is what sends getIcon to its
        // fallbacks.
        tile.extraVariables().insert(QStringLiteral("path"), folder);
    }
    Icons& icons = Icons::sharedIcons();
    if (c.stored == Stored::Image) {
        // Asserted, since after a failed save the case would test the fallback instead of the
        // stored file.
        ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor), 7));
    } else if (c.stored == Stored::Garbage) {
        // Written by hand because saveIcon takes a decoded image and could not store such bytes.
        // The QFile closes at the end of this block, so the bytes are on disk before getIcon reads
        // them.
        QFile file(icons.fullPath(7));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no PNG");
    }
    EXPECT_EQ(centreColor(icons.getIcon(tile)), c.expected);
}

// A missing folder falls back to the action's icon, so these cases tell the stored file, the bundle
// icon and the fallbacks apart; a present folder shows the installed theme's folder (FileIconTest).
INSTANTIATE_TEST_SUITE_P(Cases, IconChoiceTest,
                         testing::Values(IconCase{"BundleActionFollowingItsIconIgnoresAnOlderStoredFile", "Upload",
                                                  nullptr, true, Stored::Image, Folder::None, QColor(255, 0, 0)},
                                         IconCase{"BundleActionWithItsOwnIconShowsTheStoredFile", "Upload", nullptr,
                                                  false, Stored::Image, Folder::None, StoredColor},
                                         IconCase{"ScriptActionShowsTheStoredFile", "Move Files", nullptr, true,
                                                  Stored::Image, Folder::Missing, StoredColor},
                                         IconCase{"FolderTileWithoutFolderOrFileShowsTheActionIcon", "Move Files",
                                                  nullptr, true, Stored::None, Folder::Missing, QColor(0, 0, 255)},
                                         IconCase{"AStoredFileThatDoesNotDecodeCountsAsMissing", "Move Files", nullptr,
                                                  false, Stored::Garbage, Folder::Missing, QColor(0, 0, 255)},
                                         IconCase{"ApplicationImageIsShown", "Upload", "application", false,
                                                  Stored::Image, Folder::None, QColor(255, 255, 0)},
                                         IconCase{"UnknownApplicationImageWithoutFileShowsTheActionIcon", "Upload",
                                                  "nothing-like-this", false, Stored::None, Folder::None,
                                                  QColor(255, 0, 0)},
                                         IconCase{"TileOfAnUninstalledActionShowsNothing", "Not Installed", nullptr,
                                                  true, Stored::None, Folder::None, QColor()}),
                         [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.label); });

TEST_F(IconsTest, TheStoreIsMadeInTheSupportFolderAndSavesA512SquarePng)
{
    Icons& icons = Icons::sharedIcons();
    EXPECT_TRUE(QFileInfo(icons.iconPath()).isDir());
    EXPECT_TRUE(icons.iconPath().endsWith(QStringLiteral("/Quorvane 3/Icons")));
    // A 16 pixel source makes the save scale up, so the 512 pixel size checked below cannot come
    // from the input.
    ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor, 16), 12));

    EXPECT_EQ(icons.fullPath(12), icons.iconPath() + QStringLiteral("/12.png"));
    QImageReader reader(icons.fullPath(12));
    // Asked before read(), while the reader is still at the start of the data.
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage saved = reader.read();
    EXPECT_EQ(saved.size(), QSize(512, 512));
    // Opposite corners are compared to show that the picture fills the whole square, without a
    // transparent margin.
    EXPECT_EQ(saved.pixelColor(0, 0), StoredColor);
    EXPECT_EQ(saved.pixelColor(511, 511), StoredColor);
}

TEST_F(IconsTest, ReplacingAnIconNeverRewritesTheFileAReaderHasOpen)
{
    Icons& icons = Icons::sharedIcons();
    ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor), 3));
    // This handle stays open across the second save. If saveIcon truncated and rewrote the same
    // file, readAll would return the new bytes or a mixture.
    QFile reader(icons.fullPath(3));
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    ASSERT_TRUE(icons.saveIcon(solidImage(BundleImageColor), 3));
    // The open handle still gives the first picture, while opening the path again gives the
    // second. That holds when the new file takes over the name and the old one lives on until its
    // last reader closes it.
    EXPECT_EQ(centreColor(QImage::fromData(reader.readAll())), StoredColor);
    EXPECT_EQ(centreColor(QImage(icons.fullPath(3))), BundleImageColor);
}

TEST_F(IconsTest, NoImageLeavesTheStoredIconInPlace)
{
    Icons& icons = Icons::sharedIcons();
    ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor), 4));
    // A null image must make the save fail before the existing file is touched, not blank or
    // remove it.
    EXPECT_FALSE(icons.saveIcon(QImage(), 4));
    EXPECT_EQ(centreColor(QImage(icons.fullPath(4))), StoredColor);
}

TEST_F(IconsTest, DeletingAMissingIconIsLogged)
{
    Icons& icons = Icons::sharedIcons();
    ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor), 5));
    EXPECT_TRUE(icons.deleteIcon(5));
    EXPECT_FALSE(QFile::exists(icons.fullPath(5)));
    // The second call finds no file, so it answers false and logs the full path.
    EXPECT_FALSE(icons.deleteIcon(5));
    EXPECT_TRUE(logged(QStringLiteral("Error deleting Action icon %1").arg(icons.fullPath(5))));
}

TEST_F(IconsTest, RenewalStoresFreshIconsOnlyForTilesThatFollowTheirAction)
{
    const qint64 following = storeTile(QStringLiteral("Following"), QStringLiteral("Move Files"), 2, 0);
    GridAction custom;
    custom.setName(QStringLiteral("Custom"));
    custom.setType(QStringLiteral("Move Files"));
    custom.setCategory(2);
    // The flag is the difference that counts between the two tiles; both have the same action type
    // and category.
    custom.setUsingDefaultIcon(false);
    const qint64 own = loadedDatabase().addAction(custom.actionDict(), {});
    Icons& icons = Icons::sharedIcons();
    ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor), following));
    // Both files start out green, so a changed centre can only come from the renewal.
    ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor), own));

    icons.updateOutdatedActionIcons();

    EXPECT_TRUE(logged(QStringLiteral("Updating action icons")));
    const QImage renewed(icons.fullPath(following));
    EXPECT_EQ(renewed.size(), QSize(512, 512));
    EXPECT_EQ(centreColor(renewed), BundleImageColor);
    EXPECT_EQ(centreColor(QImage(icons.fullPath(own))), StoredColor);
    EXPECT_EQ(m_rebuilds, 1);
}

TEST_F(IconsTest, TheGridDecodesStoredIconsAtTheDrawnSizeKeepingTheAspectAndNeverLarger)
{
    const qint64 id = storeTile(QStringLiteral("Wide"), QStringLiteral("Move Files"), 2, 0);
    Icons& icons = Icons::sharedIcons();
    // Written directly: saveIcon would square it.
    QImage wide(512, 256, QImage::Format_ARGB32);
    wide.fill(StoredColor);
    ASSERT_TRUE(wide.save(icons.fullPath(id), "PNG"));

    const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
    ASSERT_EQ(tiles.size(), 1);
    const GridActionPtr& tile = tiles.first();
    const QImage small = tile->iconForDisplaySize(QSize(64, 64));
    // The box is 64 by 64 and the image 512 by 256, so the smaller factor, 64/512 = 1/8, applies
    // to both sides and gives 64 by 32.
    EXPECT_EQ(small.size(), QSize(64, 32));
    EXPECT_EQ(centreColor(small), StoredColor);
    // Fitting this box would need a factor of 4, but stored icons are not enlarged, so the size
    // stays 512 by 256.
    EXPECT_EQ(tile->iconForDisplaySize(QSize(2048, 2048)).size(), QSize(512, 256));
    // Asking for the small one loads nothing: the full icon still comes whole.
    EXPECT_EQ(tile->icon().size(), QSize(512, 256));
}

TEST_F(IconsTest, SavingATileLoadedForTheGridKeepsTheFullSizeStoredIcon)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Move Files"), 2, 0);
    Icons& icons = Icons::sharedIcons();
    QImage stored = solidImage(StoredColor, 512);
    // A single odd pixel serves as a marker: scaling down and up again would blend it with its
    // green neighbours.
    stored.setPixelColor(0, 0, BundleImageColor);
    ASSERT_TRUE(icons.saveIcon(stored, id));

    const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
    ASSERT_EQ(tiles.size(), 1);
    const GridActionPtr tile = tiles.first();
    // The small copy is drawn first on purpose. If the tile then took it for its icon, the saves
    // below would write a blurred 32 pixel picture back into the store.
    ASSERT_EQ(tile->iconForDisplaySize(QSize(32, 32)).size(), QSize(32, 32));

    tile->setName(QStringLiteral("Renamed"));
    ASSERT_TRUE(tile->update());
    ASSERT_TRUE(icons.saveIcon(tile->icon(), id));
    const GridActionPtr copy = tile->copy();
    // The copy becomes a second tile with its own id and stored icon, which the loop below checks
    // together with the renamed one.
    ASSERT_TRUE(copy->createWithReload(false));

    for (const GridActionPtr& saved : loadedDatabase().getActionsForCategory(2)) {
        const QImage file(icons.fullPath(saved->aId()));
        EXPECT_EQ(file.size(), QSize(512, 512)) << saved->name().toStdString();
        // The one-pixel corner survives only at full size.
        EXPECT_EQ(file.pixelColor(0, 0), BundleImageColor) << saved->name().toStdString();
        EXPECT_EQ(file.pixelColor(1, 1), StoredColor) << saved->name().toStdString();
    }
    // Without this count the loop would also pass if the copy had never been stored.
    EXPECT_EQ(loadedDatabase().getActionsForCategory(2).size(), 2);
}

TEST_F(IconsTest, DrawnSizeCopiesOutliveARestartAndFollowTheStoredIcon)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Move Files"), 2, 0);
    ASSERT_TRUE(Icons::sharedIcons().saveIcon(solidImage(StoredColor), id));
    // Asks the database for the tiles on each call, and answers a null image when there are none,
    // because first() on an empty list is undefined.
    const auto drawn = [this] {
        const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
        return tiles.isEmpty() ? QImage() : tiles.first()->iconForDisplaySize(QSize(64, 64));
    };
    ASSERT_EQ(centreColor(drawn()), StoredColor);
    // The name holds the tile's id and the drawn size, so id 1 gives 1-64x64.png.
    const QString thumbnail = QDir::homePath() + QStringLiteral("/.cache/Quorvane 3/Icons/%1-64x64.png").arg(id);
    ASSERT_TRUE(QFile::exists(thumbnail));

    // A new start reads the small copy, not the full file: marked pixels in the copy show.
    QImageReader reader(thumbnail);
    // The copy is read and edited rather than painted anew, so text keys held in the PNG are
    // written back with it.
    QImage marked = reader.read();
    ASSERT_EQ(marked.size(), QSize(64, 64));
    marked.setPixelColor(32, 32, BundleImageColor);
    ASSERT_TRUE(marked.save(thumbnail, "PNG"));
    // Drops what the store holds in memory, as a restart would. Otherwise the next draw could be
    // answered without opening the edited file.
    Icons::resetSharedIcons();
    EXPECT_EQ(centreColor(drawn()), BundleImageColor);

    // A new stored icon replaces both copies; another size replaces the file; deleting removes it.
    ASSERT_TRUE(Icons::sharedIcons().saveIcon(solidImage(QColor(0, 128, 0)), id));
    // This colour is neither the first icon's nor the marker's, so a stale copy from either step
    // would show.
    EXPECT_EQ(centreColor(drawn()), QColor(0, 128, 0));
    // The draw after this reset has to find the new colour on disk, which shows that the cached
    // file was replaced and not just the copy in memory.
    Icons::resetSharedIcons();
    EXPECT_EQ(centreColor(drawn()), QColor(0, 128, 0));
    const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
    // Drawing at 96 leaves one file for the tile: the 64 pixel one is gone right afterwards.
    ASSERT_EQ(tiles.first()->iconForDisplaySize(QSize(96, 96)).size(), QSize(96, 96));
    EXPECT_FALSE(QFile::exists(thumbnail));
    // Deleting the icon also removes the 96 pixel copy, which leaves the cache folder empty.
    EXPECT_TRUE(Icons::sharedIcons().deleteIcon(id));
    EXPECT_TRUE(QDir(QDir::homePath() + QStringLiteral("/.cache/Quorvane 3/Icons")).isEmpty());
}

TEST_F(IconsTest, WhileTheSliderCanMoveEachSizeIsScaledFromOneCopyDecodedAheadAndLooksTheSame)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Move Files"), 2, 0);
    // Detail that scaling filters would show: a gradient with a ring.
    QImage detailed(512, 512, QImage::Format_ARGB32);
    // Halving maps the coordinates 0 to 511 onto 0 to 255, so each channel stays in range.
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x)
            detailed.setPixelColor(x, y, QColor(x / 2, y / 2, 255 - x / 2, 255));
    }
    {
        // The painter lives in its own block, because it has to finish before the image is saved.
        QPainter painter(&detailed);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 24));
        painter.drawEllipse(QRectF(96, 96, 320, 320));
    }
    ASSERT_TRUE(Icons::sharedIcons().saveIcon(detailed, id));
    const auto drawn = [this](int side) {
        const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
        return tiles.isEmpty() ? QImage() : tiles.first()->iconForDisplaySize(QSize(side, side));
    };
    const QString cache = QDir::homePath() + QStringLiteral("/.cache/Quorvane 3/Icons");
    // Both %2 marks are filled by the same argument, so id 1 and side 80 give 1-80x80.png.
    const auto cached = [&](int side) {
        return QFile::exists(cache + QStringLiteral("/%1-%2x%2.png").arg(id).arg(side));
    };
    // Each size decoded from the full file, as a rebuild does.
    std::map<int, QImage> decoded;
    // These pictures are the reference for the comparison below. No ceiling is set yet, and 128
    // comes last, so its file is the one expected to remain.
    for (int side : {64, 80, 101, 128}) {
        decoded[side] = drawn(side);
        ASSERT_EQ(decoded[side].size(), QSize(side, side));
    }
    EXPECT_TRUE(cached(128));
    // Memory and disk are both cleared, so that the sizes drawn below cannot be answered from the
    // reference pass.
    Icons::resetSharedIcons();
    QDir(cache).removeRecursively();
    ASSERT_EQ(drawn(64).size(), QSize(64, 64)) << "drawn once before the slider's pane shows";

    Icons::sharedIcons().setResizeCeiling(QSize(128, 128));
    // The larger copy is prepared in the background once the ceiling is set. Without this wait the
    // loop could draw before it is ready and would not test scaling from it.
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return Icons::sharedIcons().resizeCopiesReady(); }, 10000));
    for (int side : {80, 101, 128}) {
        const QImage scaled = drawn(side);
        ASSERT_EQ(scaled.size(), QSize(side, side));
        // The same picture, up to the scaling filter: close everywhere, a little off along sharp edges.
        int worst = 0;
        qint64 total = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor a = scaled.pixelColor(x, y);
                const QColor b = decoded[side].pixelColor(x, y);
                // Alpha counts as a fourth channel, hence the factor 4 in the mean below.
                for (int d : {a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue(), a.alpha() - b.alpha()}) {
                    worst = std::max(worst, std::abs(d));
                    total += std::abs(d);
                }
            }
        }
        EXPECT_LE(worst, 40) << side;
        // The mean difference per channel may reach 2 out of 255. For side 80 the divisor is 80 *
        // 80 * 4 = 25600, so a total of up to 51200 passes.
        EXPECT_LE(double(total) / (side * side * 4), 2.0) << side;
        EXPECT_FALSE(cached(side)) << "a size that lasts a moment is not written";
    }
    // A new stored icon is not hidden behind the copy made ahead.
    ASSERT_TRUE(Icons::sharedIcons().saveIcon(solidImage(StoredColor), id));
    // Size 90 has not been drawn before, so it must be made now; a stale large copy would show the
    // gradient instead of green.
    EXPECT_EQ(centreColor(drawn(90)), StoredColor);

    // Once the pane goes, sizes are decoded and kept as before.
    Icons::sharedIcons().setResizeCeiling(QSize());
    EXPECT_EQ(drawn(100).size(), QSize(100, 100));
    EXPECT_TRUE(cached(100));
}

TEST_F(IconsTest, AStoredFileChangedBehindTheStoreIsReadAgainWithItsNewShape)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Move Files"), 2, 0);
    Icons& icons = Icons::sharedIcons();
    const QString path = icons.fullPath(id);
    // Written directly, as another program would: saveIcon would square them and drop the copies.
    const auto write = [&](const QSize& size, const QColor& color, int minutesAgo) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        QFile file(path);
        // setFileTime needs an open file, and ReadWrite opens it without truncating, so the PNG
        // just saved stays whole.
        return image.save(path, "PNG") && file.open(QIODevice::ReadWrite) &&
               file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                QFileDevice::FileModificationTime);
    };
    const auto drawn = [this](int side) {
        const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
        return tiles.isEmpty() ? QImage() : tiles.first()->iconForDisplaySize(QSize(side, side));
    };
    struct Step {
        QSize stored;
        QColor color;
        bool sliderCanMove;
        QSize expected;
    };
    // Wide and tall shapes alternate, so a size remembered from the step before would be wrong. In
    // a 64 pixel box 512 by 128 shrinks by 1/8 to 64 by 16.
    const Step steps[] = {
        {{512, 256}, StoredColor, false, {64, 32}},
        {{256, 512}, QColor(0, 0, 255), false, {32, 64}},
        {{512, 128}, QColor(255, 0, 0), true, {64, 16}},
        {{128, 512}, QColor(0, 128, 0), true, {16, 64}},
    };
    // The steps get times 10, 9, 8 and 7 minutes ago. Each file is thus clearly newer than the
    // last, even when the steps run within the same second.
    int minutesAgo = 10;
    for (const Step& step : steps) {
        ASSERT_TRUE(write(step.stored, step.color, minutesAgo--));
        // Readiness is not awaited here, so the answer has to be right whether or not the copy
        // made ahead exists yet.
        icons.setResizeCeiling(step.sliderCanMove ? QSize(128, 128) : QSize());
        // Drawn twice: the second answer comes from what the first kept.
        for (int round = 0; round < 2; ++round) {
            const QImage image = drawn(64);
            EXPECT_EQ(image.size(), step.expected) << step.stored.width() << "x" << step.stored.height();
            EXPECT_EQ(centreColor(image), step.color) << step.stored.width() << "x" << step.stored.height();
        }
    }
    icons.setResizeCeiling(QSize());
}

TEST_F(IconsTest, TheFileOfTheSizeTheSliderLeftGoesWhenTheSliderEnds)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Move Files"), 2, 0);
    Icons& icons = Icons::sharedIcons();
    ASSERT_TRUE(icons.saveIcon(solidImage(StoredColor), id));
    const auto drawn = [this](int side) {
        const QList<GridActionPtr> tiles = loadedDatabase().getActionsForCategory(2);
        return tiles.isEmpty() ? QImage() : tiles.first()->iconForDisplaySize(QSize(side, side));
    };
    const QString file = QDir::homePath() + QStringLiteral("/.cache/Quorvane 3/Icons/%1-64x64.png").arg(id);
    ASSERT_EQ(drawn(64).size(), QSize(64, 64));
    ASSERT_TRUE(QFile::exists(file));

    icons.setResizeCeiling(QSize(128, 128));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return icons.resizeCopiesReady(); }, 10000));
    for (int side : {72, 96})
        EXPECT_EQ(drawn(side).size(), QSize(side, side));
    EXPECT_TRUE(QFile::exists(file)) << "removed at a step of the slider";
    // The last size drawn was 96, so the 64 pixel file no longer matches. Ending the mode removes
    // it at once, without another draw.
    icons.setResizeCeiling(QSize());
    EXPECT_FALSE(QFile::exists(file));
}

// Without a desktop icon theme, a folder shows the folder of an installed theme and an application its
// entry's icon, not a page.
TEST(FileIconTest, WithoutADesktopThemeFoldersAndApplicationsShowTheirInstalledIcons)
{
    const QString home = TestEnvironment::home();
    const QString text = home + QStringLiteral("/notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes\n");
    // Closing flushes the text to disk before the icon lookup looks at the file.
    file.close();
    const QString entry = home + QStringLiteral("/editor.desktop");
    QFile desktop(entry);
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nIcon=accessories-text-editor\n");
    desktop.close();

    const QImage folder = FileIcon::iconForFile(home, 64);
    const QImage page = FileIcon::iconForFile(text, 64);
    const QImage application = FileIcon::iconForFile(entry, 64);
    // Null images are ruled out first, because a null image also differs from a real page and
    // would let the comparisons below pass.
    ASSERT_FALSE(folder.isNull()) << "theme " << QIcon::themeName().toStdString();
    ASSERT_FALSE(page.isNull());
    ASSERT_FALSE(application.isNull());
    EXPECT_NE(folder, page);
    EXPECT_NE(application, page);
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("folder")));
}
