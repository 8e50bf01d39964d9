#pragma once

#include "ModifierKeys.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class ActionFile;
class QObject;
struct OptionPanelDescription;
using ActionFilePtr = std::shared_ptr<ActionFile>;

// The drag kinds an action takes (its Handles field).
inline const QString QVFilesDragType = QStringLiteral("QVFilesDragType");
inline const QString QVTextDragType = QStringLiteral("QVTextDragType");
inline const QString QVNoDragType = QStringLiteral("QVNoDragType");

// One action the program can run: an installed script or bundle with the fields of its metadata
// header, or a built-in sharing action. Made by ActionFileParser and shared by reference, so a
// change made by one holder is seen by all.
//
// Text fields are absent when null (QString()); a field that appeared with an empty value is an
// empty, non-null string.
class ActionFile : public std::enable_shared_from_this<ActionFile> {
public:
    ActionFile() = default;

    // Fields of the metadata header.
    const QString& actionName() const { return m_actionName; }
    void setActionName(const QString& v) { m_actionName = v; }
    const QString& actionDescription() const { return m_actionDescription; }
    void setActionDescription(const QString& v) { m_actionDescription = v; }
    const QString& creator() const { return m_creator; }
    void setCreator(const QString& v) { m_creator = v; }
    const QString& url() const { return m_url; }
    void setUrl(const QString& v) { m_url = v; }
    const QString& iconUrl() const { return m_iconUrl; }
    void setIconUrl(const QString& v) { m_iconUrl = v; }
    const QString& optionsNib() const { return m_optionsNib; }
    void setOptionsNib(const QString& v) { m_optionsNib = v; }
    const QString& loginTitle() const { return m_loginTitle; }
    void setLoginTitle(const QString& v) { m_loginTitle = v; }
    const QString& defaultPort() const { return m_defaultPort; }
    void setDefaultPort(const QString& v) { m_defaultPort = v; }
    const QString& uniqueID() const { return m_uniqueID; }
    void setUniqueID(const QString& v) { m_uniqueID = v; }
    const QString& rubyPath() const { return m_rubyPath; }
    void setRubyPath(const QString& v) { m_rubyPath = v; }
    const QString& pythonPath() const { return m_pythonPath; }
    void setPythonPath(const QString& v) { m_pythonPath = v; }
    const QString& authScope() const { return m_authScope; }
    void setAuthScope(const QString& v) { m_authScope = v; }
    const QString& version() const { return m_version; }
    void setVersion(const QString& v) { m_version = v; }
    const QString& minQuorvaneVersion() const { return m_minQuorvaneVersion; }
    void setMinQuorvaneVersion(const QString& v) { m_minQuorvaneVersion = v; }
    bool skipConfig() const { return m_skipConfig; }
    void setSkipConfig(bool v) { m_skipConfig = v; }
    bool runsSandboxed() const { return m_runsSandboxed; }
    void setRunsSandboxed(bool v) { m_runsSandboxed = v; }
    bool skipValidation() const { return m_skipValidation; }
    void setSkipValidation(bool v) { m_skipValidation = v; }
    bool useSelectedItemNameAndIcon() const { return m_useSelectedItemNameAndIcon; }
    void setUseSelectedItemNameAndIcon(bool v) { m_useSelectedItemNameAndIcon = v; }

    // The Handles field as read; empty when no drag kind was named. See handles().
    const QSet<QString>& storedHandles() const { return m_handles; }
    void setHandles(const QSet<QString>& kinds) { m_handles = kinds; }
    const QStringList& events() const { return m_events; }
    void setEvents(const QStringList& words) { m_events = words; }
    const QStringList& enabledKeyModifiers() const { return m_enabledKeyModifiers; }
    void setEnabledKeyModifiers(const QStringList& words) { m_enabledKeyModifiers = words; }
    bool eventsDefined() const { return m_eventsDefined; }
    void setEventsDefined(bool v) { m_eventsDefined = v; }
    bool keyModifiersDefined() const { return m_keyModifiersDefined; }
    void setKeyModifiersDefined(bool v) { m_keyModifiersDefined = v; }

