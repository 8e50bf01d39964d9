#pragma once

#include "GridAction.h"
#include "Layer.h"
#include "Scheduler.h"
#include "SpecialGridActions.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariantMap>

#include <memory>

class ActionLayer;
class CALayerButton;
class GridDivider;
class GridLayer;
class TaskProgressAreaLayer;

using ActionLayerPtr = std::shared_ptr<ActionLayer>;

// Builds and measures the grid's layer tree: the special section first (the "Add to Grid" tile and
// the Stash Line tiles), then a divider and the tiles of each category from the grid database, and
// the task progress area last, in columns and rows sized from the icon size. The controller makes a
// new one at every rebuild. Main thread only.
class GridLayout : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 AddToGridActionId = ::AddToGridActionId;
    static constexpr qint64 SpecialActionsCategoryId = SpecialCategoryId;
    static constexpr qint64 StashlineBaseActionId = ::StashlineBaseActionId;
    static constexpr double RedisplayInterval = 15;
    static constexpr qint64 ColumnGap = 15;
    static constexpr qint64 RowGap = 30;
    static constexpr qint64 TaskRowHeight = 55;

    GridLayout();
    ~GridLayout() override;

    // The "Add to Grid" tile's grid action, made anew for each build and never stored.
    static GridActionPtr addToGridAction();

    void setupGrid();
    // Places the existing category tiles again in the order of their category's list.
    void reorderActions();

    qint64 iconSize() const { return m_iconSize; }
    // Re-decodes the tiles' icons when they grow past the size they were decoded at.
    void setIconSize(qint64 size);
    // The tiles not drawn since they got their icons let go of them; each reads its icon again (its
    // small drawn-size copy) when it is drawn.
    void releaseTileIcons();
    qint64 gridWidth() const;
    qint64 gridHeight() const;
    // The same measures for another icon size, with the present columns, rows and task rows.
    qint64 gridWidthForIconSize(qint64 size) const;
    qint64 gridHeightForIconSize(qint64 size) const;
    qint64 iconSizeForGridWidth(qint64 width) const;

    qint64 taskProgressAreaHeight() const { return m_taskProgressAreaHeight; }
    void setTaskProgressAreaHeight(qint64 height);
    void updateProgressAreaConstraints();
    void updateDividerMarginsExtraHeight();
    qint64 dividerVerticalMarginReduction() const;
    qint64 dividerMarginsExtraHeightAmount() const;
    static qint64 marginReductionForIconSize(qint64 size);
    qint64 dividerMarginsForIconSize(qint64 size) const;
    // While the special section is collapsed, the first divider sits close under the toolbar row.
    void adjustSpecialActionsVerticalMargin();

    void calculateNumColumnsAndRows() { calculateNumColumnsAndRowsExcludingSpecialActions(false); }
    void calculateNumColumnsAndRowsExcludingSpecialActions(bool exclude);

    void redisplayActionLayers();
    void reenableActionLayers();
    // Every RedisplayInterval seconds the tiles redraw, but only while the grid shows: a closed grid
    // wakes nothing. Starting redraws at once when the last redraw is older than the interval.
    void startPeriodicRedisplay();
    void stopPeriodicRedisplay();
    bool isPeriodicRedisplayRunning() const { return m_redisplayTimer != 0; }
    void periodicallyRedisplayActionLayers();
    // The tile of the first saved Stash Line shelf, or null.
    ActionLayerPtr firstStashlineLayer() const;
    // The special tiles at the front of the editable tiles.
    QList<ActionLayerPtr> specialActionLayers() const;
    // The tiles among the grid layer's sublayers, in sublayer order.
    QList<ActionLayerPtr> actionLayers() const;

    // --- The special-actions section --------------------------------------------------------
    static inline const QString ToggleButtonName = QStringLiteral("Special Actions Toggle");
    static inline const QString AddActionDropdownName = QStringLiteral("Add Action Dropdown");
    static constexpr double ChevronFrameInterval = 0.3;

    // The toggle button and the toolbar separator beside it, in the toolbar row.
    void addToggleSpecialActionsButton();
    void addToolbarSeparator();
    // Collapses or opens the section; toggles that come while one is laid out are dropped.
    void toggleSpecialActionsSection();
    void hideSpecialActionsSection();
    void showSpecialActionsSection();
    void resize();
    void updateSpecialActionsButtonImage();
    // The chevrons a drag hovering over the collapsed section's button plays.
    void animateChevrons();
    void stopAnimatingChevrons();
    void startAnimation();
    void stopAnimation();
    void advanceAnimation();
    // The layer the first divider hangs under while the section is collapsed: the add-action
    // button, or the toggle beside it (same row, same height) while no add-action button is made.
    QString collapsedSectionAnchorName() const;
    const std::shared_ptr<CALayerButton>& toggleSpecialActionsButton() const { return m_toggleSpecialActionsButton; }
    const LayerPtr& toolbarSeparator() const { return m_toolbarSeparator; }
    bool animating() const { return m_animating; }
    bool hoverAnimationRunning() const { return m_hoverAnimationRunning; }
    quint64 currentAnimationValue() const { return m_currentAnimationValue; }
    // The first Stash Line grid action (the empty shelf tile), or null.
    GridActionPtr firstStashlineGridAction() const;

    const LayerPtr& mainLayer() const { return m_mainLayer; }
    void setMainLayer(const LayerPtr& layer) { m_mainLayer = layer; }
    const std::shared_ptr<GridLayer>& gridLayer() const { return m_gridLayer; }
    const std::shared_ptr<GridDivider>& taskProgressDivider() const { return m_taskProgressDivider; }
    const std::shared_ptr<TaskProgressAreaLayer>& taskProgressAreaLayer() const { return m_taskProgressAreaLayer; }
    const QList<ActionLayerPtr>& editableActionLayers() const { return m_editableActionLayers; }
    // Category id -> its tiles in display order; the drag reorder rearranges these lists.
    QMap<qint64, QList<ActionLayerPtr>>& currentGridActionLayers() { return m_currentGridActionLayers; }
    const QList<std::shared_ptr<GridDivider>>& gridDividers() const { return m_gridDividers; }
    const QList<QVariantMap>& categories() const { return m_categories; }
    qint64 numCols() const { return m_numCols; }
    qint64 numRows() const { return m_numRows; }
    qint64 numCategoriesWithItems() const { return m_numCategoriesWithItems; }
    bool reorderMode() const { return m_reorderMode; }

