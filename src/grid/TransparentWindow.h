#pragma once

#include <QWidget>

// The base of the program's transparent panels: a frameless, translucent, shadowless tool window
// that stays on top at level 24, does not take the focus when shown, shows on every workspace and is
// kept out of task bars and pagers.
class TransparentWindow : public QWidget {
    Q_OBJECT
public:
    explicit TransparentWindow(const QRect& contentRect = QRect(), QWidget* parent = nullptr);

    // The view that fills the window; the window owns it.
    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view);

    // Whether the window lets every mouse event through to what lies beneath it.
    bool ignoresMouseEvents() const;
    void setIgnoresMouseEvents(bool ignores);
    // While hidden: gives up the native window and its buffers, which the next show makes again.
    void releaseWindowBuffers();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // X11 only: the window manager keeps the window on every workspace.
    void showOnAllWorkspaces();
    // X11 only: the window takes the mouse over its whole area, at any size.
    void clearInputShape();

    QWidget* m_contentView = nullptr;
};
