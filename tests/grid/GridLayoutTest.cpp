#include "GridTestSupport.h"

#include "GridColumns.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridDivider.h"
#include "GridLayer.h"
#include "GridLayout.h"
#include "GridWindow.h"
#include "Scheduler.h"
#include "TaskProgressAreaLayer.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QDir>
#include <QStandardPaths>
#include <QtMath>

#include <gtest/gtest.h>

namespace {

void expectFrame(const QRectF& actual, const QRectF& expected, const char* what)
{
    const double tolerance = 0.01;
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
    EXPECT_NEAR(actual.width(), expected.width(), tolerance) << what;
    EXPECT_NEAR(actual.height(), expected.height(), tolerance) << what;
}

TEST(GridColumnsTest, ColumnsForTheNumberOfTilesInASection)
{
    const std::pair<qint64, qint64> table[] = {{0, 3},  {3, 3},   {4, 4},   {5, 5},   {10, 5},  {11, 6},
                                               {18, 6}, {19, 7},  {28, 7},  {29, 8},  {40, 8},  {41, 9},
                                               {45, 9}, {46, 10}, {50, 10}, {51, 10}, {500, 10}};
    for (const auto& [tiles, columns] : table)
        EXPECT_EQ(GridColumns::numCols(tiles), columns) << tiles << " tiles";
}

class GridLayoutTest : public GridFixture {};

struct SizeCase {
    int actions;
    qint64 iconSize;
    qint64 columns;
    qint64 rows;
    qint64 width;
    qint64 height;
    // The size drawn on the 800-point-wide offscreen screen: the largest at which the grid fits.
    qint64 shownSize;
};

// Icon size 64, the special section shown with the "Add to Grid" tile and the empty Stash Line.
TEST_F(GridLayoutTest, MeasuresFollowTheTileCount)
{
    const SizeCase cases[] = {
        {12, 64, 6, 3, 529, 410, 64},
        {46, 64, 10, 6, 845, 102 + 94 * 6 + 26, 59},
        {51, 64, 10, 7, 845, 102 + 94 * 7 + 26, 59},
        // Three columns of 64 would be narrower than 370 points: the icon size is raised to 90,
        // and the divider margins are 0 - 4 / 2.
        {0, 90, 3, 1, 370, 102 + 120 - 2, 90},
    };
    int stored = 0;
    for (const SizeCase& c : cases) {
        GridDatabase::sharedGridDatabase().runQuery(QStringLiteral("DELETE FROM actions"));
        storeTiles(ActionsCategoryId, c.actions);
        stored = c.actions;
        m_controller->prepareGrid();
        Scheduler::shared().advance(0.5);
        GridLayout* layout = m_controller->gridLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")), c.iconSize);
        EXPECT_EQ(layout->iconSize(), c.shownSize) << stored << " actions";
        EXPECT_EQ(layout->numCols(), c.columns) << stored << " actions";
        EXPECT_EQ(layout->numRows(), c.rows) << stored << " actions";
        EXPECT_EQ(layout->gridWidthForIconSize(c.iconSize), c.width) << stored << " actions";
        EXPECT_EQ(layout->gridHeightForIconSize(c.iconSize), c.height) << stored << " actions";
        EXPECT_EQ(m_controller->gridWindow()->frame().size(), QSizeF(layout->gridWidth(), layout->gridHeight()))
            << stored << " actions";
    }
}

// Tiles draw their icon at the icon size in pixels; decoding the 512 pixel files whole cost the
// grid build its time and memory. They are decoded off the main thread: the grid is built at once and
// each icon arrives on its tile, whose picture is then the icon itself, not a copy. The drawn-size
// copies are written for the next start. The tile's own full icon stays for editing and saving.
TEST_F(GridLayoutTest, TilesDecodeTheirIconsAtTheDrawnPixelSize)
{
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 12);
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(0.5);
    const double scale = m_controller->contentsScale();
    const int pixels = qCeil(64 * scale);
    const ActionLayerPtr tile = tileWithId(ids.first());
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->icon().isNull()) << "the icon was decoded on the main thread while the grid was built";
    const QString copies =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Quorvane 3/Icons");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !tile->icon().isNull(); }));
    EXPECT_EQ(tile->icon().size(), QSize(pixels, pixels));
    EXPECT_EQ(tile->icon().pixelColor(pixels / 2, pixels / 2).rgb(), tileColor(0).rgb());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QDir(copies).entryList(QDir::Files).size() == ids.size(); }))
        << QDir(copies).entryList(QDir::Files).join(u' ').toStdString();
    layOut();
    for (const qint64 id : ids) {
        const ActionLayerPtr shown = tileWithId(id);
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->icon().isNull()) << id;
        shown->displayIfNeeded();
        EXPECT_EQ(shown->contents().cacheKey(), shown->icon().cacheKey()) << id;
    }

    // A later build of the open grid takes the copies in memory at once.
    m_controller->prepareGrid();
    const ActionLayerPtr rebuilt = tileWithId(ids.first());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->icon().size(), QSize(pixels, pixels));

    // A larger slider size decodes them anew rather than stretching the small ones.
    m_controller->setGridSize(100, false);
    EXPECT_EQ(rebuilt->icon().size(), QSize(qCeil(100 * scale), qCeil(100 * scale)));
    EXPECT_EQ(rebuilt->gridAction()->icon().size(), QSize(512, 512));
}

