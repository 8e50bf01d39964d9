/*
 * Writes a set of small test actions whose headers name an options panel, then checks how those
 * panels validate, show and store what a user enters. A panel is reached by two main routes:
 * panelFor makes one alone from the action's file and hands it values, while openAdd and openEdit
 * place it in a configuration window where values are typed and saved. The save helper returns the
 * stored tile, so a test can compare its variables with what went to the keychain. Dialog answers
 * are scripted through TestEnvironment beforehand, and alerts and dialogs shown are read back from
 * it afterwards.
 */
#include "ConfigFixture.h"

#include "APIKeyViewController.h"
#include "ActionOptionsController.h"
#include "ActionViewController.h"
#include "AmazonS3LoginViewController.h"
#include "ChooseApplicationViewController.h"
#include "ChooseFolderViewController.h"
#include "ExtendedLoginViewController.h"
#include "ImageShackViewController.h"
#include "ImgurViewController.h"
#include "InstallApplicationViewController.h"
#include "Keychain.h"
#include "LoginViewController.h"
#include "NotificationCenter.h"
#include "OptionPanels.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
QString stored(const QString& service, const QString& account)
{
    // The result must be asked for success before its password is used, because the marker is
    // given for failed reads of whatever cause and not just for a missing item.
    const Keychain::Result read = Keychain::findGenericPassword(service, account);
    return read.ok() ? read.password : QStringLiteral("<none>");
}
} // namespace

// The shipped option panels on real widgets: validation, the keychain items of logins (the real
// Secret Service of the private bus), choosers and the values panels write themselves.
class OptionPanelsTest : public ConfigFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, then the panels are registered, and only after that
        // are the actions written into the user's actions folder. The tests refer to these actions
        // by name, so a renamed action must be renamed in the tables below as well.
        ConfigFixture::SetUp();
        registerOptionPanels();
        const QString actions = userActionsPath();
        writeValidAction(actions, QStringLiteral("Site Login"), {QStringLiteral("OptionsNIB: Login")});
        writeValidAction(actions, QStringLiteral("Titled Login"),
                         {QStringLiteral("OptionsNIB: Login"), QStringLiteral("LoginTitle: Your Site Account")});
        // SkipValidation lets this login be saved with fields left blank, which Site Login refuses
        // with an alert. The test of a login without a password depends on that.
        writeValidAction(actions, QStringLiteral("Loose Login"),
                         {QStringLiteral("OptionsNIB: Login"), QStringLiteral("SkipValidation: Yes")});
        writeValidAction(actions, QStringLiteral("Key Login"), {QStringLiteral("OptionsNIB: UsernameAPIKey")});
        writeValidAction(actions, QStringLiteral("Photo Share"), {QStringLiteral("OptionsNIB: ImageShack")});
        writeValidAction(actions, QStringLiteral("Keyed Service"), {QStringLiteral("OptionsNIB: APIKey")});
        writeValidAction(actions, QStringLiteral("Box Share"), {QStringLiteral("OptionsNIB: DropboxLogin")});
        writeValidAction(actions, QStringLiteral("FTP Upload"),
                         {QStringLiteral("OptionsNIB: ExtendedLogin"),
                          QStringLiteral("Events: dragged, testconnection"), QStringLiteral("DefaultPort: 21")});
        writeValidAction(actions, QStringLiteral("SFTP Upload"),
                         {QStringLiteral("OptionsNIB: ExtendedLogin"),
                          QStringLiteral("Events: dragged, testconnection"), QStringLiteral("DefaultPort: 22")});
        // No DefaultPort and no testconnection event are given here on purpose for the tables
        // below: the panel then falls back to showing port 21, hides its test button and still
        // accepts a missing password.
        writeValidAction(actions, QStringLiteral("SCP Upload"), {QStringLiteral("OptionsNIB: ExtendedLogin")});
        writeValidAction(
            actions, QStringLiteral("Bucket Upload"),
            {QStringLiteral("OptionsNIB: AmazonS3Login"), QStringLiteral("Events: dragged, testconnection")});
        // The twin of Bucket Upload without the testconnection event, used to see that the bucket
        // panel hides its test button.
        writeValidAction(actions, QStringLiteral("Quiet Bucket"), {QStringLiteral("OptionsNIB: AmazonS3Login")});
        writeValidAction(actions, QStringLiteral("Folder Copy"), {QStringLiteral("OptionsNIB: ChooseFolder")});
        writeValidAction(actions, QStringLiteral("App Opener"), {QStringLiteral("OptionsNIB: ChooseApplication")});
        writeValidAction(actions, QStringLiteral("App Installer"), {QStringLiteral("OptionsNIB: InstallApplication")});
        writeValidAction(actions, QStringLiteral("Photo Auth"),
                         {QStringLiteral("OptionsNIB: FlickrAuth"), QStringLiteral("Events: dragged, authorize")});
        writeValidAction(actions, QStringLiteral("Pin Auth"),
                         {QStringLiteral("OptionsNIB: TwitPicAuth"), QStringLiteral("Events: dragged, authorize")});
    }

    // The action's panel, made and loaded as the program makes it, with `values` as content.
    std::unique_ptr<ActionViewController> panelFor(const QString& actionName, const QVariantMap& values = {})
    {
        // The file may be null when the action is not found, and the cast gives null when the
        // panel is of another kind. Both cases record a failure and return null instead of
        // crashing, so callers must check the pointer before they use it.
        const ActionFilePtr file = action(actionName);
        EXPECT_TRUE(file) << actionName.toStdString();
        auto* panel = file ? qobject_cast<ActionViewController*>(file->newOptionsViewController()) : nullptr;
        EXPECT_NE(panel, nullptr) << actionName.toStdString();
        if (!panel)
            return nullptr;
        // The view is loaded before the values are set, so that the content reaches a panel which
        // already has its widgets. displayView is not called here, which is enough for validation
        // because that is judged on the content.
        panel->loadView();
        panel->objectController()->setContent(values);
        // The caller becomes the owner of the new panel, and it is destroyed at the end of the
        // caller's scope.
        return std::unique_ptr<ActionViewController>(panel);
    }

    // Gives the panel inside a configuration window as its concrete class, or null when the window
    // has no panel or one of another class. The pointer is borrowed from the window's controller,
    // so it must not be deleted or kept longer than the window.
    template <class Panel> static Panel* panelOf(ActionConfigController& window)
    {
        return qobject_cast<Panel*>(window.actionOptionsController()->optionsViewController());
    }

    // Saves the window and answers the tile it stored (add mode: the newest tile).
    GridActionPtr save(ActionConfigController& window)
    {
        // An edited tile is looked up by its own id, while a new one is taken as the last id in
        // the actions category. If that category is empty the answer is null. In add mode the
        // answer is simply the last tile there, so a test that has stored tiles before should also
        // compare ids, as the test of two tiles sharing a password does.
        window.saveAction();
        const QList<qint64> ids = tileIds(ActionsCategoryId);
        return window.configType() == ActionConfigController::ConfigTypeEdit ? tile(window.gridAction()->aId())
               : ids.isEmpty()                                               ? nullptr
                                                                             : tile(ids.last());
    }
};

