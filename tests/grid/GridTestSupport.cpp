/*
 * Sets up what a grid test runs on, takes it down again, and gives tests helpers to fill and drive
 * it. SetUp prepares the process-wide singletons (scheduler, defaults, database, icons, hooks) and
 * only then makes the controller; TearDown goes the other way, with the controller dropped before
 * the stores are reset. Tests store their tiles before they have the controller prepare the grid,
 * and call layOut before they look at layers.
 */
#include "GridTestSupport.h"

#include "ActionFileParser.h"
#include "BundleImages.h"
#include "BundleLocator.h"
#include "GridBackground.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridLayer.h"
#include "GridLayout.h"
#include "Icons.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskStatusLayers.h"
#include "TasksController.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QDir>

void GridFixture::SetUp()
{
    Scheduler::shared().useFakeClock(true);
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    GridDatabase::resetSharedGridDatabase();
    Icons::resetSharedIcons();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    GridDatabase::sharedGridDatabase().loadDatabase();
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, then with
    // m_controller still null.
    ASSERT_EQ(GridDatabase::sharedGridDatabase().getCategories().size(), 2);
    m_folder = TestEnvironment::home() + QStringLiteral("/Destination");
    QDir().mkpath(m_folder);
    // Set before the controller exists, so it never runs without the hook. The lambda captures
    // nothing, since the shared hooks aren't part of the fixture.
    GridControllerHooks::shared().prepareStashline = [] { return QList<GridActionPtr>{emptyStashLineAction()}; };
    m_controller = std::make_unique<GridController>();
}

void GridFixture::TearDown()
{
    TaskStatusController& rows = TaskStatusController::sharedTaskStatusController();
    // A copy of the list, because destroyTask changes the rows the controller holds while the loop
    // runs.
    const auto statuses = rows.taskStatuses();
    for (const auto& row : statuses)
        rows.destroyTask(row.get());
    TaskStatusLayers::sharedTaskStatusLayers().setHostLayer(nullptr);
    m_controller.reset();
    // A default-constructed object replaces all hooks at once, including those a test set itself.
    GridControllerHooks::shared() = GridControllerHooks();
    GridDatabase::resetSharedGridDatabase();
    Icons::resetSharedIcons();
}

GridActionPtr GridFixture::emptyStashLineAction()
{
    auto action = std::make_shared<GridAction>();
    action->setName(QStringLiteral("Stash Line"));
    action->setType(QStringLiteral("Stash Line"));
    action->setAId(GridLayout::StashlineBaseActionId);
    action->setCategory(GridLayout::SpecialActionsCategoryId);
    action->setServicesKey(QStringLiteral("Ctrl+D"));
    action->setIcon(BundleImages::imageNamed(QStringLiteral("stashline"), 2));
    return action;
}

// Steps the hue by 47 degrees, so neighbours differ clearly: index 7 gives 329, index 8 wraps from
// 376 to 16. The index must not be negative, as a hue below zero is no colour.
QColor GridFixture::tileColor(int index)
{
    return QColor::fromHsv((index * 47) % 360, 170, 230);
}

QList<qint64> GridFixture::storeTiles(qint64 category, int count, int firstPosition)
{
    QList<qint64> ids;
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    for (int i = 0; i < count; ++i) {
        GridAction tile;
        tile.setName(QStringLiteral("Tile %1").arg(firstPosition + i + 1));
        // Counts from i, not from the position, so each call starts the pattern anew:
        // storeTiles(c, 3, 2) makes Tile 3 and Tile 4 move and Tile 5 copy.
        tile.setType(i % 3 == 2 ? QStringLiteral("Copy Files") : QStringLiteral("Move Files"));
        tile.setCategory(category);
        tile.setPosition(firstPosition + i);
        tile.setUsingDefaultIcon(false);
        const qint64 id = database.addAction(tile.actionDict(), {{QStringLiteral("path"), m_folder}});
        EXPECT_GT(id, 0);
        QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
        icon.fill(tileColor(firstPosition + i));
        // The icon is filed under the id the database has just given out, so the action has to be
        // stored first.
        Icons::sharedIcons().saveIcon(icon, id);
        ids.append(id);
    }
    return ids;
}

std::shared_ptr<TaskStatus> GridFixture::addTaskRow()
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(90, 160, 250));
    auto row = TaskStatusController::sharedTaskStatusController().newTaskWithIcon(icon);
    row->setStatusText(QStringLiteral("Copying 3 files"));
    return row;
}

void GridFixture::waitForTasksToEnd()
{
    const bool done = TestEnvironment::waitUntil(
        [] {
            // Fake time stands still unless advanced, so each poll pushes it on; twenty polls make
            // one second.
            Scheduler::shared().advance(0.05);
            return !TasksController::sharedTasksController().hasTasks();
        },
        30000);
    EXPECT_TRUE(done);
}

void GridFixture::layOut()
{
    // Icons not decoded at their drawn size yet arrive from worker threads.
    EXPECT_TRUE(TestEnvironment::waitUntil([] { return Icons::sharedIcons().displayCopiesArrived(); },
                                           TestEnvironment::IconsDecodedTimeoutMs));
    LayerTransaction::flush();
    // There is no background until a grid has been built.
    if (m_controller->gridBackground())
        m_controller->gridBackground()->layoutIfNeeded();
}

ActionLayerPtr GridFixture::tileWithId(qint64 id) const
{
    const GridLayout* layout = m_controller->gridLayout();
    if (!layout)
        return nullptr;
    for (const ActionLayerPtr& tile : layout->actionLayers()) {
        if (tile->gridAction() && tile->gridAction()->aId() == id)
            return tile;
    }
    return nullptr;
}
