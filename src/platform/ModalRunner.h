#pragma once

#include <QList>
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

    // The two halves of runModal, for windows that are shown modally without a nested loop. The
    // window is shown application-modal, faded in at the modal level above every other window.
    void beginModal(QWidget* window);
    void endModal(QWidget* window);

private:
    QPointer<QWidget> m_current;
    QList<QPointer<QWidget>> m_stack;
};