TEST_F(GridLayoutTest, TwelveActionsGiveThePartsTable)
{
    storeTiles(ActionsCategoryId, 12);
    m_controller->prepareGrid();
    const GridLayout* layout = m_controller->gridLayout();
    EXPECT_EQ(layout->dividerVerticalMarginReduction(), 6);
    EXPECT_EQ(layout->dividerMarginsExtraHeightAmount(), 26);
    EXPECT_EQ(layout->iconSizeForGridWidth(370), 37);
    EXPECT_EQ(layout->numCategoriesWithItems(), 1);
    // Tiles are the icon size square, with 15 points between columns and 30 between rows.
    EXPECT_EQ(layout->gridLayer()->extraHeight(), 0);
}

TEST_F(GridLayoutTest, TilesAndDividerSitInColumnsAndRows)
{
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 12);
    m_controller->prepareGrid();
    layOut();
    GridLayout* layout = m_controller->gridLayout();

    expectFrame(layout->gridLayer()->frame(), QRectF(35, 78, 474, 282), "grid layer");
    expectFrame(tileWithId(GridLayout::AddToGridActionId)->frame(), QRectF(0, 188, 64, 64), "Add to Grid");
    expectFrame(tileWithId(GridLayout::StashlineBaseActionId)->frame(), QRectF(79, 188, 64, 64), "Stash Line");

    ASSERT_EQ(layout->gridDividers().size(), 2);
    const auto& divider = layout->gridDividers().first();
    EXPECT_EQ(divider->name(), QStringLiteral("Actions"));
    EXPECT_EQ(divider->constrainedLayerName(), QStringLiteral("100000"));
    expectFrame(divider->frame(), QRectF(-19, 159, 497, 5), "divider");

    for (int i = 0; i < ids.size(); ++i) {
        const ActionLayerPtr tile = tileWithId(ids[i]);
        ASSERT_TRUE(tile) << i;
        const double y = i < 6 ? 65 : -29;
        expectFrame(tile->frame(), QRectF(79 * (i % 6), y, 64, 64), qPrintable(tile->name()));
        EXPECT_EQ(tile->value(QStringLiteral("firstCol")).toBool(), i % 6 == 0) << i;
        EXPECT_EQ(tile->value(QStringLiteral("lastCol")).toBool(), i % 6 == 5) << i;
        EXPECT_EQ(tile->name(), QString::number(ids[i]));
    }
    // Every tile in build order: the special ones, then the category's.
    ASSERT_EQ(layout->editableActionLayers().size(), 14);
    EXPECT_EQ(layout->specialActionLayers().size(), 2);
    EXPECT_EQ(layout->currentGridActionLayers().value(ActionsCategoryId).size(), 12);
    // Without task rows the task divider and area are hidden.
    EXPECT_TRUE(layout->taskProgressDivider()->isHidden());
    EXPECT_TRUE(layout->taskProgressAreaLayer()->isHidden());
}

TEST_F(GridLayoutTest, OneTaskRowAddsItsArea)
{
    storeTiles(ActionsCategoryId, 12);
    addTaskRow();
    EXPECT_EQ(m_controller->progressAreaHeight(), 55);
    m_controller->prepareGrid();
    Scheduler::shared().advance(0.5);
    layOut();
    const GridLayout* layout = m_controller->gridLayout();
    // Base 55 - 6 / 2 + 130 = 182; the grid layer leaves 55 - 3 + 28 = 80 points for the rows.
    EXPECT_EQ(layout->gridHeight(), 182 + 94 * 3 + 26);
    EXPECT_EQ(layout->gridLayer()->extraHeight(), 80);
    EXPECT_EQ(m_controller->gridWindow()->frame().height(), 490);
    const auto area = layout->taskProgressAreaLayer();
    EXPECT_FALSE(area->isHidden());
    EXPECT_FALSE(layout->taskProgressDivider()->isHidden());
    const QRectF divider = layout->taskProgressDivider()->frame();
    expectFrame(area->frame(), QRectF(0, divider.y() + divider.height() - 20 - 80, 474, 80), "task area");
    // The area lies wholly inside the grid window.
    const QRectF inMain = area->convertRectToLayer(area->bounds(), m_controller->mainLayer().get());
    EXPECT_GE(inMain.y(), 0);
}

