/*
 * Builds a tile from a folder or application, writes it to the grid database and looks after what
 * belongs to it elsewhere: its icon, its network flag and its keychain login. The tile's options
 * live in m_extraVariables, from which the path, the flag and the keychain names are taken. The
 * action file is looked up by type whenever it is needed, so methods must cope with a type that
 * has none. The icon may be pending, in which case it is loaded on demand.
 */
#include "GridAction.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "Alert.h"
#include "DesktopEntry.h"
#include "FileIcon.h"
#include "GridDatabase.h"
#include "GridHooks.h"
#include "Icons.h"
#include "Keychain.h"
#include "Log.h"
#include "OptionPanelRegistry.h"
#include "Scheduler.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {

const QString kPath = QStringLiteral("path");
const QString kNetworkVolume = QStringLiteral("network_volume");
const QString kBlankPassword = QStringLiteral("blank_password");
// These are compared with the type stored in each tile, so changing one would cut existing tiles
// off from the tests below.
const QString kOpenApplication = QStringLiteral("Open Application");
const QString kMoveFiles = QStringLiteral("Move Files");
const QString kCopyFiles = QStringLiteral("Copy Files");
const QString kStashLine = QStringLiteral("Stash Line");

// The key alphabet, as the program has always written it (K twice).
const QString kServicesKeyAlphabet = QStringLiteral("ABCDEFGHIJKLKMNOPQRSTUVWXYZ0123456789-=!@#$%^&*.'/");

bool isDesktopFile(const QFileInfo& info)
{
    // A folder whose name ends in ".desktop" is still a folder, hence the test for a file.
    return info.isFile() && info.suffix().toLower() == QLatin1String("desktop");
}

bool isServicesKeyTaken(const QString& key)
{
    return !GridDatabase::sharedGridDatabase()
                .runQuery(QStringLiteral("SELECT id FROM actions WHERE services_key = (?)"), {key})
                .isEmpty();
}

struct KeychainItem {
    QString service;
    QString account; // null when the option values name no account
    QString passwordKey;
};

// The keychain names of a panel follow from the option values alone.
std::optional<KeychainItem> keychainItem(const ActionFilePtr& actionFile, const QVariantMap& values)
{
    const auto panel = actionFile ? actionFile->optionPanel() : nullptr;
    if (!panel || !panel->hasKeychainNames())
        return std::nullopt;
    return KeychainItem{panel->keychainServiceName(values), panel->keychainAccountName(values),
                        panel->keychainPasswordKey(values)};
}

} // namespace

GridActionPtr GridAction::initWithPath(const QString& path, const ActionFilePtr& action)
{
    const QFileInfo info(path);
    const bool application = isDesktopFile(info);
    // Ordinary files get no tile; the path must be a folder or a .desktop file.
    if (!info.exists() || !(info.isDir() || application))
        return nullptr;

    ActionFilePtr actionFile = action;
    auto gridAction = std::make_shared<GridAction>();
    if (actionFile) {
        gridAction->setType(actionFile->actionName());
    } else {
        gridAction->setType(application ? kOpenApplication : kMoveFiles);
        // The default action has to be found among the known ones, because the name and icon below
        // may come from it.
        actionFile = ActionFileParser::sharedActionFileParser().getActionWithType(gridAction->type());
        if (!actionFile) {
            Log::error(QStringLiteral("Cannot find action with type '%1' in %2")
                           .arg(gridAction->type(), QStringLiteral("GridAction::initWithPath")));
            return nullptr;
        }
    }
    gridAction->setExtraVariables({{kPath, path}});
    // The type must be set by now, as isFolderOrApp() goes by it. A user script stays in the
    // actions category even when its name is one of the folder or application types.
    const bool folderOrAppCategory = gridAction->isFolderOrApp() && !actionFile->isUserScript();
    gridAction->setCategory(folderOrAppCategory ? FolderOrAppCategoryId : ActionsCategoryId);
    // The count serves as the next free position, so the category must be set first: with tiles at
    // 0, 1 and 2 the new one gets 3.
    gridAction->setPosition(GridDatabase::sharedGridDatabase().getNumActionsForCategoryId(gridAction->category()));

    if (actionFile->useSelectedItemNameAndIcon()) {
        if (application) {
            const auto entry = DesktopEntry::read(path);
            // Without a name in the entry the file name serves, less its last suffix:
            // "org.example.Editor.desktop" gives "org.example.Editor".
            gridAction->setName(entry && !entry->name.isEmpty() ? entry->name : info.completeBaseName());
        } else {
            gridAction->setName(info.fileName());
        }
        const QImage icon = FileIcon::iconForFile(path, Icons::IconSide);
        gridAction->setIcon(icon.isNull() ? actionFile->icon() : Icons::recomposite(icon, Icons::IconSide));
    } else {
        gridAction->setName(actionFile->actionName());
        gridAction->setIcon(actionFile->icon());
    }
    gridAction->setServicesKey(defaultServicesKeyForName(gridAction->name()));
    gridAction->setUsingDefaultIcon(true);
    return gridAction;
}

