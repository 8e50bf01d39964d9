/*
 * Runs the window in which a tile's name, icon, services key and options are entered. window()
 * builds the form once, on first use, and windowDidLoad fills it and attaches the option panel, so
 * the mode, tile and action file must be set before that first call. Saving checks the fields,
 * lets the panel write its values into the tile and then stores the tile; a failure at any of
 * these steps leaves the window open. An icon download can run meanwhile, and deferred deletion of
 * the controller waits for it.
 */
#include "ActionConfigController.h"
#include "ui_ActionConfigController.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "ActionOptionsController.h"
#include "ActionViewController.h"
#include "Alert.h"
#include "ConfigHooks.h"
#include "DesktopEntry.h"
#include "DialogKeys.h"
#include "FileIcon.h"
#include "GridDatabase.h"
#include "HttpAccess.h"
#include "Hyperlink.h"
#include "Icons.h"
#include "ImageHelpers.h"
#include "ImageWell.h"
#include "Log.h"
#include "MaxLengthTextFieldFormatter.h"
#include "NotificationCenter.h"
#include "ProgramWindows.h"
#include "VisibleNames.h"
#include "WindowLevel.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace {
const QString PathKey = QStringLiteral("path");

void criticalAlert(const QString& title, const QString& text, Alert::Style style = Alert::Style::Critical)
{
    Alert alert;
    alert.style = style;
    alert.title = title;
    alert.text = text;
    alert.buttons = {QStringLiteral("OK")};
    alert.run();
}

// Whatever is neither a bundle nor a sharing service counts as a script. These actions get their
// icon from an address in the action file, which is why updateIcon and the "Get Icon" button
// depend on this test.
bool isScriptAction(const ActionFile& actionFile)
{
    return !actionFile.isBundle() && !actionFile.isSharingService();
}

// These two panels yield a path, and only for them may the chosen item supply the tile's name and
// icon.
bool isChooserPanel(const QString& optionsNib)
{
    return optionsNib == QStringLiteral("ChooseApplication") || optionsNib == QStringLiteral("ChooseFolder");
}
} // namespace

ActionConfigController::ActionConfigController(QObject* parent) : QObject(parent)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("QVCloseActionConfigWindows"), nullptr,
                       [this](const Notification&) { closeActionConfigWindows(); });
    // Other windows' option panels post this too, so actionOptionsChanged compares the sender with
    // its own panel.
    center.addObserver(this, QStringLiteral("QVActionOptionsChanged"), nullptr,
                       [this](const Notification& n) { actionOptionsChanged(n); });
    // Every state other than active, such as hidden or suspended, is treated as resigning.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else
            applicationDidResignActive();
    });
}