// Runs each action's panel alone against a table of values and the one sentence it should refuse
// them with. The tables also fix the order of the checks: with several fields missing, the
// sentence names the first one the panel looks at, so empty FTP values complain about the server
// and not about the username or password.
TEST_F(OptionPanelsTest, EveryPanelRefusesWithItsSentence)
{
    const QString valid;
    // A complete set of bucket values that passes validation. The bucket cases below are this set
    // with one key changed, so a refusal can be put down to that key alone.
    const QVariantMap s3 = {{QStringLiteral("server"), QStringLiteral("s3.amazonaws.com")},
                            {QStringLiteral("access_key_id"), QStringLiteral("AKID")},
                            {QStringLiteral("access_secret"), QStringLiteral("secret")},
                            {QStringLiteral("bucket_name"), QStringLiteral("my-bucket")}};
    // Builds a variation of the complete set. An invalid variant, written as {} in the table,
    // removes the key, whereas a null QString is still a valid variant and stays in the map as an
    // empty value. The table uses both, so a missing key and an empty text are each covered:
    // server is removed, while access_secret is present but empty.
    const auto s3With = [&](const QString& key, const QVariant& value) {
        QVariantMap values = s3;
        if (value.isValid())
            values.insert(key, value);
        else
            values.remove(key);
        return values;
    };
    const QString badBucket =
        QStringLiteral("Bucket name is invalid.\n\nBucket names can contain lowercase letters, numbers, and hyphens "
                       "and must be at least 3 and no more than 63 characters long.");
    const QVariantMap login = {{QStringLiteral("username"), QStringLiteral("u")}};
    // Has a username but no password. For FTP Upload the refusal is about the prefix, which shows
    // that the prefix is checked before the password, while SFTP Upload accepts the very same
    // values.
    const QVariantMap ftpServer = {{QStringLiteral("server"), QStringLiteral("ftp://files.example.org")},
                                   {QStringLiteral("username"), QStringLiteral("u")}};
    // One row of the table: the action whose panel is made, the content it is given and the
    // expected outcome.
    struct Case {
        QString action;
        QVariantMap values;
        QString sentence; // empty: valid
    };
    // Bucket names are tried at both sides of the length limits and for their characters: ab has 2
    // characters and is refused, 63 times the letter a passes, 64 times is refused, and the
    // capital in My-bucket is refused although its length is fine. The passwordless rows show that
    // FTP Upload insists on a password while SFTP Upload and SCP Upload do not.
    const QList<Case> cases = {
        {QStringLiteral("Site Login"), {}, QStringLiteral("You must enter a username for this action.")},
        {QStringLiteral("Site Login"),
         {{QStringLiteral("username"), QString()}},
         QStringLiteral("You must enter a username for this action.")},
        {QStringLiteral("Site Login"), login, QStringLiteral("You must enter a password for this action.")},
        {QStringLiteral("Site Login"),
         {{QStringLiteral("username"), QStringLiteral("u")}, {QStringLiteral("password"), QStringLiteral("p")}},
         valid},
        {QStringLiteral("Key Login"), login, QStringLiteral("You must enter a API Key for this action.")},
        {QStringLiteral("Photo Share"), {}, QStringLiteral("You must enter your ImageShack username.")},
        {QStringLiteral("Photo Share"), login, QStringLiteral("You must enter your ImageShack password.")},
        {QStringLiteral("Keyed Service"), {}, QStringLiteral("You must enter a API Key for this action.")},
        {QStringLiteral("Keyed Service"), {{QStringLiteral("api_key"), QStringLiteral("k")}}, valid},
        {QStringLiteral("Box Share"), {}, QStringLiteral("You must enter a UserID for this action.")},
        {QStringLiteral("Folder Copy"), {}, QStringLiteral("You must select a destination folder.")},
        {QStringLiteral("App Opener"), {}, QStringLiteral("You must select an application.")},
        {QStringLiteral("App Installer"), {}, valid},
        {QStringLiteral("Photo Auth"), {}, QStringLiteral("You must authorize with your Flickr account.")},
        {QStringLiteral("Pin Auth"), {}, QStringLiteral("You must authorize with your Twitter account.")},
        {QStringLiteral("FTP Upload"), {}, QStringLiteral("You must enter a server for this action.")},
        {QStringLiteral("FTP Upload"),
         {{QStringLiteral("server"), QStringLiteral("h")}},
         QStringLiteral("You must enter a username for this action.")},
        {QStringLiteral("FTP Upload"), ftpServer,
         QStringLiteral("Do not include the ftp:// at the start in the server field.")},
        {QStringLiteral("FTP Upload"),
         {{QStringLiteral("server"), QStringLiteral("h")}, {QStringLiteral("username"), QStringLiteral("u")}},
         QStringLiteral("You must enter a password for this action.")},
        {QStringLiteral("SFTP Upload"), ftpServer, valid},
        {QStringLiteral("SCP Upload"),
         {{QStringLiteral("server"), QStringLiteral("h")}, {QStringLiteral("username"), QStringLiteral("u")}},
         valid},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("server"), {}),
         QStringLiteral(
             "You must enter your AWS Server.\n\nThis depends on which region your S3 region is in - for the "
             "US region it is s3.amazonaws.com")},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("access_key_id"), {}),
         QStringLiteral("You must enter your AWS Access Key ID.\n\nThis can be found in the Security Credentials "
                        "section of the AWS portal.")},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("access_secret"), QString()),
         QStringLiteral("You must enter your AWS Secret Access Key.\n\nThis can be found in the Security Credentials "
                        "section of the AWS portal.")},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("bucket_name"), {}),
         QStringLiteral("You must enter the name of the Amazon S3 bucket that you would like to upload files to.")},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("bucket_name"), QStringLiteral("ab")), badBucket},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("bucket_name"), QStringLiteral("My-bucket")),
         badBucket},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("bucket_name"), QString(64, QLatin1Char('a'))),
         badBucket},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("bucket_name"), QStringLiteral("my_bucket.one")),
         valid},
        {QStringLiteral("Bucket Upload"), s3With(QStringLiteral("bucket_name"), QString(63, QLatin1Char('a'))), valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.toStdString() + " " + c.sentence.left(40).toStdString());
        const auto panel = panelFor(c.action, c.values);
        ASSERT_TRUE(panel);
        // Alerts pile up in one list over the whole loop, so each case counts from the size found
        // here. A valid case must leave the size as it was and a refused one must add exactly one.
        const size_t before = TestEnvironment::alerts().size();
        EXPECT_EQ(panel->validateFields(), c.sentence.isEmpty());
        if (c.sentence.isEmpty()) {
            EXPECT_EQ(TestEnvironment::alerts().size(), before);
        } else {
            // This stops the test when no alert came, because back() on an empty list would be
            // undefined and on an older list would show the alert of an earlier case.
            ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
            const auto& alert = TestEnvironment::alerts().back();
            // The whole sentence is expected as the alert's title, with the text left empty. A
            // panel that split its sentence between the two would fail here even if the user could
            // read the same words.
            EXPECT_EQ(alert.title, c.sentence);
            EXPECT_TRUE(alert.text.isEmpty());
            EXPECT_EQ(alert.style, Alert::Style::Critical);
        }
        // Validation never changes the values.
        EXPECT_EQ(panel->objectController()->content(), c.values);
    }
}

