#pragma once

#include <QObject>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class SoftwareUpdater;

namespace Ui {
class UpdatesController;
}

// The Updates pane of the preferences window: how often and whether the program looks for a newer
// version of itself, whether the system profile box is on (stored only: nothing is sent), whether beta
// versions count, a check on request, the time of the last check and the program's version.
class UpdatesController : public QObject {
    Q_OBJECT
public:
    static inline const QString ShowBetaVersionsKey = QStringLiteral("ShowBetaVersions");

    // Fills `pane` (in place of what it held) and lives as long as it.
    explicit UpdatesController(QWidget* pane, SoftwareUpdater& updater);
    ~UpdatesController() override;

    void prepareUpdatesPanel();
    void updateLastCheckTime();

    void updatesInterval();
    void automaticallyCheckForUpdates();
    void includeSystemProfile();
    void showBetaVersions();
    void checkForUpdates();

    QLabel* lastCheckedTime() const;
    QLabel* currentVersion() const;
    QComboBox* intervalSelector() const;
    QCheckBox* automaticallyCheckForUpdatesBox() const;
    QCheckBox* includeSystemProfileBox() const;
    QCheckBox* showBetaVersionsBox() const;
    QPushButton* checkForUpdatesButton() const;

    // "Version %1 Build %2" with the program's version and build number.
    static QString versionText();

private:
    std::unique_ptr<Ui::UpdatesController> m_ui;
    SoftwareUpdater& m_updater;
};