Q_SIGNALS:
    // An icon a tile waited for has arrived, and no other icon is being decoded.
    void tileIconsArrived();

private:
    // The pixel side to decode tile icons at: the icon size in points times the contents scale.
    int iconPixels();
    void addGridActions();
    void addSpecialActions(bool collapsed);
    void addTaskProgressArea();
    std::shared_ptr<GridDivider> setupDividerForCategory(const QVariantMap& category);
    ActionLayerPtr addItem(const GridActionPtr& gridAction, const std::shared_ptr<GridDivider>& divider);
    void requestTileIcon(const ActionLayerPtr& tile, const GridActionPtr& gridAction);
    void advanceRow();
    qint64 lastStashlineGridActionId() const;
    qint64 numActionsForCategory(const QVariantMap& category);

    LayerPtr m_mainLayer;
    std::shared_ptr<GridLayer> m_gridLayer;
    std::shared_ptr<GridDivider> m_taskProgressDivider;
    std::shared_ptr<TaskProgressAreaLayer> m_taskProgressAreaLayer;
    QList<ActionLayerPtr> m_editableActionLayers;
    QMap<qint64, QList<ActionLayerPtr>> m_currentGridActionLayers;
    QList<std::shared_ptr<GridDivider>> m_gridDividers;
    QList<QVariantMap> m_categories;
    QHash<qint64, qint64> m_categoryCounts;
    QList<GridActionPtr> m_stashLineGridActions;

    qint64 m_iconSize = 0;
    // The pixel side the tiles' icons were decoded at.
    int m_iconPixels = 0;
    qint64 m_taskProgressAreaHeight = 0;
    qint64 m_numCols = 0;
    qint64 m_numRows = 0;
    qint64 m_numCategoriesWithItems = 0;
    qint64 m_numColsFilled = 0;
    qint64 m_numRowsFilled = 0;
    LayerPtr m_previousRowLayer;
    ActionLayerPtr m_actionLayerToUpdate;
    bool m_reorderMode = false;

    std::shared_ptr<CALayerButton> m_toggleSpecialActionsButton;
    LayerPtr m_toolbarSeparator;
    bool m_animating = false;
    bool m_hoverAnimationRunning = false;
    Scheduler::CallId m_animationTimer = 0;
    Scheduler::CallId m_redisplayTimer = 0;
    double m_lastRedisplay = 0;
    quint64 m_currentAnimationValue = 0;
    quint64 m_targetAnimationValue = 0;
    quint64 m_animationStep = 0;
};
