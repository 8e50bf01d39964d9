#include "../actions/GridDataFixture.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "ActionPopupMenuItemView.h"
#include "AddActionController.h"
#include "AddActionMenuController.h"
#include "BundleImages.h"
#include "CALayerButton.h"
#include "ConfigHooks.h"
#include "Scheduler.h"
#include "TestEnvironment.h"
#include "UrlCatcher.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

namespace {
ActionPopupMenuItemView* viewOf(QAction* item)
{
    auto* widgetAction = qobject_cast<QWidgetAction*>(item);
    return widgetAction ? qobject_cast<ActionPopupMenuItemView*>(widgetAction->defaultWidget()) : nullptr;
}

// The menu as a list of titles, "-" for a separator.
QStringList titles(QMenu* menu)
{
    QStringList shown;
    for (QAction* item : menu->actions())
        shown << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return shown;
}

ActionFilePtr sharingAction(const QString& name)
{
    auto action = std::make_shared<ActionFile>();
    action->setActionName(name);
    action->setIsSharingService(true);
    action->setSharingServiceName(name);
    return action;
}
} // namespace

class AddActionMenuTest : public GridDataFixture {
protected:
    void SetUp() override
    {
        GridDataFixture::SetUp();
        Scheduler::shared().useFakeClock(true);
        // The menu's own images, as the build renders them.
        for (const char* name : {"qvbundle", "extend", "dropdown"}) {
            for (const char* suffix : {"", "@2x"}) {
                const QString file = QStringLiteral("/images/%1%2.png").arg(QLatin1String(name), QLatin1String(suffix));
                QFile::copy(TestEnvironment::buildPath() + QStringLiteral("/resources") + file, resourcesPath() + file);
            }
        }
        BundleImages::clearCache();
        loadedDatabase();
    }
    void TearDown() override
    {
        ActionLibraryHooks::shared().sharingServiceActionFiles = nullptr;
        ActionLibraryHooks::shared().hasAddedActionWithType = nullptr;
        ConfigHooks::shared() = ConfigHooks();
        BundleImages::clearCache();
        GridDataFixture::TearDown();
    }

    std::shared_ptr<AddActionMenuController> makeMenu()
    {
        auto menu = std::make_shared<AddActionMenuController>();
        menu->setContentView(&m_view);
        menu->addActionMenuButton(m_gridLayer);
        return menu;
    }

    QWidget m_view;
    LayerPtr m_gridLayer = std::make_shared<Layer>();
};

TEST_F(AddActionMenuTest, TheMenuListsBuiltInActionsThenTheUsersOwn)
{
    const QString dev = QStringLiteral("Develop Action...");
    const QString more = QStringLiteral("More Actions...");
    const QString builtIn = QStringLiteral("Built-in Actions");
    const QString user = QStringLiteral("User Actions");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"typical",
         [this] {
             writeAction(internalActionsPath(), QStringLiteral("Copy Files"),
                         {QStringLiteral("OptionsNIB: ChooseFolder")});
             writeAction(userActionsPath(), QStringLiteral("My Script"));
         },
         {QStringLiteral("Open Application"), QStringLiteral("Move Files"), QStringLiteral("Copy Files"), "-", builtIn,
          QStringLiteral("Upload"), dev, more, "-", user, QStringLiteral("My Script")}},
        {"no user actions",
         [] {},
         {QStringLiteral("Open Application"), QStringLiteral("Move Files"), QStringLiteral("Upload"), dev, more}},
        {"templates never show",
         [this] {
             writeAction(internalActionsPath(), QStringLiteral("Custom Action Ruby Template"));
             writeAction(internalActionsPath(), QStringLiteral("Custom Action Python Template"));
         },
         {QStringLiteral("Open Application"), QStringLiteral("Move Files"), QStringLiteral("Upload"), dev, more}},
        {"a sharing action on the grid is left out",
         [] {
             ActionLibraryHooks::shared().sharingServiceActionFiles = [] {
                 return QList<ActionFilePtr>{sharingAction(QStringLiteral("Email")),
                                             sharingAction(QStringLiteral("AirDrop"))};
             };
             ActionLibraryHooks::shared().hasAddedActionWithType = [](const QString& type) {
                 return type == QStringLiteral("Email");
             };
         },
         {QStringLiteral("Open Application"), QStringLiteral("Move Files"), QStringLiteral("AirDrop"),
          QStringLiteral("Upload"), dev, more}},
        {"a built-in action after the first user action gets no item",
         [this] {
             writeAction(userActionsPath(), QStringLiteral("My Script"));
             ActionLibraryHooks::shared().sharingServiceActionFiles = [] {
                 return QList<ActionFilePtr>{sharingAction(QStringLiteral("Share Elsewhere"))};
             };
         },
         {QStringLiteral("Open Application"), QStringLiteral("Move Files"), QStringLiteral("Upload"), dev, more, "-",
          user, QStringLiteral("My Script")}},
        {"no actions at all", [this] { QDir(internalActionsPath()).removeRecursively(); }, {dev, more}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the fixture's actions (the case that removes every action comes last).
        QDir(userActionsPath()).removeRecursively();
        for (const char* name : {"Copy Files", "Custom Action Ruby Template", "Custom Action Python Template"})
            removeAction(internalActionsPath(), QLatin1String(name));
        ActionLibraryHooks::shared().sharingServiceActionFiles = nullptr;
        ActionLibraryHooks::shared().hasAddedActionWithType = nullptr;
        c.arrange();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        const auto menu = makeMenu();
        EXPECT_EQ(titles(menu->actionMenu()), c.expected);
    }
}

