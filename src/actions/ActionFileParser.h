#pragma once

#include "ActionFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The registry of the actions the program can run: the internal actions, the user's installed
// actions and the built-in sharing actions, parsed and validated, cached until invalidated.
// Main thread only.
class ActionFileParser {
public:
    static ActionFileParser& sharedActionFileParser();

    ActionFileParser() = default;
    ActionFileParser(const ActionFileParser&) = delete;
    ActionFileParser& operator=(const ActionFileParser&) = delete;

    // Metadata header.
    // A new action file from a script, or nullptr (logged) when it can't be read or is not UTF-8.
    ActionFilePtr parseFile(const QString& path, bool userScript, QString* failure = nullptr) const;
    // Reads a whole script from an open file, refusing one larger than any script could sensibly
    // be, so a stray huge file never fills memory. False with `failure` set when it can't.
    static bool readScript(QFile& file, QByteArray* bytes, QString* failure);
    static constexpr qint64 MaxScriptBytes = 16 * 1024 * 1024;
    void processLine(QStringView line, ActionFile& actionFile) const;
    bool processYesNoField(QStringView value) const;
    QSet<QString> processHandlesField(QStringView value) const;
    // True when the metadata is complete. Otherwise stores the problem text in
    // `validationErrors` when given, shows it in an alert when `displayErrors`, and answers false.
    bool validateMetaData(const ActionFile& actionFile, bool displayErrors, QString* validationErrors = nullptr) const;

    // Discovery and lookup.
    // An action file for a single-file action or a bundle at `path`, or nullptr; then `failure`, when
    // given, says why a script that is there could not be read (empty for anything else).
    ActionFilePtr processPath(const QString& path, QString* failure = nullptr) const;
    // The cached list, scanning first when none is cached. A copy, so that an invalidation
    // while the caller walks it does no harm.
    QList<ActionFilePtr> actionFiles();
    void invalidateActionsCache();
    bool isCached() const { return m_actionsCached.has_value(); }
    // Warns once per change about action names found more than once. The comparison happens
    // now; the alert and the preferences follow on the next turn of the event loop.
    void checkForDuplicateActionFiles(const QList<ActionFilePtr>& actionFiles);
    QList<ActionFilePtr> getUserActionFiles();
    // The first action whose name equals `type` exactly, else nullptr.
    ActionFilePtr getActionWithType(const QString& type);
    ActionFilePtr getActionWithTaskPath(const QString& taskPath);
    // The named actions first, in the given order, then every other action in list order.
    // A sharing action already on the grid is left out.
    QList<ActionFilePtr> getActionsWithPreferredOrder(const QStringList& names);
    // `prefix`, or "prefix 2", "prefix 3"... whichever no listed action is named.
    QString getUniqueNameForCopiedActionWithPrefix(const QString& prefix);

    // Raised by the installer for the length of an install.
    bool skipDuplicatesCheck() const { return m_skipDuplicatesCheck; }
    void setSkipDuplicatesCheck(bool skip) { m_skipDuplicatesCheck = skip; }
    // The duplicate names of the last check; survives invalidation.
    const std::optional<QStringList>& lastDuplicateActionFileNames() const { return m_lastDuplicateActionFileNames; }

private:
    // `entry` describes the item at `path` without following a link.
    ActionFilePtr processPath(const QString& path, const QFileInfo& entry, const QString& userActionsDirectory,
                              QString* failure = nullptr) const;
    ActionFilePtr parseRegularFile(const QString& path, bool userScript, QString* failure = nullptr) const;
    void scanFolder(const QString& folder, const QString& userActionsDirectory, QList<ActionFilePtr>& list) const;

    std::optional<QStringList> m_lastDuplicateActionFileNames;
    bool m_skipDuplicatesCheck = false;
    std::optional<QList<ActionFilePtr>> m_actionsCached;
};
