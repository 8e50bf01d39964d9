#pragma once

#include <QString>
#include <QStringList>

// The command line of a launch, as the running program needs it: addresses, files to open and the
// grid toggle. Paths are made absolute against the launching process's folder, because a second
// launch hands them to a program that runs in another folder.
class LaunchArguments {
public:
    enum class Kind { ToggleGrid, Url, File };
    struct Item {
        Kind kind;
        // The address or the absolute path; empty for ToggleGrid. A path whose bytes would not survive
        // text is an escaped "file:" address (see UndecodableNames).
        QString value;
        bool operator==(const Item&) const = default;
    };

    // `arguments` without the program's name. Unknown options are logged and dropped; an argument
    // that names an existing file is a file even when it begins with "-", and after "--" nothing is
    // an option.
    static LaunchArguments parse(const QStringList& arguments, const QString& workingDirectory);

    // "--help" or "--version" was given: the launch only prints its text and ends, whatever else the
    // command line holds.
    bool asksForHelp() const { return m_asksForHelp; }
    bool asksForVersion() const { return m_asksForVersion; }
    static QString helpText();
    static QString versionText();

    const QList<Item>& items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool togglesGrid() const;
    QStringList urls() const;
    QStringList files() const;
    // The normalised command line, for handing to the running program.
    QStringList toArguments() const;

    static inline const QString ToggleGridOption = QStringLiteral("--toggle-grid");
    static inline const QString EndOfOptions = QStringLiteral("--");
    static inline const QString HelpOption = QStringLiteral("--help");
    static inline const QString VersionOption = QStringLiteral("--version");

private:
    QList<Item> m_items;
    bool m_asksForHelp = false;
    bool m_asksForVersion = false;
};
