/*
 * Writes an action, its event, variables and items into a description file and starts a runner for
 * it. run() has describe() gather everything once and make two texts, a plain one for the file and
 * a masked one for the debug console; runWithTaskDescription() then writes the file, registers the
 * task with the controller and runs it. A task with a grid action reads that action from the
 * database again for each description, while one without relies on its own action file and
 * variables. Once a task has a runner, a further run() goes to a copy.
 */
#include "Task.h"

#include "ActionFileParser.h"
#include "DebugConsole.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"
#include "HttpAccess.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "NotificationController.h"
#include "OptionPanelRegistry.h"
#include "SystemProxy.h"
#include "TaskEngineHooks.h"
#include "TaskRunner.h"
#include "TasksController.h"
#include "UserDefaults.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

// The same four bullets stand for every secret, so the text gives no hint of its length.
const QString Task::MaskedValue = QStringLiteral("\u2022\u2022\u2022\u2022");

namespace {
const QString kPasswordVariable = QStringLiteral("password_variable");
const QString kScopedBookmark = QStringLiteral("scoped_bookmark");
const QColor kBlack(Qt::black);

// On a shared key the value of `from` wins, so the order of the calls in describe() decides which
// source has the last word.
void merge(QVariantMap& into, const QVariantMap& from)
{
    for (auto it = from.begin(); it != from.end(); ++it)
        into.insert(it.key(), it.value());
}

// The program's own actions without a login or a connection test (copying, moving, opening) reach no
// server; every other action may.
bool mayReachNetwork(const ActionFile& action)
{
    if (action.optionsNibNeedsKeychain() || action.handlesTestConnection())
        return true;
    // An unknown internal folder counts as reaching the network. The added slash keeps a sibling
    // folder whose name begins the same way from passing as the internal one.
    const QString internal = QDir::cleanPath(DirectoryLocations::internalActionsDirectory());
    return internal.isEmpty() || !QDir::cleanPath(action.taskPath()).startsWith(internal + QLatin1Char('/'));
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + Task::escaped(text) + QLatin1Char('"');
}

bool keepsTaskDescriptionFiles()
{
    return UserDefaults::standard().boolForKey(QStringLiteral("KeepTaskDescriptionFiles"));
}
} // namespace

std::shared_ptr<Task> Task::create()
{
    return std::shared_ptr<Task>(new Task);
}

Task::Task() = default;

Task::~Task() = default;

QString Task::actionType() const
{
    if (m_gridAction)
        return m_gridAction->type();
    return m_actionFile ? m_actionFile->actionName() : QString();
}

QImage Task::actionIcon() const
{
    if (m_gridAction)
        return m_gridAction->icon();
    return m_actionFile ? m_actionFile->icon() : QImage();
}

// Works in one pass, so the backslashes it adds are not escaped again. A line break becomes a
// backslash and a letter, which keeps each quoted value on one line; a"b becomes a\"b.
QString Task::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Booleans are handled here because QVariant would give "true" and "false". A list of a and b
// becomes a,b, and a type that QVariant can't turn into text becomes empty.
QString Task::textForValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char(','));
    default:
        return value.toString();
    }
}

void Task::run()
{
    // A task runs once; running it again runs a copy, so that the first run keeps its runner.
    if (m_taskRunner) {
        copy()->run();
        return;
    }
    // Whoever held this task (the console's re-run) may let go of it below.
    const std::shared_ptr<Task> self = shared_from_this();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const std::optional<Description> description = describe();
    // Comes after describe(), so the copy carries the grid action and action file that were just
    // read again. It is made even when there is no description to run.
    DebugConsole::shared().setLastRunTask(copy());
    // The console shows the masked form of the very text that runs.
    m_maskedDescription = description ? std::optional<QString>(description->masked) : std::nullopt;
    runWithTaskDescription(description ? std::optional<QString>(description->plain) : std::nullopt);
}

