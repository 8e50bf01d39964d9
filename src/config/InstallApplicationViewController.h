#pragma once

#include "ActionViewController.h"

class QCheckBox;

// The two switches of an application installer action, both on unless the user turns them off.
class InstallApplicationViewController : public ActionViewController {
    Q_OBJECT
public:
    InstallApplicationViewController();
    static OptionPanelDescription description();

    void displayView() override;
    QCheckBox* applicationsFolder() const { return m_applicationsFolder; }

protected:
    QWidget* createView() override;

private:
    QCheckBox* m_applicationsFolder = nullptr;
};
