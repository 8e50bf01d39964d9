/*
 * Builds the grid's drop-down button and its menu of actions, and carries out what is clicked in
 * it. prepareActionMenu makes an empty menu, and fillActionMenu adds the items when the menu is
 * first asked for or popped up. A click on an item leads to addAction, developAction or
 * moreActions, each of which first replaces the menu, so the next opening is filled anew. The
 * controller must be owned by a shared_ptr, because the items reach it through a weak pointer and
 * the click methods hold a shared one while they run.
 */
#include "AddActionMenuController.h"

#include "ActionFileParser.h"
#include "ActionPopupMenuItemView.h"
#include "AddActionController.h"
#include "BundleImages.h"
#include "BundleLocator.h"
#include "CALayerButton.h"
#include "ConfigHooks.h"
#include "EventsView.h"
#include "GridController.h"
#include "ImageHelpers.h"
#include "Log.h"
#include "ScreenCoordinates.h"
#include "SettingAddress.h"
#include "UserDefaults.h"
#include "VisibleNames.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QUrl>
#include <QWidgetAction>

// Lets an ActionFilePtr be stored in a QVariant, as the item property below needs.
Q_DECLARE_METATYPE(ActionFilePtr)

namespace {
constexpr int ItemIconSide = 35;
const QString MakerWebSiteKey = QStringLiteral("MakerWebSite");

// The menu-sized icon of an action. It is kept across menus (every grid build makes a new menu):
// decoding each full icon again at every build was most of the menu's cost. A bundle's is keyed by
// its icon file's modification time and size, so that a changed icon shows at the next build; other
// actions that are no sharing service all show the shipped default icon.
QImage menuIcon(const ActionFilePtr& action)
{
    // Sharing services bypass the cache and have their icon redrawn for every menu.
    if (action->isSharingService())
        return ImageHelpers::recomposite(action->icon(), ItemIconSide);
    // The key is the path alone and the stamp is stored beside the image, so a changed file
    // replaces its entry instead of adding another. There is no lock: this relies on menus being
    // filled on one thread.
    static QHash<QString, std::pair<QString, QImage>> kept;
    const QFileInfo file(action->isBundle() ? action->bundlePath() + QStringLiteral("/icon.png")
                                            : BundleLocator::pathForResource(QStringLiteral("images/bundle.png")));
    // A file of 2048 bytes modified 5000 ms after the epoch gives "5000:2048". A missing file ends
    // in ":-1", so its later appearance changes the stamp, even if it is empty.
    const QString stamp =
        QStringLiteral("%1:%2").arg(file.lastModified().toMSecsSinceEpoch()).arg(file.exists() ? file.size() : -1);
    const auto found = kept.constFind(file.filePath());
    if (found != kept.constEnd() && found->first == stamp)
        return found->second;
    const QImage image = ImageHelpers::recomposite(action->icon(), ItemIconSide);
    kept.insert(file.filePath(), {stamp, image});
    return image;
}
// fillActionMenu writes this dynamic property and representedActionFile reads it; items without an
// action file do not have it.
const char* RepresentedObjectProperty = "representedActionFile";

void closeGrid()
{
    if (GridController* grid = GridController::getGridController())
        grid->closeGrid();
}

// Matches the two names exactly; fillActionMenu leaves these actions out of the menu.
bool isTemplate(const QString& name)
{
    return name == QStringLiteral("Custom Action Ruby Template") ||
           name == QStringLiteral("Custom Action Python Template");
}
} // namespace

// The names must equal the actions' own. fillActionMenu also looks for "Copy Files" by name to
// place a heading, so renaming that entry means changing both places.
const QStringList AddActionMenuController::PreferredOrder = {
    QStringLiteral("Open Application"),
    QStringLiteral("Move Files"),
    QStringLiteral("Copy Files"),
    QStringLiteral("Email"),
    QStringLiteral("AirDrop"),
    QStringLiteral("Twitter"),
    QStringLiteral("Facebook"),
    QStringLiteral("Flickr"),
    QStringLiteral("Imgur"),
    QStringLiteral("Messages"),
    QStringLiteral("FTP Upload"),
    QStringLiteral("Amazon S3"),
    QStringLiteral("Save Text"),
    QStringLiteral("Shorten URL"),
};

