#include "DialogKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {
class DialogKeyFilter : public QObject {
public:
    DialogKeyFilter(QWidget* window, QAbstractButton* defaultButton)
        : QObject(window), m_window(window), m_defaultButton(defaultButton)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool closes = (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) ||
                            (key->key() == Qt::Key_W && modifiers == Qt::ControlModifier);
        if (closes) {
            m_window->close();
            return true;
        }
        const bool presses = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                             modifiers == Qt::NoModifier && m_defaultButton && m_defaultButton->isEnabled() &&
                             m_defaultButton->isVisible();
        if (presses) {
            // Even with another button focused (as a click on it leaves it): Space presses that one.
            m_defaultButton->click();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QAbstractButton> m_defaultButton;
};
} // namespace

namespace DialogKeys {
void install(QWidget* window, QAbstractButton* defaultButton)
{
    if (!window)
        return;
    // Keys unused by the focused control travel up to the window, whose filters see them there.
    window->installEventFilter(new DialogKeyFilter(window, defaultButton));
}
} // namespace DialogKeys
