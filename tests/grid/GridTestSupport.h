#pragma once

#include "ActionLayer.h"
#include "GridAction.h"
#include "GridController.h"
#include "GridLayout.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class TaskStatus;

// A grid in the test's own HOME: the shipped initial database with tiles stored by the test, their
// icons in the icon store, registered defaults, the fake clock and one grid controller. The Stash
// Line answers only its empty tile (the usual case: no saved shelf).
class GridFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores `count` tiles of a category ("Copy Files" every third, "Move Files" otherwise, each
    // onto an existing folder) with coloured icons; answers their ids in position order.
    QList<qint64> storeTiles(qint64 category, int count, int firstPosition = 0);
    // A new task row, as a running script makes one.
    std::shared_ptr<TaskStatus> addTaskRow();

    // Lays the trees out as a commit would.
    void layOut();
    // Lets the tasks that clicks and drops started run to their end, on the fake clock.
    static void waitForTasksToEnd();
    // The tile of a grid action in the current build, or null.
    ActionLayerPtr tileWithId(qint64 id) const;

    static GridActionPtr emptyStashLineAction();
    static QColor tileColor(int index);

    std::unique_ptr<GridController> m_controller;
    QString m_folder;
};
