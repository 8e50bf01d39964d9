/*
 * Builds the grid as layers tied together by constraints and derives its size from the icon size.
 * setupGrid reads the categories and counts, then addGridActions makes a divider and tiles for
 * those with items and chains them by layer name, top to bottom. reorderActions takes the same
 * path with m_reorderMode set, which gives existing tiles new constraints instead of making new
 * ones. These steps share the fill counters, m_previousRowLayer and the row and column counts, so
 * the counts must be right before a tile is placed. Icons, redraws and the section toggle work on
 * the finished tiles.
 */
#include "GridLayout.h"

#include "ActionLayer.h"
#include "BundleImages.h"
#include "CALayerButton.h"
#include "GridColumns.h"
#include "GridContentsScale.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridDivider.h"
#include "GridLayer.h"
#include "Icons.h"
#include "ModifierKeys.h"
#include "Scheduler.h"
#include "TaskProgressAreaLayer.h"
#include "TaskStatusController.h"
#include "TaskStatusLayers.h"
#include "UserDefaults.h"

#include <QPointer>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {
const QString TaskProgressName = QStringLiteral("Task Progress");
const QString CopyFilesType = QStringLiteral("Copy Files");

// Constraints find a tile by this name, so the tile and whatever is anchored to it must both take
// it from here. The cast is unsigned: an id of -1 becomes 18446744073709551615.
QString layerNameForId(qint64 id)
{
    return QString::number(quint64(id));
}

// Without a controller the section counts as shown.
bool specialSectionHidden()
{
    const GridController* controller = GridController::getGridController();
    return controller && controller->specialActionsSectionHidden();
}

// As in the grid controller, for a missing or broken "GridIconSize".
constexpr qint64 FallbackIconSize = 64;

} // namespace

GridLayout::GridLayout() = default;

GridLayout::~GridLayout() = default;

GridActionPtr GridLayout::addToGridAction()
{
    auto action = std::make_shared<GridAction>();
    action->setName(QStringLiteral("Add to Grid"));
    // At the screen's scale: the image is as large as the largest icon size.
    action->setIcon(BundleImages::imageNamed(QStringLiteral("grid-add")));
    // The fixed id lets lastStashlineGridActionId name this tile as the anchor when there are no
    // other special actions.
    action->setAId(AddToGridActionId);
    action->setCategory(SpecialActionsCategoryId);
    action->setServicesKey(ModifierKeys::shortcutLabel(ModifierKey::Command, u'A'));
    return action;
}

void GridLayout::setupGrid()
{
    m_categories = GridDatabase::sharedGridDatabase().getCategories();
    m_categoryCounts.clear();
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    m_stashLineGridActions = hooks.prepareStashline ? hooks.prepareStashline() : QList<GridActionPtr>();
    // Needs m_categories and m_stashLineGridActions from above, and addItem divides by the column
    // count found here, so it stands between the two.
    calculateNumColumnsAndRows();

    if (!m_mainLayer)
        m_mainLayer = std::make_shared<Layer>();
    {
        LayerTransaction::Scope noAnimation(true);
        // The main layer and its size survive a second call, only its origin goes back to zero;
        // the grid layer inside is made anew.
        const QRectF frame = m_mainLayer->frame();
        m_mainLayer->setFrame(QRectF(0, 0, frame.width(), frame.height()));
        m_gridLayer = std::make_shared<GridLayer>();
        m_gridLayer->setExtraHeight(m_taskProgressAreaHeight);
        m_gridLayer->setDividerMarginsExtraHeightAmount(m_numCategoriesWithItems * RowGap);
        m_gridLayer->applyConstraints();
        m_mainLayer->addSublayer(m_gridLayer);
    }
    addGridActions();
    // New tiles draw anyway; the periodic redraw starts when the grid shows.
    redisplayActionLayers();
}

// Asks the database once per category id and then answers from m_categoryCounts, a count of zero
// included, until setupGrid clears it. The column and row counts and the choice of categories that
// get a divider therefore rest on the same number.
qint64 GridLayout::numActionsForCategory(const QVariantMap& category)
{
    const qint64 id = category.value(QStringLiteral("id")).toLongLong();
    auto it = m_categoryCounts.constFind(id);
    if (it != m_categoryCounts.constEnd())
        return *it;
    const qint64 count = GridDatabase::sharedGridDatabase().getNumActionsForCategoryId(id);
    m_categoryCounts.insert(id, count);
    return count;
}

