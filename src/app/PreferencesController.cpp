/*
 * Builds the preferences window on demand, keeps its controls in step with UserDefaults, switches
 * and resizes its panes, and previews the icon size on the grid. window() does the building once;
 * until then m_ui is null and so are the widget getters. Each showing goes through
 * showPrefsWithViewIdentifier(), which registers the panes with setupToolbar() before
 * displayViewForIdentifier() looks one up by label. A slider move runs setGridIconSize(), which
 * stores the size, opens the grid and schedules finishTrack() to close it. Values set by code are
 * set with signals blocked, so showing a stored value never writes it back.
 */
#include "PreferencesController.h"

#include "ShortcutRecorder.h"
#include "ui_PreferencesController.h"

#include "ActionFileParser.h"
#include "BundleImages.h"
#include "DialogKeys.h"
#include "GridContentsScale.h"
#include "GridController.h"
#include "Icons.h"
#include "NotificationCenter.h"
#include "ProgramWindows.h"
#include "RecordedShortcut.h"
#include "UserDefaults.h"
#include "WindowLevel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolBar>

#include <cmath>

namespace {
PreferencesController* g_shared = nullptr;

const QString GridIconSizeKey = QStringLiteral("GridIconSize");
const QString LaunchAtLoginKey = QStringLiteral("LaunchAtLogin");
const QString ServiceKeyOverlaysPositionKey = QStringLiteral("ServiceKeyOverlaysPosition");
// The pane animation's step, in the same unit as ResizeDuration: 0.2 at 1/60 per step is about 12
// steps.
constexpr double ResizeTick = 1.0 / 60;

QIcon toolbarIcon(const QString& name)
{
    // A null image gives an empty QIcon, so callers can set the result without a check.
    const QImage image = BundleImages::imageNamed(name, 2);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
} // namespace

PreferencesController& PreferencesController::sharedPrefsController()
{
    if (!g_shared)
        g_shared = new PreferencesController;
    return *g_shared;
}

PreferencesController::PreferencesController()
{
    // Every state other than active, hidden and suspended included, counts as resigning. With
    // `this` as context the connection ends with the object.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else
            applicationDidResignActive();
    });
}

PreferencesController::~PreferencesController()
{
    // The constructor is public, so an instance other than the shared one may be destroyed; that
    // must not clear the shared pointer.
    if (g_shared == this)
        g_shared = nullptr;
    // Both pending calls capture `this` and must not run once the object is gone.
    Scheduler::shared().cancel(m_finishTrackCall);
    Scheduler::shared().cancel(m_resizeCall);
    // Deleting a visible window hides its panes, and that Hide must not reach eventFilter() during
    // destruction. m_window is a QPointer, so a window already destroyed elsewhere is skipped,
    // along with the m_ui pointers that died with it.
    if (m_window)
        generalView()->removeEventFilter(this);
    // With the filter removed no Hide will withdraw the ceiling, so it is done here.
    if (m_iconsReadyForSlider)
        Icons::sharedIcons().setResizeCeiling(QSize());
    delete m_window;
}