// Each login panel keeps its secret under its own service and account, and never among the
// stored option values.
TEST_F(OptionPanelsTest, LoginPanelsKeepTheirSecretInTheirOwnKeychainItem)
{
    // Describes one login: the texts typed in their order, which of those keys is the secret, and
    // the service and account under which the keychain should hold it. For most rows the account
    // is the username, but for the bucket it is the access key id.
    struct Case {
        QString action;
        QList<QPair<QString, QString>> typed;
        QString secretKey;
        QString service;
        QString account;
    };
    // The service depends on the panel. Site Login and Key Login share a fixed one, Photo Share
    // has its own, and FTP Upload uses the server that was typed, so dan's password is filed under
    // files.example.org. Changing one of these names would leave the passwords already saved by
    // users out of reach.
    const QList<Case> cases = {
        {QStringLiteral("Site Login"),
         {{QStringLiteral("username"), QStringLiteral("ann")}, {QStringLiteral("password"), QStringLiteral("pw-ann")}},
         QStringLiteral("password"),
         QStringLiteral("Quorvane Login"),
         QStringLiteral("ann")},
        {QStringLiteral("Key Login"),
         {{QStringLiteral("username"), QStringLiteral("bob")}, {QStringLiteral("api_key"), QStringLiteral("key-bob")}},
         QStringLiteral("api_key"),
         QStringLiteral("Quorvane Login"),
         QStringLiteral("bob")},
        {QStringLiteral("Photo Share"),
         {{QStringLiteral("username"), QStringLiteral("cat")}, {QStringLiteral("password"), QStringLiteral("pw-cat")}},
         QStringLiteral("password"),
         QStringLiteral("ImageShack"),
         QStringLiteral("cat")},
        {QStringLiteral("FTP Upload"),
         {{QStringLiteral("server"), QStringLiteral("files.example.org")},
          {QStringLiteral("username"), QStringLiteral("dan")},
          {QStringLiteral("password"), QStringLiteral("pw-dan")}},
         QStringLiteral("password"),
         QStringLiteral("files.example.org"),
         QStringLiteral("dan")},
        // Another region's server still files the secret under the US endpoint.
        {QStringLiteral("Bucket Upload"),
         {{QStringLiteral("server"), QStringLiteral("s3.eu-west-1.amazonaws.com")},
          {QStringLiteral("access_key_id"), QStringLiteral("AKIDEVE")},
          {QStringLiteral("access_secret"), QStringLiteral("pw-eve")},
          {QStringLiteral("bucket_name"), QStringLiteral("eve-bucket")}},
         QStringLiteral("access_secret"),
         QStringLiteral("s3.amazonaws.com"),
         QStringLiteral("AKIDEVE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        auto window = openAdd(c.action);
        QString secret;
        // The secret's text is picked out of the typed values while they are entered, so the table
        // need not state it twice.
        for (const auto& [key, text] : c.typed) {
            type(*window, key, text);
            if (key == c.secretKey)
                secret = text;
        }
        const GridActionPtr saved = save(*window);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->type(), c.action);
        // The secret is followed along both sides of the save. It must be absent from the tile's
        // own variables, present in the keychain under the expected service and account, and come
        // back under its original key when the tile itself fetches it. For the bucket row that key
        // is access_secret and not password.
        EXPECT_FALSE(saved->extraVariables().contains(c.secretKey));
        EXPECT_EQ(stored(c.service, c.account), secret);
        const std::optional<QVariantMap> read = saved->retrieveKeychainPassword(false, false);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->value(c.secretKey).toString(), secret);
    }
}