AddActionMenuController::AddActionMenuController()
    : m_sharedActionFileParser(ActionFileParser::sharedActionFileParser())
{
}

// The menu is created without a parent and QPointer does not own it, so it has to be retired here.
AddActionMenuController::~AddActionMenuController()
{
    // The menu may be in the middle of handing out its click.
    if (m_actionMenu)
        retireMenu(m_actionMenu);
}

// Returns null if prepareActionMenu has not run yet.
QMenu* AddActionMenuController::actionMenu()
{
    fillActionMenu();
    return m_actionMenu;
}

void AddActionMenuController::addActionMenuButton(const LayerPtr& layer)
{
    const QImage image = BundleImages::imageNamed(QStringLiteral("dropdown"));
    const QSizeF size = image.deviceIndependentSize();
    auto button = std::make_shared<CALayerButton>();
    button->setContentsGravity(Layer::ContentsGravity::Center);
    button->setIcon(image);
    // The padding enlarges the button around the centred image: an image of 16 by 10 gives a
    // button of 38 by 30.
    button->setBounds(QRectF(0, 0, size.width() + 22, size.height() + 20));
    button->setName(DropdownName);
    using C = LayerConstraint;
    button->setConstraints({C(C::MaxY, C::Superlayer, C::MaxY, 19), C(C::MinX, C::Superlayer, C::MinX, -20)});
    button->setTarget(this);
    // The controller is found through the sender's target and nothing is captured. As the
    // controller owns the button, a captured shared pointer would keep both alive for good.
    button->setAction([](CALayerButton* sender) {
        if (auto* controller = sender->targetAs<AddActionMenuController>())
            controller->popupMenu();
    });
    m_dropdownButton = button;
    // Without a layer the button and the menu are still made, and popupMenu still works.
    if (layer)
        layer->addSublayer(button);
    prepareActionMenu();
}

// Neither branch deletes at once, because the caller may be running inside a signal from one of
// this menu's items.
void AddActionMenuController::retireMenu(QMenu* menu)
{
    if (!menu)
        return;
    // An open menu goes once it has closed; nothing it uses is deleted under it.
    if (menu->isVisible())
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    else
        menu->deleteLater();
}

void AddActionMenuController::prepareActionMenu()
{
    // The old menu is retired before m_actionMenu is overwritten, since that is the only pointer
    // the controller has to it.
    retireMenu(m_actionMenu);
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("AddActionMenu"));
    menu->setWindowTitle(QStringLiteral("Add Action Menu"));
    m_actionMenu = menu;
    // A retired menu that is still open keeps this connection, so its closing still un-highlights
    // the button.
    connect(menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
    m_actionMenuFilled = false;
}

