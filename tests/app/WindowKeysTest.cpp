// The keys of the program's windows that are no dialogs: Escape and Ctrl+W close each, as a person
// presses them with the focus where the window put it, and Return presses the default button; and the
// program's icon on each window. The real windows on the offscreen platform.
#include "AboutWindowController.h"
#include "Alert.h"
#include "ActionConfigController.h"
#include "ActionFileParser.h"
#include "DebugConsoleController.h"
#include "DevelopActionController.h"
#include "DirectoryLocations.h"
#include "PreferencesController.h"
#include "ProgramIcon.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMainWindow>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
struct Window {
    const char* what;
    // Shows the window the way the program does and answers it; the owner lives in `keep`.
    std::function<QWidget*(std::shared_ptr<QObject>& keep)> show;
};

QWidget* showAddWindow(std::shared_ptr<QObject>& keep)
{
    const QString folder = DirectoryLocations::userActionsDirectory();
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/Keyed.quorvane"));
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write("# Quorvane Action Info\n# Name: Keyed\n# Description: Does its work.\n# Creator: Tester\n"
               "# URL: https://example.org\n# Handles: Files\n\ndef dragged\nend\n");
    file.close();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    auto config = std::make_shared<ActionConfigController>();
    config->setConfigType(ActionConfigController::ConfigTypeAdd);
    config->setActionFile(ActionFileParser::sharedActionFileParser().getActionWithType(QStringLiteral("Keyed")));
    config->showWindow();
    keep = config;
    return config->window();
}

// A window of a controller made here, shown by its own show operation.
template <typename Controller> Window windowOf(const char* what, void (Controller::*show)())
{
    return {what, [show](std::shared_ptr<QObject>& keep) -> QWidget* {
                auto controller = std::make_shared<Controller>();
                (controller.get()->*show)();
                keep = controller;
                return controller->window();
            }};
}

const Window Windows[] = {
    windowOf<PreferencesController>("Preferences", &PreferencesController::showPrefs),
    {"Add", showAddWindow},
    {"Develop Action",
     [](std::shared_ptr<QObject>& keep) -> QWidget* {
         auto develop = std::make_shared<DevelopActionController>();
         develop->developActionWithName(QStringLiteral("My Action"));
         keep = develop;
         return develop->window();
     }},
    windowOf<DebugConsoleController>("debug console", &DebugConsoleController::showDebugConsole),
    windowOf<AboutWindowController>("About", &AboutWindowController::showWindow),
};

struct Key {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
const Key CloseKeys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
} // namespace

TEST(WindowKeysTest, EscapeAndCtrlWCloseEveryWindow)
{
    for (const Window& window : Windows) {
        for (const Key& key : CloseKeys) {
            SCOPED_TRACE(std::string(window.what) + ", " + key.what);
            std::shared_ptr<QObject> keep;
            QWidget* shown = window.show(keep);
            ASSERT_TRUE(shown);
            ASSERT_TRUE(TestEnvironment::waitUntil([&] { return shown->isVisible(); }));
            // Where the window put the focus, or the window itself.
            QWidget* focused = shown->focusWidget() ? shown->focusWidget() : shown;
            QTest::keyClick(focused, key.key, key.modifiers);
            EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !shown->isVisible(); }))
                << "still open; the key went to " << focused->metaObject()->className();
        }
    }
}

// Return presses the window's default button wherever the focus is: in the field the window focused
// and on a control a click left the focus on (the add and edit window: AddFlowTest).
TEST(WindowKeysTest, ReturnPressesDevelopActionsCreate)
{
    DevelopActionController develop;
    develop.developActionWithName(QStringLiteral("My Action"));
    QWidget* shown = develop.window();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return shown->isVisible(); }));
    // Create then stops at its first check, with an alert, and makes nothing.
    QTest::mouseClick(develop.supportsDrags(), Qt::LeftButton);
    QTest::mouseClick(develop.supportsClicks(), Qt::LeftButton);
    ASSERT_FALSE(develop.supportsDrags()->isChecked() || develop.supportsClicks()->isChecked());
    for (QWidget* focused :
         {static_cast<QWidget*>(develop.supportsClicks()), static_cast<QWidget*>(develop.actionName())}) {
        SCOPED_TRACE(focused->metaObject()->className());
        const size_t before = TestEnvironment::alerts().size();
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
        // An alert: the template is missing, or no event is handled.
        EXPECT_EQ(TestEnvironment::alerts().size(), before + 1) << "Return did not press Create";
    }
}

// Every window and alert carries the program's icon, found among the staged resources as the
// program finds it, for task bars and title bars.
TEST(WindowIconTest, EveryWindowAndAlertShowsTheProgramsIcon)
{
    const QIcon icon = ProgramIcon::icon();
    EXPECT_TRUE(icon.availableSizes().contains(QSize(64, 64)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(128, 128)));
    ProgramIcon::install();
    const auto showsTheIcon = [&](const QWidget* window) {
        const QImage shown = window->windowIcon().pixmap(QSize(64, 64)).toImage();
        return !shown.isNull() && shown == icon.pixmap(QSize(64, 64)).toImage();
    };
    for (const Window& window : Windows) {
        SCOPED_TRACE(window.what);
        std::shared_ptr<QObject> keep;
        QWidget* shown = window.show(keep);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(showsTheIcon(shown));
    }
    Alert alert;
    alert.title = QStringLiteral("Resize could not be downloaded");
    EXPECT_TRUE(showsTheIcon(alert.makeMessageBox().get()));
    QApplication::setWindowIcon(QIcon());
}