void Task::runWithTaskDescription(const std::optional<QString>& taskDescription)
{
    const QString path = writeTaskDescriptionFile(taskDescription);
    if (path.isEmpty()) {
        // No description (the grid action is gone) runs nothing, silently; a failed write is reported.
        if (taskDescription)
            failToStart();
        return;
    }
    // The path must be set before appendDebugConsoleInfo() reads it. The console heading is
    // written before the runner starts, so it stands ahead of the run's output.
    m_taskDescriptionPath = path;
    m_taskRunner = std::make_unique<TaskRunner>(this);
    TasksController::sharedTasksController().addTask(shared_from_this());
    appendDebugConsoleInfo();
    m_taskRunner->run();
}

// No runner exists at this point, so the failure is announced here: in the console, as a
// notification and as an exit status with success 0.
void Task::failToStart()
{
    const QString line =
        QStringLiteral("The task could not start: its description file could not be written in %1: %2")
            .arg(QDir::toNativeSeparators(DirectoryLocations::applicationSupportDirectory() + QStringLiteral("/Tasks")),
                 m_writeError);
    DebugConsole& console = DebugConsole::shared();
    console.appendDebugOutput(QStringLiteral("\n%1\n").arg(line), QColor(Qt::red));
    const QString type = actionType();
    NotificationController::sharedNotificationController().sendNotificationWithName(
        QStringLiteral("Task Finished"),
        type.isEmpty() ? QStringLiteral("Failed") : QStringLiteral("%1 Failed").arg(type),
        QStringLiteral("Check Debug Console for error output"), actionIcon());
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTaskShowExitStatus"), this,
                                                         {{QStringLiteral("success"), 0}});
    console.showDebugConsole();
}

void Task::appendDebugConsoleInfo()
{
    DebugConsole& console = DebugConsole::shared();
    const QString name = QFileInfo(m_taskDescriptionPath).fileName();
    console.appendBoldDebugOutput(QStringLiteral("\n[Launching task with command line: runner.rb %1]\n\n").arg(name));
    console.appendDebugOutput(QStringLiteral("Task description file %1:\n\n").arg(name), kBlack);
    // When run() has not stored a masked text, describe() runs again, which reads the database
    // and, for a grid action with a login, the keychain once more.
    const std::optional<QString> masked = m_maskedDescription ? m_maskedDescription : generateTaskDescription(true);
    console.appendDebugOutput(masked.value_or(QString()), kBlack);
    console.appendDebugOutput(QStringLiteral("\n"), kBlack);
}

std::optional<QString> Task::generateTaskDescription(bool masked)
{
    const std::optional<Description> description = describe();
    if (!description)
        return std::nullopt;
    return masked ? description->masked : description->plain;
}

// Gathers the variables in layers, a later one overriding an earlier: the task's own, the grid
// action's extras, its keychain password, the option panel's constants, the support folder and
// version, then the proxies. Returns nothing when the grid action or its action file is gone, or
// when a needed password can't be had.
std::optional<Task::Description> Task::describe()
{
    QString itemsText;
    if (!m_items.isEmpty()) {
        QStringList quotedItems;
        for (const QString& item : m_items)
            quotedItems << quoted(item);
        itemsText = QStringLiteral("ITEMS: ") + quotedItems.join(QLatin1Char(' '));
    }

    QVariantMap variables = m_variables;
    if (m_gridAction) {
        GridActionPtr fresh = GridDatabase::sharedGridDatabase().getGridActionWithId(m_gridAction->aId());
        if (!fresh)
            return std::nullopt;
        m_gridAction = fresh;
        m_actionFile = m_gridAction->actionFile();
        if (!m_actionFile) {
            Log::error(QStringLiteral("No installed action named %1 for grid action %2")
                           .arg(m_gridAction->type(), m_gridAction->name()));
            return std::nullopt;
        }
        merge(variables, m_gridAction->extraVariables());
        if (m_actionFile->optionsNibNeedsKeychain()) {
            const std::optional<QVariantMap> password = m_gridAction->retrieveKeychainPassword(false, true);
            if (!password) {
                TaskEngineHooks::shared().callShowEditWindowForAction(m_gridAction);
                return std::nullopt;
            }
            // The marker {"": ""} stands for a login without a password.
            if (!password->isEmpty() && !password->contains(QString())) {
                // The password arrives under a variable name of its own. password_variable records
                // which one, and the masking below relies on it.
                merge(variables, *password);
                variables.insert(kPasswordVariable, password->firstKey());
            }
        }
    } else if (m_actionFile && m_actionFile->optionsNibNeedsKeychain()) {
        // A task without a grid action carries its password in its own variables, and it is
        // Base64-encoded here: abc becomes YWJj. The change is made on the local copy, so
        // m_variables keeps the original value and a second description doesn't encode it twice.
        const auto panel = m_actionFile->optionPanel();
        const QString key = panel && panel->keychainPasswordKey ? panel->keychainPasswordKey(variables) : QString();
        if (!key.isEmpty() && variables.contains(key)) {
            variables.insert(kPasswordVariable, key);
            variables.insert(key, QString::fromLatin1(textForValue(variables.value(key)).toUtf8().toBase64()));
        }
    }
    if (!m_actionFile) {
        Log::error(QStringLiteral("A task without an action cannot run"));
        return std::nullopt;
    }
    if (const auto constants = constantVariablesForActionFile(m_actionFile))
        merge(variables, *constants);
    variables.insert(QStringLiteral("support_folder"), DirectoryLocations::applicationSupportDirectory());
    variables.insert(QStringLiteral("app_version"), QStringLiteral(QV_VERSION));
    merge(variables, proxyVariables(mayReachNetwork(*m_actionFile)));

    QVariantMap maskedVariables = obfuscateVariables(variables);
    const QString passwordKey = variables.value(kPasswordVariable).toString();
    if (!passwordKey.isEmpty() && maskedVariables.contains(passwordKey))
        maskedVariables.insert(passwordKey, MaskedValue);
    return Description{assemble(variables, itemsText), assemble(maskedVariables, itemsText)};
}

