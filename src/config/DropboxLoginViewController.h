#pragma once

#include "ActionViewController.h"

class QLabel;

// The user's ID of the file-sharing service, stored with the other option values, and a button
// to the maker's help page.
class DropboxLoginViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString HelpPath = QStringLiteral("/quorvane/destinations/help/dropbox.php");

    DropboxLoginViewController();
    static OptionPanelDescription description();

    void displayView() override;
    void dropboxHelp();
    QLabel* viewTitle() const { return m_viewTitle; }
    QLabel* loginImage() const { return m_loginImage; }

protected:
    QWidget* createView() override;

private:
    QLabel* m_viewTitle = nullptr;
    QLabel* m_loginImage = nullptr;
};
