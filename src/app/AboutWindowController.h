#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace Ui {
class AboutWindowController;
}

// The program's About window: its name (the first label, by which the application object finds the
// window), version and a line on what it does. Made on first showing; closing only hides it.
class AboutWindowController : public QObject {
    Q_OBJECT
public:
    static AboutWindowController& sharedAboutWindowController();

    AboutWindowController();
    ~AboutWindowController() override;

    QWidget* window();
    // Brings the window to the front and makes it key.
    void showWindow();

private:
    std::unique_ptr<Ui::AboutWindowController> m_ui;
    QPointer<QWidget> m_window;
};