// Covers a login saved with a username alone, which is possible here because the action skips
// validation. The tile then holds neither half of the login, and no keychain item is made for the
// account nopass.
TEST_F(OptionPanelsTest, ALoginWithoutAPasswordKeyIsStoredWithNeitherKey)
{
    auto window = openAdd(QStringLiteral("Loose Login"));
    type(*window, QStringLiteral("username"), QStringLiteral("nopass"));
    const GridActionPtr saved = save(*window);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->extraVariables().contains(QStringLiteral("username")));
    EXPECT_FALSE(saved->extraVariables().contains(QStringLiteral("password")));
    EXPECT_EQ(stored(LoginViewController::KeychainService, QStringLiteral("nopass")), QStringLiteral("<none>"));
}

// The service is the same for both tiles and so is the username, which means both refer to a
// single keychain item. A password changed through one tile is therefore seen by the other without
// that tile being saved again.
TEST_F(OptionPanelsTest, TwoLoginTilesOfOneUserShareTheirPassword)
{
    // Filled by reference in the loop below, one id for each tile saved.
    qint64 ids[2] = {};
    for (qint64& id : ids) {
        auto window = openAdd(QStringLiteral("Site Login"));
        type(*window, QStringLiteral("username"), QStringLiteral("shared"));
        type(*window, QStringLiteral("password"), QStringLiteral("first"));
        const GridActionPtr saved = save(*window);
        ASSERT_TRUE(saved);
        id = saved->aId();
    }
    // Proves that the second save made a tile of its own. Without this check the test could pass
    // by editing and reading one and the same tile.
    ASSERT_NE(ids[0], ids[1]);
    auto edit = openEdit(ids[0]);
    // The tile does not store the password among its variables, so finding it in the edit window
    // shows that the panel's content was completed from the keychain on opening.
    EXPECT_EQ(panelContent(*edit).value(QStringLiteral("password")).toString(), QStringLiteral("first"));
    type(*edit, QStringLiteral("password"), QStringLiteral("second"));
    ASSERT_TRUE(save(*edit));
    const std::optional<QVariantMap> other = tile(ids[1])->retrieveKeychainPassword(false, false);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->value(QStringLiteral("password")).toString(), QStringLiteral("second"));
}

