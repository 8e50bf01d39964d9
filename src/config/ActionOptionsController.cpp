/*
 * Puts an action's option panel into the window, fills it and later hands its values back. The
 * content view and grid action must be set before showOptionsForActionFile, which reads both while
 * it places the panel and loads the content. Loading in edit mode can also record the keychain
 * names and password as they stood, and saving compares against that record to decide whether the
 * keychain needs a write. The password goes to the keychain on its own path and is taken out of
 * the values the grid action receives.
 */
#include "ActionOptionsController.h"

#include "ActionLibraryHooks.h"
#include "ActionViewController.h"
#include "Alert.h"
#include "Keychain.h"
#include "Log.h"
#include "OptionPanelRegistry.h"

#include <QBoxLayout>
#include <QWidget>

ActionOptionsController::ActionOptionsController(QObject* parent) : QObject(parent) {}

ActionOptionsController::~ActionOptionsController()
{
    // The QPointer is null when the panel has already been destroyed, so nothing is deleted twice.
    delete m_optionsViewController.data();
}

ActionViewController* ActionOptionsController::optionsViewController() const
{
    return m_optionsViewController;
}

void ActionOptionsController::showOptionsForActionFile(const ActionFilePtr& actionFile, qint64 configType)
{
    if (!actionFile)
        return;
    // The result is a plain QObject. If it is no ActionViewController it is deleted here, and the
    // previous panel, action file and config type stay as they were.
    QObject* made = actionFile->newOptionsViewController();
    auto* panel = qobject_cast<ActionViewController*>(made);
    if (!panel) {
        delete made;
        return;
    }
    m_optionsViewController = panel;
    m_actionFile = actionFile;
    m_configType = configType;

    QWidget* view = panel->view();
    const QSize size = view->size();
    // A fixed size keeps a layout from stretching the panel, so its height stays equal to the
    // amount the window grows by.
    view->setFixedSize(size);
    if (m_contentView) {
        QWidget* window = m_contentView->window();
        const QSize before = window->size();
        if (auto* layout = m_contentView->findChild<QBoxLayout*>(OptionsLayoutName)) {
            layout->addWidget(view, 0, Qt::AlignLeft | Qt::AlignBottom);
        } else {
            // Without a layout the panel stands in the space the growth opens above the bottom row.
            view->setParent(m_contentView);
            // The top is set from the height before the growth. With a content view 300 high and a
            // panel 120 high, the panel spans 267 to 387; once the view has grown to 420, 33
            // remain below it.
            view->move(PanelLeft, m_contentView->height() - PanelBottom);
        }
        view->show();
        // The window keeps its top edge and grows by the panel's height at once.
        window->setMinimumHeight(0);
        // Height limits left by an earlier setFixedSize would clamp the resize, so both are lifted
        // first and the new size is frozen afterwards.
        window->setMaximumHeight(QWIDGETSIZE_MAX);
        window->resize(before.width(), before.height() + size.height());
        window->setFixedSize(window->size());
    }
    // The content must be set before displayView runs, because that call prepares the view from
    // it.
    prepareObjectController();
    setupOptionsViewController();
}

void ActionOptionsController::setupOptionsViewController()
{
    if (m_optionsViewController)
        m_optionsViewController->displayView();
}

void ActionOptionsController::prepareObjectController()
{
    ActionViewController* panel = m_optionsViewController;
    if (!panel || !panel->objectController())
        return;
    QVariantMap content = m_gridAction ? m_gridAction->extraVariables() : QVariantMap();
    panel->objectController()->setContent(content);
    if (m_configType != ConfigTypeEdit || !m_actionFile || !m_actionFile->optionsNibNeedsKeychain() || !m_gridAction)
        return;

    const std::optional<QVariantMap> stored = m_gridAction->retrieveKeychainPassword(true, false);
    if (stored && !stored->contains(QString())) {
        for (auto it = stored->cbegin(); it != stored->cend(); ++it)
            panel->objectController()->setValue(it.key(), it.value());
    }
    // The names are read only after the content is set, since the base panel computes them from
    // the current content.
    m_originalKeychainServiceName = panel->keychainServiceName();
    m_originalKeychainAccountName = panel->keychainAccountName();
    // An absent original is kept apart from an empty password: without one, saveKeychainInfo
    // treats the login as changed and writes it.
    if (stored && !stored->isEmpty())
        m_originalPassword = stored->cbegin().value().toString();
    else
        m_originalPassword.reset();
}

bool ActionOptionsController::validateFields()
{
    if (!m_optionsViewController || (m_actionFile && m_actionFile->skipValidation()))
        return true;
    return m_optionsViewController->validateFields();
}

bool ActionOptionsController::saveOptions(const GridActionPtr& gridAction)
{
    // Having no panel or no grid action counts as success, so an action without options doesn't
    // block a save.
    if (!m_optionsViewController || !gridAction)
        return true;
    // A copy, so that the panel's content keeps the password for another try.
    QVariantMap values = m_optionsViewController->saveOptions();
    if (m_actionFile && m_actionFile->optionsNibNeedsKeychain()) {
        const std::optional<QVariantMap> withoutSecret = saveKeychainInfo(values);
        if (!withoutSecret)
            return false;
        values = *withoutSecret;
    }
    gridAction->setExtraVariables(values);
    return true;
}

std::optional<QVariantMap> ActionOptionsController::saveKeychainInfo(QVariantMap values)
{
    ActionViewController* panel = m_optionsViewController;
    if (!panel || !panel->implementsKeychainMethods()) {
        Log::error(QStringLiteral("Error in saveKeychainInfo: %1 does not implement required keychain methods for "
                                  "controller that returns YES for needsKeychainStorage")
                       .arg(QString::fromLatin1(panel ? panel->metaObject()->className() : "ActionViewController")));
        return std::nullopt;
    }
    const QString passwordKey = panel->keychainPasswordKey();
    const QVariant password = values.value(passwordKey);
    // With a blank password there is nothing to store: the key is dropped and the call succeeds
    // without touching the keychain.
    if (OptionPanelDescription::isBlank(password)) {
        values.remove(passwordKey);
        return values;
    }
    const QString service = panel->keychainServiceName();
    const QString account = panel->keychainAccountName();
    const QString secret = password.toString();
    // The names count as well as the password. If only the account goes from "ann" to "bob", the
    // same password is still written, now under "bob".
    const bool changed = service != m_originalKeychainServiceName || account != m_originalKeychainAccountName ||
                         !m_originalPassword || secret != *m_originalPassword;
    if (changed) {
        // The store replaces the item in one step, so a failed write leaves the stored password.
        const Keychain::Result result = Keychain::storeGenericPassword(service, account, secret);
        if (!result.ok()) {
            ActionLibraryHooks::shared().activate();
            Alert alert;
            alert.style = Alert::Style::Critical;
            alert.title = QStringLiteral("Error saving to Keychain");
            alert.text = QStringLiteral("Failed to store login for service %1 with account %2 in keychain.\n\n%3")
                             .arg(service, account, result.errorString);
            alert.buttons = {QStringLiteral("OK")};
            alert.run();
            return std::nullopt;
        }
    }
    // Reached both after a write and when nothing changed, so the password is removed in either
    // case.
    values.remove(passwordKey);
    return values;
}
