#include "ConfigFixture.h"

#include "ActionFileParser.h"
#include "ActionOptionsController.h"
#include "ActionViewController.h"
#include "HttpServer.h"
#include "KeyringLock.h"
#include "ImageWell.h"
#include "NotificationCenter.h"
#include "TestEnvironment.h"
#include "TestPanels.h"
#include "WindowLevel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>

namespace {
QByteArray png(const QColor& color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class ActionConfigTest : public ConfigFixture {};

TEST_F(ActionConfigTest, AddModeFillsTheFieldsFromTheAction)
{
    writeValidAction(userActionsPath(), QStringLiteral("Described"),
                     {QStringLiteral("Description: First line\\nsee https://example.org/help"),
                      QStringLiteral("Creator: Someone"), QStringLiteral("URL: https://example.org"),
                      QStringLiteral("Version: 2.5"), QStringLiteral("Handles: Files")});

    auto bundle = openAdd(QStringLiteral("Sender"));
    EXPECT_EQ(bundle->window()->windowTitle(), QStringLiteral("Add Sender Action"));
    EXPECT_EQ(bundle->actionName()->text(), QStringLiteral("Sender"));
    EXPECT_EQ(bundle->servicesKey()->text(), QStringLiteral("S"));
    EXPECT_EQ(bundle->addUpdateButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(centreColor(bundle->actionImage()->image()), UploadIconColor);
    EXPECT_FALSE(bundle->updateImageButton()->isEnabled());
    EXPECT_TRUE(bundle->usingDefaultIcon());
    EXPECT_TRUE(bundle->userActionControls()->isHidden());
    EXPECT_EQ(bundle->actionVersion()->text(), QStringLiteral("1.0"));
    // A short description of an internal action still gets its minimum height.
    EXPECT_EQ(bundle->actionDescription()->height(), ActionConfigController::MinimumDescriptionHeight);
    EXPECT_EQ(WindowLevel::get(bundle->window()), WindowLevel::ProgramWindow);

    auto script = openAdd(QStringLiteral("Described"));
    EXPECT_EQ(centreColor(script->actionImage()->image()), BundleImageColor);
    EXPECT_EQ(script->updateImageButton()->text(), QStringLiteral("Get Icon"));
    EXPECT_TRUE(script->updateImageButton()->isEnabled());
    EXPECT_FALSE(script->userActionControls()->isHidden());
    EXPECT_TRUE(script->actionDescription()->text().contains(QStringLiteral("First line<br>see <a href=")))
        << script->actionDescription()->text().toStdString();
    EXPECT_TRUE(script->actionCreator()->text().contains(QStringLiteral("href=\"https://example.org\"")));
    EXPECT_TRUE(script->actionCreator()->text().contains(QStringLiteral(">Someone</a>")));
    EXPECT_EQ(script->actionHandles()->text(), QStringLiteral("Files"));
    EXPECT_EQ(script->actionVersion()->text(), QStringLiteral("2.5"));
    // Nothing stored uses D yet.
    EXPECT_EQ(script->servicesKey()->text(), QStringLiteral("D"));
}

TEST_F(ActionConfigTest, EditModeTitlesTheWindowByTypeAndName)
{
    const qint64 same = storeTile(QStringLiteral("Plain"), QStringLiteral("Plain"), 2, 0, {}, QStringLiteral("P"));
    const qint64 other = storeTile(QStringLiteral("My Uploads"), QStringLiteral("Sender"), 2, 1);
    auto first = openEdit(same);
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("Edit Plain"));
    EXPECT_EQ(first->addUpdateButton()->text(), QStringLiteral("Update"));
    EXPECT_EQ(first->servicesKey()->text(), QStringLiteral("P"));
    auto second = openEdit(other);
    EXPECT_EQ(second->window()->windowTitle(), QStringLiteral("Edit Sender - My Uploads"));
    EXPECT_EQ(second->actionName()->text(), QStringLiteral("My Uploads"));
}

TEST_F(ActionConfigTest, EditOfAMissingOrInvalidActionShowsNoWindow)
{
    const qint64 missing = storeTile(QStringLiteral("Gone"), QStringLiteral("Gone Action"), 2, 0);
    auto window = openEdit(missing);
    EXPECT_FALSE(window->isWindowLoaded());
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts()[0].title,
              QStringLiteral("Can't find the 'Gone Action' underlying action file."));
    EXPECT_EQ(TestEnvironment::alerts()[0].text,
              QStringLiteral("Try reinstalling the action by redownloading and double clicking on it."));

    writeAction(userActionsPath(), QStringLiteral("Invalid"), {QStringLiteral("Description: No creator")});
    auto invalid = openEdit(storeTile(QStringLiteral("Invalid"), QStringLiteral("Invalid"), 2, 1));
    EXPECT_FALSE(invalid->isWindowLoaded());
    ASSERT_EQ(TestEnvironment::alerts().size(), 2u);
    EXPECT_EQ(TestEnvironment::alerts()[1].title, QStringLiteral("Invalid Action Meta Data"));
}

TEST_F(ActionConfigTest, GetIconFetchesTheIconFromTheActionsAddress)
{
    HttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/icon.png", HttpServer::Response{200, "image/png", png(Qt::green), {}});
    server.route("/broken.png", HttpServer::Response{200, "image/png", "not an image", {}});
    server.route("/missing.png", HttpServer::Response{404, "text/plain", "no", {}});
    // Every hop keeps to the address rule: plain http off this machine is refused before it is asked.
    server.route("/moved.png",
                 HttpServer::Response{302, "text/plain", "", {{"Location", "http://192.0.2.2/icon.png"}}});
    server.route("/moved-here.png",
                 HttpServer::Response{302, "text/plain", "", {{"Location", server.baseUrl().toUtf8() + "/icon.png"}}});

    struct Case {
        const char* path;
        QColor shown; // invalid: the well stays empty
        QString alertText;
    };
    const QList<Case> cases = {
        {"/icon.png", Qt::green, {}},
        {"/broken.png",
         {},
         QStringLiteral("Failed to download action icon from:\n\n%1/broken.png\n\nThe received data was invalid.")
             .arg(server.baseUrl())},
        {"/missing.png",
         {},
         QStringLiteral("Failed to download action icon.\nMake sure you are connected to the internet.")},
        {"/moved.png",
         {},
         QStringLiteral("Failed to download action icon from:\n\n%1/moved.png\n\nThe server sent it on, and "
                        "http://192.0.2.2/icon.png is not a secure web address (https, or http to this computer only).")
             .arg(server.baseUrl())},
        {"/moved-here.png", Qt::green, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString name = QStringLiteral("Fetched %1").arg(++n);
        writeValidAction(userActionsPath(), name,
                         {QStringLiteral("IconURL: ") + server.baseUrl() + QLatin1String(c.path)});
        const size_t alertsBefore = TestEnvironment::alerts().size();
        auto window = openAdd(name);
        EXPECT_TRUE(window->isRetrievingIcon());
        EXPECT_TRUE(window->spinner()->isVisible());
        // A second press while the download runs does nothing.
        window->updateIcon();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !window->isRetrievingIcon(); }));
        EXPECT_FALSE(window->spinner()->isVisible());
        if (c.shown.isValid()) {
            EXPECT_EQ(centreColor(window->actionImage()->image()), c.shown);
            EXPECT_EQ(TestEnvironment::alerts().size(), alertsBefore);
        } else {
            EXPECT_TRUE(window->actionImage()->image().isNull());
            ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
            const auto& alert = TestEnvironment::alerts().back();
            EXPECT_EQ(alert.style, Alert::Style::Informational);
            EXPECT_EQ(alert.title, QStringLiteral("Icon Download Failed"));
            EXPECT_EQ(alert.text, c.alertText);
            // Without an icon the window refuses to save.
            window->saveAction();
            EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("No Icon Chosen"));
        }
    }
    // The followed redirect asked twice.
    EXPECT_EQ(server.requests().size(), 6);
    EXPECT_TRUE(logged(QStringLiteral("Error receiving response: ")));
}