// Gives an ACTION line, an EVENT line, one VARIABLE line per entry in key order (QVariantMap is
// sorted) and last the items, for example ITEMS: "/a" "/b c". The scoped_bookmark variable is left
// out of the plain and the masked text alike.
QString Task::assemble(const QVariantMap& variables, const QString& itemsText) const
{
    QString block;
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        if (it.key() == kScopedBookmark)
            continue;
        block += QStringLiteral("VARIABLE: ") + quoted(it.key()) + QLatin1Char(' ') + quoted(textForValue(it.value())) +
                 QLatin1Char('\n');
    }
    // Without items the file ends with the last VARIABLE line's closing quote.
    if (itemsText.isEmpty())
        block = block.trimmed();
    return QStringLiteral("ACTION: ") + quoted(m_actionFile->taskPath()) + QStringLiteral("\nEVENT: ") +
           quoted(m_event) + QLatin1Char('\n') + block + itemsText;
}

// Asks for the proxy of one fixed address per scheme and gives the whole task that answer. The
// scheme is put in front here, so the answers must come without one. Without a proxy the variable
// is left out.
QVariantMap Task::proxyVariables(bool reachesNetwork)
{
    QVariantMap result;
    const auto firstHttpProxy = [reachesNetwork](const QUrl& url) {
        // A set answer ends the search even when it is empty, which then means no proxy. Only an
        // unset one goes on to the network module.
        if (const std::optional<QString> proxy = SystemProxy::httpProxy(url))
            return *proxy;
        // Only the network module can tell; it is loaded for an action that may use what it says.
        NetworkModule* network = reachesNetwork || HttpAccess::isLoaded() ? HttpAccess::module() : nullptr;
        return network ? network->systemHttpProxy(url) : QString();
    };
    const QString http = firstHttpProxy(QUrl(QStringLiteral("http://www.example.com/")));
    if (!http.isEmpty())
        result.insert(QStringLiteral("http_proxy"), QStringLiteral("http://") + http);
    const QString https = firstHttpProxy(QUrl(QStringLiteral("https://www.example.com/")));
    if (!https.isEmpty())
        result.insert(QStringLiteral("https_proxy"), QStringLiteral("https://") + https);
    return result;
}

