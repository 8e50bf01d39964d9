/*
 * Keeps a short history of copied results in the user defaults and shows it as a pop-up menu
 * behind a button in the grid. The defaults hold the only copy of the list: addItem() and
 * clearMenu() rewrite it there, then updatePopupMenu() builds a fresh menu from it and
 * updateButtonVisibility() hides the button when nothing is stored. The button and the menu are
 * made separately, so a result can be added before any grid has a button. Popping the menu up
 * needs a content view set first. Choosing an entry closes the grid and copies that record again.
 */
#include "RecentlySharedController.h"

#include "BundleImages.h"
#include "CALayerButton.h"
#include "EventsHandlerHooks.h"
#include "GridFonts.h"
#include "GridStatusMessageController.h"
#include "LayerTransaction.h"
#include "Log.h"
#include "NotificationController.h"
#include "PasteboardHelpers.h"
#include "TextLayer.h"
#include "UserDefaults.h"
#include "VisibleNames.h"

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <cmath>

namespace {
constexpr int UrlType = 1;
constexpr int TextType = 2;
const QString kItem = QStringLiteral("item");
const QString kTitle = QStringLiteral("title");
const QString kType = QStringLiteral("type");
const QString kIcon = QStringLiteral("icon");

// Answers a null image for a missing icon, a value that is not a byte array, or bytes that do not
// decode; isShowable() relies on that to reject the record.
QImage recordIcon(const QVariantMap& record)
{
    const QVariant icon = record.value(kIcon);
    if (icon.typeId() != QMetaType::QByteArray)
        return {};
    return QImage::fromData(icon.toByteArray());
}

bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}
} // namespace

RecentlySharedController& RecentlySharedController::sharedRecentlySharedController()
{
    // Kept until the program ends, as its menus are.
    static RecentlySharedController* controller = new RecentlySharedController;
    return *controller;
}

RecentlySharedController::RecentlySharedController() = default;

RecentlySharedController::~RecentlySharedController()
{
    delete m_recentlySharedMenu;
}

QVariantList RecentlySharedController::storedRecords()
{
    QVariantList records;
    const QVariantList stored = UserDefaults::standard().arrayForKey(DefaultsKey);
    for (const QVariant& value : stored) {
        // Stored defaults can hold values of other types; dropping them here lets callers use
        // toMap() on each element.
        if (value.typeId() == QMetaType::QVariantMap)
            records.append(value);
    }
    return records;
}

// The type goes through toInt(), so a number stored as text passes too: "2" counts as text, while
// 3 or "x" is refused.
bool RecentlySharedController::isShowable(const QVariantMap& record)
{
    const QVariant title = record.value(kTitle);
    const QVariant item = record.value(kItem);
    if (!isString(title) || title.toString().isEmpty() || !isString(item) || item.toString().isEmpty())
        return false;
    bool typeIsNumber = false;
    const int type = record.value(kType).toInt(&typeIsNumber);
    if (!typeIsNumber || (type != UrlType && type != TextType))
        return false;
    return !recordIcon(record).isNull();
}

QString RecentlySharedController::menuTitle(const QString& title)
{
    return VisibleNames::menuText(title);
}

void RecentlySharedController::addRecentlySharedMenuButton(const LayerPtr& gridLayer)
{
    if (!gridLayer)
        return;
    // Placing, rounding and hiding the button below happen without animation while this scope
    // lives.
    LayerTransaction::Scope noAnimation(true);
    const QImage image = BundleImages::imageNamed(QStringLiteral("recently-shared"));
    auto button = std::make_shared<CALayerButton>();
    button->setIcon(image);
    button->setBounds(QRectF(QPointF(0, 0), BundleImages::sizeOfImageNamed(QStringLiteral("recently-shared"))));
    using C = LayerConstraint;
    button->setConstraints({C(C::MaxY, C::Superlayer, C::MaxY, 11), C(C::MidX, C::Superlayer, C::MidX, -8)});
    button->setTarget(this);
    button->setAction(&RecentlySharedController::popupMenu);
    gridLayer->addSublayer(button);
    // The constraints set the frame only once the layout has run, so it must come before the frame
    // is read.
    gridLayer->layoutIfNeeded();
    const QRectF frame = button->frame();
    // Centring can give fractions. The origin is rounded down and the size up to whole units: x
    // 100.5 becomes 100 and width 20.2 becomes 21.
    button->setFrame(
        QRectF(std::floor(frame.x()), std::floor(frame.y()), std::ceil(frame.width()), std::ceil(frame.height())));
    // Stored before updatePopupMenu(), whose last step works on this member; with the old value it
    // would show or hide the previous grid's button.
    m_recentlySharedButton = button;
    addLabel(QStringLiteral("Recently Shared"), button);
    updatePopupMenu();
    // updateButtonVisibility() leaves the button alone while a status message shows, so an empty
    // list has to hide the new button here as well.
    if (storedRecords().isEmpty())
        button->setHidden(true);
}

