#pragma once

#include "ActionViewController.h"

#include <QLabel>

// An API key of the action's web service, stored with the other option values.
class APIKeyViewController : public ActionViewController {
    Q_OBJECT
public:
    APIKeyViewController();
    static OptionPanelDescription description();

    void displayView() override;
    QLabel* viewTitle() const { return m_viewTitle; }
    QWidget* genericUserImages() const { return m_genericUserImages; }

protected:
    QWidget* createView() override;

private:
    QLabel* m_viewTitle = nullptr;
    QLabel* m_genericUserImages = nullptr;
};
