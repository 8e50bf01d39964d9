#include "ModalRunner.h"

#include "WindowLevel.h"

#include <QDialog>

ModalRunner& ModalRunner::shared()
{
    static ModalRunner runner;
    return runner;
}

int ModalRunner::runModal(QDialog* dialog)
{
    beginModal(dialog);
    const int result = dialog->exec();
    endModal(dialog);
    return result;
}

void ModalRunner::beginModal(QWidget* window)
{
    if (!window)
        return;
    // Shown transparent and made opaque only once it is on top, so that it never flashes below
    // the program's other windows while its level changes.
    window->setWindowOpacity(0);
    if (!window->isVisible()) {
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
    }
    // The level is set before the window becomes current: afterwards it can't be changed.
    WindowLevel::set(window, WindowLevel::Modal);
    window->raise();
    window->activateWindow();
    window->setWindowOpacity(1);
    m_stack.append(m_current);
    m_current = window;
}

void ModalRunner::endModal(QWidget* window)
{
    if (m_current != window)
        return;
    m_current = m_stack.isEmpty() ? nullptr : m_stack.takeLast();
}