// The section that wants the most columns sets the column count for the whole grid, and each
// section then takes whole rows of its own, rounded up. With 4 columns, sections of 3, 9 and 4
// tiles take 1, 3 and 1 rows, so m_numRows is 5. A section of 0 adds no row.
void GridLayout::calculateNumColumnsAndRowsExcludingSpecialActions(bool exclude)
{
    m_numRows = 0;
    m_numCols = 0;
    m_numCategoriesWithItems = 0;
    // The Add to Grid tile is not in m_stashLineGridActions, hence the one more.
    const qint64 specialCount = exclude ? 0 : qint64(m_stashLineGridActions.size()) + 1;
    m_numCols = GridColumns::numCols(specialCount);
    QList<qint64> sectionCounts{specialCount};
    for (const QVariantMap& category : std::as_const(m_categories)) {
        const qint64 n = numActionsForCategory(category);
        if (n > 0) {
            ++m_numCategoriesWithItems;
            // The cap of 50 limits only the columns: a category of 80 still gets rows for all 80,
            // because sectionCounts takes the full number.
            m_numCols = std::max(m_numCols, GridColumns::numCols(std::min<qint64>(n, 50)));
            sectionCounts.append(n);
        }
    }
    for (qint64 count : std::as_const(sectionCounts))
        m_numRows += (count + m_numCols - 1) / m_numCols;
    if (m_numCols < 1)
        m_numCols = 3;
}

void GridLayout::advanceRow()
{
    ++m_numRowsFilled;
    m_numColsFilled = 0;
}

// Relies on the actions in m_stashLineGridActions having consecutive ids from
// StashlineBaseActionId up: with three of them the last id is the base plus 2.
qint64 GridLayout::lastStashlineGridActionId() const
{
    if (m_stashLineGridActions.isEmpty())
        return AddToGridActionId;
    return qint64(m_stashLineGridActions.size()) + StashlineBaseActionId - 1;
}

// Walks the sections from top to bottom and carries along in anchor the name of the layer the next
// divider hangs from. A category that yields no tile leaves the anchor as it was, so the divider
// after it hangs from the last tile before it.
void GridLayout::addGridActions()
{
    if (!m_reorderMode)
        addSpecialActions(specialSectionHidden());
    // Only the column reset is wanted from advanceRow. The row count goes back to zero so that the
    // first row of the next section hangs from its own divider and not from m_previousRowLayer.
    advanceRow();
    m_numRowsFilled = 0;

    QString anchor =
        specialSectionHidden() ? collapsedSectionAnchorName() : layerNameForId(lastStashlineGridActionId());
    for (const QVariantMap& category : std::as_const(m_categories)) {
        if (numActionsForCategory(category) <= 0)
            continue;
        const qint64 categoryId = category.value(QStringLiteral("id")).toLongLong();
        const std::shared_ptr<GridDivider> divider = setupDividerForCategory(category);
        if (!divider)
            continue;
        divider->constrainToTopOfLayerNamed(anchor);
        ActionLayerPtr lastTile;
        if (!m_reorderMode) {
            QList<ActionLayerPtr>& tiles = m_currentGridActionLayers[categoryId];
            tiles.clear();
            const QList<GridActionPtr> actions = GridDatabase::sharedGridDatabase().getActionsForCategory(categoryId);
            for (const GridActionPtr& action : actions) {
                ActionLayerPtr tile = addItem(action, divider);
                if (!tile)
                    continue;
                tiles.append(tile);
                tile->addDeleteButton();
                m_editableActionLayers.append(tile);
                // The tiles of a row share their top and height, so the last tile marks the
                // section's lower edge even when its row is only partly filled.
                anchor = layerNameForId(action->aId());
                lastTile = tile;
            }
        } else {
            const QList<ActionLayerPtr> tiles = m_currentGridActionLayers.value(categoryId);
            for (const ActionLayerPtr& tile : tiles) {
                // In reorder mode addItem takes the tile from this member; the action passed to it
                // then serves only the null check.
                m_actionLayerToUpdate = tile;
                addItem(tile->gridAction(), divider);
                anchor = tile->name();
                lastTile = tile;
            }
        }
        // addItem marks the last column only where a row is full. With 5 tiles in 4 columns the
        // fourth is marked there and the fifth, alone in its row, here.
        if (lastTile)
            lastTile->setValue(QStringLiteral("lastCol"), true);
        advanceRow();
        m_numRowsFilled = 0;
    }

    addTaskProgressArea();
    // A reorder can change which tile comes last, so the divider made at the build is anchored
    // again, although addTaskProgressArea does nothing in that mode.
    if (m_taskProgressDivider) {
        m_taskProgressDivider->setReorderMode(m_reorderMode);
        m_taskProgressDivider->constrainToTopOfLayerNamed(anchor);
    }
}

// A build makes a divider; a reorder finds the one made then by its name. A category without one
// gives null, and addGridActions passes over it.
std::shared_ptr<GridDivider> GridLayout::setupDividerForCategory(const QVariantMap& category)
{
    const QString name = category.value(QStringLiteral("name")).toString();
    if (m_reorderMode) {
        for (const auto& divider : std::as_const(m_gridDividers)) {
            if (divider->name() == name) {
                divider->setReorderMode(true);
                return divider;
            }
        }
        return nullptr;
    }
    auto divider = std::make_shared<GridDivider>();
    divider->setName(name);
    m_gridDividers.append(divider);
    m_gridLayer->addSublayer(divider);
    return divider;
}