QString GridAction::defaultServicesKeyForName(const QString& name)
{
    return defaultServicesKeyForName(name, isServicesKeyTaken);
}

QString GridAction::defaultServicesKeyForName(const QString& name, const std::function<bool(const QString&)>& isTaken)
{
    // The name's own characters are tried first, in order, then the whole alphabet. For "Move
    // Files" with M taken the key is O. The repeated K in the alphabet only costs a second test.
    const QString candidates = name + kServicesKeyAlphabet;
    for (const QChar c : candidates) {
        const QString key = QString(c).toUpper();
        // One character only: some letters grow into two in upper case ("ß" into "SS"), and a
        // two-character key could never be typed.
        if (key.size() != 1 || key.at(0).isSpace() || !kServicesKeyAlphabet.contains(key))
            continue;
        if (!isTaken(key))
            return key;
    }
    // Reached when every usable character is taken; the tile then goes without a key.
    return QStringLiteral("");
}

bool GridAction::isNetworkFileSystemType(const QByteArray& type)
{
    // FUSE types are listed one by one, because the "fuse" prefix alone doesn't tell a network
    // mount from a local one. A type not listed, such as "fuseblk", counts as local. Entries must
    // be lower case, as the argument is lowered before the comparison.
    static const QList<QByteArray> network = {
        "nfs",   "nfs4",       "cifs",           "smb3",        "smbfs",          "smb2",
        "afs",   "ncpfs",      "coda",           "9p",          "ceph",           "glusterfs",
        "davfs", "fuse.sshfs", "fuse.davfs2",    "fuse.rclone", "fuse.glusterfs", "fuse.cephfs",
        "sshfs", "fuse.s3fs",  "fuse.gvfsd-fuse"};
    return network.contains(type.toLower());
}

GridActionPtr GridAction::copy() const
{
    auto other = std::make_shared<GridAction>();
    other->m_name = m_name;
    other->m_servicesKey = m_servicesKey;
    other->m_type = m_type;
    other->m_bundledIcon = m_bundledIcon;
    // Going through icon() loads a pending picture first, and QImage::copy() gives the new tile
    // pixels of its own.
    other->m_icon = icon().copy();
    other->m_category = m_category;
    other->m_position = m_position;
    // The id is copied too, so update() on the copy addresses the original's row, whereas create()
    // passes no id and asks for a new one.
    other->m_aId = m_aId;
    other->m_extraVariables = m_extraVariables;
    other->m_usingDefaultIcon = true;
    other->m_showQuestionMark = false;
    return other;
}

QImage GridAction::icon() const
{
    // Loading happens inside a const method, at the first call that needs the picture. The mark is
    // cleared even when the result is null, so the next call doesn't load again.
    if (m_iconPending) {
        m_icon = Icons::sharedIcons().getIcon(*this);
        m_iconPending = false;
    }
    return m_icon;
}

void GridAction::setIcon(const QImage& icon)
{
    m_icon = icon;
    m_iconPending = false;
}

QImage GridAction::iconForDisplaySize(const QSize& pixels) const
{
    // A picture already held is returned in its own size, whatever size was asked for. A pending
    // one stays pending here, so a request for one size doesn't fix the picture that icon() later
    // loads.
    if (!m_iconPending)
        return m_icon;
    return Icons::sharedIcons().getIcon(*this, pixels);
}

QImage GridAction::iconForDisplaySize(const QSize& pixels, const std::function<void(const QImage&)>& arrived) const
{
    // With a picture already held `arrived` is not called, so the caller must use the returned
    // image as well as the callback.
    if (!m_iconPending)
        return m_icon;
    return Icons::sharedIcons().getIcon(*this, pixels, arrived);
}

QString GridAction::description() const
{
    return QStringLiteral("GridAction: %1").arg(m_name);
}

