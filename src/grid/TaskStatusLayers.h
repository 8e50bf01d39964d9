#pragma once

#include "Layer.h"

#include <QHash>
#include <QObject>

#include <memory>

class TaskStatus;
class TaskStatusLayer;

// Gives every task row its layers in the grid's task progress area (the host layer). The grid
// layout sets the host layer at every rebuild (the same area once it exists); each row that the
// row list makes gets a TaskStatusLayer there, kept until the row itself goes.
class TaskStatusLayers : public QObject {
    Q_OBJECT
public:
    static TaskStatusLayers& sharedTaskStatusLayers();

    const LayerPtr& hostLayer() const { return m_hostLayer; }
    // Rows made while there was no host are placed in the new host.
    void setHostLayer(const LayerPtr& hostLayer);
    std::shared_ptr<TaskStatusLayer> layerForTask(const TaskStatus* row) const;

private:
    TaskStatusLayers();
    void addRow(const std::shared_ptr<TaskStatus>& row);

    LayerPtr m_hostLayer;
    QHash<const TaskStatus*, std::shared_ptr<TaskStatusLayer>> m_rows;
};
