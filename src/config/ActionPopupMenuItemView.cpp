/*
 * Draws one row of a menu and keeps its highlight in step with the menu's active action. The
 * pointer makes the row's action active through enterEvent, while moves made by the keys come back
 * through the menu's hovered signal; both end in setHighlighted, which repaints on a change. The
 * signal is connected when the row is moved under a menu, so the row follows whichever menu holds
 * it.
 */
#include "ActionPopupMenuItemView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

ActionPopupMenuItemView::ActionPopupMenuItemView(QAction* item, const QString& title, const QImage& image,
                                                 QWidget* parent)
    : QWidget(parent), m_item(item), m_title(title), m_image(image)
{
    // sizeHint depends on the image, which the initialiser list has already set: 200 by 35 with an
    // image, 200 by 25 without.
    setFixedSize(sizeHint());
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

QSize ActionPopupMenuItemView::sizeHint() const
{
    return QSize(Width, m_image.isNull() ? HeadingHeight : Height);
}

void ActionPopupMenuItemView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPalette palette = QApplication::palette("QMenu");
    if (m_highlighted)
        painter.fillRect(event->rect(), palette.color(QPalette::Active, QPalette::Highlight));

    QFont font = QApplication::font("QMenu");
    painter.setFont(font);
    QColor color = m_image.isNull() || !isEnabled() ? palette.color(QPalette::Disabled, QPalette::Text)
                                                    : palette.color(QPalette::Active, QPalette::Text);
    // The highlight colour is chosen last so that it overrides the dimmed or normal one and stays
    // readable on the filled background.
    if (m_highlighted)
        color = palette.color(QPalette::Active, QPalette::HighlightedText);
    painter.setPen(color);

    // Sizes are in logical units: an image 64 pixels wide with a ratio of 2 counts as 32. The
    // title then starts at 57 and is 133 wide, ending 10 short of the right edge.
    const int imageWidth = m_image.isNull() ? 0 : int(m_image.deviceIndependentSize().width());
    const int imageHeight = m_image.isNull() ? 0 : int(m_image.deviceIndependentSize().height());
    // The title's box, 18 points high, centred a little above the middle.
    const QRect titleRect = m_image.isNull() ? QRect(13, height() / 2 - 12, Width - 35, 18)
                                             : QRect(imageWidth + 25, height() / 2 - 9, Width - imageWidth - 35, 18);
    const QString shown = painter.fontMetrics().elidedText(m_title, Qt::ElideRight, titleRect.width());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shown);

    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The icon stands on the bottom edge; one 32 high in a row of 35 starts at 3.
        painter.drawImage(QRect(10, height() - imageHeight, imageWidth, imageHeight), m_image);
    }
}

void ActionPopupMenuItemView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_selectable || !isEnabled())
        return;
    // The pointer and the keys share one active item.
    if (QMenu* shownIn = menu())
        shownIn->setActiveAction(m_item);
    // Needed when the row has no menu; if the menu's signal has already lit the row, this does
    // nothing.
    setHighlighted(true);
}

void ActionPopupMenuItemView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    QMenu* shownIn = menu();
    // The active action is cleared only while it is still this row's, so a neighbour that has
    // become active in the meantime keeps its highlight.
    if (shownIn && m_item && shownIn->activeAction() == m_item)
        shownIn->setActiveAction(nullptr);
    setHighlighted(false);
}

void ActionPopupMenuItemView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The flag is reset directly, as a hidden row needs no repaint; the row is unlit when the menu
    // opens again.
    m_highlighted = false;
}

bool ActionPopupMenuItemView::event(QEvent* event)
{
    // The menu reports the item the arrow keys moved to as hovered.
    if (event->type() == QEvent::ParentChange && menu() != m_watchedMenu) {
        // Without this, the former menu would go on changing the highlight after the row has moved
        // to another one.
        if (m_watchedMenu)
            disconnect(m_watchedMenu, &QMenu::hovered, this, nullptr);
        m_watchedMenu = menu();
        if (m_watchedMenu)
            connect(m_watchedMenu, &QMenu::hovered, this,
                    [this](QAction* item) { setHighlighted(m_selectable && item && item == m_item); });
    }
    return QWidget::event(event);
}

QMenu* ActionPopupMenuItemView::menu() const
{
    // Finds the nearest enclosing menu, however deeply the row is nested; callers must allow for
    // null.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* found = qobject_cast<QMenu*>(parent))
            return found;
    }
    return nullptr;
}

void ActionPopupMenuItemView::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void ActionPopupMenuItemView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selectable || !isEnabled() || !m_item || !m_item->isEnabled())
        return;
    // Code run by hiding the menu may delete the action, so a guarded local copy is taken and
    // checked again before the trigger.
    const QPointer<QAction> item = m_item;
    // The menu stops tracking first, then the item's action runs.
    if (QMenu* shownIn = menu())
        shownIn->hide();
    if (item)
        item->trigger();
}
