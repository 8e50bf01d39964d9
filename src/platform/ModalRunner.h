#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;

// Every modal run of the program goes through here, so that the current modal window is known
// (windows raised while it runs stay below it).
class ModalRunner {
public:
    static ModalRunner& shared();

    int runModal(QDialog* dialog);
    QWidget* currentModalWindow() const { return m_current; }

private:
    QPointer<QWidget> m_current;
};
