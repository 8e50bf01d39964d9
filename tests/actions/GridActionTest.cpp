/*
 * Checks how grid tiles are built from a path, given a shortcut key, copied, stored, removed and
 * flagged as network volumes. Two table-driven suites cover building from a path and choosing a
 * key; single tests cover the rest. The tests share the fixture's database, script folders and
 * counters of grid rebuilds, redisplays and position saves. A tile that is created does not learn
 * its row id, so tests that need the stored tile read it back through loadedDatabase() before they
 * look up its icon or remove it.
 */
#include "GridDataFixture.h"

#include "ActionFileParser.h"
#include "GridDatabase.h"
#include "GridHooks.h"
#include "Icons.h"
#include "Scheduler.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

namespace {

// What the test puts on disk before asking for a tile; Missing leaves the path empty. The two
// desktop file kinds differ in whether the entry carries a Name and an Icon.
enum class Item { Folder, DesktopFile, DesktopFileWithoutName, PlainFile, Missing };

// One row of the path table. When made is false the test stops after checking for null, so the
// type, category, title and key of such a row are never compared.
struct PathCase {
    const char* label;
    Item item;
    // Created directly under the test home directory. It also feeds the expected title: a folder
    // keeps its whole name, dots included, while a desktop file without a Name loses its suffix.
    const char* itemName;
    const char* action; // nullptr: none given
    bool made;
    const char* type;
    qint64 category;
    const char* title;
    const char* servicesKey;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// PathCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.label;
}

// One row of the key table. Each character of taken becomes the key of its own stored tile, and an
// empty expected value means that no key is left to give.
struct KeyCase {
    const char* label;
    const char* title;
    const char* taken; // keys already used by stored tiles
    const char* expected;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.label;
}

} // namespace

using GridActionTest = GridDataFixture;

// TEST_P needs a fixture that also carries the parameter type, so the plain GridActionTest alias
// can't serve here.
class GridActionForPathTest : public GridDataFixture, public testing::WithParamInterface<PathCase> {};