ActionFilePtr GridAction::actionFile() const
{
    return ActionFileParser::sharedActionFileParser().getActionWithType(m_type);
}

// The row without its id, which update() adds, and without the extra variables, which are handed
// to the database separately.
QVariantMap GridAction::actionDict() const
{
    // Absent text is NULL in the row, which the schema refuses for the name and the type.
    const auto text = [](const QString& value) { return value.isNull() ? QVariant() : QVariant(value); };
    return {
        {QStringLiteral("name"), text(m_name)},
        {QStringLiteral("services_key"), text(m_servicesKey)},
        {QStringLiteral("type"), text(m_type)},
        {QStringLiteral("category_id"), m_category},
        {QStringLiteral("position"), m_position},
        {QStringLiteral("bundled_icon"), text(m_bundledIcon)},
        {QStringLiteral("using_default_icon"), m_usingDefaultIcon ? 1 : 0},
    };
}

void GridAction::setShowQuestionMark(bool showQuestionMark)
{
    m_showQuestionMark = showQuestionMark;
    GridHooks::shared().callRedisplayActionLayers();
}

bool GridAction::create()
{
    return createWithReload(true);
}

bool GridAction::createWithReload(bool reload)
{
    // Must come before the row is added, because it changes the extra variables that are stored
    // with it.
    flagNetworkVolume();
    const qint64 newId = GridDatabase::sharedGridDatabase().addAction(actionDict(), m_extraVariables);
    // Nothing was stored: an icon saved now would belong to no tile, or to another one.
    if (newId == 0)
        return false;
    // The picture is filed under the new row's id. This object's own id is left as it was, so it
    // doesn't yet stand for the stored tile.
    Icons::sharedIcons().saveIcon(icon(), newId);
    if (reload)
        ActionLibraryHooks::shared().rebuildGrid();
    return true;
}

// Writes the row and the extra variables only: unlike createWithReload(), it neither tests the
// volume again nor saves the icon nor rebuilds the grid.
bool GridAction::update()
{
    QVariantMap row = actionDict();
    row.insert(QStringLiteral("id"), m_aId);
    return GridDatabase::sharedGridDatabase().updateAction(row, m_extraVariables);
}

bool GridAction::updatePosition()
{
    return GridDatabase::sharedGridDatabase().updatePositions({{m_aId, m_position}});
}

bool GridAction::saveExtraVariable(const QString& name, const QVariant& value)
{
    // The value in memory changes whatever the database answers; the result speaks for the stored
    // one alone.
    m_extraVariables.insert(name, value);
    return GridDatabase::sharedGridDatabase().setExtraVariableForActionId(m_aId, name, value);
}

bool GridAction::removeExtraVariable(const QString& name)
{
    m_extraVariables.remove(name);
    return GridDatabase::sharedGridDatabase().removeExtraVariableForActionId(m_aId, name);
}

void GridAction::remove()
{
    // A stash line is removed through the hook together with its items, and none of the steps for
    // ordinary tiles below apply to it.
    if (m_type == kStashLine) {
        GridHooks::shared().callRemoveStashlineItems(m_aId, true);
        // After the current event: the tile being removed may be the one handling it.
        Scheduler::shared().callAfter(0, [] { ActionLibraryHooks::shared().rebuildGrid(); });
        return;
    }
    // The row goes before the login: isAnotherGridActionUsingKeychainItem() searches the stored
    // tiles, and would otherwise find this very tile and keep its login.
    GridDatabase::sharedGridDatabase().deleteAction(*this);
    deleteKeychainPassword();
    if (m_bundledIcon.isNull())
        Icons::sharedIcons().deleteIcon(m_aId);
    ActionLibraryHooks::shared().rebuildGrid();
    GridHooks::shared().callSaveGridActionPositions();
}

bool GridAction::stillExists() const
{
    return GridDatabase::sharedGridDatabase().getGridActionWithId(m_aId) != nullptr;
}

void GridAction::flagNetworkVolume()
{
    const ActionFilePtr actionFile = this->actionFile();
    if (!actionFile)
        return;
    const QString& nib = actionFile->optionsNib();
    if (nib != QLatin1String("ChooseFolder") && nib != QLatin1String("ChooseApplication"))
        return;
    const QVariant path = m_extraVariables.value(kPath);
    // A share that isn't mounted has no path to examine, so the flag from an earlier look is kept.
    // Clearing it here would make isReferencedPathMissing() report the tile as broken.
    if (!path.isValid() || !QFileInfo::exists(path.toString()))
        return;
    const QStorageInfo volume(path.toString());
    if (volume.isValid() && isNetworkFileSystemType(volume.fileSystemType()))
        m_extraVariables.insert(kNetworkVolume, QStringLiteral("1"));
    else
        m_extraVariables.remove(kNetworkVolume);
}