TEST_F(GridLayoutTest, CollapsedSectionHidesTheSpecialTiles)
{
    UserDefaults::standard().setBool(true, QStringLiteral("SpecialActionsHidden"));
    // The add-action button the first divider hangs under.
    GridControllerHooks::shared().addActionMenuButton = [](const LayerPtr& gridLayer, QWidget*) {
        auto button = std::make_shared<Layer>();
        button->setName(QStringLiteral("Add Action Dropdown"));
        gridLayer->addSublayer(button);
    };
    storeTiles(ActionsCategoryId, 12);
    m_controller->prepareGrid();
    const GridLayout* layout = m_controller->gridLayout();
    EXPECT_EQ(layout->numRows(), 2);
    EXPECT_TRUE(tileWithId(GridLayout::AddToGridActionId)->isHidden());
    EXPECT_TRUE(tileWithId(GridLayout::StashlineBaseActionId)->isHidden());
    const auto& first = layout->gridDividers().first();
    EXPECT_EQ(first->constrainedLayerName(), QStringLiteral("Add Action Dropdown"));
    EXPECT_TRUE(first->hideLine());
    EXPECT_EQ(first->verticalMarginReduction(), 29);
}

TEST_F(GridLayoutTest, EmptyCategoriesGetNoDivider)
{
    storeTiles(FolderOrAppCategoryId, 0);
    m_controller->prepareGrid();
    const GridLayout* layout = m_controller->gridLayout();
    ASSERT_EQ(layout->gridDividers().size(), 1);
    EXPECT_EQ(layout->gridDividers().first(), layout->taskProgressDivider());
    EXPECT_EQ(layout->taskProgressDivider()->constrainedLayerName(), QStringLiteral("100000"));
}

TEST_F(GridLayoutTest, OnlyTilesNewSinceTheLastBuildAppearAnimated)
{
    const QList<qint64> first = storeTiles(ActionsCategoryId, 3);
    m_controller->prepareGrid();
    for (const ActionLayerPtr& tile : m_controller->gridLayout()->actionLayers())
        EXPECT_FALSE(tile->animationForKey(ActionLayer::AppearScaleKey)) << "first build after launch";

    const qint64 added = storeTiles(ActionsCategoryId, 1, 3).first();
    m_controller->prepareGrid();
    EXPECT_TRUE(tileWithId(added)->animationForKey(ActionLayer::AppearScaleKey));
    for (qint64 id : first)
        EXPECT_FALSE(tileWithId(id)->animationForKey(ActionLayer::AppearScaleKey));
    EXPECT_EQ(m_controller->lastLoadedActionIds().size(), 6);
    EXPECT_TRUE(m_controller->lastLoadedActionIds().contains(added));
}

TEST_F(GridLayoutTest, ReorderPlacesTilesByTheirListAndSavesPositions)
{
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 4);
    m_controller->prepareGrid();
    GridLayout* layout = m_controller->gridLayout();
    QList<ActionLayerPtr>& tiles = layout->currentGridActionLayers()[ActionsCategoryId];
    tiles.move(3, 0);
    layout->reorderActions();
    layOut();
    EXPECT_NEAR(tileWithId(ids[3])->frame().x(), 0, 0.01);
    EXPECT_NEAR(tileWithId(ids[0])->frame().x(), 79, 0.01);
    EXPECT_EQ(layout->gridDividers().size(), 2) << "a re-layout makes no new dividers";
    ASSERT_TRUE(layout->gridDividers().first()->label());

    // Nothing is stored until the controller saves the positions.
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    EXPECT_EQ(database.getActionsForCategory(ActionsCategoryId).first()->aId(), ids[0]);
    // A value a script saved since the build stays: only positions are written.
    database.setExtraVariableForActionId(ids[1], QStringLiteral("access_token"), QStringLiteral("new"));
    m_controller->saveGridActionPositions();
    EXPECT_EQ(database.getExtraVariablesForActionId(ids[1]).value(QStringLiteral("access_token")).toString(),
              QStringLiteral("new"));
    const QList<GridActionPtr> stored = GridDatabase::sharedGridDatabase().getActionsForCategory(ActionsCategoryId);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0]->aId(), ids[3]);
    EXPECT_EQ(stored[1]->aId(), ids[0]);
    EXPECT_EQ(stored[3]->aId(), ids[2]);
}

} // namespace
