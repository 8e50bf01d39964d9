#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

// The look of one add-action menu item: its icon at the left and its title beside it; items
// without an icon (the headings) are lower and dimmed, as are disabled items. The item lights up while
// it is the menu's active item, whether the pointer or the arrow keys made it so. A click hides the
// menu, then triggers the item's action.
class ActionPopupMenuItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 200;
    static constexpr int Height = 35;
    static constexpr int HeadingHeight = 25;

    ActionPopupMenuItemView(QAction* item, const QString& title, const QImage& image, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QImage& image() const { return m_image; }
    bool isHighlighted() const { return m_highlighted; }
    // Headings (no action) never light up.
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    QMenu* menu() const;
    void setHighlighted(bool highlighted);

    QPointer<QAction> m_item;
    QPointer<QMenu> m_watchedMenu;
    QString m_title;
    QImage m_image;
    bool m_highlighted = false;
    bool m_selectable = true;
};
