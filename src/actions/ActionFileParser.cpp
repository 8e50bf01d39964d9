/*
 * Finds the actions on disk, parses and validates them, and answers lookups from one cached list.
 * A scan goes through the internal folder and then the user's folder: processPath turns an entry
 * into an action file through ActionHeaderParser, and the validation result is stored on that
 * object. The sharing actions from the library hooks come last. The lookups by name and path, the
 * ordering and the copy naming go through actionFiles(), so they see the list as it was when
 * cached until invalidateActionsCache() drops it. A fresh scan also compares names for duplicates
 * unless that check is switched off.
 */
#include "ActionFileParser.h"

#include "ActionHeaderParser.h"
#include "ActionLibraryHooks.h"
#include "DirectoryLocations.h"

#include "Alert.h"
#include "Log.h"
#include "Scheduler.h"
#include "VisibleNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

ActionFileParser& ActionFileParser::sharedActionFileParser()
{
    static ActionFileParser parser;
    return parser;
}

// Serves the script inside a bundle, whose kind nobody has checked yet; for a single-file action
// processPath makes its own isFile() test and goes straight to parseRegularFile. A missing script
// still runs through the open below, so it is logged, but the caller's failure text stays unset.
ActionFilePtr ActionFileParser::parseFile(const QString& path, bool userScript, QString* failure) const
{
    // Only regular files: opening a pipe or a device named like a script would block or never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        const QString reason = QStringLiteral("The item is not a regular file.");
        Log::error(QStringLiteral("Error reading file at %1\n%2").arg(path, reason));
        if (failure)
            *failure = reason;
        return nullptr;
    }
    // A missing script is no reason of its own: the bundle simply holds no action.
    return parseRegularFile(path, userScript, info.exists() ? failure : nullptr);
}

// Opening, reading and decoding can each fail, and they share one exit that logs the reason and
// hands it to the caller. A null result from the header parser is reported as text that is not
// UTF-8.
ActionFilePtr ActionFileParser::parseRegularFile(const QString& path, bool userScript, QString* reason) const
{
    QFile file(path);
    QString failure;
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes;
        if (readScript(file, &bytes, &failure)) {
            if (ActionFilePtr actionFile = ActionHeaderParser::parseData(bytes, userScript))
                return actionFile;
            failure = QStringLiteral("The file is not valid UTF-8 text.");
        }
    } else {
        failure = file.errorString();
    }
    Log::error(QStringLiteral("Error reading file at %1\n%2").arg(path, failure));
    if (reason)
        *reason = failure;
    return nullptr;
}

// The limit is 16 * 1024 * 1024 = 16777216 bytes: a file of exactly that size is accepted, one
// byte more is refused and the message names 16 MB. A refusal for size also empties the buffer, so
// no partial script is left in it.
bool ActionFileParser::readScript(QFile& file, QByteArray* bytes, QString* failure)
{
    const auto tooLarge = [&] {
        bytes->clear();
        *failure = QStringLiteral("The file is larger than %1 MB, too large for an action script.")
                       .arg(MaxScriptBytes / (1024 * 1024));
        return false;
    };
    if (file.size() > MaxScriptBytes)
        return tooLarge();
    *bytes = file.readAll();
    // readAll() has no failure result of its own; a read that broke off shows only in the file's
    // error state and would otherwise pass for a shorter script.
    if (file.error() != QFileDevice::NoError) {
        *failure = file.errorString();
        return false;
    }
    // It may have grown since its size was read.
    if (bytes->size() > MaxScriptBytes)
        return tooLarge();
    return true;
}

void ActionFileParser::processLine(QStringView line, ActionFile& actionFile) const
{
    ActionHeaderParser::processLine(line, actionFile);
}

bool ActionFileParser::processYesNoField(QStringView value) const
{
    return ActionHeaderParser::processYesNoField(value);
}

QSet<QString> ActionFileParser::processHandlesField(QStringView value) const
{
    return ActionHeaderParser::processHandlesField(value);
}

// The problem text is left untouched when the metadata is valid, so a caller must look at the
// result before using it. With the alert switched on, the call returns only after the alert has
// been answered.
bool ActionFileParser::validateMetaData(const ActionFile& actionFile, bool displayErrors,
                                        QString* validationErrors) const
{
    const QStringList problems = ActionHeaderParser::validationProblems(actionFile);
    if (problems.isEmpty())
        return true;
    const QString text = ActionHeaderParser::problemText(problems);
    if (displayErrors) {
        ActionLibraryHooks::shared().activate();
        Alert alert;
        alert.style = Alert::Style::Critical;
        alert.title = QStringLiteral("Invalid Action Meta Data");
        alert.text = QStringLiteral("The action script you are trying to add contains invalid or missing meta data. "
                                    "The following problems were found:\n\n%1")
                         .arg(text);
        alert.run();
    }
    if (validationErrors)
        *validationErrors = text;
    return false;
}