TEST_F(ActionConfigTest, AWindowDeletedDuringItsIconDownloadLivesUntilTheReply)
{
    HttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/icon.png", HttpServer::Response{200, "image/png", png(Qt::green), {}});
    writeValidAction(userActionsPath(), QStringLiteral("Fetched"),
                     {QStringLiteral("IconURL: ") + server.baseUrl() + "/icon.png"});
    QPointer<ActionConfigController> window = openAdd(QStringLiteral("Fetched")).release();
    window->cancel();
    window->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window.isNull());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return window.isNull(); }));
}

TEST_F(ActionConfigTest, AServicesKeyInUseIsRefusedInBothModes)
{
    const qint64 keyed =
        storeTile(QStringLiteral("Keyed"), QStringLiteral("No Options"), 2, 0, {}, QStringLiteral("K"));
    struct Case {
        const char* what;
        bool edit;
        QString key;
        bool accepted;
    };
    const QList<Case> cases = {
        {"add with a used key", false, QStringLiteral("K"), false},
        {"add with a free key", false, QStringLiteral("Z"), true},
        {"add without a key", false, QString(), true},
        {"edit keeping its own key", true, QStringLiteral("K"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t alertsBefore = TestEnvironment::alerts().size();
        auto window = c.edit ? openEdit(keyed) : openAdd(QStringLiteral("No Options"));
        window->servicesKey()->setText(c.key);
        EXPECT_EQ(window->validateFields(), c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
            EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("Services Key In Use"));
            EXPECT_EQ(TestEnvironment::alerts().back().text,
                      QStringLiteral("Services key 'K' is already in use by the 'Keyed' action.\nEnter a different "
                                     "services key or leave this field blank."));
        }
    }
    // Another tile's key is refused in edit mode too.
    const qint64 other =
        storeTile(QStringLiteral("Other"), QStringLiteral("No Options"), 2, 1, {}, QStringLiteral("O"));
    auto window = openEdit(other);
    window->servicesKey()->setText(QStringLiteral("K"));
    EXPECT_FALSE(window->validateFields());
    // The field takes one character, shown in upper case.
    window->servicesKey()->clear();
    QTest::keyClicks(window->servicesKey(), QStringLiteral("ab"));
    EXPECT_EQ(window->servicesKey()->text(), QStringLiteral("A"));
}

TEST_F(ActionConfigTest, ARebuildClosesTheWindowsThatAreNotSaving)
{
    auto open = openAdd(QStringLiteral("No Options"));
    auto saving = openAdd(QStringLiteral("Site Upload"));
    int finished = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("QVActionConfigFinished"), nullptr,
                                                    [&](const Notification& n) {
                                                        EXPECT_EQ(n.object, open.get());
                                                        ++finished;
                                                    });
    // A save that the keychain refused leaves its window open, and saving.
    type(*saving, QStringLiteral("server"), QStringLiteral("ftp.example.org"));
    type(*saving, QStringLiteral("username"), QStringLiteral("someone"));
    type(*saving, QStringLiteral("password"), QStringLiteral("secret"));
    ASSERT_TRUE(KeyringLock::lock());
    saving->saveAction();
    ASSERT_TRUE(saving->ignoreWindowCloseNotification());
    ASSERT_TRUE(saving->window()->isVisible());
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVCloseActionConfigWindows"));
    EXPECT_FALSE(open->window()->isVisible());
    EXPECT_TRUE(saving->window()->isVisible());
    EXPECT_EQ(finished, 1);
}