TEST_P(GridActionForPathTest, MakesATileForAFolderOrApplication)
{
    const PathCase& c = GetParam();
    // A user script that counts as a folder action, and one that doesn't.
    writeAction(userActionsPath(), QStringLiteral("Copy Files"), {QStringLiteral("UseSelectedItemNameAndIcon: Yes")});
    // Without the UseSelectedItemNameAndIcon option the tile is titled "Archive" after its action,
    // not "Inbox" after the folder.
    writeAction(userActionsPath(), QStringLiteral("Archive"));
    // Takes position 0 in category 1 and the key P. A new tile in category 1 therefore lands at
    // position 1, and "Photos.2024" has to skip P and gets H.
    storeTile(QStringLiteral("Existing"), QStringLiteral("Move Files"), 1, 0, {}, QStringLiteral("P"));

    const QString path = TestEnvironment::home() + QLatin1Char('/') + QLatin1String(c.itemName);
    switch (c.item) {
    case Item::Folder:
        QDir().mkpath(path);
        break;
    case Item::DesktopFile:
    case Item::DesktopFileWithoutName:
    case Item::PlainFile: {
        // The braces of this case end the file's lifetime, which flushes and closes it before
        // initWithPath() reads the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The entry holds decoys: an action group with its own Name comes first, and a German Name
        // precedes the plain one. The title must come from the plain Name in [Desktop Entry],
        // where the escape \s stands for a space, giving "Text Editor".
        if (c.item == Item::DesktopFile)
            file.write("[Desktop Action New]\nName=New Window\n\n[Desktop Entry]\nType=Application\n"
                       "Name[de]=Texteditor\nName=Text\\sEditor\nIcon=" +
                       QFile::encodeName(resourcesPath() + QStringLiteral("/images/application.png")) + "\n");
        else if (c.item == Item::DesktopFileWithoutName)
            file.write("[Desktop Entry]\nType=Application\n");
        else
            file.write("text");
        break;
    }
    case Item::Missing:
        break;
    }
    const ActionFilePtr action =
        c.action ? ActionFileParser::sharedActionFileParser().getActionWithType(QLatin1String(c.action)) : nullptr;
    // A failed lookup would pass null on, which means "no action given", and the row would then
    // test the wrong path.
    if (c.action) {
        ASSERT_NE(action, nullptr);
    }

    const GridActionPtr tile = GridAction::initWithPath(path, action);
    if (!c.made) {
        EXPECT_EQ(tile, nullptr);
        return;
    }
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->type(), QLatin1String(c.type));
    EXPECT_EQ(tile->category(), c.category);
    // Positions count per category: the stored tile fills position 0 of category 1, while category
    // 2 is still empty.
    EXPECT_EQ(tile->position(), c.category == 1 ? 1 : 0);
    EXPECT_EQ(tile->name(), QString::fromUtf8(c.title));
    EXPECT_EQ(tile->servicesKey(), QLatin1String(c.servicesKey));
    EXPECT_EQ(tile->extraVariables(), (QVariantMap{{QStringLiteral("path"), path}}));
    EXPECT_TRUE(tile->usingDefaultIcon());
    // The tile exists in memory only; initWithPath() has not given it a row id.
    EXPECT_EQ(tile->aId(), 0);
    EXPECT_FALSE(tile->icon().isNull());
    // Only this kind of item names an icon whose colour is known. For the others it is enough that
    // some icon was found.
    if (c.item == Item::DesktopFile) {
        EXPECT_EQ(centreColor(tile->icon()), ApplicationImageColor);
    }
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Rows without an action get Move Files or Open Application in category 1; rows
// that name one land in category 2, even when it is a folder action like "Copy Files".
INSTANTIATE_TEST_SUITE_P(
    Items, GridActionForPathTest,
    testing::Values(PathCase{"FolderWithoutActionMovesFiles", Item::Folder, "Photos.2024", nullptr, true, "Move Files",
                             1, "Photos.2024", "H"},
                    PathCase{"DesktopFileOpensTheApplication", Item::DesktopFile, "editor.desktop", nullptr, true,
                             "Open Application", 1, "Text Editor", "T"},
                    PathCase{"DesktopFileWithoutNameTakesTheFileName", Item::DesktopFileWithoutName, "viewer.desktop",
                             nullptr, true, "Open Application", 1, "viewer", "V"},
                    PathCase{"UserScriptFolderActionLandsInActions", Item::Folder, "Inbox", "Copy Files", true,
                             "Copy Files", 2, "Inbox", "I"},
                    PathCase{"OtherActionLandsInActionsWithItsOwnName", Item::Folder, "Inbox", "Upload", true, "Upload",
                             2, "Upload", "U"},
                    PathCase{"ActionNotTakingTheItemNameKeepsItsOwn", Item::Folder, "Inbox", "Archive", true, "Archive",
                             2, "Archive", "A"},
                    PathCase{"PlainFileIsNoTile", Item::PlainFile, "notes.txt", nullptr, false, "", 0, "", ""},
                    PathCase{"MissingItemIsNoTile", Item::Missing, "gone", nullptr, false, "", 0, "", ""}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.label); });

// With no action given, a folder falls back on "Move Files". Once that script is gone the result
// is null plus a log entry, not a tile without a working action.
TEST_F(GridActionTest, AFolderTileNeedsItsInternalAction)
{
    removeAction(internalActionsPath(), QStringLiteral("Move Files"));
    const QString folder = TestEnvironment::home() + QStringLiteral("/Documents");
    QDir().mkpath(folder);
    EXPECT_EQ(GridAction::initWithPath(folder), nullptr);
    EXPECT_TRUE(logged(QStringLiteral("Cannot find action with type 'Move Files' in GridAction::initWithPath")));
}

class ServicesKeyTest : public GridDataFixture, public testing::WithParamInterface<KeyCase> {};