bool GridAction::isNetworkVolume() const
{
    return m_extraVariables.contains(kNetworkVolume);
}

bool GridAction::isReferencedPathMissingIncludingNetworkVolumes() const
{
    const auto it = m_extraVariables.constFind(kPath);
    // A tile without a path refers to nothing and so isn't missing anything.
    return it != m_extraVariables.constEnd() && !QFileInfo::exists(it->toString());
}

bool GridAction::isReferencedPathMissing() const
{
    // A flagged tile whose share is offline gives false here, but true in the method above.
    return !isNetworkVolume() && isReferencedPathMissingIncludingNetworkVolumes();
}

bool GridAction::isFolderOrApp() const
{
    // The name alone is not enough: an action file for the type must be found too.
    // isFolderOrAppType() is the test without that lookup.
    return isFolderOrAppType(m_type) && actionFile() != nullptr;
}

bool GridAction::isFolderOrAppType(const QString& type)
{
    return type == kOpenApplication || type == kMoveFiles || type == kCopyFiles;
}

// Three outcomes must be told apart: `none` when the options call for no login, one pair of
// password key and password when it is found, and nullopt when the keychain lookup fails. The
// alert appears only in the last case, and only if asked for.
std::optional<QVariantMap> GridAction::retrieveKeychainPassword(bool showingErrors, bool base64Encoded) const
{
    const QVariantMap none = {{QStringLiteral(""), QStringLiteral("")}};
    if (m_extraVariables.contains(kBlankPassword))
        return none;
    const auto item = keychainItem(actionFile(), m_extraVariables);
    if (!item || item->account.isNull())
        return none;

    const Keychain::Result result = Keychain::findGenericPassword(item->service, item->account);
    if (result.ok()) {
        // Base64 is taken over the UTF-8 bytes: "é" is C3 A9 and becomes "w6k=".
        const QString password =
            base64Encoded ? QString::fromLatin1(result.password.toUtf8().toBase64()) : result.password;
        return QVariantMap{{item->passwordKey, password}};
    }
    if (showingErrors) {
        ActionLibraryHooks::shared().activate();
        Alert alert;
        alert.style = Alert::Style::Critical;
        alert.title = QStringLiteral("Error retrieving item from Keychain");
        alert.text = QStringLiteral("Failed to retrieve login from keychain for service %1 with account name %2.\n\n%3")
                         .arg(item->service, item->account, result.errorString);
        alert.buttons = {QStringLiteral("OK")};
        alert.run();
    }
    return std::nullopt;
}

void GridAction::deleteKeychainPassword() const
{
    const ActionFilePtr actionFile = this->actionFile();
    if (!actionFile || !actionFile->optionsNibNeedsKeychain())
        return;
    const auto item = keychainItem(actionFile, m_extraVariables);
    // A login that another tile still needs is kept, and without an account name there is no item
    // to delete.
    if (!item || isAnotherGridActionUsingKeychainItem(item->service, item->account) || item->account.isNull())
        return;
    const Keychain::Result result = Keychain::deleteGenericPassword(item->service, item->account);
    // A failure is only logged, since remove() has already deleted the row by the time it gets
    // here.
    if (!result.ok())
        Log::error(QStringLiteral("Failed to delete login from keychain for service %1 with account name %2.\n\n%3")
                       .arg(item->service, item->account, result.errorString));
}

bool GridAction::isAnotherGridActionUsingKeychainItem(const QString& service, const QString& keychainAccountName) const
{
    const QList<GridActionPtr> others = GridDatabase::sharedGridDatabase().getActionsForCategory(m_category);
    for (const GridActionPtr& other : others) {
        const ActionFilePtr otherAction = other->actionFile();
        if (!otherAction || !otherAction->optionsNibNeedsKeychain())
            continue;
        // The names are worked out from the other tile's own options. Two tiles whose options give
        // the same service and account share one login, so removing the first must leave it for
        // the second.
        const auto item = keychainItem(otherAction, other->extraVariables());
        if (item && item->service == service && item->account == keychainAccountName)
            return true;
    }
    return false;
}
