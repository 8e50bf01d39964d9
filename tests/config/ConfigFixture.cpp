/*
 * Prepares a known set of actions and a loaded database for tests of the action configuration
 * window, and supplies the helpers that drive it. Setup writes user actions that differ in their
 * option panels, plus one bundle among the internal actions. Tests then open a window to add or
 * edit, type into its panel as a user would, and read back the panel's content or the stored tile
 * ids.
 */
#include "ConfigFixture.h"

#include "ActionFileParser.h"
#include "ActionOptionsController.h"
#include "ActionViewController.h"
#include "Scheduler.h"
#include "TestPanels.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

void ConfigFixture::SetUp()
{
    GridDataFixture::SetUp();
    Scheduler::shared().useFakeClock(true);
    registerTestPanels();
    // A static counter outlives each test, so it starts again from zero here.
    TestLoginViewController::s_validations = 0;
    writeValidAction(userActionsPath(), QStringLiteral("Site Upload"),
                     {QStringLiteral("OptionsNIB: TestLogin"), QStringLiteral("Description: Uploads to a site.")});
    writeValidAction(userActionsPath(), QStringLiteral("Plain"), {QStringLiteral("OptionsNIB: TestPlain")});
    writeValidAction(userActionsPath(), QStringLiteral("No Options"), {QStringLiteral("Handles: Text")});
    writeValidAction(userActionsPath(), QStringLiteral("Broken"), {QStringLiteral("OptionsNIB: Nowhere")});
    writeBundle();
    loadedDatabase();
}

// Undoes the setup in reverse order: the panels go before the base fixture.
void ConfigFixture::TearDown()
{
    unregisterTestPanels();
    GridDataFixture::TearDown();
}

// Adds a default for each required key the caller left out. With "Handles: Text" alone, that field
// stays and Description, Creator and URL are added. The list is taken by value, so the caller's
// copy is unchanged.
void ConfigFixture::writeValidAction(const QString& folder, const QString& name, QStringList fields)
{
    const auto names = [&](const QString& key) {
        for (const QString& field : fields) {
            // The colon is part of the match, so a longer key that merely begins the same way does
            // not count.
            if (field.startsWith(key + QStringLiteral(":")))
                return true;
        }
        return false;
    };
    if (!names(QStringLiteral("Description")))
        fields << QStringLiteral("Description: Does its work.");
    if (!names(QStringLiteral("Creator")))
        fields << QStringLiteral("Creator: Tester");
    if (!names(QStringLiteral("Handles")))
        fields << QStringLiteral("Handles: Files");
    if (!names(QStringLiteral("URL")))
        fields << QStringLiteral("URL: https://example.org/tester");
    writeAction(folder, name, fields);
}

void ConfigFixture::writeBundle()
{
    const QString bundle = internalActionsPath() + QStringLiteral("/Sender.qvbundle");
    QDir().mkpath(bundle);
    QFile script(bundle + QStringLiteral("/action.rb"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("# Quorvane Action Info\n# Name: Sender\n# Description: Sends\n# Creator: Tester\n"
                 "# URL: https://example.org\n# Handles: Files\n\n");
    script.close();
    solidImage(UploadIconColor, 32).save(bundle + QStringLiteral("/icon.png"));
    // Makes the next lookup see the bundle just written.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
}

ActionFilePtr ConfigFixture::action(const QString& name)
{
    return ActionFileParser::sharedActionFileParser().getActionWithType(name);
}

// The mode and the action are set before the window is shown. The caller owns the window, which is
// destroyed with the returned pointer.
std::unique_ptr<ActionConfigController> ConfigFixture::openAdd(const QString& actionName)
{
    auto window = std::make_unique<ActionConfigController>();
    window->setConfigType(ActionConfigController::ConfigTypeAdd);
    window->setActionFile(action(actionName));
    window->showWindow();
    return window;
}

std::unique_ptr<ActionConfigController> ConfigFixture::openEdit(qint64 id)
{
    auto window = std::make_unique<ActionConfigController>();
    window->showEditWindowForAction(tile(id));
    return window;
}

// Replaces the text of the first field bound to the key, using real key events. A failed assertion
// returns from this helper only; the test itself goes on.
void ConfigFixture::type(ActionConfigController& window, const QString& key, const QString& text)
{
    ActionViewController* panel = window.actionOptionsController()->optionsViewController();
    ASSERT_NE(panel, nullptr);
    const QList<QWidget*> fields = panel->objectController()->fieldsForKey(key);
    ASSERT_FALSE(fields.isEmpty()) << key.toStdString();
    auto* edit = qobject_cast<QLineEdit*>(fields.first());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    // keyClicks sends nothing for an empty string and would leave the selected text in place, so
    // clearing needs a key of its own.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// Gives an empty map when the window has no panel, where type() would fail, so an empty result
// alone does not prove that a panel exists.
QVariantMap ConfigFixture::panelContent(ActionConfigController& window)
{
    ActionViewController* panel = window.actionOptionsController()->optionsViewController();
    return panel ? panel->objectController()->content() : QVariantMap();
}

// Ids come in position order, so a test can compare the whole list to check the order of the
// tiles.
QList<qint64> ConfigFixture::tileIds(qint64 category)
{
    QList<qint64> ids;
    const auto rows = loadedDatabase().runQuery(
        QStringLiteral("SELECT id FROM actions WHERE category_id = (?) ORDER BY position"), {category});
    for (const QVariantMap& row : rows)
        ids << row.value(QStringLiteral("id")).toLongLong();
    return ids;
}
