#pragma once

#include "Layer.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class CALayerButton;

// The results the program put on the clipboard (links and texts), newest first, kept in the user
// defaults under "RecentlyShared", and the grid's "Recently Shared" button whose menu copies one of
// them again. A record is {"item": string, "title": string, "type": 1 URL or 2 text, "icon": PNG
// bytes}. Main thread only.
class RecentlySharedController : public QObject {
    Q_OBJECT
public:
    static constexpr int MaximumItems = 15;
    // Longer results go to the clipboard but are not remembered: the list is rewritten whole on the
    // main thread at each addition and read at each grid build.
    static constexpr qsizetype MaximumItemLength = 100'000;
    static inline const QString DefaultsKey = QStringLiteral("RecentlyShared");

    static RecentlySharedController& sharedRecentlySharedController();

    // The grid's view; the menu pops up in it. Set before each addRecentlySharedMenuButton().
    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view) { m_contentView = view; }
    // Called for each menu when it closes (the events view takes the grid's clicks again).
    void setMenuDidClose(std::function<void()> didClose) { m_menuDidClose = std::move(didClose); }

    void addRecentlySharedMenuButton(const LayerPtr& gridLayer);
    void addLabel(const QString& text, const LayerPtr& layer);
    // Puts the record first; one whose item is over MaximumItemLength is not stored, and stored ones
    // over it are dropped.
    void addItem(const QVariantMap& record);
    void updatePopupMenu();
    void popupMenu(CALayerButton* sender);
    void redoPbCopy(const QVariantMap& record);
    void clearMenu();

    const std::shared_ptr<CALayerButton>& recentlySharedButton() const { return m_recentlySharedButton; }
    QMenu* recentlySharedMenu() const { return m_recentlySharedMenu; }

    // The stored records that are dictionaries; anything else in the stored value is passed over.
    static QVariantList storedRecords();
    // A record the menu can show: a non-empty title and item, a known type and icon bytes that
    // decode as an image.
    static bool isShowable(const QVariantMap& record);
    // A menu title shows "&" as itself.
    static QString menuTitle(const QString& title);

private:
    RecentlySharedController();
    ~RecentlySharedController() override;
    void updateButtonVisibility();

    std::shared_ptr<CALayerButton> m_recentlySharedButton;
    QPointer<QMenu> m_recentlySharedMenu;
    QPointer<QWidget> m_contentView;
    std::function<void()> m_menuDidClose;
};