// Puts one tile into the next free cell and moves the fill counters on, so the order of the calls
// is the order of the tiles. Returns null, with the counters untouched, for a null action or when
// a reorder has no tile set.
ActionLayerPtr GridLayout::addItem(const GridActionPtr& gridAction, const std::shared_ptr<GridDivider>& divider)
{
    if (!gridAction)
        return nullptr;
    ActionLayerPtr tile;
    if (m_reorderMode) {
        tile = m_actionLayerToUpdate;
        if (!tile)
            return nullptr;
        tile->setConstraints({});
    } else {
        tile = std::make_shared<ActionLayer>();
    }

    using C = LayerConstraint;
    const QString super = C::Superlayer;
    const double columnShare = 1.0 / double(m_numCols);
    const double rowShare = m_numRows > 0 ? 1.0 / double(m_numRows) : 0.0;
    // Each tile takes an equal share of the layer less one gap. In a layer 600 wide with 4 columns
    // the cells are 150 wide; the third tile, with 2 columns filled, starts at 0.5 of the width,
    // at 300, and is 150 less ColumnGap wide.
    QList<LayerConstraint> constraints{
        C(C::Width, super, C::Width, columnShare, -double(ColumnGap)),
        C(C::Height, super, C::Height, rowShare, -double(RowGap)),
        C(C::MinX, super, C::MaxX, double(float(m_numColsFilled) / float(m_numCols)), 0),
    };
    // Later rows hang from the tile that completed the row above, the first row of a category from
    // its divider. The special section has no divider, so its first row hangs from the top of the
    // grid layer.
    if (m_numRowsFilled > 0 && m_previousRowLayer)
        constraints.append(C(C::MaxY, m_previousRowLayer->name(), C::MinY, -double(RowGap)));
    else if (divider)
        constraints.append(C(C::MaxY, divider->name(), C::MinY, -double(RowGap)));
    else
        constraints.append(C(C::MaxY, super, C::MaxY, -double(RowGap)));
    tile->setConstraints(constraints);

    if (!m_reorderMode) {
        tile->addLabel(gridAction->name());
        if (gridAction->type() == CopyFilesType)
            tile->addPlusIcon();
        requestTileIcon(tile, gridAction);
        tile->setNeedsDisplay();
        tile->setName(layerNameForId(gridAction->aId()));
        tile->setGridAction(gridAction);
        m_gridLayer->addSublayer(tile);
        // Tiles new since the last build grow in; the first build after launch has no last build.
        const GridController* controller = GridController::getGridController();
        const QList<qint64> lastIds = controller ? controller->lastLoadedActionIds() : QList<qint64>();
        if (!lastIds.isEmpty() && !lastIds.contains(gridAction->aId())) {
            // For a new action of this type it is the tile with the id StashlineBaseActionId + 1
            // that grows in, whichever id is new. It is looked up among the sublayers, so the tile
            // has to be added before this.
            if (gridAction->type() == StashlineActionType) {
                if (ActionLayerPtr first = firstStashlineLayer())
                    first->showWithAnimation();
            } else {
                tile->showWithAnimation();
            }
        }
    }
    // Both flags read the counter before it moves on: with 4 columns, a tile placed at 0 is first
    // and one placed at 3 is last.
    tile->setValue(QStringLiteral("firstCol"), m_numColsFilled == 0);
    tile->setValue(QStringLiteral("lastCol"), m_numColsFilled + 1 == m_numCols);
    ++m_numColsFilled;
    if (m_numColsFilled >= m_numCols) {
        m_previousRowLayer = tile;
        advanceRow();
    }
    m_gridLayer->setNeedsLayout();
    return tile;
}

// The special tiles are made even when the section is collapsed, only hidden, so the first count
// includes them to give them cells. The second count leaves them out if collapsed, so that the
// category tiles placed next and the grid's height keep no room for them.
void GridLayout::addSpecialActions(bool collapsed)
{
    calculateNumColumnsAndRowsExcludingSpecialActions(false);
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    if (ActionLayerPtr tile = addItem(addToGridAction(), nullptr)) {
        tile->setHidden(collapsed);
        m_editableActionLayers.append(tile);
    }
    for (const GridActionPtr& action : std::as_const(m_stashLineGridActions)) {
        ActionLayerPtr tile = addItem(action, nullptr);
        if (!tile)
            continue;
        tile->setHidden(collapsed);
        m_editableActionLayers.append(tile);
        // The tile with the base id goes to the hook and gets no delete button; those with higher
        // ids get one.
        if (action->aId() <= StashlineBaseActionId) {
            if (hooks.setStashlineLayer)
                hooks.setStashlineLayer(tile);
        } else {
            tile->addDeleteButton();
        }
    }
    calculateNumColumnsAndRowsExcludingSpecialActions(collapsed);
}