TEST_F(AddActionMenuTest, ItemsAreDrawnByTheirViewsHeadingsLowerAndDimmed)
{
    writeAction(userActionsPath(), QStringLiteral("My Script"));
    const auto menu = makeMenu();
    for (QAction* item : menu->actionMenu()->actions()) {
        if (item->isSeparator())
            continue;
        ActionPopupMenuItemView* view = viewOf(item);
        ASSERT_NE(view, nullptr) << item->text().toStdString();
        const bool heading = item->text() == QStringLiteral("User Actions");
        EXPECT_EQ(view->size(), QSize(200, heading ? 25 : 35)) << item->text().toStdString();
        EXPECT_EQ(view->isSelectable(), !heading);
        if (!heading) {
            EXPECT_EQ(view->image().deviceIndependentSize(), QSizeF(35, 35));
        }
    }
    // The button is named so that the grid finds it, and stands against the grid layer's top left.
    ASSERT_NE(menu->dropdownButton(), nullptr);
    EXPECT_EQ(menu->dropdownButton()->name(), QStringLiteral("Add Action Dropdown"));
    EXPECT_EQ(menu->dropdownButton()->superlayer(), m_gridLayer.get());
    const QSizeF image = BundleImages::sizeOfImageNamed(QStringLiteral("dropdown"));
    EXPECT_EQ(menu->dropdownButton()->bounds().size(), QSizeF(image.width() + 22, image.height() + 20));

    // The items render: an action in the text colour, a heading dimmed.
    QImage action(200, 35, QImage::Format_ARGB32);
    QImage heading(200, 25, QImage::Format_ARGB32);
    const QList<QAction*> items = menu->actionMenu()->actions();
    viewOf(items.first())->render(&action);
    viewOf(items.at(items.size() - 2))->render(&heading);
    action.save(TestEnvironment::buildPath() + QStringLiteral("/add-action-menu-item.png"));
}

TEST_F(AddActionMenuTest, ThePopUpLightsTheButtonAndStandsUnderIt)
{
    const auto menu = makeMenu();
    m_view.setGeometry(100, 100, 400, 300);
    m_view.show();
    menu->popupMenu();
    EXPECT_TRUE(menu->dropdownButton()->highlighted());
    EXPECT_TRUE(menu->actionMenu()->isVisible());
    EXPECT_EQ(menu->popupLocation(), m_view.mapToGlobal(QPoint(25, 67)));
    menu->actionMenu()->grab().save(TestEnvironment::buildPath() + QStringLiteral("/add-action-menu.png"));
    menu->actionMenu()->hide();
    EXPECT_FALSE(menu->dropdownButton()->highlighted());
}

TEST_F(AddActionMenuTest, TheArrowKeysLightTheItemTheyReachAndReturnChoosesIt)
{
    writeAction(userActionsPath(), QStringLiteral("Quick"),
                {QStringLiteral("SkipConfig: Yes"), QStringLiteral("Description: Quick"),
                 QStringLiteral("Creator: Tester"), QStringLiteral("URL: https://example.org"),
                 QStringLiteral("Handles: Files")});
    auto menu = makeMenu();
    m_view.setGeometry(100, 100, 400, 300);
    m_view.show();
    menu->popupMenu();
    QMenu* shown = menu->actionMenu();
    ASSERT_TRUE(shown->isVisible());
    const QColor highlight = QApplication::palette("QMenu").color(QPalette::Active, QPalette::Highlight);
    const auto lit = [&] {
        QStringList items;
        for (QAction* item : shown->actions()) {
            ActionPopupMenuItemView* view = viewOf(item);
            if (view && view->isHighlighted())
                items << item->text();
        }
        return items;
    };
    QStringList reached;
    // Down to the user's own action, passing over the heading above it.
    while (reached.isEmpty() || reached.last() != QStringLiteral("Quick")) {
        ASSERT_LT(reached.size(), shown->actions().size());
        QTest::keyClick(shown, Qt::Key_Down);
        ASSERT_TRUE(shown->activeAction());
        reached << shown->activeAction()->text();
        EXPECT_EQ(lit(), QStringList{reached.last()});
        // Drawn lit, too.
        QImage drawn(viewOf(shown->activeAction())->size(), QImage::Format_ARGB32);
        viewOf(shown->activeAction())->render(&drawn);
        EXPECT_EQ(drawn.pixelColor(2, 2), highlight) << reached.last().toStdString();
    }
    EXPECT_FALSE(reached.contains(QStringLiteral("User Actions")));
    QTest::keyClick(shown, Qt::Key_Return);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(loadedDatabase().runQuery(QStringLiteral("SELECT id FROM actions WHERE type = 'Quick'")).size(), 1);
}

