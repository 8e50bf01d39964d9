/*
 * Checks how logins are stored, read and deleted through Keychain, and how a grid action reaches
 * its own login. The first test uses Keychain directly. The others go through a registered option
 * panel, whose callbacks turn a tile's option values into service, account and password key: the
 * fixture writes an action that names the panel, tests store tiles of that action, and then
 * retrieve the password or remove the tiles. They share one service and account pair, so a login
 * must be stored before a test can expect to find it.
 */
#include "GridDataFixture.h"

#include "Alert.h"
#include "GridDatabase.h"
#include "Keychain.h"
#include "OptionPanelRegistry.h"
#include "TestEnvironment.h"

namespace {

const QString Service = QStringLiteral("ftp.example.org");
const QString Account = QStringLiteral("someone");

} // namespace

TEST(KeychainTest, StoresReadsReplacesAndDeletesAGenericPassword)
{
    ASSERT_TRUE(Keychain::storeGenericPassword(Service, Account, QStringLiteral("first")).ok());
    // Storing under the same service and account replaces the first password. The accented letter
    // checks that text outside ASCII survives the round trip.
    ASSERT_TRUE(Keychain::storeGenericPassword(Service, Account, QStringLiteral("s3cr\u00e9t")).ok());
    const Keychain::Result read = Keychain::findGenericPassword(Service, Account);
    ASSERT_TRUE(read.ok()) << read.errorString.toStdString();
    EXPECT_EQ(read.password, QStringLiteral("s3cr\u00e9t"));
    // Another account of the same service is another item.
    EXPECT_EQ(Keychain::findGenericPassword(Service, QStringLiteral("other")).status, Keychain::Status::NotFound);

    ASSERT_TRUE(Keychain::deleteGenericPassword(Service, Account).ok());
    const Keychain::Result gone = Keychain::findGenericPassword(Service, Account);
    EXPECT_EQ(gone.status, Keychain::Status::NotFound);
    EXPECT_FALSE(gone.errorString.isEmpty());
    // The Secret Service takes deleting an absent item as done.
    EXPECT_TRUE(Keychain::deleteGenericPassword(Service, Account).ok());
}

// Grid actions of an action whose option panel keeps a login: the service is the "server"
// option value, the account the "username" one.
class GridActionKeychainTest : public GridDataFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the action path and the database used below belong
        // to it.
        GridDataFixture::SetUp();
        OptionPanelDescription panel;
        // This name links three places: the OptionsNIB line of the action, this panel, and the
        // removal in TearDown.
        panel.optionsNib = QStringLiteral("TestLogin");
        panel.needsKeychainStorage = true;
        panel.keychainServiceName = [](const QVariantMap& v) { return v.value(QStringLiteral("server")).toString(); };
        panel.keychainAccountName = [](const QVariantMap& v) {
            // Without a username the callback answers a null string, which is how a tile comes to
            // have no account.
            return v.contains(QStringLiteral("username")) ? v.value(QStringLiteral("username")).toString() : QString();
        };
        panel.keychainPasswordKey = [](const QVariantMap&) { return QStringLiteral("password"); };
        OptionPanelRegistry::shared().registerPanel(panel);
        writeAction(userActionsPath(), QStringLiteral("Site Upload"), {QStringLiteral("OptionsNIB: TestLogin")});
        loadedDatabase();
    }
    void TearDown() override
    {
        // The registry is shared by the whole process, so a panel left behind would still be there
        // for later tests.
        OptionPanelRegistry::shared().unregisterPanel(QStringLiteral("TestLogin"));
        GridDataFixture::TearDown();
    }

    GridActionPtr storedLoginTile(const QString& name, const QVariantMap& values)
    {
        // The tile is read back by its id, so the tests work with what the database kept and not
        // with the values passed in.
        return loadedDatabase().getGridActionWithId(storeTile(name, QStringLiteral("Site Upload"), 2, 0, values));
    }

    static QVariantMap login() { return {{QStringLiteral("server"), Service}, {QStringLiteral("username"), Account}}; }
};