// Keys are matched exactly and only those present are replaced, so the masked text has the same
// variables as the plain one. A secret under a new name has to be added to this list, unless
// password_variable names it.
QVariantMap Task::obfuscateVariables(const QVariantMap& variables)
{
    static const QStringList secretKeys = {
        QStringLiteral("consumer_key"),     QStringLiteral("consumer_secret"), QStringLiteral("api_key"),
        QStringLiteral("client_id"),        QStringLiteral("client_secret"),   QStringLiteral("access_token"),
        QStringLiteral("refresh_token"),    QStringLiteral("access_key_id"),   QStringLiteral("username"),
        QStringLiteral("unique_client_id"), QStringLiteral("auth_token"),      QStringLiteral("pincode"),
        QStringLiteral("frob_id"),
    };
    QVariantMap result = variables;
    for (const QString& key : secretKeys) {
        if (result.contains(key))
            result.insert(key, MaskedValue);
    }
    return result;
}

// A null path stands for a missing description as well as a failure. runWithTaskDescription()
// tells them apart by the description it passed, and m_writeError carries the reason for a
// failure.
QString Task::writeTaskDescriptionFile(const std::optional<QString>& taskDescription)
{
    m_writeError.clear();
    if (!taskDescription)
        return QString();
    const QString path = generateTaskDescriptionPath();
    if (path.isEmpty()) {
        m_writeError = QStringLiteral("The folder could not be made.");
        return QString();
    }
    // The file may hold passwords: only its owner reads it.
    if (!WholeFile::write(path, taskDescription->toUtf8(), &m_writeError,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Log::error(QStringLiteral("Error writing task description file %1\n%2").arg(path, m_writeError));
        return QString();
    }
    return path;
}

std::optional<QVariantMap> Task::constantVariablesForActionFile(const ActionFilePtr& actionFile)
{
    if (!actionFile)
        return std::nullopt;
    const auto panel = actionFile->optionPanel();
    if (!panel || !panel->constantVariables)
        return std::nullopt;
    return panel->constantVariables();
}

QString Task::tasksDirectory()
{
    const QString support = DirectoryLocations::applicationSupportDirectory();
    if (support.isEmpty())
        return QString();
    const QString path = support + QStringLiteral("/Tasks");
    if (!QDir().mkpath(path)) {
        Log::error(QStringLiteral("Error creating folder at %1\n%2")
                       .arg(path, QStringLiteral("The folder could not be made")));
        return QString();
    }
    // Set on each call, so a folder that was already there with wider permissions is narrowed too.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString Task::generateTaskDescriptionPath()
{
    const QString folder = tasksDirectory();
    if (folder.isEmpty())
        return QString();
    QString path;
    // exists() follows links and is false for a dangling one, hence the second test. The name is
    // only chosen here; writeTaskDescriptionFile() creates the file.
    do {
        path = folder + QStringLiteral("/task-") + randomId();
    } while (QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    return path;
}

QString Task::randomId()
{
    static const QString digits = QStringLiteral("123456789");
    QString id;
    // Five digits from 1 to 9 give 9^5 = 59049 possible names. A draw of 20 gives index 20 % 9 =
    // 2, which is the digit 3.
    for (int i = 0; i < 5; ++i)
        id += digits.at(int(QRandomGenerator::system()->generate() % 9));
    return id;
}

void Task::cleanup()
{
    if (keepsTaskDescriptionFiles())
        return;
    if (m_taskDescriptionPath.isEmpty())
        return;
    QFile file(m_taskDescriptionPath);
    if (!file.remove())
        Log::error(QStringLiteral("Error deleting task description file with path (%1): %2")
                       .arg(m_taskDescriptionPath, file.errorString()));
}

// Takes over what the task was asked to do, not the state of a run: the copy has no runner, file
// path or masked text, so its run() starts afresh.
std::shared_ptr<Task> Task::copy() const
{
    std::shared_ptr<Task> task = create();
    task->m_event = m_event;
    task->m_gridAction = m_gridAction;
    task->m_actionFile = m_actionFile;
    task->m_items = m_items;
    task->m_variables = m_variables;
    return task;
}

// Removes each file whose name begins with "task-", whichever task wrote it. Call it while no task
// is running, as a running task's file would go too.
void Task::removeStaleTaskDescriptionFiles()
{
    if (keepsTaskDescriptionFiles())
        return;
    const QString folder = tasksDirectory();
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // Matched by hand: a name filter is a regular expression, and start-up needs no regular
    // expression library otherwise.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QLatin1String("task-")))
            QFile::remove(dir.filePath(name));
    }
}
