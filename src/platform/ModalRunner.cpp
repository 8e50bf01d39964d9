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
    QPointer<QWidget> previous = m_current;
    m_current = dialog;
    WindowLevel::set(dialog, WindowLevel::Modal);
    const int result = dialog->exec();
    m_current = previous;
    return result;
}
