// The application object's shortcuts, the modal fade-in, the About window, the status item's click
// and the delegate's menu commands, on real widgets.
#include "AboutWindowController.h"
#include "AppDelegate.h"
#include "ApplicationQuorvane.h"

#include "TestEnvironment.h"

#include "ModalRunner.h"
#include "ProgramWindows.h"
#include "UrlCatcher.h"
#include "UserDefaults.h"
#include "WindowLevel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {
// How often each of the three shortcut hooks ran. The defaulted comparison lets a case check them
// all at once, so a shortcut that triggers a second hook fails too.
struct Counts {
    int prefs = 0;
    int reload = 0;
    int console = 0;
    bool operator==(const Counts&) const = default;
};

// Returns once the window really is active, since key events and the choice of window depend on
// it. A failed wait ends only this helper, not the test that called it.
void showActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}
} // namespace

TEST(ApplicationQuorvane, ShortcutsActAnywhereAndTheKeyGoesNoFurther)
{
    Counts counts;
    ApplicationQuorvane application;
    // The hooks are given by position: preferences, reload, console.
    application.setHooks({[&] { ++counts.prefs; }, [&] { ++counts.reload; }, [&] { ++counts.console; }});

    QWidget window;
    auto* field = new QLineEdit(&window);
    int windowShortcuts = 0;
    // A shortcut of the window itself on the same key: the application's comes first.
    auto* own = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), &window);
    QObject::connect(own, &QShortcut::activated, [&] { ++windowShortcuts; });
    showActive(&window);
    field->setFocus();

    // `reachesField` is the counterpart of the counts: a key that triggers a hook must stop there,
    // and one that triggers none must arrive at the field.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Counts expected;
        bool reachesField;
    } cases[] = {
        {"Ctrl+Comma opens the preferences", Qt::Key_Comma, Qt::ControlModifier, {1, 0, 0}, false},
        {"Ctrl+Alt+Comma too: other modifiers are not looked at",
         Qt::Key_Comma,
         Qt::ControlModifier | Qt::AltModifier,
         {1, 0, 0},
         false},
        {"Ctrl+R reloads the grid", Qt::Key_R, Qt::ControlModifier, {0, 1, 0}, false},
        {"Ctrl+Shift+D opens the debug console", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, {0, 0, 1}, false},
        {"Ctrl+D alone passes", Qt::Key_D, Qt::ControlModifier, {0, 0, 0}, true},
        {"a plain comma is typed", Qt::Key_Comma, Qt::NoModifier, {0, 0, 0}, true},
        {"Alt+R passes", Qt::Key_R, Qt::AltModifier, {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset in place, because the hooks hold a reference to this object.
        counts = {};
        windowShortcuts = 0;
        field->clear();
        bool fieldGotKey = false;
        // Sits on the field as an event filter and notes whether the key press got that far. A key
        // the application has consumed is never delivered to it.
        struct Watch : QObject {
            bool* got;
            int key;
            explicit Watch(bool* g, int k) : got(g), key(k) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                // QTest also sends presses of the modifier keys themselves, so the key has to be
                // compared or Ctrl alone would count.
                if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == key)
                    *got = true;
                // The event is only watched, so the field still handles it.
                return false;
            }
        } watch(&fieldGotKey, c.key);
        field->installEventFilter(&watch);
        QTest::keyClick(field, c.key, c.modifiers);
        field->removeEventFilter(&watch);
        EXPECT_EQ(counts, c.expected);
        EXPECT_EQ(fieldGotKey, c.reachesField);
        // Zero even for Ctrl+R, on which the window has its own shortcut.
        EXPECT_EQ(windowShortcuts, 0);
    }
    // Ctrl+Comma puts nothing into the field.
    field->clear();
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    // The plain letter shows that the field does accept typing, so the missing comma is not due to
    // lost focus.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
}

TEST(ApplicationQuorvane, KeyEventsAreMatchedByKeyNotText)
{
    // A layout whose R key types another letter still has the R key.
    const QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, QStringLiteral("к"));
    // The event's text is a Cyrillic letter, yet its key code is R.
    EXPECT_EQ(ApplicationQuorvane::shortcutForKeyEvent(cyrillic), ApplicationQuorvane::Shortcut::ReloadGrid);
    const QKeyEvent textOnly(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("r"));
    // The reverse: the text is "r" but the key code is K, so nothing matches.
    EXPECT_EQ(ApplicationQuorvane::shortcutForKeyEvent(textOnly), ApplicationQuorvane::Shortcut::None);
}