TEST_F(GridActionKeychainTest, AStoredLoginIsAnsweredUnderThePanelsPasswordKey)
{
    ASSERT_TRUE(Keychain::storeGenericPassword(Service, Account, QStringLiteral("pässwörd")).ok());
    const GridActionPtr tile = storedLoginTile(QStringLiteral("Site"), login());
    ASSERT_NE(tile, nullptr);

    EXPECT_EQ(tile->retrieveKeychainPassword(true, false),
              (QVariantMap{{QStringLiteral("password"), QStringLiteral("pässwörd")}}));
    // With the second argument true, the same password comes back in encoded form under the same
    // key.
    EXPECT_EQ(tile->retrieveKeychainPassword(true, true),
              (QVariantMap{{QStringLiteral("password"), QStringLiteral("cMLxe8B9a3CyEM==")}}));
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    // The password must not appear in the log, whichever form was asked for.
    for (const QString& line : m_log)
        EXPECT_FALSE(line.contains(QStringLiteral("pässwörd")));
}

TEST_F(GridActionKeychainTest, AMissingLoginIsReportedOnlyWhenAsked)
{
    const GridActionPtr tile = storedLoginTile(QStringLiteral("Site"), login());
    ASSERT_NE(tile, nullptr);
    // The first argument decides whether a failure is shown. Either way a missing login gives no
    // value, unlike the empty entry of a tile that needs no login.
    EXPECT_FALSE(tile->retrieveKeychainPassword(false, false).has_value());
    EXPECT_TRUE(TestEnvironment::alerts().empty());

    EXPECT_FALSE(tile->retrieveKeychainPassword(true, false).has_value());
    // Asserted because front() on an empty list is undefined. The count also shows that the silent
    // call above added nothing.
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().front();
    EXPECT_EQ(alert.style, Alert::Style::Critical);
    EXPECT_EQ(alert.title, QStringLiteral("Error retrieving item from Keychain"));
    // Only the beginning is compared; whatever follows the blank line is left open.
    EXPECT_TRUE(alert.text.startsWith(QStringLiteral(
        "Failed to retrieve login from keychain for service ftp.example.org with account name someone.\n\n")))
        << alert.text.toStdString();
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
}

TEST_F(GridActionKeychainTest, TilesWithoutALoginAnswerTheEmptyEntryWithoutAsking)
{
    // A matching login exists, so a tile that did look it up would answer "kept" instead of the
    // empty entry.
    ASSERT_TRUE(Keychain::storeGenericPassword(Service, Account, QStringLiteral("kept")).ok());
    // One entry with an empty key and value, which differs from an empty map and from no value at
    // all.
    const QVariantMap empty = {{QStringLiteral(""), QStringLiteral("")}};

    QVariantMap blank = login();
    blank.insert(QStringLiteral("blank_password"), QStringLiteral("1"));
    const GridActionPtr blankTile = storedLoginTile(QStringLiteral("Blank"), blank);
    const GridActionPtr noAccount =
        storedLoginTile(QStringLiteral("No account"), {{QStringLiteral("server"), Service}});
    // This tile is never stored; its values name a complete login, but its action type is not the
    // one tied to the test panel.
    GridAction noPanel;
    noPanel.setType(QStringLiteral("Upload"));
    noPanel.setExtraVariables(login());
    ASSERT_TRUE(blankTile && noAccount);

    EXPECT_EQ(blankTile->retrieveKeychainPassword(true, false), empty);
    EXPECT_EQ(noAccount->retrieveKeychainPassword(true, false), empty);
    EXPECT_EQ(noPanel.retrieveKeychainPassword(true, false), empty);
    EXPECT_TRUE(TestEnvironment::alerts().empty());
}

TEST_F(GridActionKeychainTest, ASharedLoginStaysUntilTheLastTileUsingItIsRemoved)
{
    ASSERT_TRUE(Keychain::storeGenericPassword(Service, Account, QStringLiteral("shared")).ok());
    const GridActionPtr first = storedLoginTile(QStringLiteral("First"), login());
    const GridActionPtr second = storedLoginTile(QStringLiteral("Second"), login());
    ASSERT_TRUE(first && second);

    // The second tile still refers to the same service and account, so removing the first must
    // leave the login alone.
    first->remove();
    EXPECT_TRUE(Keychain::findGenericPassword(Service, Account).ok());
    second->remove();
    EXPECT_EQ(Keychain::findGenericPassword(Service, Account).status, Keychain::Status::NotFound);
    EXPECT_FALSE(logged(QStringLiteral("Failed to delete login")));
}