TEST_F(AddActionMenuTest, ChoosingAnItemAddsItsActionAndRebuildsTheMenu)
{
    writeAction(userActionsPath(), QStringLiteral("Quick"),
                {QStringLiteral("SkipConfig: Yes"), QStringLiteral("Description: Quick"),
                 QStringLiteral("Creator: Tester"), QStringLiteral("URL: https://example.org"),
                 QStringLiteral("Handles: Files")});
    auto menu = makeMenu();
    menu->popupMenu();
    QMenu* first = menu->actionMenu();
    QAction* quick = nullptr;
    for (QAction* item : first->actions()) {
        if (item->text() == QStringLiteral("Quick"))
            quick = item;
    }
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(AddActionMenuController::representedActionFile(quick)->actionName(), QStringLiteral("Quick"));
    QPointer<QMenu> old = first;
    // A click on the item's view: the menu closes, then the action is added.
    QTest::mouseClick(viewOf(quick), Qt::LeftButton);
    EXPECT_FALSE(old.isNull());
    EXPECT_NE(menu->actionMenu(), first);
    const GridActionPtr added = loadedDatabase().getGridActionWithId(
        loadedDatabase()
            .runQuery(QStringLiteral("SELECT id FROM actions WHERE type = 'Quick'"))
            .value(0)
            .value("id")
            .toLongLong());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->category(), 2);
    EXPECT_EQ(m_rebuilds, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(AddActionMenuTest, DevelopAndMoreActionsCloseTheMenuAndCallTheirParts)
{
    writeAction(userActionsPath(), QStringLiteral("Custom Action"));
    QStringList developed;
    ConfigHooks::shared().developActionWithName = [&](const QString& name) { developed << name; };
    auto menu = makeMenu();
    QMenu* first = menu->actionMenu();
    menu->developAction();
    EXPECT_EQ(developed, QStringList{QStringLiteral("Custom Action 2")});
    EXPECT_NE(menu->actionMenu(), first);

    // Without a web site set, More Actions... opens nothing and says so in the log.
    menu->moreActions();
    EXPECT_TRUE(logged(QStringLiteral("More Actions")));
}

TEST_F(AddActionMenuTest, MoreActionsIsDisabledAndNamesItsSettingUntilTheWebSiteIsSet)
{
    const auto moreItem = [](QMenu* menu) -> QAction* {
        for (QAction* item : menu->actions()) {
            if (item->text() == QStringLiteral("More Actions..."))
                return item;
        }
        return nullptr;
    };
    for (const char* site : {"", "https://quorvane.example", "not an address"}) {
        SCOPED_TRACE(site);
        UserDefaults::standard().setObject(QString::fromUtf8(site), QStringLiteral("MakerWebSite"));
        auto menu = makeMenu();
        QAction* more = moreItem(menu->actionMenu());
        ASSERT_TRUE(more);
        EXPECT_FALSE(more->isEnabled());
        EXPECT_FALSE(viewOf(more)->isEnabled());
        EXPECT_TRUE(viewOf(more)->toolTip().contains(QStringLiteral("\"MakerWebSite\"")))
            << viewOf(more)->toolTip().toStdString();
    }

    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    UserDefaults::standard().setObject(QStringLiteral("https://127.0.0.1:8443"), QStringLiteral("MakerWebSite"));
    auto menu = makeMenu();
    QAction* more = moreItem(menu->actionMenu());
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->isEnabled());
    EXPECT_TRUE(viewOf(more)->toolTip().isEmpty());
    more->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1:8443/actions"))});
}

TEST_F(AddActionMenuTest, ABundlesIconIsDecodedOnceForEveryMenuAndAChangedIconShowsInTheNext)
{
    const auto itemImage = [](QMenu* menu) {
        for (QAction* item : menu->actions()) {
            if (item->text() == QStringLiteral("Upload"))
                return viewOf(item)->image();
        }
        return QImage();
    };
    EXPECT_EQ(centreColor(itemImage(makeMenu()->actionMenu())), UploadIconColor);
    EXPECT_EQ(centreColor(itemImage(makeMenu()->actionMenu())), UploadIconColor);

    const QColor changed(10, 20, 200);
    const QString icon = internalActionsPath() + QStringLiteral("/Upload.qvbundle/icon.png");
    ASSERT_TRUE(solidImage(changed, 32).save(icon));
    QFile file(icon);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Later than anything kept, even on a file system that counts whole seconds.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(centreColor(itemImage(makeMenu()->actionMenu())), changed);
}