// For callers that hold just a path. A scan uses the overload below, with the entry its listing
// already knows and a user folder looked up once for the whole scan.
ActionFilePtr ActionFileParser::processPath(const QString& path, QString* failure) const
{
    return processPath(path, QFileInfo(path), DirectoryLocations::userActionsDirectory(), failure);
}

// Null with an empty failure text means that there is no action here: a hidden name, a link,
// another extension, or a bundle without a script. Null with a text means that a script is there
// but could not be read. The installer relies on this difference to choose its message.
ActionFilePtr ActionFileParser::processPath(const QString& path, const QFileInfo& entry,
                                            const QString& userActionsDirectory, QString* failure) const
{
    if (failure)
        failure->clear();
    // Name, parent and extension are cut from the path text. "/x/Tool.QVBundle" gives the name
    // "Tool.QVBundle", the parent "/x" and the extension "qvbundle". A path ending in "/" has an
    // empty name and is refused.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? path : path.sliced(slash + 1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return nullptr;
    const QString parent = slash < 0 ? QString() : path.first(slash);

    // The entry's own type: a link is never followed.
    if (entry.isSymLink())
        return nullptr;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot <= 0 ? QString() : name.sliced(dot + 1).toLower();
    // A comparison of text: only an item directly in the user's folder, with the folder spelled
    // the same way and no trailing slash, counts as a user script.
    const bool userScript = parent == userActionsDirectory;

    ActionFilePtr actionFile;
    if (entry.isFile() && extension == QLatin1String("quorvane")) {
        actionFile = parseRegularFile(path, userScript, failure);
    } else if (entry.isDir() && extension == QLatin1String("qvbundle")) {
        // Python wins when a bundle holds both scripts. With neither, action.rb is tried, found
        // missing, and the bundle yields no action.
        const QString python = path + QStringLiteral("/action.py");
        const bool isPython = QFileInfo::exists(python);
        actionFile = parseFile(isPython ? python : path + QStringLiteral("/action.rb"), userScript, failure);
        if (actionFile) {
            actionFile->setBundlePath(path);
            actionFile->setIsBundle(true);
            actionFile->setIsPythonAction(isPython);
        }
    }
    // For a bundle this is the folder and not the script in it. getActionWithTaskPath compares
    // against this value.
    if (actionFile)
        actionFile->setTaskPath(path);
    return actionFile;
}

void ActionFileParser::scanFolder(const QString& folder, const QString& userActionsDirectory,
                                  QList<ActionFilePtr>& list) const
{
    // Listing order as the system gives it; the listing already knows each entry's own type.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        ActionFilePtr actionFile = processPath(path, it.fileInfo(), userActionsDirectory);
        if (!actionFile)
            continue;
        QString problems;
        const bool valid = validateMetaData(*actionFile, false, &problems);
        actionFile->setMetaValidationFailed(!valid);
        actionFile->setMetaValidationErrors(valid ? QString() : problems);
        // An action with invalid metadata stays in the list, carrying its problem text, as long as
        // its header had a name field. One without a name is dropped, since it could not be looked
        // up.
        if (!actionFile->actionName().isNull())
            list.append(actionFile);
    }
}

QList<ActionFilePtr> ActionFileParser::actionFiles()
{
    if (m_actionsCached)
        return *m_actionsCached;
    QList<ActionFilePtr> list;
    const QString userActions = DirectoryLocations::userActionsDirectory();
    // The order decides who wins when names clash: getActionWithType takes the first match, so an
    // internal action comes before a user's action, and both before a sharing action.
    scanFolder(DirectoryLocations::internalActionsDirectory(), userActions, list);
    scanFolder(userActions, userActions, list);
    if (const auto& sharing = ActionLibraryHooks::shared().sharingServiceActionFiles)
        list.append(sharing());
    if (!m_skipDuplicatesCheck)
        checkForDuplicateActionFiles(list);
    m_actionsCached = std::move(list);
    return *m_actionsCached;
}

void ActionFileParser::invalidateActionsCache()
{
    m_actionsCached.reset();
}

