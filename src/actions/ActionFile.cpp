/*
 * Answers what an action can do and where its parts are, from metadata held in the object's
 * fields. processEvents and setKeyModifiers store comma-separated words and note that the entry
 * was given at all, because a missing entry has its own meaning: clicks and drags count as
 * handled, key modifiers do not. The queries compute their answers from those words on each call.
 * Icons, option panels and editing go through registries, hooks and the desktop, with a fallback
 * or a null result when nothing is found.
 */
#include "ActionFile.h"

#include "ActionHeaderParser.h"
#include "ActionLibraryHooks.h"
#include "OptionPanelRegistry.h"

#include "Alert.h"
#include "BundleLocator.h"
#include "DefaultApplication.h"
#include "ImageHelpers.h"
#include "Log.h"

#include <QFileInfo>

namespace {
// Adds to the list without clearing it, so repeated calls accumulate. Empty pieces are kept:
// "a,,b" gives three words, the middle one empty.
void appendWords(QStringView text, QStringList& words)
{
    for (QStringView piece : text.split(QLatin1Char(',')))
        words.append(ActionHeaderParser::trimBlanksAndTabs(piece).toString());
}
} // namespace

void ActionFile::processEvents(QStringView text)
{
    m_eventsDefined = true;
    appendWords(text, m_events);
}

// The word passed must be in lower case, since only the stored words are lowered before comparing.
bool ActionFile::hasEventWord(const char16_t* word) const
{
    const QString wanted = QString::fromUtf16(word);
    for (const QString& e : m_events) {
        if (e.toLower() == wanted)
            return true;
    }
    return false;
}

bool ActionFile::handlesClicked() const
{
    // Without an events entry the action takes clicks and drags alike; with one, only what it
    // lists. "Dragged" alone makes this false.
    return !m_eventsDefined || hasEventWord(u"clicked");
}

bool ActionFile::handlesDragged() const
{
    return !m_eventsDefined || hasEventWord(u"dragged");
}

bool ActionFile::handlesTestConnection() const
{
    // Unlike clicks and drags, this has to be listed: no events entry means no.
    return hasEventWord(u"testconnection");
}

bool ActionFile::handlesAuthorize() const
{
    return hasEventWord(u"authorize");
}

QSet<QString> ActionFile::handles() const
{
    // The result is never empty: with no types declared it holds just QVNoDragType.
    if (!m_handles.isEmpty())
        return m_handles;
    return {QVNoDragType};
}

QString ActionFile::handlesString() const
{
    // Drag types count only if drags are handled: an action declaring files but listing only
    // "Clicked" reads "Clicks".
    if (!handlesDragged())
        return QStringLiteral("Clicks");
    const QSet<QString> kinds = handles();
    const bool files = kinds.contains(QVFilesDragType);
    const bool text = kinds.contains(QVTextDragType);
    if (files && text)
        return QStringLiteral("Files & Text");
    if (files)
        return QStringLiteral("Files");
    if (text)
        return QStringLiteral("Text");
    return QStringLiteral("Clicks");
}

bool ActionFile::handlesFilesDragType() const
{
    return handles().contains(QVFilesDragType) && handlesDragged();
}

bool ActionFile::handlesTextDragType() const
{
    return handles().contains(QVTextDragType) && handlesDragged();
}

void ActionFile::setKeyModifiers(QStringView text)
{
    m_keyModifiersDefined = true;
    appendWords(text, m_enabledKeyModifiers);
}

bool ActionFile::keyModifierEnabled(ModifierKey key) const
{
    // A missing entry enables no modifier, the opposite of the rule for events.
    if (!m_keyModifiersDefined)
        return false;
    for (const QString& word : m_enabledKeyModifiers) {
        if (ModifierKeys::fromName(word) == key)
            return true;
    }
    return false;
}

bool ActionFile::isEqual(const ActionFile& other) const
{
    // Equality goes by path alone. An action with a null path equals nothing, not even itself.
    return !m_taskPath.isNull() && !other.m_taskPath.isNull() && m_taskPath == other.m_taskPath;
}