void RecentlySharedController::addLabel(const QString& text, const LayerPtr& layer)
{
    auto label = std::make_shared<TextLayer>();
    label->setIgnoreHitTest(true);
    label->setFrame(QRectF(-7, -4, layer->bounds().width(), layer->bounds().height()));
    // The small control size's system font, medium weight, slightly tightened.
    QFont font = GridFonts::systemFont(QFont::Medium);
    label->setFont(font);
    // The factor scales whatever the system size is: 13 gives 11.
    label->setFontSize(GridFonts::systemFontSize() * 11.0 / 13.0);
    label->setLetterSpacing(-0.2);
    label->setForegroundColor(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
    label->setString(text);
    layer->addSublayer(label);
}

// The limit is inclusive: an item of 100,000 UTF-16 units is stored, one of 100,001 is not. Equal
// records are not merged, so the same result added twice takes two places. With 15 stored, a new
// one makes 16 and the oldest, at the end, is dropped.
void RecentlySharedController::addItem(const QVariantMap& record)
{
    const auto tooLong = [](const QVariantMap& entry) {
        return entry.value(kItem).toString().size() > MaximumItemLength;
    };
    if (tooLong(record)) {
        Log::info(QStringLiteral("Recently Shared: a result of %1 characters is not remembered (at most %2)")
                      .arg(record.value(kItem).toString().size())
                      .arg(MaximumItemLength));
        return;
    }
    QVariantList records = storedRecords();
    // Oversized entries go before the count is trimmed, so that they do not push out records that
    // may stay.
    records.removeIf([&tooLong](const QVariant& entry) { return tooLong(entry.toMap()); });
    records.prepend(record);
    // A longer list stored earlier shrinks too.
    while (records.size() > MaximumItems)
        records.removeLast();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(records, DefaultsKey);
    defaults.synchronize();
    updatePopupMenu();
}

void RecentlySharedController::updatePopupMenu()
{
    // Deleted later, not at once: clearMenu() gets here from a signal of this very menu's entry,
    // and the menu must outlive that signal.
    if (m_recentlySharedMenu)
        m_recentlySharedMenu->deleteLater();
    // It has no parent, so this class alone has to delete it, here at the next rebuild or in the
    // destructor.
    auto* menu = new QMenu;
    m_recentlySharedMenu = menu;
    // The callback is looked up when the menu closes, so one set after the menu was built is still
    // called.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        if (m_menuDidClose)
            m_menuDidClose();
    });
    const QVariantList records = storedRecords();
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        if (!isShowable(record))
            continue;
        const QPixmap icon =
            QPixmap::fromImage(recordIcon(record).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        QAction* entry = menu->addAction(QIcon(icon), menuTitle(record.value(kTitle).toString()));
        entry->setData(record);
        // The record is captured by value: the entry copies what it shows, even if the stored list
        // has changed since.
        connect(entry, &QAction::triggered, this, [this, record] { redoPbCopy(record); });
    }
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear Menu"));
    connect(clear, &QAction::triggered, this, &RecentlySharedController::clearMenu);
    updateButtonVisibility();
}

void RecentlySharedController::updateButtonVisibility()
{
    if (!m_recentlySharedButton)
        return;
    // While the status line shows a message, the button stays hidden until the line goes.
    if (GridStatusMessageController::sharedGridStatusMessageController().isShowingStatusMessage())
        return;
    LayerTransaction::Scope noAnimation(true);
    // The test is on stored records, not on the entries the menu could show.
    m_recentlySharedButton->setHidden(storedRecords().isEmpty());
}

// Does nothing until a menu and a content view exist. popup() returns at once, so the choice
// arrives later through the entries' signals.
void RecentlySharedController::popupMenu(CALayerButton* sender)
{
    if (!sender || !m_recentlySharedMenu || !m_contentView)
        return;
    // The layer tree's root fills the content view, with y up.
    const QRectF rect = sender->convertRectToLayer(sender->bounds(), nullptr);
    // Turns the y-up layer position into the widget's y-down one. In a view 400 high, a button
    // whose lower edge is at y 50 gives 400 - 46 = 354, which is 4 below that edge.
    const QPoint local(qRound(rect.x()), qRound(m_contentView->height() - (rect.y() - 4)));
    m_recentlySharedMenu->popup(m_contentView->mapToGlobal(local));
}

void RecentlySharedController::redoPbCopy(const QVariantMap& record)
{
    EventsHandlerHooks::shared().callCloseGrid();
    // Any type other than URL is copied as text; isShowable() has already kept unknown types out
    // of the menu.
    const bool url = record.value(kType).toInt() == UrlType;
    const QString item = record.value(kItem).toString();
    if (url)
        PasteboardHelpers::pasteURL(item);
    else
        PasteboardHelpers::pasteString(item);
    NotificationController::sharedNotificationController().sendNotificationWithName(
        QStringLiteral("Task Finished"),
        QStringLiteral("%1 is now on clipboard").arg(url ? QStringLiteral("URL") : QStringLiteral("Text")), QString(),
        QImage());
}

// Runs from an entry of the menu it replaces. The rebuilt menu holds only "Clear Menu", and the
// button is hidden with it unless a status message is showing.
void RecentlySharedController::clearMenu()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObjectForKey(DefaultsKey);
    defaults.synchronize();
    updatePopupMenu();
    EventsHandlerHooks::shared().callCloseGrid();
}
