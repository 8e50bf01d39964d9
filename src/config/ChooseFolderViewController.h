#pragma once

#include "ActionViewController.h"

class QLabel;

// The destination folder of a folder tile, stored under "path" as chosen; a leading "~" is shown
// expanded. Each choice is announced with "QVActionOptionsChanged".
class ChooseFolderViewController : public ActionViewController {
    Q_OBJECT
public:
    ChooseFolderViewController();
    static OptionPanelDescription description();

    void displayView() override;
    void showFileOpenDialog();
    QWidget* theView() const;
    QLabel* folderName() const { return m_folderName; }

protected:
    QWidget* createView() override;

private:
    QLabel* m_folderName = nullptr;
};
