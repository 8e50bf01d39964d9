#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

// What the program adds to Qt's application object, as one application-wide event filter: three
// keyboard shortcuts that work in every window of the program, and finding the About window.
// Modal windows are faded in at the modal level by ModalRunner, which knows the current one.
class ApplicationQuorvane : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // PreferencesController::showPrefs
        std::function<void()> showPrefs;
        // GridController::reloadGridWithFade
        std::function<void()> reloadGridWithFade;
        // DebugConsoleController::showDebugConsole
        std::function<void()> showDebugConsole;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("showPrefs", showPrefs);
            visit("reloadGridWithFade", reloadGridWithFade);
            visit("showDebugConsole", showDebugConsole);
        }
    };

    enum class Shortcut { None, Preferences, ReloadGrid, DebugConsole };

    explicit ApplicationQuorvane(QObject* parent = nullptr);
    ~ApplicationQuorvane() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }

    // Command (the Ctrl key) with "," opens the preferences, with "r" reloads the grid, with Shift
    // and "d" opens the debug console. Keys are compared, not texts, so other layouts match too;
    // further modifiers are not looked at.
    static Shortcut shortcutForKeyEvent(const QKeyEvent& event);

    // The first top-level window whose first child is a label showing exactly the application's
    // name; null when there is none.
    static QWidget* aboutWindow();
    static QWidget* currentModalWindow();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Hooks m_hooks;
};