void GridLayout::addTaskProgressArea()
{
    if (m_reorderMode)
        return;
    m_taskProgressDivider = std::make_shared<GridDivider>();
    m_taskProgressDivider->setName(TaskProgressName);
    m_gridDividers.append(m_taskProgressDivider);
    m_gridLayer->addSublayer(m_taskProgressDivider);

    TaskStatusLayers& rowLayers = TaskStatusLayers::sharedTaskStatusLayers();
    // The area layer is taken over from the shared TaskStatusLayers when it has the right type, so
    // a rebuild moves the existing layer into the new grid. Otherwise a new one is made and
    // registered as the host below.
    m_taskProgressAreaLayer = std::dynamic_pointer_cast<TaskProgressAreaLayer>(rowLayers.hostLayer());
    if (!m_taskProgressAreaLayer)
        m_taskProgressAreaLayer = std::make_shared<TaskProgressAreaLayer>();
    TaskStatusController& rows = TaskStatusController::sharedTaskStatusController();
    rows.redisplayTasks();
    {
        LayerTransaction::Scope noAnimation(true);
        // A layer taken over may still carry the constraints of its former place, so they go
        // before it is tied to the new divider.
        m_taskProgressAreaLayer->setConstraints({});
        m_taskProgressAreaLayer->constrainUnderneathDivider(*m_taskProgressDivider);
        m_gridLayer->addSublayer(m_taskProgressAreaLayer);
    }
    rowLayers.setHostLayer(m_taskProgressAreaLayer);
    const bool hidden = !rows.hasTasks();
    m_taskProgressDivider->setHidden(hidden);
    m_taskProgressAreaLayer->setHidden(hidden);
}

// Lays out the existing tiles again in the order of the lists in m_currentGridActionLayers, making
// no layer and reading no action from the database. The counters and m_previousRowLayer must start
// afresh, or the first row would hang from a tile of the last pass. The column and row counts are
// taken as they stand, so a caller that changes them does so first.
void GridLayout::reorderActions()
{
    m_reorderMode = true;
    m_numColsFilled = 0;
    m_numRowsFilled = 0;
    m_previousRowLayer.reset();
    addGridActions();
    m_reorderMode = false;
    m_actionLayerToUpdate.reset();
}

qint64 GridLayout::dividerVerticalMarginReduction() const
{
    return marginReductionForIconSize(m_iconSize);
}

// The reduction shrinks as the icons grow: 10 / (size / 40), cut to a whole number. Size 40 gives
// 10, size 64 gives 6 (from 6.25) and size 128 gives 3, each before the upper limit. A size of
// zero or less, as before the grid has its size, gives 0.
qint64 GridLayout::marginReductionForIconSize(qint64 size)
{
    if (size <= 0)
        return 0;
    // Small tiles pull the dividers up, but never into the names above them: the divider's line stays
    // a point below a name's second line.
    static const qint64 largest =
        std::max<qint64>(0, qint64(std::floor(GridDivider::Gap + 2 - ActionLayer::labelHeight())));
    return std::min(qint64(10.0f / (float(size) / 40.0f)), largest);
}

qint64 GridLayout::dividerMarginsExtraHeightAmount() const
{
    return dividerMarginsForIconSize(m_iconSize);
}

// Each category with items adds 35 less the reduction, and half a reduction comes off once. Three
// categories with a reduction of 6 give 3 * 29 - 3 = 84.
qint64 GridLayout::dividerMarginsForIconSize(qint64 size) const
{
    const qint64 r = marginReductionForIconSize(size);
    return m_numCategoriesWithItems * (35 - r) - r / 2;
}

qint64 GridLayout::gridWidth() const
{
    return gridWidthForIconSize(m_iconSize);
}

// The 55 is GridLayer::WidthInset. Once the grid layer has taken it off, each column's share is
// size + ColumnGap, and addItem takes the gap off again, so a tile ends up exactly size wide.
// Changing one of these numbers means changing the others.
qint64 GridLayout::gridWidthForIconSize(qint64 size) const
{
    return (size + ColumnGap) * m_numCols + 55;
}

// The inverse of gridWidthForIconSize, rounded down so that the tiles fit. With 5 columns, the
// width for size 64 plus up to 4 points more still gives 64. Without columns it returns 0 instead
// of dividing by zero.
qint64 GridLayout::iconSizeForGridWidth(qint64 width) const
{
    if (m_numCols < 1)
        return 0;
    return (width - m_numCols * ColumnGap - 55) / m_numCols;
}

qint64 GridLayout::gridHeight() const
{
    return gridHeightForIconSize(m_iconSize);
}

// The 102 is GridLayer's TopInset plus BottomInset (50 + 52). With tasks, the 130 is that 102 plus
// the 28 that setTaskProgressAreaHeight adds to the area. After GridLayer takes off its insets,
// the extra height and the divider margins, size + RowGap remains for each row, so the tiles come
// out square.
qint64 GridLayout::gridHeightForIconSize(qint64 size) const
{
    const qint64 r = marginReductionForIconSize(size);
    const qint64 base = TaskStatusController::sharedTaskStatusController().numTasks() < 1
                            ? 102
                            : m_taskProgressAreaHeight - r / 2 + 130;
    qint64 height = base + (size + RowGap) * m_numRows + dividerMarginsForIconSize(size);
    if (m_numRows == 0)
        height += 5;
    return height;
}