QMainWindow* PreferencesController::window()
{
    if (m_window)
        return m_window;
    m_window = new QMainWindow;
    m_ui = std::make_unique<Ui::PreferencesController>();
    m_ui->setupUi(m_window);
    m_window->setObjectName(QStringLiteral("PreferencesWindow"));
    // Closing this window must not count as closing the program's last one, which would make Qt
    // quit.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    // Made now, so that its frame is known when it is first placed.
    m_window->winId();
    ProgramWindows::setRole(m_window, ProgramWindows::Preferences);
    DialogKeys::install(m_window);
    // Together these two lines keep the main window's built-in context menu from offering to hide
    // the toolbar, which is how the panes are switched.
    m_ui->toolbar->toggleViewAction()->setVisible(false);
    m_ui->toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_ui->generalToolbarItem->setIcon(toolbarIcon(QStringLiteral("prefs-general")));
    m_ui->userActionsToolbarItem->setIcon(toolbarIcon(QStringLiteral("prefs-user-actions")));
    auto* group = new QActionGroup(m_window);
    group->setExclusive(true);
    for (QAction* item : {m_ui->generalToolbarItem, m_ui->userActionsToolbarItem, m_ui->updatesToolbarItem})
        group->addAction(item);

    // Each pane has the size it is drawn at; the window fits itself around it.
    for (QWidget* pane : {generalView(), userActionsView(), updatesView()})
        pane->hide();
    generalView()->adjustSize();
    // At least as wide as the other panes, wider only if the controls need it: a hint of 420
    // becomes 453, one of 500 stays 500.
    generalView()->resize(std::max(generalView()->sizeHint().width(), UserActionsPaneWidth),
                          generalView()->sizeHint().height());
    // No actions are counted yet, so this gives 453 by 295; toggleActivePreferenceView() sets the
    // real height when the pane is chosen.
    userActionsView()->resize(UserActionsPaneWidth, userActionsPaneHeight(0));
    updatesView()->resize(UserActionsPaneWidth, userActionsPaneHeight(0));
    // While the slider's pane shows, the icons are made ready for every size it can choose.
    generalView()->installEventFilter(this);
    // The two setup hooks are consulted only during this build, so they must be set before the
    // first call of window().
    if (m_hooks.setupUserActionsPane)
        m_hooks.setupUserActionsPane(userActionsView());
    if (m_hooks.setupUpdatesPane)
        m_hooks.setupUpdatesPane(updatesView());

    // bindControls() also applies a minimum size given earlier. It has to come before
    // windowDidLoad(), because the slider clamps the value to whatever range it has at that
    // moment.
    bindControls();
    windowDidLoad();
    return m_window;
}

