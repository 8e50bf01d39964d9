/*
 * Keeps one layer object per task row, keyed by the row's address. Rows arrive from the list's
 * signal or from the initial pass over existing rows, and both go through addRow(). Rows added
 * without a host are built unattached and placed when setHostLayer() supplies one.
 */
#include "TaskStatusLayers.h"

#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskStatusLayer.h"

TaskStatusLayers& TaskStatusLayers::sharedTaskStatusLayers()
{
    // Allocated once and never deleted, so no destructor runs at program exit.
    static TaskStatusLayers* layers = new TaskStatusLayers;
    return *layers;
}

TaskStatusLayers::TaskStatusLayers()
{
    TaskStatusController& list = TaskStatusController::sharedTaskStatusController();
    connect(&list, &TaskStatusController::taskAdded, this, &TaskStatusLayers::addRow);
    for (const auto& row : list.taskStatuses())
        addRow(row);
}

void TaskStatusLayers::setHostLayer(const LayerPtr& hostLayer)
{
    m_hostLayer = hostLayer;
    // Clearing the host leaves rows already attached where they are.
    if (!m_hostLayer)
        return;
    for (const auto& layer : std::as_const(m_rows)) {
        const auto row = layer->task();
        // The finishing test keeps a row that has faded and been detached from being put back.
        if (row && !row->taskFinishing() && !layer->superlayer())
            layer->attachToHost(m_hostLayer);
    }
}

std::shared_ptr<TaskStatusLayer> TaskStatusLayers::layerForTask(const TaskStatus* row) const
{
    return m_rows.value(row);
}

void TaskStatusLayers::addRow(const std::shared_ptr<TaskStatus>& row)
{
    if (!row || m_rows.contains(row.get()))
        return;
    auto layer = std::make_shared<TaskStatusLayer>(row);
    layer->setupTask(m_hostLayer);
    // The address serves only as a hash key and is not dereferenced when the destroyed signal
    // arrives.
    const TaskStatus* key = row.get();
    m_rows.insert(key, layer);
    // The layers go with the row.
    connect(row.get(), &QObject::destroyed, this, [this, key] { m_rows.remove(key); });
}
