#pragma once

#include "ActionViewController.h"

class QLabel;

// The application of an application tile (a .desktop file), stored under "path"; the field shows
// the entry's name. Each choice is announced with "QVActionOptionsChanged".
class ChooseApplicationViewController : public ActionViewController {
    Q_OBJECT
public:
    ChooseApplicationViewController();
    static OptionPanelDescription description();

    void displayView() override;
    void showFileOpenDialog();
    QWidget* theView() const;
    QLabel* appName() const { return m_appName; }
    // The entry's Name, else the file name without its extension.
    static QString applicationName(const QString& path);

protected:
    QWidget* createView() override;

private:
    QLabel* m_appName = nullptr;
};