// Turns the height of the task rows into the room the grid layer keeps below the tiles: a height
// of 60 with a reduction of 6 gives 60 - 3 + 28 = 85, and anything below 1 gives 0 and hides the
// area and its divider.
void GridLayout::setTaskProgressAreaHeight(qint64 height)
{
    m_taskProgressAreaHeight = height;
    const qint64 r = dividerVerticalMarginReduction();
    const qint64 extra = height >= 1 ? height - r / 2 + 28 : 0;
    // This only stores the value; the layer uses it in its next applyConstraints, which
    // updateDividerMarginsExtraHeight calls.
    if (m_gridLayer)
        m_gridLayer->setExtraHeight(extra);
    if (m_taskProgressAreaLayer) {
        const QRectF b = m_taskProgressAreaLayer->bounds();
        m_taskProgressAreaLayer->setBounds(QRectF(0, 0, b.width(), double(extra)));
    }
    if (height < 1) {
        if (m_taskProgressAreaLayer)
            m_taskProgressAreaLayer->setHidden(true);
        if (m_taskProgressDivider)
            m_taskProgressDivider->setHidden(true);
    }
    updateProgressAreaConstraints();
}

void GridLayout::updateProgressAreaConstraints()
{
    if (m_taskProgressAreaHeight > 0) {
        if (m_taskProgressAreaLayer)
            m_taskProgressAreaLayer->setHidden(false);
        if (m_taskProgressDivider)
            m_taskProgressDivider->setHidden(false);
    }
    if (m_gridLayer)
        m_gridLayer->setDividerMarginsExtraHeightAmount(dividerMarginsExtraHeightAmount());
}

// Brings the dividers and the grid layer in line with the current icon size, so it belongs after a
// change of m_iconSize or of the number of categories with items.
void GridLayout::updateDividerMarginsExtraHeight()
{
    const qint64 r = dividerVerticalMarginReduction();
    for (const auto& divider : std::as_const(m_gridDividers)) {
        divider->setVerticalMarginReduction(r);
        divider->applyConstraints();
    }
    // Has to follow the loop, which gives every divider the plain reduction and would overwrite
    // the larger one of a collapsed section.
    adjustSpecialActionsVerticalMargin();
    if (m_gridLayer) {
        m_gridLayer->setDividerMarginsExtraHeightAmount(dividerMarginsExtraHeightAmount());
        m_gridLayer->setConstraints({});
        m_gridLayer->applyConstraints();
    }
}

void GridLayout::adjustSpecialActionsVerticalMargin()
{
    if (!specialSectionHidden() || m_gridDividers.isEmpty())
        return;
    const qint64 r = dividerVerticalMarginReduction();
    const auto& first = m_gridDividers.first();
    // With the special tiles hidden the first divider is pulled up much further: a reduction of 6
    // becomes 6 / 1.5 + 25 = 29.
    first->setVerticalMarginReduction(qint64(double(r) / 1.5 + 25));
    first->setHideLine(true);
    first->applyConstraints();
}

// Returns the side in pixels at which icons are decoded, and remembers the largest so far. At a
// scale of 2, size 64 gives 128; a later size of 48 would need only 96 but still gets 128, so
// shrinking the tiles decodes nothing again.
int GridLayout::iconPixels()
{
    // Before the grid has its size the tiles take the size it will get.
    qint64 size = m_iconSize > 0 ? m_iconSize : UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize"));
    if (size <= 0)
        size = FallbackIconSize;
    const int pixels = qCeil(double(size) * GridContentsScale::value());
    m_iconPixels = std::max(m_iconPixels, pixels);
    return m_iconPixels;
}

void GridLayout::setIconSize(qint64 size)
{
    m_iconSize = size;
    const int before = m_iconPixels;
    // Zero means no icon has been asked for yet, so there is nothing to replace. Otherwise the
    // call to iconPixels also raises m_iconPixels, which the loop below relies on.
    if (before == 0 || iconPixels() <= before)
        return;
    // A larger slider size would otherwise stretch icons decoded for the smaller one.
    for (const ActionLayerPtr& tile : actionLayers()) {
        if (const GridActionPtr action = tile->gridAction(); action && action->aId() != 0)
            tile->setIcon(action->iconForDisplaySize(QSize(m_iconPixels, m_iconPixels)));
    }
}