// Stores one tile per taken character, at positions 0, 1, 2 and so on, then asks for a key. With
// "COPYA" taken, the title "Copy" offers C, O, P and Y in vain, the alphabet then starts at A,
// also taken, and B is the answer.
TEST_P(ServicesKeyTest, TakesTheFirstFreeCharacter)
{
    const KeyCase& c = GetParam();
    const QString taken = QString::fromUtf8(c.taken);
    for (qsizetype i = 0; i < taken.size(); ++i)
        storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, i, {}, taken.mid(i, 1));
    loadedDatabase();
    EXPECT_EQ(GridAction::defaultServicesKeyForName(QString::fromUtf8(c.title)), QString::fromUtf8(c.expected));
}

// The search goes through the title, then the letters, the digits and last the punctuation. "ß"
// becomes the two characters "SS" in upper case, which can't be a single key, so it is passed over
// and the alphabet supplies A.
INSTANTIATE_TEST_SUITE_P(
    Titles, ServicesKeyTest,
    testing::Values(KeyCase{"FirstLetterInUpperCase", "copy Files", "", "C"},
                    KeyCase{"NextLetterOfTheTitle", "Copy Files", "C", "O"}, KeyCase{"NeverABlank", " Copy", "C", "O"},
                    KeyCase{"ThenTheAlphabet", "Copy", "COPYA", "B"},
                    KeyCase{"CharactersOutsideTheAlphabetAreSkipped", "Ü~", "", "A"},
                    KeyCase{"ALetterThatGrowsInUpperCaseIsSkipped", "ß", "", "A"},
                    KeyCase{"DigitsAfterTheLetters", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0"},
                    KeyCase{"EmptyWhenAllAreTaken", "Copy", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-=!@#$%^&*.'/", ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

TEST_F(GridActionTest, ACopyFollowsItsActionsIconAndHasItsOwnOptionValues)
{
    GridAction tile;
    tile.setName(QStringLiteral("Tile"));
    tile.setServicesKey(QStringLiteral("T"));
    tile.setType(QStringLiteral("Upload"));
    tile.setBundledIcon(QStringLiteral("application"));
    tile.setIcon(solidImage(Qt::green));
    tile.setCategory(2);
    tile.setPosition(3);
    tile.setAId(9);
    tile.setExtraVariables({{QStringLiteral("path"), QStringLiteral("/tmp")}});
    tile.setUsingDefaultIcon(false);
    tile.setShowQuestionMark(true);
    // All the setters above together ask for a single redisplay.
    EXPECT_EQ(m_redisplays, 1);

    const GridActionPtr copy = tile.copy();
    EXPECT_EQ(copy->name(), tile.name());
    EXPECT_EQ(copy->servicesKey(), tile.servicesKey());
    EXPECT_EQ(copy->type(), tile.type());
    EXPECT_EQ(copy->bundledIcon(), tile.bundledIcon());
    EXPECT_EQ(copy->icon(), tile.icon());
    EXPECT_EQ(copy->category(), 2);
    EXPECT_EQ(copy->position(), 3);
    EXPECT_EQ(copy->aId(), 9);
    // Two values deliberately differ from the source, which had false here and true for the
    // question mark: a copy starts with the default icon setting and no question mark.
    EXPECT_TRUE(copy->usingDefaultIcon());
    EXPECT_FALSE(copy->showQuestionMark());
    // extraVariables() gives access to the tile's own map, so this insert changes the copy. The
    // source must still hold just its "path" entry.
    copy->extraVariables().insert(QStringLiteral("other"), 1);
    EXPECT_EQ(tile.extraVariables().size(), 1);
    EXPECT_EQ(tile.description(), QStringLiteral("GridAction: Tile"));
}

TEST_F(GridActionTest, CreatingStoresTheRowValuesAndIconThenRebuildsTheGrid)
{
    loadedDatabase();
    GridAction tile;
    tile.setName(QStringLiteral("Upload"));
    tile.setType(QStringLiteral("Upload"));
    tile.setCategory(2);
    tile.setIcon(solidImage(Qt::green));
    tile.setExtraVariables({{QStringLiteral("username"), QStringLiteral("someone")}});
    ASSERT_TRUE(tile.create());
    // The id of the new row is not written back into the tile, which is why the stored tile is
    // fetched from the database below.
    EXPECT_EQ(tile.aId(), 0);
    EXPECT_EQ(m_rebuilds, 1);

    const QList<GridActionPtr> stored = loadedDatabase().getAllActions();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->extraVariables(), tile.extraVariables());
    EXPECT_EQ(centreColor(QImage(Icons::sharedIcons().fullPath(stored.first()->aId()))), QColor(Qt::green));
    EXPECT_TRUE(stored.first()->stillExists());

    // Passing false stores the tile without rebuilding, so the count stays at the 1 left by
    // create().
    ASSERT_TRUE(tile.createWithReload(false));
    EXPECT_EQ(m_rebuilds, 1);
}

TEST_F(GridActionTest, ATileTheDatabaseRefusesLeavesTheOtherTilesIconAlone)
{
    loadedDatabase();
    GridAction earlier;
    earlier.setName(QStringLiteral("Earlier"));
    earlier.setType(QStringLiteral("Upload"));
    earlier.setCategory(2);
    earlier.setIcon(solidImage(Qt::green));
    ASSERT_TRUE(earlier.create());
    const qint64 earlierId = loadedDatabase().getAllActions().value(0)->aId();

    // Has no name, which makes the database refuse the row. Its red icon would show up in the
    // earlier tile's green file if the icon were saved despite the refusal.
    GridAction nameless;
    nameless.setType(QStringLiteral("Upload"));
    nameless.setCategory(2);
    nameless.setIcon(solidImage(Qt::red));
    EXPECT_FALSE(nameless.create());
    // The one rebuild belongs to the earlier tile; a refused tile adds none.
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_EQ(centreColor(QImage(Icons::sharedIcons().fullPath(earlierId))), QColor(Qt::green));
}

TEST_F(GridActionTest, RemovingDeletesRowValuesAndIconThenRebuildsAndSavesPositions)
{
    loadedDatabase();
    GridAction tile;
    tile.setName(QStringLiteral("Upload"));
    tile.setType(QStringLiteral("Upload"));
    tile.setCategory(2);
    tile.setIcon(solidImage(Qt::green));
    tile.setExtraVariables({{QStringLiteral("a"), 1}});
    // Storing without a rebuild keeps m_hookOrder empty, so the order checked at the end comes
    // from remove() alone.
    ASSERT_TRUE(tile.createWithReload(false));
    const GridActionPtr stored = loadedDatabase().getAllActions().value(0);
    ASSERT_NE(stored, nullptr);
    const QString iconFile = Icons::sharedIcons().fullPath(stored->aId());
    ASSERT_TRUE(QFile::exists(iconFile));

    stored->remove();
    EXPECT_FALSE(stored->stillExists());
    EXPECT_TRUE(loadedDatabase().getExtraVariablesForActionId(stored->aId()).isEmpty());
    EXPECT_FALSE(QFile::exists(iconFile));
    EXPECT_EQ(m_hookOrder, (QStringList{QStringLiteral("prepareGrid"), QStringLiteral("saveGridActionPositions")}));
}

TEST_F(GridActionTest, RemovingATileWithAnApplicationImageKeepsTheIconFile)
{
    const qint64 id = storeTile(QStringLiteral("Tile"), QStringLiteral("Upload"), 2, 0);
    // Sets the column directly in the table; no WHERE is needed as this is the only row. It has to
    // happen before the tile is read back, or remove() would not see the application image.
    ASSERT_TRUE(loadedDatabase().runQuery(QStringLiteral("UPDATE actions SET bundled_icon = 'application'")).isEmpty());
    // Puts a file where this tile's own icon would be, so that there is something remove() could
    // wrongly delete.
    ASSERT_TRUE(Icons::sharedIcons().saveIcon(solidImage(Qt::green), id));
    const GridActionPtr stored = loadedDatabase().getGridActionWithId(id);
    ASSERT_NE(stored, nullptr);
    stored->remove();
    EXPECT_FALSE(stored->stillExists());
    EXPECT_TRUE(QFile::exists(Icons::sharedIcons().fullPath(id)));
}

TEST_F(GridActionTest, AStashLineTileIsRemovedByItsControllerAndTheGridRebuiltAfterTheEvent)
{
    std::vector<std::pair<qint64, bool>> removed;
    GridHooks::shared().removeStashlineItems = [&](qint64 id, bool temp) { removed.emplace_back(id, temp); };
    // Must be on before remove(), so that the rebuild waits in the scheduler until advance() and
    // both states, 0 and then 1, can be observed.
    Scheduler::shared().useFakeClock(true);
    GridAction tile;
    tile.setType(QStringLiteral("Stash Line"));
    tile.setAId(100001);
    tile.remove();
    // The hook receives the tile's id with true as its second argument. The tile was never stored,
    // and no positions are saved for it either.
    EXPECT_EQ(removed, (std::vector<std::pair<qint64, bool>>{{100001, true}}));
    EXPECT_EQ(m_rebuilds, 0);
    Scheduler::shared().advance(0);
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_EQ(m_positionSaves, 0);
}

TEST_F(GridActionTest, NetworkVolumesAreFlaggedAndNeverCountAsMissing)
{
    const QString folder = TestEnvironment::home() + QStringLiteral("/Share");
    QDir().mkpath(folder);
    GridAction tile;
    tile.setType(QStringLiteral("Move Files"));
    tile.setExtraVariables({{QStringLiteral("path"), folder}, {QStringLiteral("network_volume"), QStringLiteral("1")}});

    // A local folder is no network volume.
    tile.flagNetworkVolume();
    // The flag was preset to "1", so this shows that flagNetworkVolume() also clears a stale flag
    // when the folder exists and is local.
    EXPECT_FALSE(tile.isNetworkVolume());

    // A vanished path leaves an earlier flag in place, and the tile is not shown as missing.
    tile.extraVariables().insert(QStringLiteral("network_volume"), QStringLiteral("1"));
    QDir(folder).removeRecursively();
    tile.flagNetworkVolume();
    EXPECT_TRUE(tile.isNetworkVolume());
    // The same vanished folder gives two answers: this check ignores the flag, while
    // isReferencedPathMissing() lets the flag hide the loss. Removing the flag below makes both
    // agree.
    EXPECT_TRUE(tile.isReferencedPathMissingIncludingNetworkVolumes());
    EXPECT_FALSE(tile.isReferencedPathMissing());
    tile.extraVariables().remove(QStringLiteral("network_volume"));
    EXPECT_TRUE(tile.isReferencedPathMissing());

    // Only folder and application choosers are looked at.
    GridAction other;
    // The home folder is local, so a "Move Files" tile would lose its flag here. An "Upload" tile
    // keeps it, and the integer 1 counts as set just like the string "1" above.
    other.setType(QStringLiteral("Upload"));
    other.setExtraVariables({{QStringLiteral("path"), TestEnvironment::home()}, {QStringLiteral("network_volume"), 1}});
    other.flagNetworkVolume();
    EXPECT_TRUE(other.isNetworkVolume());
    EXPECT_FALSE(other.isReferencedPathMissing());
}

TEST_F(GridActionTest, NetworkFileSystemTypes)
{
    // Case does not matter, as "NFS" shows. A "fuse." prefix alone decides nothing: "fuse.sshfs"
    // is a network type, "fuse.portal" is not.
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "NFS"})
        EXPECT_TRUE(GridAction::isNetworkFileSystemType(type)) << type;
    for (const char* type : {"ext4", "btrfs", "tmpfs", "overlay", "vfat", "fuse.portal", ""})
        EXPECT_FALSE(GridAction::isNetworkFileSystemType(type)) << type;
}

TEST_F(GridActionTest, OnlyTheThreeInstalledFolderActionsMakeFolderOrAppTiles)
{
    GridAction tile;
    // One tile changes its type again and again, so the answer must follow the current type and
    // not one remembered from an earlier call.
    for (const char* type : {"Open Application", "Move Files"}) {
        tile.setType(QLatin1String(type));
        EXPECT_TRUE(tile.isFolderOrApp()) << type;
    }
    for (const char* type : {"Copy Files", "Upload"}) { // "Copy Files" is not installed here
        tile.setType(QLatin1String(type));
        EXPECT_FALSE(tile.isFolderOrApp()) << type;
    }
}
