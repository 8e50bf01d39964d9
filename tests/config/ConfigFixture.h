#pragma once

#include "../actions/GridDataFixture.h"

#include "ActionConfigController.h"

#include <memory>

// The grid data of GridDataFixture plus the test option panels and actions that use them:
// "Site Upload" (a login), "Plain" (a plain panel), "No Options" (no panel) and "Broken" (a
// panel named but not registered).
class ConfigFixture : public GridDataFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A single-file action with complete metadata: the given fields, then a description, creator and
    // address where the fields name none.
    void writeValidAction(const QString& folder, const QString& name, QStringList fields = {});
    // An internal bundle "Sender" with a red icon and complete metadata.
    void writeBundle();
    ActionFilePtr action(const QString& name);
    // An add window for the action, shown.
    std::unique_ptr<ActionConfigController> openAdd(const QString& actionName);
    // An edit window for the stored tile, shown (null window when it refused to open).
    std::unique_ptr<ActionConfigController> openEdit(qint64 id);
    GridActionPtr tile(qint64 id) { return loadedDatabase().getGridActionWithId(id); }
    // Types into a bound field of the window's panel, as a person would.
    static void type(ActionConfigController& window, const QString& key, const QString& text);
    static QVariantMap panelContent(ActionConfigController& window);
    QList<qint64> tileIds(qint64 category);
};
