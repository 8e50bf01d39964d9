/*
 * Sorts command-line arguments into an ordered list of grid toggles, addresses and file paths.
 * parse() builds the whole object in one pass, resolving relative names against the given folder
 * and setting help and version aside as flags. The query methods filter the list without changing
 * it, and toArguments() turns it back into a command line that a process in another folder can
 * parse.
 */
#include "LaunchArguments.h"

#include "Log.h"
#include "UndecodableNames.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace {
bool hasUrlScheme(const QString& argument)
{
    // A scheme needs two letters at least, so that a path like "C:..." is never taken for one.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(argument).hasMatch();
}
} // namespace

LaunchArguments LaunchArguments::parse(const QStringList& arguments, const QString& workingDirectory)
{
    LaunchArguments result;
    const QDir base(workingDirectory);
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        // The first branch that fits wins, so the order of the tests matters. After "--" only the
        // option tests are switched off: addresses are still recognised, and a second "--" becomes
        // a file name.
        if (!optionsEnded && argument == EndOfOptions) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == HelpOption) {
            result.m_asksForHelp = true;
        } else if (!optionsEnded && argument == VersionOption) {
            result.m_asksForVersion = true;
        } else if (!optionsEnded && argument == ToggleGridOption) {
            result.m_items.append({Kind::ToggleGrid, QString()});
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && !base.exists(argument)) {
            // An argument like "-x" that exists in the working folder skips this branch and
            // becomes a file. The exact options above are matched first, even if a file bears
            // their name.
            Log::warning(QStringLiteral("Unknown option ignored: %1").arg(argument));
        } else if (const std::optional<QByteArray> bytes = UndecodableNames::pathOfAddress(argument)) {
            // Kept as its escaped address, so that no byte of the name is lost on the way.
            result.m_items.append({Kind::File, UndecodableNames::addressOf(*bytes)});
        } else if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            // File managers hand over documents as file addresses; "localhost" is this machine.
            QUrl url(argument);
            const bool onThisMachine = url.host().isEmpty() || url.host() == QLatin1String("localhost");
            // toLocalFile() would put the host before the path, giving "//localhost/home/a"
            // instead of "/home/a", so it is emptied first.
            if (onThisMachine)
                url.setHost(QString());
            if (url.isLocalFile() && onThisMachine)
                result.m_items.append({Kind::File, QDir::cleanPath(url.toLocalFile())});
            else
                Log::warning(QStringLiteral("Not a local file, ignored: %1").arg(argument));
        } else if (hasUrlScheme(argument) && !base.exists(argument)) {
            // The address is kept exactly as given. An existing file named "notes:today" looks
            // like an address too, but the existence test sends it to the file branch.
            result.m_items.append({Kind::Url, argument});
        } else {
            // Existence is not checked here. From /home/u/docs, "../a.quorvane" becomes
            // "/home/u/a.quorvane".
            result.m_items.append({Kind::File, QDir::cleanPath(base.absoluteFilePath(argument))});
        }
    }
    return result;
}

QString LaunchArguments::helpText()
{
    return QStringLiteral("Usage: quorvane [OPTION]... [FILE | ADDRESS]...\n"
                          "Starts Quorvane in the system tray, or hands the files and addresses to the Quorvane that\n"
                          "already runs for this user.\n"
                          "\n"
                          "  FILE             an action (.quorvane script or .qvbundle) to install\n"
                          "  ADDRESS          a quorvane://NAME link: installs the action NAME from the catalogue\n"
                          "\n"
                          "  --toggle-grid    opens the grid, or closes it when it is open\n"
                          "  --run-action FILE...\n"
                          "                   opens the grid to choose an action to run on the files\n"
                          "  --help           shows this text and ends\n"
                          "  --version        shows the version and ends\n"
                          "  --               what follows is a file or an address, even when it begins with \"-\"\n");
}

QString LaunchArguments::versionText()
{
    // QV_VERSION must be a string literal, because it is joined to its neighbours at compile time.
    return QStringLiteral("Quorvane " QV_VERSION "\n");
}

// Tells only whether the option occurred; given twice, it still leaves two items in the list.
bool LaunchArguments::togglesGrid() const
{
    for (const Item& item : m_items) {
        if (item.kind == Kind::ToggleGrid)
            return true;
    }
    return false;
}

QStringList LaunchArguments::urls() const
{
    QStringList out;
    for (const Item& item : m_items) {
        if (item.kind == Kind::Url)
            out << item.value;
    }
    return out;
}

// Command-line order is kept. An entry may be an escaped address instead of a plain path, so
// callers must accept both forms.
QStringList LaunchArguments::files() const
{
    QStringList out;
    for (const Item& item : m_items) {
        if (item.kind == Kind::File)
            out << item.value;
    }
    return out;
}

// Help and version requests are not items and drop out here. From /home/u/docs, "--toggle-grid
// ../a" comes back as "--toggle-grid" and "/home/u/a".
QStringList LaunchArguments::toArguments() const
{
    QStringList out;
    for (const Item& item : m_items) {
        // Paths are absolute by now, so none of them reads as an option.
        out << (item.kind == Kind::ToggleGrid ? ToggleGridOption : item.value);
    }
    return out;
}