TEST(ApplicationQuorvane, AnAlertOverThePreferencesIsFadedInAtTheModalLevelAndKeepsIt)
{
    QWidget preferences;
    // The role and level are set as for the real preferences window, which gives the alert
    // something to be compared with.
    ProgramWindows::setRole(&preferences, ProgramWindows::Preferences);
    WindowLevel::set(&preferences, WindowLevel::ProgramWindow);
    showActive(&preferences);

    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Quorvane"), QStringLiteral("Delete the action?"));
    // The session without its nested loop: the offscreen platform has no person to answer.
    ModalRunner::shared().beginModal(&alert);
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(WindowLevel::get(&alert), WindowLevel::Modal);
    EXPECT_TRUE(alert.windowFlags() & Qt::WindowStaysOnTopHint);
    // The fade has to end fully opaque, and here it has done so by the time beginModal() returns.
    EXPECT_DOUBLE_EQ(alert.windowOpacity(), 1.0);
    EXPECT_EQ(ApplicationQuorvane::currentModalWindow(), &alert);
    EXPECT_GT(WindowLevel::get(&alert), WindowLevel::get(&preferences));

    // While it runs, nothing moves it below another window.
    WindowLevel::set(&alert, WindowLevel::Normal);
    WindowLevel::lower(&alert, WindowLevel::Normal);
    // Both calls above asked for Normal and were ignored, because the session is still open.
    EXPECT_EQ(WindowLevel::get(&alert), WindowLevel::Modal);

    // Ends the session while the alert, a local object, still exists.
    ModalRunner::shared().endModal(&alert);
    EXPECT_EQ(ApplicationQuorvane::currentModalWindow(), nullptr);
    alert.hide();
}

TEST(ApplicationQuorvane, TheAboutWindowIsFoundByItsFirstLabel)
{
    EXPECT_EQ(ApplicationQuorvane::aboutWindow(), nullptr);

    // A window whose first label shows another text is not the About window.
    QWidget other;
    auto* layout = new QVBoxLayout(&other);
    layout->addWidget(new QLabel(QStringLiteral("Quorvane 3"), &other));
    QWidget nameSecond;
    // The line edit is created first, so the label with the right text is only the second child,
    // and that does not make the window a match.
    new QLineEdit(&nameSecond);
    new QLabel(QStringLiteral("Quorvane"), &nameSecond);
    EXPECT_EQ(ApplicationQuorvane::aboutWindow(), nullptr);

    AboutWindowController about;
    QWidget* window = about.window();
    // The window has not been shown, so the search does not depend on visibility.
    EXPECT_EQ(ApplicationQuorvane::aboutWindow(), window);
    EXPECT_EQ(ProgramWindows::role(window), ProgramWindows::About);
}

namespace {
// The delegate with its grid hooks counted.
struct ClickScene {
    // The hooks keep a pointer to this object, so it must stay where it was built and not be
    // copied or moved.
    AppDelegate delegate;
    int toggles = 0;
    int closes = 0;
    ClickScene()
    {
        AppDelegate::Hooks hooks;
        hooks.toggleGrid = [this] { ++toggles; };
        hooks.closeGrid = [this] { ++closes; };
        delegate.setHooks(std::move(hooks));
    }
};

// Makes a hidden window. The role is what the program goes by, while the title is what the test
// uses to tell which window came forward. An empty role stands for an ordinary window of the
// program.
std::unique_ptr<QWidget> programWindow(const QString& role, const QString& title)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    ProgramWindows::setRole(window.get(), role);
    return window;
}
} // namespace

