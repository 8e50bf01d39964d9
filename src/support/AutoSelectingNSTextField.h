#pragma once

#include <QLineEdit>

// A key field that keeps its whole content selected: whenever the selection or the cursor moves
// to anything but exactly the first character, all text is selected on the next turn of the
// event loop.
class AutoSelectingNSTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit AutoSelectingNSTextField(QWidget* parent = nullptr);

private:
    void selectionMoved();

    bool m_selectAllPending = false;
};
