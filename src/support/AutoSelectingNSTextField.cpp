/*
 * Turns selection and cursor changes into at most one pending select-all, run by the scheduler
 * instead of inside the signal being handled.
 */
#include "AutoSelectingNSTextField.h"

#include "Scheduler.h"

AutoSelectingNSTextField::AutoSelectingNSTextField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::selectionChanged, this, &AutoSelectingNSTextField::selectionMoved);
    connect(this, &QLineEdit::cursorPositionChanged, this, &AutoSelectingNSTextField::selectionMoved);
}

void AutoSelectingNSTextField::selectionMoved()
{
    if (selectionStart() == 0 && selectionLength() == 1)
        return;
    // Selecting what is already all selected would change nothing (and only signal again).
    const bool allSelected = selectionStart() == 0 && selectionLength() == text().size();
    if (allSelected || text().isEmpty() || m_selectAllPending)
        return;
    // One change can send both signals, so the flag folds them into a single call. Signals from
    // selectAll() itself end at the all-selected test.
    m_selectAllPending = true;
    Scheduler::shared().callAfter(
        0,
        [this] {
            m_selectAllPending = false;
            selectAll();
        },
        this);
}
