#pragma once

#include "ActionFile.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class GridAction;
using GridActionPtr = std::shared_ptr<GridAction>;

// Category ids of the grid.
inline constexpr qint64 FolderOrAppCategoryId = 1;
inline constexpr qint64 ActionsCategoryId = 2;
inline constexpr qint64 SpecialCategoryId = 3;

// One tile of the grid: the action it runs (by name) and what the user chose for it. Grid actions
// are shared by reference (GridActionPtr); copy() makes a new, separate tile.
class GridAction {
public:
    GridAction() = default;
    GridAction(const GridAction&) = delete;
    GridAction& operator=(const GridAction&) = delete;

    // A new, unstored tile for a folder or an application (.desktop file), running `action`
    // or, without one, "Open Application" or "Move Files". Null when the item is neither or
    // the action is not installed.
    static GridActionPtr initWithPath(const QString& path, const ActionFilePtr& action = nullptr);
    // The first character of the title, then of the alphabet, that no stored tile uses as its
    // key; empty when every one is taken.
    static QString defaultServicesKeyForName(const QString& name);
    // The same choice, with `isTaken` saying which keys are in use.
    static QString defaultServicesKeyForName(const QString& name, const std::function<bool(const QString&)>& isTaken);
    // File-system types of volumes that can be remounted (network volumes).
    static bool isNetworkFileSystemType(const QByteArray& type);

    // The same name, key, type, icons, category, position, id and option values; the copy
    // follows its action's icon and shows no question mark.
    GridActionPtr copy() const;
    QString description() const;
    // The installed action of this type, or null.
    ActionFilePtr actionFile() const;
    // The row of the grid database: name, services_key, type, category_id, position,
    // bundled_icon, using_default_icon. An absent key or bundled icon is a null QVariant.
    QVariantMap actionDict() const;

    // Stores the tile as a new grid action with its option values and icon, then rebuilds the
    // grid; false, with nothing stored, when the database refused it. aId stays unchanged.
    bool create();
    bool createWithReload(bool reload);
    // Rewrites the stored row and every option value; no rebuild.
    bool update();
    // Writes only the position, so that newer values stored meanwhile stay.
    bool updatePosition();
    // Sets one option value here and in the database, leaving the others as they are stored.
    bool saveExtraVariable(const QString& name, const QVariant& value);
    bool removeExtraVariable(const QString& name);
    // Deletes the tile with its option values, login and icon, then rebuilds the grid.
    void remove();
    bool stillExists() const;

    // Marks the option values with "network_volume" when "path" lies on a network volume.
    void flagNetworkVolume();
    bool isNetworkVolume() const;
    bool isReferencedPathMissingIncludingNetworkVolumes() const;
    // Never true for a network-volume tile, whose volume may just be unmounted.
    bool isReferencedPathMissing() const;
    bool isFolderOrApp() const;
    // "Open Application", "Move Files" or "Copy Files", installed or not.
    static bool isFolderOrAppType(const QString& type);

    // {password key: password} from the keychain, {"": ""} when the tile keeps no login, or
    // nothing when the keychain has none (with an alert when showing errors).
    std::optional<QVariantMap> retrieveKeychainPassword(bool showingErrors, bool base64Encoded) const;
    // Deletes the tile's login from the keychain unless another tile of its category uses it.
    void deleteKeychainPassword() const;
    bool isAnotherGridActionUsingKeychainItem(const QString& service, const QString& keychainAccountName) const;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString servicesKey() const { return m_servicesKey; }
    void setServicesKey(const QString& servicesKey) { m_servicesKey = servicesKey; }
    QString type() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    // A null string when the tile has no application image.
    QString bundledIcon() const { return m_bundledIcon; }
    void setBundledIcon(const QString& bundledIcon) { m_bundledIcon = bundledIcon; }
    // The full-size icon; a tile read from the database decodes it here on first use.
    QImage icon() const;
    void setIcon(const QImage& icon);
    // Makes icon() read the stored icon on first use instead of now (tiles read from the database).
    void loadIconOnFirstUse() { m_iconPending = true; }
    // The icon for drawing at `pixels`: the stored file decoded at that size (never larger than
    // stored) while the full one is not loaded yet. Never cached, so that nothing saves it.
    QImage iconForDisplaySize(const QSize& pixels) const;
    // The same, except that a stored file not yet read at that size is read on a worker thread: then
    // this answers a null image and `arrived` gets the icon on the main thread (a null one when the
    // file could not be read; the call without `arrived` then gives the fallback icon).
    QImage iconForDisplaySize(const QSize& pixels, const std::function<void(const QImage&)>& arrived) const;
    qint64 category() const { return m_category; }
    void setCategory(qint64 category) { m_category = category; }
    qint64 position() const { return m_position; }
    void setPosition(qint64 position) { m_position = position; }
    qint64 aId() const { return m_aId; }
    void setAId(qint64 aId) { m_aId = aId; }
    const QVariantMap& extraVariables() const { return m_extraVariables; }
    QVariantMap& extraVariables() { return m_extraVariables; }
    void setExtraVariables(const QVariantMap& extraVariables) { m_extraVariables = extraVariables; }
    bool usingDefaultIcon() const { return m_usingDefaultIcon; }
    void setUsingDefaultIcon(bool usingDefaultIcon) { m_usingDefaultIcon = usingDefaultIcon; }
    bool showQuestionMark() const { return m_showQuestionMark; }
    // Also asks the grid to redraw its tiles.
    void setShowQuestionMark(bool showQuestionMark);

private:
    QString m_name;
    QString m_servicesKey;
    QString m_type;
    QString m_bundledIcon;
    mutable QImage m_icon;
    mutable bool m_iconPending = false;
    qint64 m_category = 0;
    qint64 m_position = 0;
    qint64 m_aId = 0;
    QVariantMap m_extraVariables;
    bool m_usingDefaultIcon = false;
    bool m_showQuestionMark = false;
};