void GridLayout::requestTileIcon(const ActionLayerPtr& tile, const GridActionPtr& gridAction)
{
    // Icons not decoded at this size yet are decoded off the main thread: the grid shows at once
    // and each icon fills in as it arrives.
    const QSize pixels(iconPixels(), iconPixels());
    // The icon may arrive after a rebuild, so the callback holds the tile and the layout weakly:
    // it neither keeps them alive nor touches them once they are gone.
    const std::weak_ptr<ActionLayer> waiting = tile;
    const QPointer<GridLayout> layout(this);
    // Returns null when the icon is still to come. If a null image arrives in the end, the
    // callback asks once more without a callback and shows what that call returns.
    const QImage icon =
        gridAction->iconForDisplaySize(pixels, [waiting, gridAction, pixels, layout](const QImage& arrived) {
            const ActionLayerPtr shown = waiting.lock();
            // A tile given an icon meanwhile (a larger slider size) keeps it.
            if (shown && shown->gridAction() == gridAction && shown->icon().isNull())
                shown->setIcon(arrived.isNull() ? gridAction->iconForDisplaySize(pixels) : arrived);
            if (layout && Icons::sharedIcons().displayCopiesArrived())
                Q_EMIT layout->tileIconsArrived();
        });
    // A tile without one yet is drawn when it arrives.
    if (!icon.isNull() || !tile->icon().isNull())
        tile->setIcon(icon);
}

// Hands each category tile not yet drawn a function that gets its icon later. The function reads
// the size when it runs, so a change of icon size in between is respected, and it gives a null
// image once the layout is gone.
void GridLayout::releaseTileIcons()
{
    // The category tiles: the special ones show pictures their grid actions hold anyway.
    const QPointer<GridLayout> layout(this);
    for (const QList<ActionLayerPtr>& tiles : std::as_const(m_currentGridActionLayers)) {
        for (const ActionLayerPtr& tile : tiles) {
            const GridActionPtr action = tile->gridAction();
            // A tile drawn keeps its icon, so that a reopening shows it at once.
            if (!action || tile->iconDrawn())
                continue;
            // Read in the frame that shows the tile, from its small copy: the icon shows at once.
            tile->releaseIcon([layout, action] {
                return layout ? action->iconForDisplaySize(QSize(layout->iconPixels(), layout->iconPixels()))
                              : QImage();
            });
        }
    }
}

// Picks the tiles by type from the sublayers, which also hold dividers, buttons and the task area.
// Hidden special tiles are included, and before setupGrid the list is empty.
QList<ActionLayerPtr> GridLayout::actionLayers() const
{
    QList<ActionLayerPtr> tiles;
    if (!m_gridLayer)
        return tiles;
    for (const LayerPtr& layer : m_gridLayer->sublayers()) {
        if (auto tile = std::dynamic_pointer_cast<ActionLayer>(layer))
            tiles.append(tile);
    }
    return tiles;
}

void GridLayout::redisplayActionLayers()
{
    // The time lets startPeriodicRedisplay count from the last redraw, whoever asked for it.
    m_lastRedisplay = Scheduler::shared().now();
    for (const ActionLayerPtr& tile : actionLayers())
        tile->setNeedsDisplay();
}

void GridLayout::reenableActionLayers()
{
    for (const ActionLayerPtr& tile : actionLayers())
        tile->setDisabled(false);
}

// Picks up the rhythm where it stands: if a quarter of RedisplayInterval has passed since the last
// redraw, the next comes after the other three quarters, and if it is overdue the tiles are
// redrawn at once. A pending call makes this do nothing, so two chains never run side by side.
void GridLayout::startPeriodicRedisplay()
{
    if (m_redisplayTimer)
        return;
    const double sinceLast = Scheduler::shared().now() - m_lastRedisplay;
    if (sinceLast >= RedisplayInterval) {
        periodicallyRedisplayActionLayers();
        return;
    }
    m_redisplayTimer = Scheduler::shared().callAfter(
        RedisplayInterval - sinceLast, [this] { periodicallyRedisplayActionLayers(); }, this);
}

void GridLayout::stopPeriodicRedisplay()
{
    if (m_redisplayTimer)
        Scheduler::shared().cancel(m_redisplayTimer);
    // Zero stands for no pending call; with the old id left here startPeriodicRedisplay would
    // refuse to start again.
    m_redisplayTimer = 0;
}

void GridLayout::periodicallyRedisplayActionLayers()
{
    redisplayActionLayers();
    // Ends with the layout: a rebuild that replaces it drops the pending call.
    m_redisplayTimer = Scheduler::shared().callAfter(
        RedisplayInterval, [this] { periodicallyRedisplayActionLayers(); }, this);
}

ActionLayerPtr GridLayout::firstStashlineLayer() const
{
    for (const ActionLayerPtr& tile : actionLayers()) {
        if (tile->gridAction() && tile->gridAction()->aId() == StashlineBaseActionId + 1)
            return tile;
    }
    return nullptr;
}

// Stops at the first tile of another category, which works because addGridActions adds the special
// tiles to m_editableActionLayers before those of the categories.
QList<ActionLayerPtr> GridLayout::specialActionLayers() const
{
    QList<ActionLayerPtr> special;
    for (const ActionLayerPtr& tile : m_editableActionLayers) {
        if (!tile->gridAction() || tile->gridAction()->category() != SpecialActionsCategoryId)
            break;
        special.append(tile);
    }
    return special;
}