// The first holder of a name goes into the seen set, later ones into the duplicates: A, B, A gives
// the list A. The result is remembered even when it is empty, so a clash that goes away and later
// returns is announced again.
void ActionFileParser::checkForDuplicateActionFiles(const QList<ActionFilePtr>& actionFiles)
{
    QSet<QString> seen;
    QStringList duplicates;
    for (const ActionFilePtr& a : actionFiles) {
        if (seen.contains(a->actionName()))
            duplicates << a->actionName();
        else
            seen.insert(a->actionName());
    }
    const bool changed = !m_lastDuplicateActionFileNames || *m_lastDuplicateActionFileNames != duplicates;
    m_lastDuplicateActionFileNames = duplicates;
    if (!changed || duplicates.isEmpty())
        return;

    // The alert waits for the next turn of the event loop: shown inside the scan, anything it
    // triggers (the preferences rebuild the grid) would rescan in the middle of this one.
    Scheduler::shared().callAfter(0, [names = duplicates] {
        QStringList duplicates;
        for (const QString& name : names)
            duplicates << VisibleNames::oneLine(name);
        Alert alert;
        alert.style = Alert::Style::Critical;
        if (duplicates.size() == 1) {
            alert.title = QStringLiteral("Duplicate action bundles named '%1' detected").arg(duplicates.first());
            alert.text = QStringLiteral("There are currently multiple Quorvane action bundles with the name '%1'.\n\n"
                                        "You must either rename or delete one as each action bundle must have a "
                                        "unique name.")
                             .arg(duplicates.first());
        } else {
            QString list;
            for (const QString& name : duplicates)
                list += QLatin1Char('-') + name + QLatin1Char('\n');
            alert.title = QStringLiteral("Duplicate action bundle names detected");
            alert.text = QStringLiteral("The following action bundles have duplicates with the same name:\n\n%1\n"
                                        "You must either rename or delete the duplicates.")
                             .arg(list);
        }
        const ActionLibraryHooks& hooks = ActionLibraryHooks::shared();
        hooks.activate();
        alert.run();
        hooks.showPreferences(QStringLiteral("User Actions"));
    });
}

QList<ActionFilePtr> ActionFileParser::getUserActionFiles()
{
    QList<ActionFilePtr> result;
    for (const ActionFilePtr& a : actionFiles()) {
        if (a->isUserScript())
            result << a;
    }
    return result;
}

ActionFilePtr ActionFileParser::getActionWithType(const QString& type)
{
    for (const ActionFilePtr& a : actionFiles()) {
        if (a->actionName() == type)
            return a;
    }
    return nullptr;
}

ActionFilePtr ActionFileParser::getActionWithTaskPath(const QString& taskPath)
{
    // Sharing actions have a null task path. Qt's == takes a null string as equal to an empty one,
    // so without the null test an empty path would match the first of them.
    for (const ActionFilePtr& a : actionFiles()) {
        if (!a->taskPath().isNull() && a->taskPath() == taskPath)
            return a;
    }
    return nullptr;
}

QList<ActionFilePtr> ActionFileParser::getActionsWithPreferredOrder(const QStringList& names)
{
    // Works on a copy, so the reordering leaves the cached list as it was.
    QList<ActionFilePtr> ordered = actionFiles();
    const auto& hasAdded = ActionLibraryHooks::shared().hasAddedActionWithType;
    qsizetype front = 0;
    for (const QString& name : names) {
        const ActionFilePtr action = getActionWithType(name);
        if (!action)
            continue;
        // By identity: sharing actions have no task path to compare.
        const qsizetype at = ordered.indexOf(action);
        if (at < 0)
            continue;
        // The first `front` places hold the actions already moved. From A B C D with the names C,
        // A: C is taken from index 2 and put at 0, then A is taken from index 1 and put at 1,
        // giving C A B D. A repeated name is taken out of the front part again, so `front` shrinks
        // by one before it is put back.
        ordered.removeAt(at);
        if (at < front)
            --front;
        if (action->isSharingService() && hasAdded && hasAdded(action->actionName()))
            continue;
        ordered.insert(front++, action);
    }
    return ordered;
}

// If "Copy" and "Copy 2" are taken, the answer is "Copy 3". The loop ends because the set of names
// is finite.
QString ActionFileParser::getUniqueNameForCopiedActionWithPrefix(const QString& prefix)
{
    QSet<QString> names;
    for (const ActionFilePtr& a : actionFiles())
        names.insert(a->actionName());
    if (!names.contains(prefix))
        return prefix;
    for (qint64 n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(prefix).arg(n);
        if (!names.contains(candidate))
            return candidate;
    }
}