// Follows one tile from a blank password to a typed one. The blank is saved as a blank_password
// flag in the tile and no keychain item is made. Once a password is typed in the edit window, the
// flag must be gone and the item must exist, otherwise scripts would go on getting the blank.
TEST_F(OptionPanelsTest, AnSftpLoginWithoutPasswordUsesKeysUntilAPasswordIsTyped)
{
    auto window = openAdd(QStringLiteral("SFTP Upload"));
    auto* panel = panelOf<ExtendedLoginViewController>(*window);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->password()->placeholderText(), QStringLiteral("Leave blank if using public key in ~/.ssh"));
    EXPECT_EQ(panel->port()->placeholderText(), QStringLiteral("22"));
    type(*window, QStringLiteral("server"), QStringLiteral("keys.example.org"));
    type(*window, QStringLiteral("username"), QStringLiteral("keyuser"));
    const GridActionPtr saved = save(*window);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->extraVariables().value(QStringLiteral("blank_password")).toBool());
    EXPECT_EQ(stored(QStringLiteral("keys.example.org"), QStringLiteral("keyuser")), QStringLiteral("<none>"));
    // Scripts of such a tile get an empty password without a keychain question.
    const std::optional<QVariantMap> blank = saved->retrieveKeychainPassword(false, false);
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->contains(QString()));

    // The saved tile is opened again by its id, so server and username come from the store and
    // only the password is typed. The item is still expected under keys.example.org and keyuser.
    auto edit = openEdit(saved->aId());
    type(*edit, QStringLiteral("password"), QStringLiteral("typed-later"));
    const GridActionPtr resaved = save(*edit);
    ASSERT_TRUE(resaved);
    EXPECT_FALSE(resaved->extraVariables().contains(QStringLiteral("blank_password")));
    EXPECT_EQ(stored(QStringLiteral("keys.example.org"), QStringLiteral("keyuser")), QStringLiteral("typed-later"));
}