TEST_F(ActionConfigTest, ThePanelGrowsTheWindowAndItsValuesAreSaved)
{
    auto bare = openAdd(QStringLiteral("No Options"));
    auto plain = openAdd(QStringLiteral("Plain"));
    auto broken = openAdd(QStringLiteral("Broken"));
    EXPECT_EQ(bare->actionOptionsController()->optionsViewController(), nullptr);
    EXPECT_EQ(broken->actionOptionsController()->optionsViewController(), nullptr);
    EXPECT_EQ(broken->window()->height(), bare->window()->height());

    ActionViewController* panel = plain->actionOptionsController()->optionsViewController();
    ASSERT_NE(panel, nullptr);
    QWidget* view = panel->view();
    EXPECT_EQ(view->height(), 60);
    EXPECT_EQ(plain->window()->height(), bare->window()->height() + 60);
    const QPoint inContent = view->mapTo(plain->window(), QPoint(0, 0));
    EXPECT_EQ(inContent.x(), ActionOptionsController::PanelLeft);
    EXPECT_EQ(plain->window()->height() - (inContent.y() + view->height()), ActionOptionsController::PanelBottom);
    plain->window()->grab().save(TestEnvironment::buildPath() + QStringLiteral("/add-action-window.png"));
    // The panel's default was written when it was shown, so it is saved unchanged.
    EXPECT_EQ(panelContent(*plain).value(QStringLiteral("format")), QStringLiteral("png"));

    bare->saveAction();
    plain->saveAction();
    const QList<qint64> ids = tileIds(2);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_TRUE(tile(ids[0])->extraVariables().isEmpty());
    EXPECT_EQ(tile(ids[1])->extraVariables(), (QVariantMap{{QStringLiteral("format"), QStringLiteral("png")}}));
    EXPECT_EQ(tile(ids[1])->position(), 1);
    EXPECT_EQ(m_rebuilds, 2);
}

