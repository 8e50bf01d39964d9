/*
 * Fills the preferences pane with its form and ties the controls to the updater and the user
 * defaults. prepareUpdatesPanel carries the stored state into the controls; the slots carry a
 * user's change the other way, into the updater or the defaults, and then synchronize the
 * defaults. The slots hang on signals that setting a control from code does not send, so filling
 * the panel never writes settings back. The interval selector works in seconds held as item data,
 * and can be used only while automatic checks are on.
 */
#include "UpdatesController.h"

#include "ui_UpdatesController.h"

#include "SoftwareUpdater.h"
#include "UserDefaults.h"

#include <QLayout>
#include <QLocale>

namespace {
// The pop-up's items, in their order: hourly to monthly, in seconds.
constexpr qint64 Intervals[] = {3600, 86400, 604800, 2592000};
} // namespace

UpdatesController::UpdatesController(QWidget* pane, SoftwareUpdater& updater)
    : QObject(pane), m_ui(std::make_unique<Ui::UpdatesController>()), m_updater(updater)
{
    auto* content = new QWidget(pane);
    m_ui->setupUi(content);
    if (QLayout* layout = pane->layout()) {
        // takeAt hands the item over, and deleting an item does not delete its widget, so both are
        // deleted. The new content is not in the layout yet and so is not swept away with the old.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }
    // Seconds are matched to items by position alone, so the form must list its entries in the
    // order of Intervals and have no more than it has: the second item gets 86400, a day.
    for (int i = 0; i < m_ui->intervalSelector->count(); ++i)
        m_ui->intervalSelector->setItemData(i, Intervals[i]);

    // activated and clicked come from the user's input, not from setCurrentIndex or setChecked,
    // which prepareUpdatesPanel uses.
    connect(m_ui->intervalSelector, &QComboBox::activated, this, &UpdatesController::updatesInterval);
    connect(m_ui->automaticallyCheckForUpdates, &QCheckBox::clicked, this,
            &UpdatesController::automaticallyCheckForUpdates);
    connect(m_ui->includeSystemProfile, &QCheckBox::clicked, this, &UpdatesController::includeSystemProfile);
    connect(m_ui->showBetaVersions, &QCheckBox::clicked, this, &UpdatesController::showBetaVersions);
    connect(m_ui->checkForUpdates, &QPushButton::clicked, this, &UpdatesController::checkForUpdates);
    // Has to come after the item data is set, because it finds the interval by that data.
    prepareUpdatesPanel();
}

UpdatesController::~UpdatesController() = default;

QString UpdatesController::versionText()
{
    // QV_BUILD_NUMBER must be defined as a quoted string, as QStringLiteral takes only a literal.
    return QStringLiteral("Version %1 Build %2")
        .arg(SoftwareUpdater::programVersion(), QStringLiteral(QV_BUILD_NUMBER));
}

void UpdatesController::prepareUpdatesPanel()
{
    // An interval that is not among the items, such as 7200, gives index -1 and leaves the
    // selector without a choice.
    m_ui->intervalSelector->setCurrentIndex(m_ui->intervalSelector->findData(m_updater.updateCheckInterval()));
    updateLastCheckTime();
    const bool automatic = m_updater.automaticallyChecksForUpdates();
    m_ui->automaticallyCheckForUpdates->setChecked(automatic);
    m_ui->intervalSelector->setEnabled(automatic);
    m_ui->includeSystemProfile->setChecked(m_updater.sendsSystemProfile());
    m_ui->showBetaVersions->setChecked(UserDefaults::standard().boolForKey(ShowBetaVersionsKey));
    m_ui->currentVersion->setText(versionText());
}

void UpdatesController::updateLastCheckTime()
{
    const QDateTime last = m_updater.lastUpdateCheckDate();
    const QLocale locale;
    // Turned to local time before it is split, so that a check near midnight shows the date that
    // belongs to the time beside it.
    const QString when = last.isValid()
                             ? locale.toString(last.toLocalTime().date(), QLocale::LongFormat) + QLatin1Char(' ') +
                                   locale.toString(last.toLocalTime().time(), QLocale::ShortFormat)
                             : QStringLiteral("Not yet checked");
    m_ui->lastCheckedTime->setText(QStringLiteral("Last Check: %1").arg(when));
    // Drawn in the disabled text colour until there was a check.
    m_ui->lastCheckedTime->setEnabled(last.isValid());
}

void UpdatesController::updatesInterval()
{
    const QVariant seconds = m_ui->intervalSelector->currentData();
    // With no current item there is no data, and the stored interval stays instead of becoming 0.
    if (seconds.isValid())
        m_updater.setUpdateCheckInterval(seconds.toLongLong());
    UserDefaults::standard().synchronize();
}

void UpdatesController::automaticallyCheckForUpdates()
{
    const bool on = m_ui->automaticallyCheckForUpdates->isChecked();
    m_updater.setAutomaticallyChecksForUpdates(on);
    m_ui->intervalSelector->setEnabled(on);
    UserDefaults::standard().synchronize();
}

void UpdatesController::includeSystemProfile()
{
    m_updater.setSendsSystemProfile(m_ui->includeSystemProfile->isChecked());
    UserDefaults::standard().synchronize();
}

void UpdatesController::showBetaVersions()
{
    const bool on = m_ui->showBetaVersions->isChecked();
    UserDefaults::standard().setBool(on, ShowBetaVersionsKey);
    // The tag is set before the check starts, so that this check already counts beta versions.
    // Switching off only clears the tags and starts no check.
    if (on) {
        m_updater.setAllowedTags({QStringLiteral("beta")});
        m_updater.checkForUpdatesInBackground();
        updateLastCheckTime();
    } else {
        m_updater.setAllowedTags({});
    }
    UserDefaults::standard().synchronize();
}

void UpdatesController::checkForUpdates()
{
    m_updater.checkForUpdates();
    updateLastCheckTime();
    UserDefaults::standard().synchronize();
}

QLabel* UpdatesController::lastCheckedTime() const
{
    return m_ui->lastCheckedTime;
}

QLabel* UpdatesController::currentVersion() const
{
    return m_ui->currentVersion;
}

QComboBox* UpdatesController::intervalSelector() const
{
    return m_ui->intervalSelector;
}

QCheckBox* UpdatesController::automaticallyCheckForUpdatesBox() const
{
    return m_ui->automaticallyCheckForUpdates;
}

QCheckBox* UpdatesController::includeSystemProfileBox() const
{
    return m_ui->includeSystemProfile;
}

QCheckBox* UpdatesController::showBetaVersionsBox() const
{
    return m_ui->showBetaVersions;
}

QPushButton* UpdatesController::checkForUpdatesButton() const
{
    return m_ui->checkForUpdates;
}
