/*
 * Watches the key events of the whole application and runs a hook for each of three shortcuts, and
 * finds certain windows on request. The filter is active from construction to destruction. A
 * recognised key is consumed even if its hook is empty.
 */
#include "ApplicationQuorvane.h"

#include "ModalRunner.h"
#include "ModifierKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

ApplicationQuorvane::ApplicationQuorvane(QObject* parent) : QObject(parent)
{
    // A filter on the application object sees events before their receivers do. The application
    // has to exist by now, or nothing is installed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

ApplicationQuorvane::~ApplicationQuorvane()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

ApplicationQuorvane::Shortcut ApplicationQuorvane::shortcutForKeyEvent(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!ModifierKeys::isDown(ModifierKey::Command, modifiers))
        return Shortcut::None;
    if (event.key() == Qt::Key_Comma)
        return Shortcut::Preferences;
    if (event.key() == Qt::Key_R)
        return Shortcut::ReloadGrid;
    if (event.key() == Qt::Key_D && ModifierKeys::isDown(ModifierKey::Shift, modifiers))
        return Shortcut::DebugConsole;
    return Shortcut::None;
}

bool ApplicationQuorvane::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Both types carry a QKeyEvent, which makes the cast below valid.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const Shortcut shortcut = shortcutForKeyEvent(*static_cast<QKeyEvent*>(event));
    if (shortcut == Shortcut::None)
        return QObject::eventFilter(watched, event);
    // Taking the override keeps menus and shortcuts of the window from acting on the key; the key
    // press that follows is the one acted on, and no widget receives it.
    event->accept();
    // For Ctrl and "," the override ends here and the key press after it runs the hook, so one
    // stroke opens the preferences once.
    if (type == QEvent::ShortcutOverride)
        return true;
    const std::function<void()>* hook = nullptr;
    switch (shortcut) {
    case Shortcut::Preferences:
        hook = &m_hooks.showPrefs;
        break;
    case Shortcut::ReloadGrid:
        hook = &m_hooks.reloadGridWithFade;
        break;
    case Shortcut::DebugConsole:
        hook = &m_hooks.showDebugConsole;
        break;
    case Shortcut::None:
        break;
    }
    // An unset hook is skipped, but the key still counts as handled.
    if (hook && *hook)
        (*hook)();
    return true;
}

QWidget* ApplicationQuorvane::aboutWindow()
{
    const QString name = QCoreApplication::applicationName();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Direct children come in the order they were added, so the name label has to be the first
        // one created in the About window.
        const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (children.isEmpty())
            continue;
        const auto* label = qobject_cast<const QLabel*>(children.first());
        if (label && label->text() == name)
            return window;
    }
    return nullptr;
}

QWidget* ApplicationQuorvane::currentModalWindow()
{
    return ModalRunner::shared().currentModalWindow();
}
