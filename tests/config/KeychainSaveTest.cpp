/*
 * Saves logins through the add and edit windows and then reads the keyring directly to see what
 * the save did to it. Text typed into the panel goes to the keychain item when saveAction runs,
 * while server and user name go into the tile's stored values. The first test runs a table of
 * cases over one keyring; the second locks the keyring to make the write fail, then unlocks it and
 * saves again from the same window.
 */
#include "ConfigFixture.h"

#include "ActionOptionsController.h"
#include "Keychain.h"
#include "KeyringLock.h"
#include "TestEnvironment.h"
#include "TestPanels.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace {
const QString Server = QStringLiteral("ftp.example.org");

// Server and user name are inserted after the extra values, so `more` can add to them but not
// replace them.
QVariantMap login(const QString& user, const QVariantMap& more = {})
{
    QVariantMap values = more;
    values.insert(QStringLiteral("server"), Server);
    values.insert(QStringLiteral("username"), user);
    return values;
}

QString stored(const QString& user)
{
    const Keychain::Result read = Keychain::findGenericPassword(Server, user);
    return read.ok() ? read.password : QStringLiteral("<none>");
}
} // namespace

class KeychainSaveTest : public ConfigFixture {};

// One table of what a save does to the keychain item of a login. Each case uses its own user
// name, so that the cases share one keyring without meeting.
TEST_F(KeychainSaveTest, SavingALoginWritesThePasswordOnlyWhenItChanged)
{
    struct Case {
        const char* what;
        QString user;
        // The stored password before the window opens (empty: none); edit mode when `edit`.
        QString before;
        bool edit;
        QVariantMap extra;
        std::function<void(ActionConfigController&)> change;
        // The item under `user` afterwards, then under `otherUser` when one is named.
        QString after;
        // These have defaults so that a case can stop after `after`; only the renaming and the
        // SkipValidation case need them.
        QString otherUser = QString();
        QString otherAfter = QString();
        bool skipValidation = false;
    };
    const QString none = QStringLiteral("<none>");
    // An item is found by server and user name together. A changed user name therefore means a new
    // item even when the password is the same: "renamed" keeps "old", and "renamed2" gets "old" as
    // well.
    const QList<Case> cases = {
        {"add writes the typed password",
         QStringLiteral("adder"),
         {},
         false,
         {},
         [](ActionConfigController& w) {
             type(w, QStringLiteral("server"), Server);
             type(w, QStringLiteral("username"), QStringLiteral("adder"));
             type(w, QStringLiteral("password"), QStringLiteral("typed"));
         },
         QStringLiteral("typed")},
        {"edit with nothing changed writes nothing, so a change made behind the window stays",
         QStringLiteral("keeper"),
         QStringLiteral("old"),
         true,
         {},
         [](ActionConfigController&) {
             // Runs when the window has already read "old". If the save wrote the unchanged
             // password anyway, "old" would be back in the keyring in place of "behind".
             ASSERT_TRUE(
                 Keychain::storeGenericPassword(Server, QStringLiteral("keeper"), QStringLiteral("behind")).ok());
         },
         QStringLiteral("behind")},
        {"edit of the password replaces the item",
         QStringLiteral("changer"),
         QStringLiteral("old"),
         true,
         {},
         [](ActionConfigController& w) { type(w, QStringLiteral("password"), QStringLiteral("new")); },
         QStringLiteral("new")},
        {"edit of the user name writes a new item and leaves the earlier one",
         QStringLiteral("renamed"),
         QStringLiteral("old"),
         true,
         {},
         [](ActionConfigController& w) { type(w, QStringLiteral("username"), QStringLiteral("renamed2")); },
         QStringLiteral("old"),
         QStringLiteral("renamed2"),
         QStringLiteral("old")},
        {"a blank password touches nothing",
         QStringLiteral("blank"),
         {},
         false,
         {},
         [](ActionConfigController& w) {
             type(w, QStringLiteral("server"), Server);
             type(w, QStringLiteral("username"), QStringLiteral("blank"));
         },
         none},
        {"a tile with blank_password shows no password and writes none",
         QStringLiteral("nopass"),
         QStringLiteral("kept"),
         true,
         {{QStringLiteral("blank_password"), true}},
         [](ActionConfigController& w) {
             // The keyring does hold "kept" for this user, so an empty panel shows that the flag
             // prevented the lookup, not that there was nothing to find.
             EXPECT_FALSE(panelContent(w).contains(QStringLiteral("password")));
             EXPECT_EQ(w.actionOptionsController()->originalPassword(), QString(""));
         },
         QStringLiteral("kept")},
        {"SkipValidation saves without asking the panel",
         QStringLiteral("skipper"),
         {},
         false,
         {},
         [](ActionConfigController& w) {
             type(w, QStringLiteral("server"), Server);
             type(w, QStringLiteral("username"), QStringLiteral("skipper"));
             type(w, QStringLiteral("password"), QStringLiteral("unchecked"));
         },
         QStringLiteral("unchecked"),
         QString(),
         QString(),
         true},
    };
    // Uses the login panel under an action that skips validation. It has to be written before the
    // loop opens a window for it.
    writeValidAction(userActionsPath(), QStringLiteral("Unchecked Upload"),
                     {QStringLiteral("OptionsNIB: TestLogin"), QStringLiteral("SkipValidation: Yes")});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(Keychain::storeGenericPassword(Server, c.user, c.before).ok());
        }
        const QString actionName =
            c.skipValidation ? QStringLiteral("Unchecked Upload") : QStringLiteral("Site Upload");
        // The counter is static and would otherwise carry the validations of earlier cases along.
        TestLoginViewController::s_validations = 0;
        std::unique_ptr<ActionConfigController> window;
        if (c.edit) {
            window = openEdit(storeTile(QStringLiteral("Tile ") + c.user, actionName, 2, 0, login(c.user, c.extra)));
            // The stored tile has no password among its values, so what the panel shows must have
            // come from the keychain.
            if (!c.extra.contains(QStringLiteral("blank_password"))) {
                EXPECT_EQ(panelContent(*window).value(QStringLiteral("password")), c.before);
            }
        } else {
            window = openAdd(actionName);
        }
        ASSERT_TRUE(window->window()->isVisible());
        c.change(*window);
        window->saveAction();
        EXPECT_FALSE(window->window()->isVisible());
        // One save asks the panel exactly once, and not at all under SkipValidation.
        EXPECT_EQ(TestLoginViewController::s_validations, c.skipValidation ? 0 : 1);
        EXPECT_EQ(stored(c.user), c.after);
        if (!c.otherUser.isEmpty()) {
            EXPECT_EQ(stored(c.otherUser), c.otherAfter);
        }
        // The password never goes among the stored option values; the user name does.
        bool found = false;
        // Tiles of earlier cases are still in the category, so the loop looks through all of them
        // and finds this case's by its user name. For a renamed login either name is accepted
        // here; the keychain checks above tell the two apart.
        for (const qint64 saved : tileIds(2)) {
            const QVariantMap values = tile(saved)->extraVariables();
            EXPECT_FALSE(values.contains(QStringLiteral("password")));
            const QString user = values.value(QStringLiteral("username")).toString();
            found = found || user == c.user || (!c.otherUser.isEmpty() && user == c.otherUser);
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(TestEnvironment::alerts().empty());
    }
}