TEST_F(ActionConfigTest, EditingChangesTheTileOnlyWhenTheSaveSucceeds)
{
    const qint64 id = storeTile(QStringLiteral("Site"), QStringLiteral("Site Upload"), 2, 0,
                                {{QStringLiteral("server"), QStringLiteral("a.example")}});
    const GridActionPtr original = tile(id);
    auto window = std::make_unique<ActionConfigController>();
    window->showEditWindowForAction(original);
    window->window()->grab().save(TestEnvironment::buildPath() + QStringLiteral("/edit-action-window.png"));
    window->actionName()->setText(QStringLiteral("Renamed"));
    // No user name: the panel refuses the save.
    window->saveAction();
    EXPECT_EQ(original->name(), QStringLiteral("Site"));
    EXPECT_EQ(tile(id)->name(), QStringLiteral("Site"));
    EXPECT_TRUE(window->window()->isVisible());

    type(*window, QStringLiteral("username"), QStringLiteral("someone"));
    window->saveAction();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(original->name(), QStringLiteral("Site"));
    EXPECT_EQ(tile(id)->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(tile(id)->extraVariables().value(QStringLiteral("username")), QStringLiteral("someone"));
    EXPECT_EQ(m_rebuilds, 1);
}

TEST_F(ActionConfigTest, AChooserChangesOnlyItsOwnWindow)
{
    // A bundle: its icon follows the chosen item.
    const QString bundle = internalActionsPath() + QStringLiteral("/Pick Folder.qvbundle");
    QDir().mkpath(bundle);
    QFile script(bundle + QStringLiteral("/action.rb"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("# Quorvane Action Info\n# Name: Pick Folder\n# Description: Picks\n# Creator: Tester\n"
                 "# URL: https://example.org\n# Handles: Files\n# OptionsNIB: ChooseFolder\n"
                 "# UseSelectedItemNameAndIcon: Yes\n\n");
    script.close();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    OptionPanelDescription chooser;
    chooser.optionsNib = QStringLiteral("ChooseFolder");
    ActionViewController::registerPanel<TestPlainViewController>(chooser);
    const QString folder = TestEnvironment::home() + QStringLiteral("/Pictures.old");
    QDir().mkpath(folder);

    auto first = openAdd(QStringLiteral("Pick Folder"));
    auto second = openAdd(QStringLiteral("Pick Folder"));
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVActionOptionsChanged"),
                                                         first->actionOptionsController()->optionsViewController(),
                                                         {{QStringLiteral("path"), folder}});
    EXPECT_EQ(first->actionName()->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(second->actionName()->text(), QStringLiteral("Pick Folder"));
    EXPECT_TRUE(first->usingDefaultIcon());
    EXPECT_FALSE(first->updateImageButton()->isEnabled());
    EXPECT_TRUE(first->pathSetFromActionOptionsUpdateNotification().isEmpty());
    OptionPanelRegistry::shared().unregisterPanel(QStringLiteral("ChooseFolder"));
}

TEST_F(ActionConfigTest, ADroppedImageBecomesTheIconAndTheWindowLevelFollowsTheProgram)
{
    auto window = openAdd(QStringLiteral("Sender"));
    QMimeData data;
    data.setImageData(solidImage(Qt::magenta, 20));
    ASSERT_TRUE(window->actionImage()->takeImageFrom(&data));
    EXPECT_FALSE(window->usingDefaultIcon());
    EXPECT_TRUE(window->updateImageButton()->isEnabled());
    // The icon button puts the action's icon back.
    window->updateImageButton()->click();
    EXPECT_EQ(centreColor(window->actionImage()->image()), UploadIconColor);
    EXPECT_TRUE(window->usingDefaultIcon());

    window->applicationDidResignActive();
    EXPECT_EQ(WindowLevel::get(window->window()), WindowLevel::Normal);
    window->applicationDidBecomeActive();
    EXPECT_EQ(WindowLevel::get(window->window()), WindowLevel::ProgramWindow);
}