// Checks which parts of the shared login panel change with an action's header. The test button
// follows the testconnection event, the port's placeholder follows DefaultPort, and the hint about
// public keys appears in the password field for the actions that accept a missing password.
TEST_F(OptionPanelsTest, ExtendedLoginShowsItsPortAndTestButtonByTheActionsMetadata)
{
    struct Case {
        QString action;
        QString portPlaceholder;
        bool testButton;
        bool keyPlaceholder;
    };
    // SCP Upload is the row to watch: it shows port 21 like FTP Upload but has the key hint like
    // SFTP Upload. The hint can therefore not be derived from the port shown, since 21 is there
    // merely the fallback for a missing DefaultPort.
    const QList<Case> cases = {
        {QStringLiteral("FTP Upload"), QStringLiteral("21"), true, false},
        {QStringLiteral("SFTP Upload"), QStringLiteral("22"), true, true},
        {QStringLiteral("SCP Upload"), QStringLiteral("21"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        auto window = openAdd(c.action);
        auto* panel = panelOf<ExtendedLoginViewController>(*window);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->port()->placeholderText(), c.portPlaceholder);
        // isVisibleTo answers whether the button would be visible if the window were shown, so the
        // check does not depend on the window being on screen. A plain isVisible would be false
        // for a button in a hidden window.
        EXPECT_EQ(panel->testConnectionButton()->isVisibleTo(window->window()), c.testButton);
        EXPECT_EQ(panel->password()->placeholderText().isEmpty(), !c.keyPlaceholder);
        // The port is edited by a click, never reached first.
        EXPECT_EQ(panel->port()->focusPolicy(), Qt::ClickFocus);
        // The focus policy alone would not rule out focus set by code, so the window's focus
        // widget is compared as well.
        EXPECT_NE(window->window()->focusWidget(), panel->port());
    }
    auto s3 = openAdd(QStringLiteral("Quiet Bucket"));
    EXPECT_FALSE(panelOf<AmazonS3LoginViewController>(*s3)->testConnectionButton()->isVisibleTo(s3->window()));
}

TEST_F(OptionPanelsTest, TheBucketPanelFillsTheServerAndFollowsTypingForTheRootAddress)
{
    auto window = openAdd(QStringLiteral("Bucket Upload"));
    auto* panel = panelOf<AmazonS3LoginViewController>(*window);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->serverName()->text(), QStringLiteral("s3.amazonaws.com"));
    // Filling the server in is not typing.
    EXPECT_FALSE(panelContent(*window).contains(QStringLiteral("root_url")));
    type(*window, QStringLiteral("bucket_name"), QStringLiteral("pics"));
    type(*window, QStringLiteral("folder"), QStringLiteral("2024"));
    EXPECT_EQ(panelContent(*window).value(QStringLiteral("root_url")).toString(),
              QStringLiteral("https://pics.s3.amazonaws.com/2024"));
    type(*window, QStringLiteral("folder"), QString());
    EXPECT_EQ(panelContent(*window).value(QStringLiteral("root_url")).toString(),
              QStringLiteral("https://pics.s3.amazonaws.com"));
    // The address needs neither of these keys, but validation refuses a bucket without them, and
    // the save below would then store no tile.
    type(*window, QStringLiteral("access_key_id"), QStringLiteral("AKIDPICS"));
    type(*window, QStringLiteral("access_secret"), QStringLiteral("pics-secret"));
    const GridActionPtr saved = save(*window);
    ASSERT_TRUE(saved);
    // The server was never typed in this test. It has to reach the tile all the same, because the
    // panel filled it in.
    EXPECT_EQ(saved->extraVariables().value(QStringLiteral("server")).toString(), QStringLiteral("s3.amazonaws.com"));
    EXPECT_EQ(saved->extraVariables().value(QStringLiteral("root_url")).toString(),
              QStringLiteral("https://pics.s3.amazonaws.com"));
}

// The folder is shown with the home directory written out, while the stored value keeps its tilde
// until the user picks another folder. A change is announced by notification for a real choice and
// not for opening the window or for a dismissed dialog.
TEST_F(OptionPanelsTest, TheFolderChooserShowsHomeExpandedAndAnnouncesOnlyAChoice)
{
    const qint64 id = storeTile(QStringLiteral("Pictures"), QStringLiteral("Folder Copy"), ActionsCategoryId, 0,
                                {{QStringLiteral("path"), QStringLiteral("~/Pictures")}});
    auto window = openEdit(id);
    auto* panel = panelOf<ChooseFolderViewController>(*window);
    ASSERT_NE(panel, nullptr);
    // With the stored path ~/Pictures and a home of /home/ann the label reads /home/ann/Pictures.
    // The next check makes sure that this expansion is for display and has not been written back
    // into the content.
    EXPECT_EQ(panel->folderName()->text(), QDir::homePath() + QStringLiteral("/Pictures"));
    EXPECT_EQ(panelContent(*window).value(QStringLiteral("path")).toString(), QStringLiteral("~/Pictures"));

    QObject observer;
    QStringList announced;
    // Added after the window is open, so the list records announcements from this point on. The
    // callback writes to a local list by reference and must not outlive it.
    NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("QVActionOptionsChanged"), nullptr,
        [&](const Notification& n) { announced << n.userInfo.value(QStringLiteral("path")).toString(); });
    const QString chosen = QDir::homePath() + QStringLiteral("/Chosen");
    // Answers are used in order, one for each dialog. The empty optional stands for a dialog the
    // user dismissed and the list for one where a folder was picked, so the two calls below get
    // different outcomes and must not be swapped.
    TestEnvironment::scriptOpenPanelAnswers({std::nullopt, QStringList{chosen}});
    panel->showFileOpenDialog();
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(panelContent(*window).value(QStringLiteral("path")).toString(), QStringLiteral("~/Pictures"));
    panel->showFileOpenDialog();
    EXPECT_EQ(announced, QStringList{chosen});
    EXPECT_EQ(panel->folderName()->text(), chosen);
    ASSERT_GE(TestEnvironment::openPanels().size(), 2u);
    // The last dialog asked is the one that was answered with a folder. It offers directories and
    // no files, and it starts at the home directory although the folder stored at that moment was
    // ~/Pictures.
    const OpenPanel& asked = TestEnvironment::openPanels().back();
    EXPECT_TRUE(asked.canChooseDirectories);
    EXPECT_FALSE(asked.canChooseFiles);
    EXPECT_EQ(asked.directory, QDir::homePath());
    // The tile is saved and then fetched once more by its id, so the chosen path is checked on the
    // stored tile and not on the panel's content.
    EXPECT_EQ(tile(save(*window)->aId())->extraVariables().value(QStringLiteral("path")).toString(), chosen);
    // Ends the subscription while the observer and the list it fills still exist, since the
    // notification centre is shared and would otherwise keep a callback into this test.
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