TEST_F(KeychainSaveTest, AFailedWriteKeepsTheStoredPasswordAndTheWindowAndSaveRetries)
{
    ASSERT_TRUE(Keychain::storeGenericPassword(Server, QStringLiteral("someone"), QStringLiteral("old")).ok());
    const qint64 id =
        storeTile(QStringLiteral("Site"), QStringLiteral("Site Upload"), 2, 0, login(QStringLiteral("someone")));
    auto window = openEdit(id);
    type(*window, QStringLiteral("password"), QStringLiteral("new"));
    // A second change besides the password. If the tile were saved before the keychain write
    // failed, the new name would give it away.
    window->actionName()->setText(QStringLiteral("Renamed"));

    // Locked only now, because the window had to read the stored password when it opened.
    ASSERT_TRUE(KeyringLock::lock());
    window->saveAction();
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().front();
    EXPECT_EQ(alert.style, Alert::Style::Critical);
    EXPECT_EQ(alert.title, QStringLiteral("Error saving to Keychain"));
    EXPECT_TRUE(alert.text.startsWith(
        QStringLiteral("Failed to store login for service ftp.example.org with account someone in keychain.\n\n")))
        << alert.text.toStdString();
    // The typed password must not show up in the message.
    EXPECT_FALSE(alert.text.contains(QStringLiteral("new")));
    EXPECT_TRUE(window->window()->isVisible());
    // The typed text has to survive the failure, as the second save below sends it without typing
    // it again.
    EXPECT_EQ(panelContent(*window).value(QStringLiteral("password")), QStringLiteral("new"));
    // Nothing of the edit reached the stored tile.
    EXPECT_EQ(tile(id)->name(), QStringLiteral("Site"));
    EXPECT_EQ(m_rebuilds, 0);

    ASSERT_TRUE(KeyringLock::unlock());
    EXPECT_EQ(stored(QStringLiteral("someone")), QStringLiteral("old"));
    window->saveAction();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(stored(QStringLiteral("someone")), QStringLiteral("new"));
    EXPECT_EQ(tile(id)->name(), QStringLiteral("Renamed"));
    EXPECT_FALSE(tile(id)->extraVariables().contains(QStringLiteral("password")));
}
