#include "MainInterface.h"

#include "TestEnvironment.h"

#include "ActionLibraryHooks.h"
#include "ActionUpdatesController.h"
#include "AppDelegate.h"
#include "ApplicationQuorvane.h"
#include "ConfigHooks.h"
#include "EventsHandlerHooks.h"
#include "EventsView.h"
#include "GridActionMenu.h"
#include "GridCellHooks.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridHooks.h"
#include "InstallerHooks.h"
#include "PreferencesController.h"
#include "SplashScreenController.h"
#include "StatusItem.h"
#include "TaskEngineHooks.h"
#include "UserActionsController.h"
#include "UrlSchemeRegistration.h"
#include "UserDefaults.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

namespace {
// The only entries the program leaves empty, each because it has nothing to do on Linux.
const QSet<QString> LinuxExceptions = {
    // X11 has no activation of a whole program: each window that comes forward raises and activates
    // itself, and the modal runner does so for every alert.
    QStringLiteral("ActionLibraryHooks::activateApplication"),
};

// Checks hook structures entry by entry and remembers what it saw.
class HookCheck {
public:
    template <typename HookStruct> void check(const QString& structName, const HookStruct& hooks)
    {
        std::set<const void*> entries;
        hooks.forEachEntry([&](const char* name, const auto& entry) {
            const QString entryName = structName + QStringLiteral("::") + QLatin1String(name);
            entries.insert(&entry);
            m_entries << entryName;
            if (LinuxExceptions.contains(entryName))
                EXPECT_FALSE(bool(entry)) << entryName.toStdString() << " is listed as without use on Linux but is set";
            else
                EXPECT_TRUE(bool(entry)) << entryName.toStdString() << " is not connected";
        });
        // Every member is a std::function, so the size tells how many there are: a member that
        // forEachEntry leaves out (or names twice in place of another) makes these differ.
        EXPECT_EQ(entries.size() * sizeof(std::function<void()>), sizeof(HookStruct))
            << structName.toStdString() << " has a member that its forEachEntry does not name";
        m_structs << structName;
    }

    const QSet<QString>& entries() const { return m_entries; }
    const QSet<QString>& structs() const { return m_structs; }

private:
    QSet<QString> m_entries;
    QSet<QString> m_structs;
};

// Every hook structure declared in the sources: top-level ones by their name, nested ones as
// "Header::Name".
QSet<QString> hookStructsInSources()
{
    static const QRegularExpression declaration(QStringLiteral("^( *)struct (\\w*Hooks) \\{"),
                                                QRegularExpression::MultilineOption);
    QSet<QString> names;
    QDirIterator headers(TestEnvironment::sourcePath() + QStringLiteral("/src"), {QStringLiteral("*.h")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (headers.hasNext()) {
        const QString path = headers.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : declaration.globalMatch(text)) {
            const bool nested = !match.captured(1).isEmpty();
            names << (nested ? QFileInfo(path).completeBaseName() + QStringLiteral("::") + match.captured(2)
                             : match.captured(2));
        }
    }
    return names;
}

// A later launch, so that the welcome window (and its web engine) stays closed.
void useLaterLaunch()
{
    GridDatabase::sharedGridDatabase().loadDatabase();
    GridDatabase::resetSharedGridDatabase();
    UserDefaults::standard().setObject(QVariantMap{{SplashScreenController::UpdatesVersion, true}},
                                       SplashScreenController::ShownUpdatesKey);
}
} // namespace

// The program's own objects, made and launched as `quorvane` makes them: every entry of every hook
// structure that its lower parts leave open is set.
TEST(WiringTest, EveryHookEntryIsSetByTheProgram)
{
    useLaterLaunch();
    MainInterface program;
    program.applicationDidFinishLaunching(LaunchArguments());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return program.gridController().gridLayout() != nullptr; }));
    ASSERT_NE(program.serviceHandler(), nullptr);
    // The User Actions pane's controller is made with the preferences window.
    QMainWindow* preferences = PreferencesController::sharedPrefsController().window();
    const auto* userActions = preferences->findChild<UserActionsController*>();
    ASSERT_NE(userActions, nullptr);

    HookCheck hooks;
    hooks.check(QStringLiteral("GridControllerHooks"), GridControllerHooks::shared());
    hooks.check(QStringLiteral("GridCellHooks"), GridCellHooks::shared());
    hooks.check(QStringLiteral("GridHooks"), GridHooks::shared());
    hooks.check(QStringLiteral("ActionLibraryHooks"), ActionLibraryHooks::shared());
    hooks.check(QStringLiteral("InstallerHooks"), InstallerHooks::shared());
    hooks.check(QStringLiteral("EventsHandlerHooks"), EventsHandlerHooks::shared());
    hooks.check(QStringLiteral("TaskEngineHooks"), TaskEngineHooks::shared());
    hooks.check(QStringLiteral("ConfigHooks"), ConfigHooks::shared());
    hooks.check(QStringLiteral("AppDelegate::Hooks"), program.appDelegate().hooks());
    hooks.check(QStringLiteral("OpenRequestHandler::Hooks"), program.appDelegate().openRequestHandler().hooks());
    hooks.check(QStringLiteral("ApplicationQuorvane::Hooks"), program.application().hooks());
    hooks.check(QStringLiteral("PreferencesController::Hooks"), PreferencesController::sharedPrefsController().hooks());
    hooks.check(QStringLiteral("UserActionsController::Hooks"), userActions->hooks());
    hooks.check(QStringLiteral("ActionUpdatesController::Hooks"),
                ActionUpdatesController::sharedActionUpdatesController().hooks());
    hooks.check(QStringLiteral("GridActionMenu::Hooks"), GridActionMenu::hooks());
    hooks.check(QStringLiteral("EventsView::SpecialActionsHooks"), EventsView::specialActionsHooks());
    hooks.check(QStringLiteral("EventsView::PressHooks"), EventsView::pressHooks());

    for (const QString& exception : LinuxExceptions)
        EXPECT_TRUE(hooks.entries().contains(exception)) << exception.toStdString() << " is no entry any more";
    // A hook structure added later is checked here too.
    const QSet<QString> declared = hookStructsInSources();
    EXPECT_FALSE(declared.isEmpty());
    for (const QString& name : declared)
        EXPECT_TRUE(hooks.structs().contains(name)) << name.toStdString() << " is not checked by this test";
}