TEST(AppDelegateClick, AWaitingWindowComesForwardOtherwiseTheGridToggles)
{
    // Which of the program's windows has the focus at the moment of the click.
    enum Active { NoWindow, Preferences, Config, Other };
    const struct {
        const char* name;
        bool preferencesShown;
        bool configShown;
        bool aboutShown;
        Active active;
        const char* raised; // the window title made active, or null when the grid toggles
    } cases[] = {
        {"nothing open: the grid toggles", false, false, false, NoWindow, nullptr},
        {"preferences open behind another application", true, false, false, NoWindow, "Preferences"},
        {"preferences already active: the grid toggles", true, false, false, Preferences, nullptr},
        {"a configuration window waiting", false, true, false, NoWindow, "Config"},
        {"About is collected last and comes forward", true, true, true, NoWindow, "About"},
        {"configuration waiting but another program window active", false, true, false, Other, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClickScene scene;
        auto preferences = programWindow(ProgramWindows::Preferences, QStringLiteral("Preferences"));
        auto config = programWindow(ProgramWindows::ActionConfig, QStringLiteral("Config"));
        auto other = programWindow(QString(), QStringLiteral("Other"));
        AboutWindowController about;
        // Gives the window a title the test can compare, like the others.
        about.window()->setWindowTitle(QStringLiteral("About"));
        if (c.preferencesShown)
            preferences->show();
        if (c.configShown)
            config->show();
        if (c.aboutShown)
            about.window()->show();
        // A null pointer means that another application has the focus.
        QWidget* active = c.active == Preferences ? preferences.get()
                          : c.active == Config    ? config.get()
                          : c.active == Other     ? other.get()
                                                  : nullptr;
        // Hidden windows are skipped. The shown ones must be on screen first, or activating them
        // could be overtaken by a late show.
        for (QWidget* window : {preferences.get(), config.get(), about.window()})
            ASSERT_TRUE(!window->isVisible() || QTest::qWaitForWindowExposed(window));
        if (active) {
            showActive(active);
        } else {
            // Another application is active: none of the program's windows is. A window that takes
            // the focus and goes away leaves it so.
            QWidget away;
            showActive(&away);
            away.hide();
            QApplication::processEvents();
            ASSERT_EQ(QApplication::activeWindow(), nullptr);
        }

        scene.delegate.statusItemClicked();
        QApplication::processEvents();
        if (c.raised) {
            EXPECT_EQ(scene.toggles, 0);
            // Activation may arrive after the click has returned. The result of the wait is not
            // used, since the next line reports a window that never became active.
            TestEnvironment::waitUntil([] { return QApplication::activeWindow() != nullptr; }, 2000);
            ASSERT_NE(QApplication::activeWindow(), nullptr);
            EXPECT_EQ(QApplication::activeWindow()->windowTitle(), QString::fromLatin1(c.raised));
        } else {
            // Exactly one toggle, and this also covers the case in which an ordinary window is
            // active while a configuration waits.
            EXPECT_EQ(scene.toggles, 1);
        }
        // Leaves no window active, so that the next case starts from the same state.
        QApplication::setActiveWindow(nullptr);
    }
}

TEST(AppDelegateClick, MenuCommandsOpenTheirAddressesAndCloseTheGrid)
{
    UrlCatcher catcher;
    // The desktop's mail and web programs are the outside world: their addresses are caught here.
    for (const char* scheme : {"mailto", "https", "http"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    // These are registered defaults, which a stored value overrides; the last address below makes
    // use of that.
    UserDefaults::standard().registerDefaults(
        {{AppDelegate::SupportEmailAddressKey, QStringLiteral("help@example.org")},
         {AppDelegate::APIDocumentationURLKey, QStringLiteral("https://example.org/docs/api?x=1&y=2")}});
    ClickScene scene;

    scene.delegate.contactSupport();
    ASSERT_EQ(catcher.urls.size(), 1);
    const QUrl mail = catcher.urls.first();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("help@example.org"));
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Quorvane 3"));
    // The decoded check above would not show how the space is spelled. Mail programs don't read
    // "+" as a space, so it has to be %20.
    EXPECT_TRUE(mail.toEncoded().contains("subject=Quorvane%203"));
    EXPECT_EQ(scene.closes, 1);

    scene.delegate.showAPIDocs();
    ASSERT_EQ(catcher.urls.size(), 2);
    // The "&" in the query must survive, or the second parameter would be lost.
    EXPECT_EQ(catcher.urls.last(), QUrl(QStringLiteral("https://example.org/docs/api?x=1&y=2")));
    EXPECT_EQ(scene.closes, 2);

    // An address that is no web page is not handed to the desktop.
    UserDefaults::standard().setObject(QStringLiteral("file:///etc/passwd"), AppDelegate::APIDocumentationURLKey);
    scene.delegate.showAPIDocs();
    EXPECT_EQ(catcher.urls.size(), 2);
    // The grid closes although no address was opened.
    EXPECT_EQ(scene.closes, 3);

    scene.delegate.showAboutWindow();
    QWidget* about = ApplicationQuorvane::aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(scene.closes, 4);
    // The window belongs to the delegate and would otherwise stay visible after the checks.
    about->hide();

    // The catcher is a local object, so the desktop services must let go of it before the test
    // ends.
    for (const char* scheme : {"mailto", "https", "http"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}