ActionConfigController::~ActionConfigController()
{
    // Both observers hold a bare pointer to this object, so they are removed before anything is
    // torn down.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The panel goes with its option controller before the window that shows its view.
    delete m_actionOptionsController.data();
    if (m_window) {
        // Without this, events sent while the window is being destroyed would still reach
        // eventFilter.
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

// Builds the form on the first call and returns the same window afterwards. Later changes to the
// tile or action file are not filled in again by calling it.
QWidget* ActionConfigController::window()
{
    if (!m_window) {
        m_ui = std::make_unique<Ui::ActionConfigController>();
        m_window = new QWidget(nullptr, Qt::Window);
        m_ui->setupUi(m_window);
        // Closing only hides the window. Its fields stay readable, and the destructor is what
        // deletes it.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        m_window->installEventFilter(this);
        // The status item's click raises it when it waits, and an open grid counts it as the user's.
        ProgramWindows::setRole(m_window, ProgramWindows::ActionConfig);
        // Escape closes as Cancel does; Return presses Add or Update.
        DialogKeys::install(m_window, m_ui->addUpdateButton);
        m_ui->spinner->hide();
        m_ui->servicesKey->setValidator(new MaxLengthTextFieldFormatter(m_ui->servicesKey));
        m_ui->actionDescription->setTextFormat(Qt::PlainText);
        connect(m_ui->addUpdateButton, &QPushButton::clicked, this, &ActionConfigController::saveAction);
        connect(m_ui->cancelButton, &QPushButton::clicked, this, &ActionConfigController::cancel);
        connect(m_ui->updateImageButton, &QPushButton::clicked, this, &ActionConfigController::updateIcon);
        connect(m_ui->checkForUpdates, &QPushButton::clicked, this, &ActionConfigController::checkForActionUpdate);
        connect(m_ui->actionImage, &ImageWell::imageDropped, this, &ActionConfigController::iconUpdated);
        // Comes last, because it fills the widgets and can start an icon download that uses the
        // spinner.
        windowDidLoad();
    }
    return m_window;
}

ActionOptionsController* ActionConfigController::actionOptionsController() const
{
    return m_actionOptionsController;
}

// The form exists only once window() has built it; until then this accessor and the widget
// accessors after it return null.
QLineEdit* ActionConfigController::actionName() const
{
    return m_ui ? m_ui->actionName : nullptr;
}
QLineEdit* ActionConfigController::servicesKey() const
{
    return m_ui ? m_ui->servicesKey : nullptr;
}
ImageWell* ActionConfigController::actionImage() const
{
    return m_ui ? m_ui->actionImage : nullptr;
}
QLabel* ActionConfigController::actionDescription() const
{
    return m_ui ? m_ui->actionDescription : nullptr;
}
QLabel* ActionConfigController::actionHandles() const
{
    return m_ui ? m_ui->actionHandles : nullptr;
}
QLabel* ActionConfigController::actionCreator() const
{
    return m_ui ? m_ui->actionCreator : nullptr;
}
QLabel* ActionConfigController::actionVersion() const
{
    return m_ui ? m_ui->actionVersion : nullptr;
}
QPushButton* ActionConfigController::addUpdateButton() const
{
    return m_ui ? m_ui->addUpdateButton : nullptr;
}
QPushButton* ActionConfigController::cancelButton() const
{
    return m_ui ? m_ui->cancelButton : nullptr;
}
QPushButton* ActionConfigController::updateImageButton() const
{
    return m_ui ? m_ui->updateImageButton : nullptr;
}
QPushButton* ActionConfigController::checkForUpdates() const
{
    return m_ui ? m_ui->checkForUpdates : nullptr;
}
QProgressBar* ActionConfigController::spinner() const
{
    return m_ui ? m_ui->spinner : nullptr;
}
QWidget* ActionConfigController::infoBox() const
{
    return m_ui ? m_ui->infoBox : nullptr;
}
QWidget* ActionConfigController::userActionControls() const
{
    return m_ui ? m_ui->userActionControls : nullptr;
}

// Opens the window for an existing tile. Nothing is shown when the action file can't be found or
// its metadata is invalid.
void ActionConfigController::showEditWindowForAction(const GridActionPtr& gridAction)
{
    if (!gridAction)
        return;
    m_configType = ConfigTypeEdit;
    // The window edits a copy: the tile itself changes only when a save succeeds.
    m_gridAction = gridAction->copy();
    // Set on the copy explicitly, because populateActionInfoFields reads the flag from there and a
    // save writes it back.
    m_gridAction->setUsingDefaultIcon(gridAction->usingDefaultIcon());
    ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
    // The cache is dropped so that an action file changed since the last read is seen. The lookup
    // works by type, since createNewAction stores the action's name as the tile's type.
    parser.invalidateActionsCache();
    m_actionFile = parser.getActionWithType(gridAction->type());
    if (!m_actionFile) {
        ActionLibraryHooks::shared().activate();
        criticalAlert(QStringLiteral("Can't find the '%1' underlying action file.").arg(gridAction->type()),
                      QStringLiteral("Try reinstalling the action by redownloading and double clicking on it."));
        return;
    }
    if (!m_actionFile->checkValidMetadataAndDisplayErrors())
        return;
    showWindow();
}

void ActionConfigController::showWindow()
{
    // Building the window also gives it its final fixed size, which the centring below relies on.
    QWidget* shown = window();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On an available area of 1920 by 1040 at the origin the centre is (959, 519), so a window
        // of 500 by 400 goes to (709, 319).
        shown->move(area.center() - QPoint(shown->width() / 2, shown->height() / 2));
    }
    WindowLevel::set(shown, WindowLevel::ProgramWindow);
    ActionLibraryHooks::shared().activate();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

// Runs once, from window(). Adding starts from an empty tile that reaches the database only in
// createNewAction; editing already has its copy from showEditWindowForAction.
void ActionConfigController::windowDidLoad()
{
    if (m_configType == ConfigTypeAdd) {
        m_gridAction = std::make_shared<GridAction>();
        m_gridAction->setExtraVariables({});
    }
    populateActionInfoFields();
    fitWindow();
    m_actionOptionsController = new ActionOptionsController(this);
    m_actionOptionsController->setContentView(m_window);
    m_actionOptionsController->setGridAction(m_gridAction);
    // An action without an options form gets no panel, but its controller still exists, because
    // saveAction refuses to go on without one. The action file is read from the member here, as
    // filling the fields may have replaced it.
    if (m_actionFile && !m_actionFile->optionsNib().isNull())
        m_actionOptionsController->showOptionsForActionFile(m_actionFile, m_configType);
}

void ActionConfigController::fitWindow()
{
    // The limits of an earlier setFixedSize are lifted first, or adjustSize could not grow or
    // shrink the window.
    m_window->setMinimumSize(0, 0);
    m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_window->adjustSize();
    // The larger value wins in each direction: a hint of 400 by 300 with a minimum hint of 420 by
    // 280 gives 420 by 300.
    m_window->setFixedSize(m_window->sizeHint().expandedTo(m_window->minimumSizeHint()));
}

void ActionConfigController::populateActionInfoFields()
{
    if (!m_actionFile || !m_actionFile->metaValidationErrors().isEmpty())
        return;
    // Held here: the icon update reads the action again.
    const ActionFilePtr actionFile = m_actionFile;
    const ActionFile& action = *actionFile;
    if (m_configType == ConfigTypeAdd) {
        // A new tile's suggested name shows what is in the action's name.
        m_ui->actionName->setText(VisibleNames::oneLine(action.actionName()));
        m_ui->servicesKey->setText(GridAction::defaultServicesKeyForName(action.actionName()));
        m_window->setWindowTitle(QStringLiteral("Add %1 Action").arg(VisibleNames::oneLine(action.actionName())));
        m_ui->addUpdateButton->setText(QStringLiteral("Add"));
        if (action.isBundle()) {
            m_ui->actionImage->setImage(action.icon());
            m_ui->updateImageButton->setEnabled(false);
        } else {
            // Cleared before the icon is fetched. If a download then fails, the well stays empty
            // and validateFields asks for an icon.
            m_ui->actionImage->setImage(QImage());
            updateIcon();
        }
        // Holds until the user drops an image, when iconUpdated clears it.
        m_usingDefaultIcon = true;
    } else if (m_configType == ConfigTypeEdit && m_gridAction) {
        const GridAction& tile = *m_gridAction;
        m_ui->actionName->setText(tile.name());
        // A tile without a key leaves the field as the form made it.
        if (!tile.servicesKey().isEmpty())
            m_ui->servicesKey->setText(tile.servicesKey());
        m_ui->actionImage->setImage(tile.icon());
        m_usingDefaultIcon = tile.usingDefaultIcon();
        if (!m_usingDefaultIcon)
            m_ui->updateImageButton->setEnabled(true);
        const QString name = VisibleNames::oneLine(tile.name());
        // A tile still named after its type is shown once, as in "Edit Email"; one renamed to
        // "Work mail" gives "Edit Email - Work mail".
        m_window->setWindowTitle(tile.type() == tile.name()
                                     ? QStringLiteral("Edit %1").arg(name)
                                     : QStringLiteral("Edit %1 - %2").arg(VisibleNames::oneLine(tile.type()), name));
        m_ui->addUpdateButton->setText(QStringLiteral("Update"));
    } else {
        Log::error(QStringLiteral("ERROR: configType not set in ActionConfigController"));
        return;
    }

    // Comes after the mode's own handling, so that a script's button ends up enabled whatever was
    // set above: its icon can be fetched again at any time.
    if (isScriptAction(action)) {
        m_ui->updateImageButton->setText(QStringLiteral("Get Icon"));
        m_ui->updateImageButton->setEnabled(true);
    }
    m_ui->userActionControls->setVisible(action.isUserScript());

    QString description = action.actionDescription();
    // Turns a backslash followed by the letter n, as written in the action file, into a real line
    // break.
    description.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    m_ui->actionDescription->setTextFormat(Qt::PlainText);
    m_ui->actionDescription->setText(description);
    Hyperlink::detectAndAddLinks(m_ui->actionDescription);
    resizeDescriptionField();

    m_ui->actionHandles->setText(action.handlesString());
    if (!action.url().isEmpty() && !action.creator().isEmpty())
        Hyperlink::addHyperlink(m_ui->actionCreator, QUrl(action.url()), action.creator());
    m_ui->actionVersion->setText(action.version().isEmpty() ? QStringLiteral("1.0") : action.version());
}

void ActionConfigController::resizeDescriptionField()
{
    QLabel* field = m_ui->actionDescription;
    // The wrapped height is asked for at the maximum width, not the current one, so it doesn't
    // depend on the layout having run. A label that can't relate height to width answers -1, and
    // its size hint is used instead.
    int height = field->heightForWidth(field->maximumWidth());
    if (height < 0)
        height = field->sizeHint().height();
    const bool userAction = m_actionFile && m_actionFile->isUserScript();
    // Short descriptions are padded to the minimum, except for user scripts, which may take less
    // room.
    if (height < MinimumDescriptionHeight && !userAction)
        height = MinimumDescriptionHeight;
    field->setFixedHeight(height);
    // The box holds the description, the information group and, for user actions, their controls.
    m_ui->infoBox->setMinimumHeight(MinimumInfoBoxHeight);
}

void ActionConfigController::actionOptionsChanged(const Notification& notification)
{
    // Only this window's own chooser speaks for it.
    if (!m_actionOptionsController || !m_actionOptionsController->optionsViewController() ||
        notification.object != m_actionOptionsController->optionsViewController())
        return;
    if (!m_actionFile || !isChooserPanel(m_actionFile->optionsNib()) || !m_actionFile->useSelectedItemNameAndIcon())
        return;
    const QString path = notification.userInfo.value(PathKey).toString();
    m_pathSetFromActionOptionsUpdateNotification = path;
    // The path is stored before this call because updateIcon prefers it to the one saved in the
    // tile, and updateIcon clears it again once the item's icon is shown. The name below therefore
    // uses the local copy.
    updateIcon();
    const QFileInfo info(path);
    // For "org.example.viewer.desktop" this gives "org.example.viewer", which stands only if the
    // desktop entry can't be read or has no name.
    QString name = info.completeBaseName();
    if (info.suffix() == QStringLiteral("desktop")) {
        if (const auto entry = DesktopEntry::read(path); entry && !entry->name.isEmpty())
            name = entry->name;
    }
    if (m_ui)
        m_ui->actionName->setText(VisibleNames::oneLine(name));
}

// Puts the action's own icon into the well. A script's icon is downloaded and arrives later in
// iconReceived; a chosen item's icon, or that of any other action, is set at once.
void ActionConfigController::updateIcon()
{
    if (!m_actionFile || !m_ui)
        return;
    // A path just chosen in the panel comes before the one stored with the tile, which a new
    // choice has not reached until the options are saved.
    const QString path = !m_pathSetFromActionOptionsUpdateNotification.isEmpty()
                             ? m_pathSetFromActionOptionsUpdateNotification
                             : (m_gridAction ? m_gridAction->extraVariables().value(PathKey).toString() : QString());
    // A folder or application chosen for the tile gives it that item's icon, whatever the action's form.
    const bool chosenItemIcon =
        !path.isEmpty() && isChooserPanel(m_actionFile->optionsNib()) && m_actionFile->useSelectedItemNameAndIcon();
    if (isScriptAction(*m_actionFile) && !chosenItemIcon) {
        // One download at a time: a second click while one is running does nothing.
        if (m_isRetrievingIcon)
            return;
        // Read again, so that a changed IconURL is seen.
        ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
        parser.invalidateActionsCache();
        // If the file can't be read any more, the action already held stays in use.
        if (ActionFilePtr reread = parser.getActionWithType(m_actionFile->actionName()))
            m_actionFile = reread;
        const QString iconUrl = m_actionFile->iconUrl();
        if (iconUrl.isEmpty()) {
            m_ui->actionImage->setImage(ActionFile::defaultIcon());
            return;
        }
        if (!HttpAccess::isAllowedAddress(QUrl(iconUrl))) {
            Log::error(QStringLiteral("Refused to download the icon %1").arg(iconUrl));
            criticalAlert(
                QStringLiteral("Icon Download Failed"),
                QStringLiteral("Failed to download action icon: %1").arg(HttpAccess::notAllowedText(QUrl(iconUrl))),
                Alert::Style::Informational);
            return;
        }
        // From here until the end of iconReceived, event() holds back deferred deletion.
        m_isRetrievingIcon = true;
        m_ui->spinner->show();
        HttpRequest request;
        request.url = QUrl(iconUrl);
        request.transferTimeoutMs = IconDownloadTimeoutMs;
        // Redirects have to pass the same test as the first address. A refused one shows up in
        // iconReceived through refusedRedirect().
        request.redirectAllowed = &HttpAccess::isAllowedAddress;
        m_iconReply = HttpAccess::send(request);
        if (m_iconReply)
            m_iconReply->setCallbacks({{}, [this, iconUrl] { iconReceived(iconUrl); }});
        else
            iconReceived(iconUrl);
        return;
    }

    QImage image;
    if (!path.isEmpty() && m_actionFile->useSelectedItemNameAndIcon())
        image = ImageHelpers::recomposite(FileIcon::iconForFile(path, 512), 512);
    // Covers both an action that takes no icon from its item and an item whose icon could not be
    // found.
    if (image.isNull())
        image = m_actionFile->icon();
    m_ui->actionImage->setImage(image);
    // An icon taken from the chosen item counts as the default too. The button is disabled because
    // there is nothing to go back to until another image is dropped.
    m_usingDefaultIcon = true;
    m_ui->updateImageButton->setEnabled(false);
    m_pathSetFromActionOptionsUpdateNotification.clear();
}

void ActionConfigController::iconReceived(const QString& iconUrl)
{
    // Kept until this call ends: the reply is in the middle of telling its end.
    const std::unique_ptr<HttpReply> reply = std::move(m_iconReply);
    // A refused redirect is tested before the general failure, so that the user learns which
    // address was turned down and not merely that the download failed.
    if (const QUrl refused = reply ? reply->refusedRedirect() : QUrl(); !refused.isEmpty()) {
        Log::error(QStringLiteral("Refused redirect of the icon %1 to %2").arg(iconUrl, refused.toString()));
        criticalAlert(QStringLiteral("Icon Download Failed"),
                      QStringLiteral("Failed to download action icon from:\n\n%1\n\nThe server sent it on, and %2")
                          .arg(iconUrl, HttpAccess::notAllowedText(refused)),
                      Alert::Style::Informational);
    } else if (!reply || reply->failed()) {
        Log::error(QStringLiteral("Error receiving response: %1")
                       .arg(reply ? reply->errorString() : QStringLiteral("the network could not be used")));
        criticalAlert(QStringLiteral("Icon Download Failed"),
                      QStringLiteral("Failed to download action icon.\nMake sure you are connected to the internet."),
                      Alert::Style::Informational);
    } else {
        const QImage image = QImage::fromData(reply->readAll());
        // A transfer can succeed and still deliver something that isn't an image. The well keeps
        // its present picture in that case.
        if (image.isNull()) {
            criticalAlert(QStringLiteral("Icon Download Failed"),
                          QStringLiteral("Failed to download action icon from:\n\n%1\n\nThe received data was invalid.")
                              .arg(iconUrl),
                          Alert::Style::Informational);
        } else if (m_ui) {
            m_ui->actionImage->setImage(image);
        }
    }
    // Cleared only after the alerts, so a deletion requested while one of them is open is still
    // held back.
    m_isRetrievingIcon = false;
    if (m_ui)
        m_ui->spinner->hide();
    if (m_deleteAfterDownload)
        deleteLater();
}

// A dropped image is the user's own, so the tile no longer counts as using the default icon, and
// the button becomes the way back to it.
void ActionConfigController::iconUpdated()
{
    m_usingDefaultIcon = false;
    if (m_ui)
        m_ui->updateImageButton->setEnabled(true);
}

// Stops at the first problem and explains it in an alert. The form must exist, which saveAction
// checks beforehand.
bool ActionConfigController::validateFields()
{
    if (m_ui->actionName->text().isEmpty()) {
        criticalAlert(QStringLiteral("Name Required"), QStringLiteral("You must enter a name for this action."));
        return false;
    }
    if (m_ui->actionImage->image().isNull()) {
        criticalAlert(QStringLiteral("No Icon Chosen"),
                      QStringLiteral("You must choose an icon for this action.\n\nDrag an image into the box or click "
                                     "'Use Default' to use the actions default icon."));
        return false;
    }
    const QString key = m_ui->servicesKey->text();
    // The key is optional, and any number of tiles may go without one.
    if (key.isEmpty())
        return true;
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    QList<QVariantMap> rows;
    if (m_configType == ConfigTypeAdd) {
        rows = database.runQuery(QStringLiteral("SELECT id FROM actions WHERE services_key = (?)"), {key});
    } else if (m_configType == ConfigTypeEdit && m_gridAction) {
        // The tile's own row is left out, or saving tile 7 with its key unchanged would report a
        // clash with itself.
        rows = database.runQuery(QStringLiteral("SELECT id FROM actions WHERE services_key = (?) AND id != (?)"),
                                 {key, m_gridAction->aId()});
    }
    if (rows.isEmpty())
        return true;
    const GridActionPtr other = database.getGridActionWithId(rows.first().value(QStringLiteral("id")).toLongLong());
    criticalAlert(QStringLiteral("Services Key In Use"),
                  QStringLiteral("Services key '%1' is already in use by the '%2' action.\nEnter a different services "
                                 "key or leave this field blank.")
                      .arg(key, other ? VisibleNames::oneLine(other->name()) : QString()));
    return false;
}

// The window's own fields are checked before the panel's, and nothing is written to the tile until
// both have passed.
void ActionConfigController::saveAction()
{
    if (!m_ui || !validateFields() || !m_actionOptionsController || !m_actionOptionsController->validateFields())
        return;
    // While this is set, closeActionConfigWindows leaves the window alone, so a close notification
    // sent during the save can't shut it before the result is known.
    m_ignoreWindowCloseNotification = true;
    bool saved = false;
    if (m_configType == ConfigTypeAdd)
        saved = createNewAction();
    else if (m_configType == ConfigTypeEdit)
        saved = updateExistingAction();
    if (saved && m_window)
        m_window->close();
}

bool ActionConfigController::createNewAction()
{
    if (!m_gridAction || !m_actionFile)
        return false;
    GridAction& tile = *m_gridAction;
    tile.setName(m_ui->actionName->text());
    tile.setServicesKey(m_ui->servicesKey->text());
    tile.setIcon(m_ui->actionImage->image());
    tile.setType(m_actionFile->actionName());
    // The number of tiles already in the category becomes the position: with 5 present, the new
    // tile gets 5.
    tile.setPosition(GridDatabase::sharedGridDatabase().getNumActionsForCategoryId(ActionsCategoryId));
    tile.setCategory(ActionsCategoryId);
    tile.setUsingDefaultIcon(m_usingDefaultIcon);
    // The panel's values have to be in the tile before create() stores it.
    if (!m_actionOptionsController->saveOptions(m_gridAction))
        return false;
    // A tile the database refused keeps the window open with what was typed.
    return tile.create();
}

// Writes the fields into the edited copy, whose id still points at the original row. A failed step
// returns false, and saveAction then keeps the window open.
bool ActionConfigController::updateExistingAction()
{
    if (!m_gridAction)
        return false;
    GridAction& tile = *m_gridAction;
    tile.setName(m_ui->actionName->text());
    tile.setServicesKey(m_ui->servicesKey->text());
    tile.setIcon(m_ui->actionImage->image());
    tile.setUsingDefaultIcon(m_usingDefaultIcon);
    if (!m_actionOptionsController->saveOptions(m_gridAction))
        return false;
    tile.flagNetworkVolume();
    if (!tile.update())
        return false;
    // The icon is saved and the grid rebuilt only after the database has accepted the tile, so a
    // refused update leaves both as they were.
    Icons::sharedIcons().saveIcon(tile.icon(), tile.aId());
    ActionLibraryHooks::shared().rebuildGrid();
    return true;
}

void ActionConfigController::cancel()
{
    if (m_window)
        m_window->close();
}

void ActionConfigController::checkForActionUpdate()
{
    if (m_actionFile)
        ConfigHooks::shared().callCheckForActionUpdate(m_gridAction, m_configType, m_actionFile);
}

// Answers the program-wide request to close these windows; a hidden window is skipped, so its
// closing isn't announced again.
void ActionConfigController::closeActionConfigWindows()
{
    if (!m_ignoreWindowCloseNotification && m_window && m_window->isVisible())
        m_window->close();
}

void ActionConfigController::applicationDidBecomeActive()
{
    if (m_actionFile && m_window && m_window->isVisible())
        WindowLevel::set(m_window, WindowLevel::ProgramWindow);
}

void ActionConfigController::applicationDidResignActive()
{
    if (m_actionFile && m_window && m_window->isVisible()) {
        // Lowered to the normal level so that other programs' windows can cover it, then raised
        // among the windows of that level.
        WindowLevel::set(m_window, WindowLevel::Normal);
        m_window->raise();
    }
}

// Runs for every close event, whether it came from Cancel, a successful save or the window frame,
// so listeners can't tell from this notification whether anything was saved.
void ActionConfigController::windowWillClose()
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVActionConfigFinished"), this);
}

bool ActionConfigController::event(QEvent* event)
{
    // The icon download's completion still needs the controller: its deletion waits for it.
    if (event->type() == QEvent::DeferredDelete && m_isRetrievingIcon) {
        m_deleteAfterDownload = true;
        return true;
    }
    return QObject::event(event);
}

bool ActionConfigController::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the event before the window does, so the notification goes out while the
    // window is still open. The event itself is passed on and the close proceeds.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}