QImage ActionFile::defaultIcon()
{
    return ImageHelpers::readImageFile(BundleLocator::pathForResource(QStringLiteral("images/bundle.png")));
}

QImage ActionFile::icon() const
{
    QImage image;
    if (m_isBundle) {
        image = ImageHelpers::readImageFile(m_bundlePath + QStringLiteral("/icon.png"));
    } else if (m_isSharingService) {
        const auto& provider = ActionLibraryHooks::shared().sharingServiceIcon;
        // The hook may be unset; the image then stays null and the default icon is used.
        if (provider)
            image = provider(m_actionName);
        // Stretched to a 512 by 512 square without keeping proportions. A null image skips this
        // and falls through to the default below.
        if (!image.isNull())
            image = image.scaled(512, 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.isNull() ? defaultIcon() : image;
}

bool ActionFile::optionsNibExists() const
{
    // A name alone isn't enough: the registry must also know a panel by it.
    return !m_optionsNib.isNull() && OptionPanelRegistry::shared().hasPanel(m_optionsNib);
}

std::shared_ptr<const OptionPanelDescription> ActionFile::optionPanel() const
{
    if (m_optionsNib.isNull())
        return nullptr;
    return OptionPanelRegistry::shared().panel(m_optionsNib);
}

QObject* ActionFile::newOptionsViewController()
{
    if (!optionsNibExists())
        return nullptr;
    const OptionPanelRegistry& registry = OptionPanelRegistry::shared();
    // A panel can be described without having a widget factory; that case is logged and gives
    // null, so callers must expect null even when optionsNibExists is true.
    if (!registry.hasWidgetFactory(m_optionsNib)) {
        Log::error(
            QStringLiteral("Controller class named %1 not found").arg(m_optionsNib + QStringLiteral("ViewController")));
        return nullptr;
    }
    // The lock gives an empty pointer when no shared_ptr owns this action.
    return registry.newPanelWidget(m_optionsNib, weak_from_this().lock());
}

bool ActionFile::optionsNibNeedsKeychain() const
{
    const auto panel = optionPanel();
    return panel && panel->needsKeychainStorage;
}

// Returns true silently for valid metadata; otherwise shows the collected errors and returns false
// once the alert is closed.
bool ActionFile::checkValidMetadataAndDisplayErrors() const
{
    if (!m_metaValidationFailed)
        return true;
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("Invalid Action Meta Data");
    alert.text = QStringLiteral("This action contains invalid or missing meta data. The following problems were "
                                "found:\n\n%1")
                     .arg(m_metaValidationErrors);
    alert.run();
    return false;
}

QString ActionFile::scriptPath() const
{
    // For a bundle m_taskPath is the folder, so a Python action at "/x/A" gives "/x/A/action.py",
    // and any other bundle "action.rb". For a plain script it is the file itself.
    if (m_isBundle)
        return m_taskPath + (m_isPythonAction ? QStringLiteral("/action.py") : QStringLiteral("/action.rb"));
    return m_taskPath;
}

void ActionFile::editScript() const
{
    editWithDefaultEditor();
}

void ActionFile::editWithDefaultEditor() const
{
    // Scripts open as the text they are: the default application of their own type is this program,
    // which would install them again.
    const QString path = scriptPath();
    const QString editor = DefaultApplication::desktopFileForMimeType(QStringLiteral("text/plain"));
    QString error;
    // This program being the text editor counts as having none. Each failure leaves its reason in
    // error for the log and alert below; only a successful opening returns early.
    if (editor.isEmpty() || QFileInfo(editor).fileName() == QLatin1String("quorvane.desktop"))
        error = QStringLiteral("No application is set to open plain text files. Choose one in the desktop's "
                               "settings for files and applications.");
    else if (DefaultApplication::openFileWithApplication(editor, path, error))
        return;
    Log::error(QStringLiteral("The script at %1 could not be opened for editing: %2").arg(path, error));
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = QStringLiteral("The script could not be opened for editing.");
    alert.text = QStringLiteral("%1\n\n%2").arg(error, path);
    alert.run();
}