void AddActionMenuController::fillActionMenu()
{
    if (!m_actionMenu || m_actionMenuFilled)
        return;
    // Only prepareActionMenu clears this flag, so a filled menu does not pick up actions installed
    // later.
    m_actionMenuFilled = true;
    // Locking this in the click handlers keeps the controller alive through the call. Without an
    // owning shared_ptr it is empty and the clicks do nothing.
    std::weak_ptr<AddActionMenuController> weakSelf = weak_from_this();

    const auto addItem = [this, weakSelf](const QString& title, const QImage& icon, const ActionFilePtr& actionFile) {
        QAction* item = actionMenuItem(title, icon, [weakSelf](QAction* chosen) {
            if (auto self = weakSelf.lock())
                self->addAction(chosen);
        });
        item->setProperty(RepresentedObjectProperty, QVariant::fromValue(actionFile));
        m_actionMenu->addAction(item);
    };
    const auto addHeading = [this](const QString& title) {
        m_actionMenu->addSeparator();
        m_actionMenu->addAction(actionMenuItem(title, QImage(), nullptr));
    };

    bool userSection = false;
    QAction* lastBuiltIn = nullptr;
    const QList<ActionFilePtr> actions = m_sharedActionFileParser.getActionsWithPreferredOrder(PreferredOrder);
    // The first user script opens the user section, and built-in actions that come after it are
    // skipped. For example, "Copy Files", "Email", a user script and then another built-in action
    // give: "Copy Files", the built-in heading, "Email", the user heading, the script. The last
    // action is dropped.
    for (const ActionFilePtr& action : actions) {
        if (!action || isTemplate(action->actionName()))
            continue;
        if (!userSection && action->isUserScript()) {
            addHeading(QStringLiteral("User Actions"));
            userSection = true;
        } else if (userSection && !action->isUserScript()) {
            continue;
        }
        addItem(VisibleNames::oneLine(action->actionName()), menuIcon(action), action);
        if (action->actionName() == QStringLiteral("Copy Files"))
            addHeading(QStringLiteral("Built-in Actions"));
        if (!action->isUserScript()) {
            // Taken from the menu rather than from the item just added, because "Copy Files" is
            // followed by its heading. If no further built-in action comes, the heading is the
            // last one and the two extra items go below it.
            const QList<QAction*> items = m_actionMenu->actions();
            lastBuiltIn = items.isEmpty() ? nullptr : items.last();
        }
    }

    QAction* develop = actionMenuItem(QStringLiteral("Develop Action..."),
                                      BundleImages::imageNamed(QStringLiteral("qvbundle")), [weakSelf](QAction*) {
                                          if (auto self = weakSelf.lock())
                                              self->developAction();
                                      });
    QAction* more = actionMenuItem(QStringLiteral("More Actions..."),
                                   BundleImages::imageNamed(QStringLiteral("extend")), [weakSelf](QAction*) {
                                       if (auto self = weakSelf.lock())
                                           self->moreActions();
                                   });
    // Without the web site's address the item says which setting it needs, rather than close the grid
    // for nothing.
    const bool siteSet = !SettingAddress::webPage(MakerWebSiteKey).isEmpty();
    SettingAddress::enable(more, siteSet, MakerWebSiteKey);
    // The cast holds because actionMenuItem makes nothing but QWidgetAction items. The view is a
    // widget of its own, so it is set along with the item.
    if (QWidget* view = static_cast<QWidgetAction*>(more)->defaultWidget())
        SettingAddress::enable(view, siteSet, MakerWebSiteKey);
    const QList<QAction*> items = m_actionMenu->actions();
    // If the last built-in item has index 3, after is 4 and both items go before the one at index
    // 4, the separator of the user heading. Without built-in items they go to the top. A null
    // before makes insertAction append.
    const qsizetype after = lastBuiltIn ? items.indexOf(lastBuiltIn) + 1 : 0;
    QAction* before = after < items.size() ? items.at(after) : nullptr;
    // Both are inserted before the same item, so the order of these two calls is their order in
    // the menu.
    m_actionMenu->insertAction(before, develop);
    m_actionMenu->insertAction(before, more);
}

// The item's parent is the current menu and the item owns its view, so both are deleted with the
// menu. A null icon stays null, as for headings.
QAction* AddActionMenuController::actionMenuItem(const QString& title, const QImage& icon,
                                                 std::function<void(QAction*)> action)
{
    auto* item = new QWidgetAction(m_actionMenu);
    item->setText(title);
    // An icon already at the item's size is used as it is.
    const QImage image = icon.isNull() || icon.deviceIndependentSize() == QSizeF(ItemIconSide, ItemIconSide)
                             ? icon
                             : ImageHelpers::recomposite(icon, ItemIconSide);
    auto* view = new ActionPopupMenuItemView(item, title, image);
    view->setSelectable(bool(action));
    // The arrow keys pass over headings.
    item->setEnabled(bool(action));
    item->setDefaultWidget(view);
    if (action) {
        // With this as context the connection ends when the controller is destroyed. The raw item
        // pointer is valid in the lambda because the item is the sender.
        connect(item, &QAction::triggered, this, [item, action] { action(item); });
    }
    return item;
}