// --- The special-actions section ----------------------------------------------------------------

QString GridLayout::collapsedSectionAnchorName() const
{
    return GridControllerHooks::shared().addActionMenuButton ? AddActionDropdownName : ToggleButtonName;
}

GridActionPtr GridLayout::firstStashlineGridAction() const
{
    return m_stashLineGridActions.isEmpty() ? nullptr : m_stashLineGridActions.first();
}

void GridLayout::addToggleSpecialActionsButton()
{
    using C = LayerConstraint;
    auto button = std::make_shared<CALayerButton>();
    button->setName(ToggleButtonName);
    button->setContentsGravity(Layer::ContentsGravity::Center);
    const QImage image = BundleImages::imageNamed(QStringLiteral("stashline-toggle"));
    button->setIcon(image);
    const QSizeF size = image.deviceIndependentSize();
    // The button is larger than its picture by 22 by 20 points, and the centre gravity keeps the
    // picture in the middle.
    button->setBounds(QRectF(0, 0, size.width() + 22, size.height() + 20));
    button->setUnhighighlightsOnMouseUp(true);
    m_toggleSpecialActionsButton = button;
    // Picks the picture for the section's present state; the one set above serves to find the
    // size. The member must be set by now, as this does nothing without it.
    updateSpecialActionsButtonImage();
    // Hanging from the top edge with an offset of 19 makes this a toolbar layer for
    // GridLayer::isToolbarLayer, so it stays in place while the tiles scroll. The separator's
    // offset of 8 does the same.
    button->setConstraints({C(C::MaxY, C::Superlayer, C::MaxY, 19), C(C::MinX, C::Superlayer, C::MinX, 32)});
    button->setTarget(GridController::getGridController());
    button->setAction([](CALayerButton* sender) {
        if (auto* controller = sender->targetAs<GridController>())
            controller->toggleSpecialActionsSection();
    });
    if (m_gridLayer)
        m_gridLayer->addSublayer(button);
    addToolbarSeparator();
}

void GridLayout::addToolbarSeparator()
{
    using C = LayerConstraint;
    auto separator = std::make_shared<Layer>();
    const QImage image = BundleImages::imageNamed(QStringLiteral("toolbar-separator"));
    separator->setContents(image);
    separator->setContentsGravity(Layer::ContentsGravity::Center);
    separator->setContentsScale(GridContentsScale::value());
    separator->setBounds(QRectF(QPointF(0, 0), image.deviceIndependentSize()));
    separator->setConstraints({C(C::MaxY, C::Superlayer, C::MaxY, 8), C(C::MinX, C::Superlayer, C::MinX, 31)});
    // With these actions disabled the separator jumps to its new place instead of sliding there.
    separator->setDisabledActions({QStringLiteral("position"), QStringLiteral("transform"), QStringLiteral("opacity"),
                                   QStringLiteral("bounds"), QStringLiteral("frame")});
    m_toolbarSeparator = separator;
    if (m_gridLayer)
        m_gridLayer->addSublayer(separator);
}

void GridLayout::updateSpecialActionsButtonImage()
{
    if (!m_toggleSpecialActionsButton)
        return;
    const QString name =
        specialSectionHidden() ? QStringLiteral("stashline-toggle-f") : QStringLiteral("stashline-toggle");
    m_toggleSpecialActionsButton->setIcon(BundleImages::imageNamed(name));
    m_toggleSpecialActionsButton->setNeedsDisplay();
}

// Ignores a toggle while the last one is still running; m_animating is cleared at the end of
// resize. The controller's flag has to change before the rest, because the button's picture, the
// anchor of the first divider and the row count all read it.
void GridLayout::toggleSpecialActionsSection()
{
    GridController* controller = GridController::getGridController();
    if (m_animating || !controller)
        return;
    m_animating = true;
    const bool wasHidden = controller->specialActionsSectionHidden();
    controller->setSpecialActionsSectionHidden(!wasHidden);
    updateSpecialActionsButtonImage();
    if (wasHidden)
        showSpecialActionsSection();
    else
        hideSpecialActionsSection();
    UserDefaults::standard().setObject(!wasHidden, QStringLiteral("SpecialActionsHidden"));
}

void GridLayout::hideSpecialActionsSection()
{
    GridController* controller = GridController::getGridController();
    if (!controller)
        return;
    controller->setIsAnimatingSpecialActionsToggle(true);
    if (!m_gridDividers.isEmpty()) {
        const auto& first = m_gridDividers.first();
        first->setHideLine(true);
        first->setNeedsDisplay();
        // The hidden tiles keep their places, so the divider has to hang from the toolbar button
        // instead of the last special tile to close the gap. If no category has items, the first
        // divider is the task area's.
        first->constrainToTopOfLayerNamed(collapsedSectionAnchorName());
    }
    {
        LayerTransaction::Scope noAnimation(true);
        for (const ActionLayerPtr& tile : specialActionLayers())
            tile->setHidden(true);
    }
    resize();
}