// The chooser stores the path of a desktop entry but shows the application's name. The label must
// read Text Writer, taken from the entry's Name line, and not editor, which is the name of the
// file.
TEST_F(OptionPanelsTest, TheApplicationChooserShowsTheEntrysName)
{
    const QString entry = TestEnvironment::home() + QStringLiteral("/editor.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Text Writer\nExec=true\n");
    // Closing writes the buffered text to disk. The panel reads the entry when the window opens,
    // and with the file still open it might find it empty.
    file.close();
    const qint64 id = storeTile(QStringLiteral("Writer"), QStringLiteral("App Opener"), ActionsCategoryId, 0,
                                {{QStringLiteral("path"), entry}});
    auto window = openEdit(id);
    auto* panel = panelOf<ChooseApplicationViewController>(*window);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->appName()->text(), QStringLiteral("Text Writer"));
    // A dismissed dialog has to leave the current application in place, so the name is compared
    // once more after it.
    TestEnvironment::scriptOpenPanelAnswers({std::nullopt});
    panel->showFileOpenDialog();
    ASSERT_FALSE(TestEnvironment::openPanels().empty());
    EXPECT_EQ(TestEnvironment::openPanels().back().allowedFileTypes, QStringList{QStringLiteral("desktop")});
    EXPECT_EQ(panel->appName()->text(), QStringLiteral("Text Writer"));
}

// Both switches count as on although the tile has no values for them yet. Saving without touching
// anything must write both as true, because the stored variables are what later uses of the tile
// have to go by.
TEST_F(OptionPanelsTest, AnInstallerStoresBothSwitchesOnWhenNothingIsChanged)
{
    auto window = openAdd(QStringLiteral("App Installer"));
    auto* panel = panelOf<InstallApplicationViewController>(*window);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title(), QStringLiteral("InstallApplicationOptions"));
    // The text names the user's own folder, so it is built from the home directory here as well.
    // With a home of /home/ann it ends in /home/ann/Applications.
    EXPECT_EQ(panel->applicationsFolder()->text(),
              QStringLiteral("Install to /Applications rather than %1/Applications").arg(QDir::homePath()));
    EXPECT_TRUE(panel->applicationsFolder()->isChecked());
    const GridActionPtr saved = save(*window);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->extraVariables().value(QStringLiteral("trash_source")).toBool());
    EXPECT_TRUE(saved->extraVariables().value(QStringLiteral("force_main_applications_folder")).toBool());
}

// Checks the parts of a panel that are not input: a heading falls back to Login Details and is
// replaced by the action's LoginTitle if there is one, a plain login shows the generic picture and
// hides the service's own, and the sign-up link is built from a setting.
TEST_F(OptionPanelsTest, HeadingsImagesAndLinksFollowTheActionAndTheSettings)
{
    auto plain = openAdd(QStringLiteral("Site Login"));
    auto* login = panelOf<LoginViewController>(*plain);
    EXPECT_EQ(login->viewTitle()->text(), QStringLiteral("Login Details"));
    EXPECT_TRUE(login->genericUserImages()->isVisibleTo(plain->window()));
    EXPECT_FALSE(login->loginImage()->isVisibleTo(plain->window()));
    auto titled = openAdd(QStringLiteral("Titled Login"));
    EXPECT_EQ(panelOf<LoginViewController>(*titled)->viewTitle()->text(), QStringLiteral("Your Site Account"));
    auto keyed = openAdd(QStringLiteral("Keyed Service"));
    EXPECT_EQ(panelOf<APIKeyViewController>(*keyed)->viewTitle()->text(), QStringLiteral("Login Details"));

    // The setting is made before the window opens, because the link's text is expected to be ready
    // by then. The address ends in a slash, and the expected link has a single one before signup,
    // so the two parts must be joined without doubling it.
    UserDefaults::standard().setObject(QStringLiteral("https://photos.example.org/"),
                                       ImageShackViewController::WebSiteSetting);
    auto share = openAdd(QStringLiteral("Photo Share"));
    const QLabel* link = panelOf<ImageShackViewController>(*share)->signupLink();
    EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"https://photos.example.org/signup\"")));
    EXPECT_TRUE(link->text().contains(QStringLiteral(">here<")));
}