    // Where the action lies and what it is.
    // The script of a single-file action, the folder of a bundle; identifies the action.
    const QString& taskPath() const { return m_taskPath; }
    void setTaskPath(const QString& v) { m_taskPath = v; }
    const QString& bundlePath() const { return m_bundlePath; }
    void setBundlePath(const QString& v) { m_bundlePath = v; }
    bool isBundle() const { return m_isBundle; }
    void setIsBundle(bool v) { m_isBundle = v; }
    bool isPythonAction() const { return m_isPythonAction; }
    void setIsPythonAction(bool v) { m_isPythonAction = v; }
    bool isUserScript() const { return m_isUserScript; }
    void setIsUserScript(bool v) { m_isUserScript = v; }
    bool isSharingService() const { return m_isSharingService; }
    void setIsSharingService(bool v) { m_isSharingService = v; }
    const QString& sharingServiceName() const { return m_sharingServiceName; }
    void setSharingServiceName(const QString& v) { m_sharingServiceName = v; }

    // Result of parsing and validating.
    bool metaDataNotFound() const { return m_metaDataNotFound; }
    void setMetaDataNotFound(bool v) { m_metaDataNotFound = v; }
    bool metaValidationFailed() const { return m_metaValidationFailed; }
    void setMetaValidationFailed(bool v) { m_metaValidationFailed = v; }
    // The problem text of the last validation; null when valid.
    const QString& metaValidationErrors() const { return m_metaValidationErrors; }
    void setMetaValidationErrors(const QString& v) { m_metaValidationErrors = v; }

    // Events and drag kinds.
    // Marks the Events field as present and appends its comma-separated words, trimmed of blanks
    // and tabs (empty words included).
    void processEvents(QStringView text);
    bool handlesClicked() const;
    bool handlesDragged() const;
    bool handlesTestConnection() const;
    bool handlesAuthorize() const;
    // The drag kinds; a set holding only QVNoDragType when none was named.
    QSet<QString> handles() const;
    // "Clicks", "Files", "Text" or "Files & Text".
    QString handlesString() const;
    bool handlesFilesDragType() const;
    bool handlesTextDragType() const;

    // Modifier keys the action distinguishes while dropping.
    void setKeyModifiers(QStringView text);
    bool keyModifierEnabled(ModifierKey key) const;
    bool optionKeyModifierEnabled() const { return keyModifierEnabled(ModifierKey::Option); }
    bool commandKeyModifierEnabled() const { return keyModifierEnabled(ModifierKey::Command); }
    bool shiftKeyModifierEnabled() const { return keyModifierEnabled(ModifierKey::Shift); }
    bool controlKeyModifierEnabled() const { return keyModifierEnabled(ModifierKey::Control); }

    // Same task path; two action files without one (sharing actions) are never equal.
    bool isEqual(const ActionFile& other) const;

    // The bundle's "icon.png", a sharing action's service icon, else the program's "bundle" image.
    QImage icon() const;
    static QImage defaultIcon();

    // The option panel named by OptionsNIB, found in the OptionPanelRegistry.
    bool optionsNibExists() const;
    std::shared_ptr<const OptionPanelDescription> optionPanel() const;
    // A new panel widget from the factory the configuration code registered, owned by the
    // caller; nullptr without a panel (logged when only the widget factory is missing).
    QObject* newOptionsViewController();
    bool optionsNibNeedsKeychain() const;

    // True when valid; otherwise shows the problems in an alert and answers false.
    bool checkValidMetadataAndDisplayErrors() const;

    // The script: "action.py" or "action.rb" in a bundle, the task path of a single file.
    QString scriptPath() const;
    // Opens the script in the desktop's default editor. Nothing is reported when that fails.
    void editScript() const;
    void editWithDefaultEditor() const;

private:
    bool hasEventWord(const char16_t* word) const;

    QString m_actionName;
    QString m_actionDescription;
    QSet<QString> m_handles;
    QStringList m_enabledKeyModifiers;
    QStringList m_events;
    QString m_creator;
    QString m_url;
    QString m_iconUrl;
    QString m_taskPath;
    QString m_bundlePath;
    QString m_optionsNib;
    QString m_loginTitle;
    QString m_defaultPort;
    QString m_sharingServiceName;
    QString m_uniqueID;
    QString m_metaValidationErrors;
    QString m_rubyPath;
    QString m_pythonPath;
    QString m_authScope;
    QString m_version;
    QString m_minQuorvaneVersion;
    bool m_isUserScript = false;
    bool m_metaDataNotFound = false;
    bool m_keyModifiersDefined = false;
    bool m_eventsDefined = false;
    bool m_isBundle = false;
    bool m_skipConfig = false;
    bool m_runsSandboxed = false;
    bool m_skipValidation = false;
    bool m_isSharingService = false;
    bool m_useSelectedItemNameAndIcon = false;
    bool m_metaValidationFailed = false;
    bool m_isPythonAction = false;
};