// With the shipped settings the gear menu's address items are disabled and name their settings; once
// the settings hold addresses, the next showing of the menu enables them.
TEST(WiringTest, TheGearMenusAddressItemsFollowTheirSettings)
{
    useLaterLaunch();
    MainInterface program;
    program.applicationDidFinishLaunching(LaunchArguments());
    QMenu* menu = program.settingsMenu();
    ASSERT_NE(menu, nullptr);
    const auto item = [menu](const QString& text) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };
    const struct {
        QString text;
        QString key;
        QString address;
    } items[] = {
        {QStringLiteral("Contact Support"), AppDelegate::SupportEmailAddressKey, QStringLiteral("help@quorvane.org")},
        {QStringLiteral("API Documentation"), AppDelegate::APIDocumentationURLKey,
         QStringLiteral("https://127.0.0.1:8443/docs/")},
    };
    menu->popup(QPoint(0, 0));
    for (const auto& i : items) {
        SCOPED_TRACE(i.text.toStdString());
        QAction* action = item(i.text);
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled());
        EXPECT_TRUE(action->toolTip().contains(QLatin1Char('"') + i.key + QLatin1Char('"')))
            << action->toolTip().toStdString();
    }
    EXPECT_TRUE(menu->toolTipsVisible());
    menu->hide();

    for (const auto& i : items)
        UserDefaults::standard().setObject(i.address, i.key);
    menu->popup(QPoint(0, 0));
    for (const auto& i : items) {
        SCOPED_TRACE(i.text.toStdString());
        EXPECT_TRUE(item(i.text)->isEnabled());
    }
    menu->hide();
}

// Nothing the status item does not need runs before it is shown: the link registration, which reads
// every applications folder, begins once the item is shown, after the launch sequence, and ends on its own.
TEST(WiringTest, TheLinkRegistrationBeginsOnlyOnceTheStatusItemIsShown)
{
    useLaterLaunch();
    MainInterface program;
    UrlSchemeRegistration& registration = program.urlSchemeRegistration();
    std::optional<bool> shownAtStart;
    QObject::connect(&registration, &UrlSchemeRegistration::started,
                     [&] { shownAtStart = program.statusItem().isShown(); });
    QSignalSpy finished(&registration, &UrlSchemeRegistration::finished);
    program.applicationDidFinishLaunching(LaunchArguments());
    EXPECT_FALSE(shownAtStart.has_value()) << "it began within the launch sequence";

    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !finished.isEmpty(); }, 60000));
    ASSERT_TRUE(shownAtStart.has_value());
    EXPECT_TRUE(*shownAtStart);
    // With no handler on this machine's test folders, it wrote the program's own entry.
    EXPECT_EQ(finished.at(0).at(0).toBool(), QFileInfo::exists(UrlSchemeRegistration::userEntryPath()));
}