// Looks for clipped or overlapping widgets once the panel shows an authorised account. It makes
// the panel directly, without an action or a window, and measures the real layout, so it depends
// on the view being shown and on fonts being available.
TEST_F(OptionPanelsTest, TheImgurPanelShowsTheWholeSuccessTextBesideTheLinkAndTheButton)
{
    ImgurViewController imgur;
    imgur.loadView();
    // A token and an account name are what put the panel into its authorised state. They are set
    // before displayView, which chooses what to show, and the long account name makes the heading
    // demanding to fit.
    imgur.objectController()->setContent({{QStringLiteral("access_token"), QStringLiteral("A")},
                                          {QStringLiteral("account_username"), QStringLiteral("jennifer_smith88")}});
    imgur.displayView();
    QWidget* view = imgur.view();
    view->show();
    // Sizes are final only after the window has been exposed, and measuring earlier could compare
    // frames that have not been laid out yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Its layout is laid once the requests the showing posted are handled.
    QCoreApplication::sendPostedEvents();
    const QLabel* heading = imgur.successHeading();
    const auto* link = view->findChild<QLabel*>(QStringLiteral("imgurLink"));
    const auto* redo = view->findChild<QPushButton*>(QStringLiteral("redoAuthorization"));
    ASSERT_TRUE(link && redo);
    ASSERT_TRUE(heading->isVisibleTo(view) && link->isVisibleTo(view) && redo->isVisibleTo(view));
    // Gives a widget's rectangle in the view's coordinates. The three widgets may sit in different
    // containers, and their own positions are relative to their parents, so they could not be
    // compared directly. mapTo requires the view to be an ancestor of the widget.
    const auto frame = [view](const QWidget* w) { return QRect(w->mapTo(view, QPoint(0, 0)), w->size()); };
    for (const QWidget* w :
         {static_cast<const QWidget*>(heading), static_cast<const QWidget*>(link), static_cast<const QWidget*>(redo)})
        EXPECT_TRUE(view->rect().contains(frame(w))) << w->objectName().toStdString();
    // Three widgets make three pairs, and each pair is checked once. Touching edges are allowed,
    // because intersects needs a shared area.
    EXPECT_FALSE(frame(heading).intersects(frame(link)));
    EXPECT_FALSE(frame(heading).intersects(frame(redo)));
    EXPECT_FALSE(frame(link).intersects(frame(redo)));
    // "Authorized with jennifer_smith88 account" shows whole, drawn as the label draws it.
    const QRect room = heading->contentsRect();
    // Measures the text with the label's own font, alignment and word wrap inside the space it has
    // for contents. If the text needs more lines or width than that, the measured rectangle grows
    // past the room and the check below fails with its size in the message.
    const QRect text = QFontMetrics(heading->font())
                           .boundingRect(room, int(heading->alignment()) | (heading->wordWrap() ? Qt::TextWordWrap : 0),
                                         heading->text());
    EXPECT_TRUE(room.contains(text)) << text.width() << "x" << text.height();
}

// One picture of every shipped panel in its add window, for a person to look at.
TEST_F(OptionPanelsTest, ScreenshotsOfEveryPanel)
{
    const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    // The folder is made beforehand because saving a picture does not create missing directories.
    QDir().mkpath(folder);
    // Pairs an action with the panel name it must load. That name also forms the file name, so
    // each panel appears once here; a second action with the same panel would overwrite the first
    // one's picture.
    const QList<QPair<QString, QString>> panels = {
        {QStringLiteral("Site Login"), QStringLiteral("Login")},
        {QStringLiteral("Key Login"), QStringLiteral("UsernameAPIKey")},
        {QStringLiteral("Photo Share"), QStringLiteral("ImageShack")},
        {QStringLiteral("SFTP Upload"), QStringLiteral("ExtendedLogin")},
        {QStringLiteral("Folder Copy"), QStringLiteral("ChooseFolder")},
        {QStringLiteral("App Opener"), QStringLiteral("ChooseApplication")},
        {QStringLiteral("App Installer"), QStringLiteral("InstallApplication")},
        {QStringLiteral("Keyed Service"), QStringLiteral("APIKey")},
        {QStringLiteral("Box Share"), QStringLiteral("DropboxLogin")},
        {QStringLiteral("Photo Auth"), QStringLiteral("FlickrAuth")},
        {QStringLiteral("Pin Auth"), QStringLiteral("TwitPicAuth")},
        {QStringLiteral("Bucket Upload"), QStringLiteral("AmazonS3Login")},
    };
    for (const auto& [actionName, nib] : panels) {
        SCOPED_TRACE(nib.toStdString());
        auto window = openAdd(actionName);
        ASSERT_TRUE(window->actionOptionsController()->optionsViewController());
        // Makes sure that the picture shows the panel its file name promises.
        EXPECT_EQ(window->actionOptionsController()->optionsViewController()->optionsNib(), nib);
        // Handles pending layout requests first, so that the grabbed picture shows the widgets in
        // their final places.
        QCoreApplication::sendPostedEvents();
        const QString path = folder + QStringLiteral("/panel-%1.png").arg(nib);
        EXPECT_TRUE(window->window()->grab().save(path));
    }
}
