#pragma once

#include "Scheduler.h"

#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QSlider;
class QToolBar;
class QWidget;
class ShortcutRecorder;

namespace Ui {
class PreferencesController;
}

// The preferences window: a toolbar of three panes ("General", "User Actions", "Updates"), the
// window resizing to each pane with its top-left corner kept, floating over other windows only while
// the program is active. The General pane binds its controls to the defaults both ways; its icon-size
// slider shows the grid live while it moves. The other two panes are filled by their own controllers
// through the hooks; until then they show a placeholder.
class PreferencesController : public QObject {
    Q_OBJECT
public:
    static inline const QString General = QStringLiteral("General");
    static inline const QString UserActions = QStringLiteral("User Actions");
    static inline const QString Updates = QStringLiteral("Updates");
    static constexpr double FinishTrackDelay = 0.4;
    static constexpr double ResizeDuration = 0.2;
    static constexpr int UserActionsPaneWidth = 453;

    struct Hooks {
        // Fill a pane with its controls once, when the window is loaded.
        std::function<void(QWidget* pane)> setupUserActionsPane;
        std::function<void(QWidget* pane)> setupUpdatesPane;
        // UpdatesController::prepareUpdatesPanel, each time the Updates pane is chosen.
        std::function<void()> prepareUpdatesPanel;
        // AppDelegate::toggleLaunchAtLogin
        std::function<void(bool enabled)> toggleLaunchAtLogin;
        // Why the stored grid shortcut does not work (empty when it does), shown by its recorder.
        std::function<QString()> shortcutProblem;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("setupUserActionsPane", setupUserActionsPane);
            visit("setupUpdatesPane", setupUpdatesPane);
            visit("prepareUpdatesPanel", prepareUpdatesPanel);
            visit("toggleLaunchAtLogin", toggleLaunchAtLogin);
            visit("shortcutProblem", shortcutProblem);
        }
    };

    // Made on first use; deleting it lets the next use make a new one.
    static PreferencesController& sharedPrefsController();

    PreferencesController();
    ~PreferencesController() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    Hooks& hooks() { return m_hooks; }

    // The window, loaded on first use.
    QMainWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    void showPrefs();
    void showPrefsWithViewIdentifier(const QString& label);
    bool isShowingPreferences() const;

    void setupToolbar();
    void addView(QWidget* view, QAction* toolbarItem, const QString& label);
    void toggleActivePreferenceView(QAction* toolbarItem);
    void displayViewForIdentifier(const QString& label, bool animate);
    // The window frame (outer, top-left kept) that shows `view` whole under the toolbar.
    QRect frameForView(const QWidget* view) const;
    // The User Actions pane's height for this many installed user actions.
    static int userActionsPaneHeight(qsizetype count);

    void applicationDidBecomeActive();
    void applicationDidResignActive();

    int gridIconSize() const { return m_gridIconSize; }
    void setGridIconSize(int size);
    void finishTrack();
    int minimumGridIconSize() const { return m_minimumGridIconSize; }
    void setMinimumGridIconSize(int minimum);
    bool updateGridIconSizeWithoutSideEffects() const { return m_updateGridIconSizeWithoutSideEffects; }
    void setUpdateGridIconSizeWithoutSideEffects(bool value) { m_updateGridIconSizeWithoutSideEffects = value; }

    void addToLoginItems();

    const QString& currentToolbarItem() const { return m_currentToolbarItem; }
    QWidget* shownView() const { return m_shownView; }
    QToolBar* toolbar() const;
    QWidget* contentView() const;
    QWidget* generalView() const;
    QWidget* userActionsView() const;
    QWidget* updatesView() const;
    QAction* toolbarItem(const QString& label) const { return m_toolbarItems.value(label); }
    QSlider* gridIconSizeSlider() const;
    ShortcutRecorder* toggleGridShortcutView() const;
    QCheckBox* launchAtLogin() const;
    // The General pane's controls bound to a boolean defaults key, by key.
    QCheckBox* checkBoxForKey(const QString& key) const { return m_boolControls.value(key); }
    QComboBox* serviceKeyOverlaysPosition() const;
    bool isResizing() const { return m_resizeCall != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void bindControls();
    void refreshControl(const QString& key);
    void setWindowFrame(const QRect& frame, bool animate);
    void showGridIconSize(int size);

    Hooks m_hooks;
    std::unique_ptr<Ui::PreferencesController> m_ui;
    QPointer<QMainWindow> m_window;
    QHash<QString, QAction*> m_toolbarItems;
    QHash<QString, QWidget*> m_toolbarViews;
    QHash<QString, QCheckBox*> m_boolControls;
    QString m_currentToolbarItem;
    QPointer<QWidget> m_shownView;
    int m_gridIconSize = 0;
    int m_minimumGridIconSize = 0;
    bool m_updateGridIconSizeWithoutSideEffects = false;
    Scheduler::CallId m_finishTrackCall = 0;
    Scheduler::CallId m_resizeCall = 0;
    // The icon store keeps copies for the slider's sizes while its pane shows.
    bool m_iconsReadyForSlider = false;
};