// A heading, "Develop Action..." or "More Actions..." has no such property, and the empty variant
// converts to a null pointer.
ActionFilePtr AddActionMenuController::representedActionFile(const QAction* item)
{
    return item ? item->property(RepresentedObjectProperty).value<ActionFilePtr>() : nullptr;
}

QPoint AddActionMenuController::popupLocation() const
{
    if (!m_contentView)
        return QPoint();
    // (x + 25, y + height - 67) of the content view's frame, measured upwards from its bottom.
    const QRectF global(m_contentView->mapToGlobal(QPoint(0, 0)), QSizeF(m_contentView->size()));
    const QRectF frame = ScreenCoordinates::fromQt(global);
    // For a frame at (100, 200) with height 600 the point is (125, 733), which is 25 right of the
    // left edge and 67 below the top at 800. toQt then turns it back into Qt's downward
    // coordinates.
    const QPointF point(frame.x() + 25, frame.y() + frame.height() - 67);
    return ScreenCoordinates::toQt(QRectF(point, QSizeF(0, 0))).topLeft().toPoint();
}

void AddActionMenuController::popupMenu()
{
    fillActionMenu();
    if (!m_actionMenu)
        return;
    // popup returns at once while the menu stays open, so the highlight is removed in menuDidClose
    // and not here.
    if (m_dropdownButton)
        m_dropdownButton->setHighlighted(true);
    m_actionMenu->popup(popupLocation());
    // Above the grid's windows, which stay on top.
    m_actionMenu->raise();
}

void AddActionMenuController::menuDidClose()
{
    // The grid's events view is the menu's delegate: it un-highlights the button and its last tile.
    GridController* grid = GridController::getGridController();
    // With no grid, or an events view of another type, the cast gives null and only the button is
    // reset below.
    if (auto* view = grid ? qobject_cast<EventsView*>(grid->eventsView()) : nullptr) {
        view->menuDidClose();
        return;
    }
    if (m_dropdownButton)
        m_dropdownButton->setHighlighted(false);
}

void AddActionMenuController::addAction(QAction* item)
{
    // Read before the rebuild, which retires the item's menu.
    const ActionFilePtr actionFile = representedActionFile(item);
    // Adding may rebuild the grid, which drops this controller.
    const auto self = shared_from_this();
    // The retired menu is deleted later, not here, so the item's signal can finish. A null action
    // file is still passed on, and AddActionController answers it with an alert.
    prepareActionMenu();
    AddActionController::sharedAddActionController().addAction(actionFile);
}

void AddActionMenuController::developAction()
{
    // Held to the end because closing the grid may drop this controller, as in addAction.
    const auto self = shared_from_this();
    prepareActionMenu();
    // Dropped before the name is chosen, so that the name is compared with a newly read list of
    // actions.
    m_sharedActionFileParser.invalidateActionsCache();
    const QString name =
        m_sharedActionFileParser.getUniqueNameForCopiedActionWithPrefix(QStringLiteral("Custom Action"));
    ConfigHooks::shared().callDevelopActionWithName(name);
    closeGrid();
}

void AddActionMenuController::moreActions()
{
    const auto self = shared_from_this();
    prepareActionMenu();
    closeGrid();
    // The address is read again at the click, since the setting may have changed after the item
    // was enabled. The grid is closed by now either way.
    const QUrl site = SettingAddress::webPage(MakerWebSiteKey);
    if (site.isEmpty()) {
        Log::info(QStringLiteral("No catalogue web site is set; More Actions... opens nothing."));
        return;
    }
    QDesktopServices::openUrl(QUrl(site.toString() + QStringLiteral("/actions")));
}