void GridLayout::showSpecialActionsSection()
{
    GridController* controller = GridController::getGridController();
    if (!controller)
        return;
    controller->setIsAnimatingSpecialActionsToggle(true);
    if (!m_gridDividers.isEmpty()) {
        const auto& first = m_gridDividers.first();
        first->setHideLine(false);
        first->setNeedsDisplay();
    }
    {
        LayerTransaction::Scope transaction;
        const QPointer<GridLayout> self(this);
        // The special tiles appear once the divider has moved down out of their way.
        LayerTransaction::setCompletionBlock([self] {
            // The section may have been collapsed again, or the layout replaced, before the
            // transaction completes; the tiles must then stay hidden.
            if (!self || specialSectionHidden())
                return;
            for (const ActionLayerPtr& tile : self->specialActionLayers()) {
                tile->setHidden(false);
                tile->showWithAnimation();
            }
        });
        if (!m_gridDividers.isEmpty()) {
            const auto& first = m_gridDividers.first();
            // Takes back the larger reduction that adjustSpecialActionsVerticalMargin gives this
            // divider while the section is collapsed.
            first->setVerticalMarginReduction(dividerVerticalMarginReduction());
            first->constrainToTopOfLayerNamed(layerNameForId(lastStashlineGridActionId()));
        }
        // The divider moves within this transaction, so that the completion waits for it.
        if (m_mainLayer)
            m_mainLayer->layoutIfNeeded();
    }
    resize();
}

// Fits the grid to the new state of the section. The row and column counts come first, since both
// the window frame and the tiles are worked out from them. Both callers set the controller's
// toggle flag beforehand, and it is cleared here.
void GridLayout::resize()
{
    GridController* controller = GridController::getGridController();
    if (!controller)
        return;
    calculateNumColumnsAndRowsExcludingSpecialActions(controller->specialActionsSectionHidden());
    controller->updateGridFrameWithAnimation(true);
    if (m_taskProgressAreaLayer)
        m_taskProgressAreaLayer->setAnimationsDisabled(true);
    // The tiles are placed while the toggle flag is still set, so that they slide.
    reorderActions();
    // Commits the pending layer changes while the toggle flag is still set; cleared earlier, it
    // would no longer cover them.
    LayerTransaction::flush();
    controller->setIsAnimatingSpecialActionsToggle(false);
    const QPointer<GridLayout> self(this);
    Scheduler::shared().callAfter(
        0,
        [self] {
            if (!self)
                return;
            if (self->m_taskProgressAreaLayer)
                self->m_taskProgressAreaLayer->setAnimationsDisabled(false);
            // Cleared in a later call from the scheduler and not at once, so a second toggle made
            // during this one is ignored.
            self->m_animating = false;
        },
        this);
}

// Plays two frames on the toggle button: the direct call to advanceAnimation shows frame 1 without
// waiting, the first tick of the timer shows frame 2, and the second tick finds the target reached
// and stops. Calls during the run are ignored.
void GridLayout::animateChevrons()
{
    if (m_hoverAnimationRunning)
        return;
    m_hoverAnimationRunning = true;
    m_currentAnimationValue = 0;
    m_targetAnimationValue = 2;
    m_animationStep = 1;
    advanceAnimation();
    startAnimation();
}

void GridLayout::startAnimation()
{
    if (m_animationTimer)
        Scheduler::shared().cancel(m_animationTimer);
    m_animationTimer = Scheduler::shared().callEvery(
        ChevronFrameInterval, [this] { advanceAnimation(); }, this);
}

void GridLayout::advanceAnimation()
{
    // The test is for equality, so the step must lead exactly to the target; a step that jumped
    // over it would never stop the timer.
    if (m_currentAnimationValue == m_targetAnimationValue) {
        stopAnimation();
        return;
    }
    m_currentAnimationValue += m_animationStep;
    if (m_toggleSpecialActionsButton) {
        m_toggleSpecialActionsButton->setIcon(
            BundleImages::imageNamed(QStringLiteral("stashline-toggle-fh%1").arg(m_currentAnimationValue)));
        m_toggleSpecialActionsButton->setNeedsDisplay();
    }
}

void GridLayout::stopAnimation()
{
    if (m_animationTimer)
        Scheduler::shared().cancel(m_animationTimer);
    m_animationTimer = 0;
    m_hoverAnimationRunning = false;
}

// Can be called at any point of the run. The resting picture comes back only while the section is
// collapsed; when it is showing, the button's picture is left alone.
void GridLayout::stopAnimatingChevrons()
{
    stopAnimation();
    if (specialSectionHidden() && m_toggleSpecialActionsButton) {
        m_toggleSpecialActionsButton->setIcon(BundleImages::imageNamed(QStringLiteral("stashline-toggle-f")));
        m_toggleSpecialActionsButton->setNeedsDisplay();
    }
}