bool PreferencesController::eventFilter(QObject* watched, QEvent* event)
{
    // Events are only observed: the base class result lets the pane handle them as usual.
    if (m_ui && watched == generalView()) {
        if (event->type() == QEvent::Show) {
            // Rounded up so that the ceiling covers the slider's largest size at the current
            // scale: a maximum of 75 at a scale of 1.5 gives 112.5, hence 113.
            const int pixels = int(std::ceil(m_ui->gridIconSizeSlider->maximum() * GridContentsScale::value()));
            Icons::sharedIcons().setResizeCeiling(QSize(pixels, pixels));
            m_iconsReadyForSlider = true;
            if (GridController* grid = GridController::getGridController())
                grid->setBackgroundReadyForSlider(true);
        } else if (event->type() == QEvent::Hide && m_iconsReadyForSlider) {
            // Reached only after a Show has set the flag, so a Hide without one changes nothing.
            Icons::sharedIcons().setResizeCeiling(QSize());
            m_iconsReadyForSlider = false;
            if (GridController* grid = GridController::getGridController())
                grid->setBackgroundReadyForSlider(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

void PreferencesController::windowDidLoad()
{
    // Only shown: a stored size that is no whole number, or lies outside the slider's range, stays
    // as it is until the slider is moved.
    m_gridIconSize = int(UserDefaults::standard().integerForKey(GridIconSizeKey));
    // m_gridIconSize keeps the stored number while the slider clamps it: with 5 stored and a
    // slider minimum of 20, gridIconSize() returns 5 and the label reads 20 pt.
    showGridIconSize(m_gridIconSize);
}

void PreferencesController::bindControls()
{
    // This table drives both directions: the loop below connects each box to its key, and
    // refreshControl() finds the box for a changed key. A new boolean setting needs only an entry
    // here.
    m_boolControls = {
        {QStringLiteral("AnimateGrid"), m_ui->animateGrid},
        {QStringLiteral("PlaySounds"), m_ui->playSounds},
        {QStringLiteral("NotificationsEnabled"), m_ui->notificationsEnabled},
        {QStringLiteral("ScreenTopDragEnabled"), m_ui->screenTopDragEnabled},
        {QStringLiteral("ServiceKeyOverlays"), m_ui->serviceKeyOverlays},
        {QStringLiteral("JiggleDisabled"), m_ui->jiggleDisabled},
        {QStringLiteral("KeepTaskDescriptionFiles"), m_ui->keepTaskDescriptionFiles},
        {LaunchAtLoginKey, m_ui->launchAtLogin},
    };
    for (auto it = m_boolControls.cbegin(); it != m_boolControls.cend(); ++it) {
        const QString key = it.key();
        refreshControl(key);
        // Refreshed like the others, but its writes go through addToLoginItems(), which also calls
        // the hook.
        if (key == LaunchAtLoginKey)
            continue;
        // The key is captured by value because the loop's variable is gone when the box is
        // toggled.
        connect(it.value(), &QCheckBox::toggled, this,
                [key](bool checked) { UserDefaults::standard().setBool(checked, key); });
    }
    connect(m_ui->launchAtLogin, &QCheckBox::toggled, this, [this] { addToLoginItems(); });
    refreshControl(ServiceKeyOverlaysPositionKey);
    connect(m_ui->serviceKeyOverlaysPosition, &QComboBox::currentIndexChanged, this,
            [](int index) { UserDefaults::standard().setObject(index, ServiceKeyOverlaysPositionKey); });
    connect(m_ui->gridIconSizeSlider, &QSlider::valueChanged, this, [this](int value) { setGridIconSize(value); });
    // The grid's background, stretched while the slider moved, is drawn in full when it is let go.
    connect(m_ui->gridIconSizeSlider, &QSlider::sliderReleased, this, [] {
        if (GridController* grid = GridController::getGridController())
            grid->setResizingFromSlider(false);
    });
    // Follows changes made elsewhere. If one of this window's own writes comes back here, it ends
    // here too, since refreshControl() and showGridIconSize() block the control's signals.
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == GridIconSizeKey)
            showGridIconSize(int(UserDefaults::standard().integerForKey(GridIconSizeKey)));
        else
            refreshControl(key);
    });
    // A minimum set before the window was loaded could only be remembered; zero means none was
    // given. Raising the minimum can move the slider's value, and unblocked that would run
    // setGridIconSize() and open the grid.
    if (m_minimumGridIconSize > 0) {
        const QSignalBlocker blocker(m_ui->gridIconSizeSlider);
        m_ui->gridIconSizeSlider->setMinimum(m_minimumGridIconSize);
    }
}

void PreferencesController::refreshControl(const QString& key)
{
    const UserDefaults& defaults = UserDefaults::standard();
    // An unknown key yields a null box and, unless it is the overlay position, falls through
    // without effect.
    if (QCheckBox* box = m_boolControls.value(key)) {
        const QSignalBlocker blocker(box);
        box->setChecked(defaults.boolForKey(key));
    } else if (key == ServiceKeyOverlaysPositionKey && m_ui) {
        const QSignalBlocker blocker(m_ui->serviceKeyOverlaysPosition);
        const qint64 position = defaults.integerForKey(key);
        // The range is checked in 64 bits before narrowing: 4294967297 would turn into index 1 if
        // cast first, but here it selects entry 0, as a negative number does. The stored value is
        // left alone.
        m_ui->serviceKeyOverlaysPosition->setCurrentIndex(
            position >= 0 && position < m_ui->serviceKeyOverlaysPosition->count() ? int(position) : 0);
    }
}

void PreferencesController::showPrefs()
{
    showPrefsWithViewIdentifier(General);
}

void PreferencesController::showPrefsWithViewIdentifier(const QString& label)
{
    // Must come first: it creates m_ui, on which the calls below depend.
    QMainWindow* w = window();
    WindowLevel::set(w, WindowLevel::ProgramWindow);
    toggleGridShortcutView()->setDefaultsKey(RecordedShortcut::ToggleGridKey);
    // Asked again at every showing, so the recorder reflects the shortcut's present state.
    if (m_hooks.shortcutProblem)
        toggleGridShortcutView()->setProblem(m_hooks.shortcutProblem());
    // Fills the label tables that displayViewForIdentifier() and the item lookup below read.
    setupToolbar();
    displayViewForIdentifier(label, false);
    // setChecked() does not emit triggered, so toggleActivePreferenceView() is not run from here.
    if (QAction* item = m_toolbarItems.value(label))
        item->setChecked(true);
    // Centred once its size for the pane is known.
    if (const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
        // An unknown label leaves the previous pane in place; if none was ever shown, the General
        // pane supplies the size.
        QRect frame = frameForView(m_shownView ? m_shownView.data() : generalView());
        frame.moveCenter(screen->availableGeometry().center());
        setWindowFrame(frame, false);
    }
    w->show();
    w->raise();
    w->activateWindow();
    if (GridController* grid = GridController::getGridController())
        grid->closeGrid();
}

bool PreferencesController::isShowingPreferences() const
{
    return m_window && m_window->isVisible();
}

void PreferencesController::setupToolbar()
{
    addView(generalView(), m_ui->generalToolbarItem, General);
    addView(userActionsView(), m_ui->userActionsToolbarItem, UserActions);
    m_ui->updatesToolbarItem->setIcon(toolbarIcon(QStringLiteral("updates")));
    addView(updatesView(), m_ui->updatesToolbarItem, Updates);
}

void PreferencesController::addView(QWidget* view, QAction* toolbarItem, const QString& label)
{
    if (!view)
        qFatal("Attempted to add a nil view when calling -addView:label:image:.");
    // insert() replaces an existing entry, so repeated showings add no duplicates.
    m_toolbarViews.insert(label, view);
    // Called at every showing: the item keeps one connection.
    disconnect(toolbarItem, &QAction::triggered, this, nullptr);
    connect(toolbarItem, &QAction::triggered, this, [this, toolbarItem] { toggleActivePreferenceView(toolbarItem); });
    m_toolbarItems.insert(label, toolbarItem);
}

int PreferencesController::userActionsPaneHeight(qsizetype count)
{
    // Five is given the middle height, the one its neighbours six and seven have.
    if (count <= 4)
        return 295;
    if (count <= 7)
        return 369;
    if (count <= 11)
        return 443;
    // Twelve or more share the tallest pane. Each step adds 74 pixels: 295, 369, 443, 517.
    return 517;
}

void PreferencesController::toggleActivePreferenceView(QAction* toolbarItem)
{
    // Looks the label up from the item. An item that was never registered falls back to its text,
    // and displayViewForIdentifier() ignores that unless it is a known label.
    const QString label = m_toolbarItems.key(toolbarItem, toolbarItem->text());
    m_currentToolbarItem = label;
    if (label == Updates && m_hooks.prepareUpdatesPanel)
        m_hooks.prepareUpdatesPanel();
    if (label == UserActions) {
        // Counted at each click, and resized before the pane is displayed because frameForView()
        // measures the pane's current size.
        const qsizetype count = ActionFileParser::sharedActionFileParser().getUserActionFiles().size();
        userActionsView()->resize(UserActionsPaneWidth, userActionsPaneHeight(count));
    }
    displayViewForIdentifier(label, true);
}

void PreferencesController::displayViewForIdentifier(const QString& label, bool animate)
{
    QWidget* view = m_toolbarViews.value(label);
    if (!view)
        return;
    // Only the pane shown is visible in the content view; any other goes.
    for (QWidget* pane : {generalView(), userActionsView(), updatesView()}) {
        // The pane shown until now is spared here and hidden below as `former`, after the check
        // for an unchanged pane.
        if (pane != m_shownView && pane != view)
            pane->hide();
    }
    // isVisible() is false for every pane while the window is closed, so reopening on the same
    // pane passes this check; `former` and `view` are then one widget, hidden and shown again.
    if (view == m_shownView && view->isVisible())
        return;
    QWidget* former = m_shownView;
    view->move(0, 0);
    if (former)
        former->hide();
    // In a window that is still hidden this only marks the pane; its Show event, which
    // eventFilter() waits for, comes once the window itself is shown.
    view->show();
    m_shownView = view;
    setWindowFrame(frameForView(view), animate);
    // The task bar shows the title alone: it names the program too.
    if (QAction* item = m_toolbarItems.value(label))
        m_window->setWindowTitle(QStringLiteral("%1 - Quorvane").arg(item->text()));
}

QRect PreferencesController::frameForView(const QWidget* view) const
{
    if (!m_window || !view)
        return {};
    const QRect frame = m_window->frameGeometry();
    const QRect client = m_window->geometry();
    // Title bar, toolbar and borders: what the window has around its content view. The toolbar is
    // measured by its own size, which is right also before the window was first laid out.
    const int toolbarHeight = m_ui->toolbar->isVisibleTo(m_window) ? m_ui->toolbar->sizeHint().height() : 0;
    const int chromeWidth = frame.width() - client.width();
    // The client area includes the toolbar, so its height is added separately. A 453 by 295 pane
    // with borders of 2 by 32 and a toolbar of 50 needs a frame of 455 by 377.
    const int chromeHeight = frame.height() - client.height() + toolbarHeight;
    return QRect(frame.topLeft(), QSize(view->width() + chromeWidth, view->height() + chromeHeight));
}

void PreferencesController::setWindowFrame(const QRect& frame, bool animate)
{
    Scheduler& scheduler = Scheduler::shared();
    // A resize still running would go on pulling the window towards its old target. The zero also
    // makes isResizing() false.
    scheduler.cancel(m_resizeCall);
    m_resizeCall = 0;
    QMainWindow* w = m_window;
    const QSize borders = w->frameGeometry().size() - w->size();
    auto apply = [w, borders](const QRect& outer) {
        // setFixedSize() takes the size without borders, while move() places the outer frame. The
        // fixed size also keeps the user from resizing the window by hand.
        w->setFixedSize(outer.size() - borders);
        w->move(outer.topLeft());
    };
    const QRect start = w->frameGeometry();
    // Only a change of size is animated; a frame that differs just in position is applied at once.
    if (!animate || start.size() == frame.size()) {
        apply(frame);
        return;
    }
    const double begin = scheduler.now();
    m_resizeCall = scheduler.callEvery(
        ResizeTick,
        [this, apply, start, frame, begin] {
            // Progress follows the clock and not the number of steps, so late steps skip ahead
            // instead of prolonging the resize.
            const double t = std::min(1.0, (Scheduler::shared().now() - begin) / ResizeDuration);
            // Starts and ends slowly. At t = 0.25 this is 0.15625, so a height going from 295 to
            // 369 is 307 after rounding; at t = 1 it is exactly 1 and the last step lands on the
            // target frame.
            const double eased = t * t * (3 - 2 * t);
            auto mix = [eased](int a, int b) { return int(std::lround(a + (b - a) * eased)); };
            apply(QRect(mix(start.x(), frame.x()), mix(start.y(), frame.y()), mix(start.width(), frame.width()),
                        mix(start.height(), frame.height())));
            if (t >= 1) {
                Scheduler::shared().cancel(m_resizeCall);
                m_resizeCall = 0;
            }
        },
        this);
}

void PreferencesController::applicationDidBecomeActive()
{
    // A hidden window needs nothing here, as each showing sets the level itself.
    if (isShowingPreferences())
        WindowLevel::set(m_window, WindowLevel::ProgramWindow);
}

void PreferencesController::applicationDidResignActive()
{
    // It stays where it is among the other windows: raising it would cover the other application.
    if (isShowingPreferences())
        WindowLevel::lower(m_window, WindowLevel::Normal);
}

void PreferencesController::setGridIconSize(int size)
{
    m_gridIconSize = size;
    UserDefaults::standard().setObject(size, GridIconSizeKey);
    showGridIconSize(size);
    // Good for one call: the size is stored and shown, but the grid is left alone, and the next
    // call previews again.
    if (m_updateGridIconSizeWithoutSideEffects) {
        m_updateGridIconSizeWithoutSideEffects = false;
        return;
    }
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVExitGridEditMode"), this);
    if (GridController* grid = GridController::getGridController()) {
        grid->setResizingFromSlider(true);
        grid->hideServicesKeyLabels();
        if (!grid->isGridOpen())
            grid->openGrid();
        grid->setGridSize(size, false);
    }
    // Each move restarts the delay, so changes at 0, 0.3 and 0.6 seconds lead to a single
    // finishTrack() at 1.0.
    Scheduler::shared().cancel(m_finishTrackCall);
    m_finishTrackCall = Scheduler::shared().callAfter(
        FinishTrackDelay, [this] { finishTrack(); }, this);
}

void PreferencesController::finishTrack()
{
    // This call has run, so its id must not be cancelled later.
    m_finishTrackCall = 0;
    if (GridController* grid = GridController::getGridController()) {
        grid->setResizingFromSlider(false);
        grid->closeGrid();
    }
}

void PreferencesController::setMinimumGridIconSize(int minimum)
{
    // Kept even without a window, for bindControls() to apply.
    m_minimumGridIconSize = minimum;
    if (!m_ui)
        return;
    const QSignalBlocker blocker(m_ui->gridIconSizeSlider);
    m_ui->gridIconSizeSlider->setMinimum(minimum);
    // Shows the stored size again under the new limit: a stored 30 shows as 40 under a minimum of
    // 40, and as 30 once the minimum drops to 20.
    showGridIconSize(int(UserDefaults::standard().integerForKey(GridIconSizeKey)));
}

void PreferencesController::showGridIconSize(int size)
{
    if (!m_ui)
        return;
    // A stored size outside the slider's range shows at the nearest end.
    const QSignalBlocker blocker(m_ui->gridIconSizeSlider);
    // Unblocked, this would run setGridIconSize(), overwriting the stored size with the clamped
    // one. The label reads the slider back so that both agree.
    m_ui->gridIconSizeSlider->setValue(size);
    m_ui->gridIconSizeValue->setText(tr("%1 pt").arg(m_ui->gridIconSizeSlider->value()));
}

void PreferencesController::addToLoginItems()
{
    // Reads the box itself and stores the setting before the hook runs, so a hook that consults
    // the defaults finds the new value.
    const bool enabled = m_ui->launchAtLogin->isChecked();
    UserDefaults::standard().setBool(enabled, LaunchAtLoginKey);
    if (m_hooks.toggleLaunchAtLogin)
        m_hooks.toggleLaunchAtLogin(enabled);
    UserDefaults::standard().synchronize();
}

QToolBar* PreferencesController::toolbar() const
{
    // Like the getters below, null until window() has built the interface.
    return m_ui ? m_ui->toolbar : nullptr;
}

QWidget* PreferencesController::contentView() const
{
    return m_ui ? m_ui->contentView : nullptr;
}

QWidget* PreferencesController::generalView() const
{
    return m_ui ? m_ui->generalView : nullptr;
}

QWidget* PreferencesController::userActionsView() const
{
    return m_ui ? m_ui->userActionsView : nullptr;
}

QWidget* PreferencesController::updatesView() const
{
    return m_ui ? m_ui->updatesView : nullptr;
}

QSlider* PreferencesController::gridIconSizeSlider() const
{
    return m_ui ? m_ui->gridIconSizeSlider : nullptr;
}

ShortcutRecorder* PreferencesController::toggleGridShortcutView() const
{
    return m_ui ? m_ui->toggleGridShortcutView : nullptr;
}

QCheckBox* PreferencesController::launchAtLogin() const
{
    // The same box is in m_boolControls, so checkBoxForKey() finds it too.
    return m_ui ? m_ui->launchAtLogin : nullptr;
}

QComboBox* PreferencesController::serviceKeyOverlaysPosition() const
{
    return m_ui ? m_ui->serviceKeyOverlaysPosition : nullptr;
}
