/*
 * Collects the metadata of a new user action in one reused window, then makes the action by
 * copying an existing one under a new header. Two entry points fill the window:
 * developActionWithName() for a template and developActionByCopyingAction() for an installed
 * action. They set m_actionFile, m_gridAction and m_fromTemplate, which createAction() reads when
 * the button is clicked. createAction() checks the input, takes the header from headerText(), has
 * install() make the copy, and only then closes the window and adds the tile. A refusal before
 * that leaves the window open with its fields intact.
 */
#include "DevelopActionController.h"

#include "ui_DevelopActionController.h"

#include "ActionFileParser.h"
#include "ActionFilesController.h"
#include "ActionLibraryHooks.h"
#include "AddActionController.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"

#include "Alert.h"
#include "DialogKeys.h"
#include "NotificationCenter.h"
#include "ProgramWindows.h"
#include "UserDefaults.h"
#include "VisibleNames.h"
#include "WindowLevel.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
// These are more than hints: createAction() writes the placeholder of an empty field into the
// header, so a blank creator gives "# Creator: Your name".
const QString DescriptionPlaceholder = QStringLiteral("Describes what your action will do.");
const QString CreatorPlaceholder = QStringLiteral("Your name");
const QString URLPlaceholder = QStringLiteral("https://www.example.com/~yourname");

QString joinedWords(const QStringList& words)
{
    // Each word brings its own separator and the first one is cut off: Clicked and Dragged give ",
    // Clicked, Dragged", then "Clicked, Dragged". An empty list gives an empty string, which lets
    // headerText() leave the line out.
    QString text;
    for (const QString& word : words)
        text += QStringLiteral(", ") + word;
    return text.mid(2);
}

// One header line: what a person pastes with line breaks stays on it.
QString oneLine(QString text)
{
    // The pair goes first; otherwise a Windows line break would turn into two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
} // namespace

DevelopActionController& DevelopActionController::sharedDevelopActionController()
{
    // Never deleted, so the window is not torn down during static destruction, when the
    // QApplication may be gone.
    static auto* controller = new DevelopActionController;
    return *controller;
}

DevelopActionController::DevelopActionController()
{
    // Builds the window at once, because the control accessors dereference m_ui without a check.
    window();
}

DevelopActionController::~DevelopActionController()
{
    // The window has no parent to delete it. If it is gone already, the QPointer is null and the
    // delete does nothing.
    delete m_window;
}

QWidget* DevelopActionController::window()
{
    // If the window was destroyed elsewhere, the QPointer is null and both the window and m_ui are
    // made anew, so m_ui does not keep pointers to dead controls.
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Window | Qt::WindowCloseButtonHint);
        m_ui = std::make_unique<Ui::DevelopActionController>();
        m_ui->setupUi(m_window);
        m_window->setObjectName(QStringLiteral("DevelopActionWindow"));
        ProgramWindows::setRole(m_window, ProgramWindows::ActionConfig);
        DialogKeys::install(m_window, m_ui->createButton);
        // clicked, unlike toggled, is not emitted by setChecked(). The code that fills the window
        // can therefore set this box without dragsClicked() overwriting the file and text boxes.
        connect(m_ui->supportsDrags, &QCheckBox::clicked, this, &DevelopActionController::dragsClicked);
        connect(m_ui->createButton, &QPushButton::clicked, this, &DevelopActionController::createAction);
        connect(m_ui->cancelButton, &QPushButton::clicked, this, &DevelopActionController::cancel);
    }
    return m_window;
}

QLineEdit* DevelopActionController::actionName() const
{
    return m_ui->actionName;
}
QPlainTextEdit* DevelopActionController::actionDescription() const
{
    return m_ui->actionDescription;
}
QLineEdit* DevelopActionController::actionCreator() const
{
    return m_ui->actionCreator;
}
QLineEdit* DevelopActionController::actionURL() const
{
    return m_ui->actionURL;
}
QCheckBox* DevelopActionController::supportsDrags() const
{
    return m_ui->supportsDrags;
}
QCheckBox* DevelopActionController::supportsClicks() const
{
    return m_ui->supportsClicks;
}
QCheckBox* DevelopActionController::supportsFiles() const
{
    return m_ui->supportsFiles;
}
QCheckBox* DevelopActionController::supportsText() const
{
    return m_ui->supportsText;
}
QCheckBox* DevelopActionController::runsSandboxed() const
{
    return m_ui->runsSandboxed;
}
QCheckBox* DevelopActionController::includeComments() const
{
    return m_ui->includeComments;
}
QComboBox* DevelopActionController::language() const
{
    return m_ui->language;
}
QPushButton* DevelopActionController::createButton() const
{
    return m_ui->createButton;
}
QPushButton* DevelopActionController::cancelButton() const
{
    return m_ui->cancelButton;
}

void DevelopActionController::showWindow()
{
    QWidget* shown = window();
    // Centres the window by moving its top left corner half its size back from the middle of the
    // free screen area: with the middle at (959, 519), a 600 by 400 window goes to (659, 319).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        shown->move(screen->availableGeometry().center() - QPoint(shown->width() / 2, shown->height() / 2));
    WindowLevel::set(shown, WindowLevel::ProgramWindow);
    ActionLibraryHooks::shared().activate();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void DevelopActionController::setPlaceHolderStrings()
{
    m_ui->actionDescription->setPlaceholderText(DescriptionPlaceholder);
    m_ui->actionCreator->setPlaceholderText(CreatorPlaceholder);
    m_ui->actionURL->setPlaceholderText(URLPlaceholder);
}

void DevelopActionController::developActionWithName(const QString& name)
{
    window();
    // Drops what an earlier copy left behind. createAction() looks the template up itself, and
    // without a grid action it hands the result to AddActionController instead of copying a tile.
    m_actionFile = nullptr;
    m_gridAction = nullptr;
    m_fromTemplate = true;
    m_ui->actionName->clear();
    m_ui->actionDescription->clear();
    m_ui->actionCreator->clear();
    m_ui->actionURL->clear();
    // The suggestion is only a placeholder: the field stays empty, and createAction() falls back
    // to this text if nothing is typed.
    m_ui->actionName->setPlaceholderText(name);
    setPlaceHolderStrings();

    m_ui->supportsDrags->setChecked(true);
    m_ui->supportsClicks->setChecked(true);
    m_ui->supportsFiles->setChecked(true);
    m_ui->supportsText->setChecked(false);
    m_ui->runsSandboxed->setChecked(true);
    m_ui->includeComments->setEnabled(true);
    m_ui->includeComments->setChecked(UserDefaults::standard().boolForKey(IncludeDevelopCommentsKey));
    // Also enables the file and text boxes again, which an earlier copy of an action without drags
    // may have left disabled.
    dragsClicked();

    // Undoes the lock that developActionByCopyingAction() puts on the language.
    m_ui->language->setEnabled(true);
    // A title that is neither item leaves no item chosen, and Create then finds no template.
    m_ui->language->setCurrentIndex(
        m_ui->language->findText(UserDefaults::standard().stringForKey(DevelopPreferredLanguageKey)));
    showWindow();
    m_ui->actionName->setFocus();
}

void DevelopActionController::developActionByCopyingAction(const ActionFilePtr& actionFile,
                                                           const GridActionPtr& gridAction)
{
    // Leaves before any member or field changes, so a window already open for another action keeps
    // its contents.
    if (!actionFile || !actionFile->checkValidMetadataAndDisplayErrors())
        return;
    window();
    m_actionFile = actionFile;
    m_gridAction = gridAction;
    m_fromTemplate = false;
    const QString suggested = ActionFileParser::sharedActionFileParser().getUniqueNameForCopiedActionWithPrefix(
        QStringLiteral("%1 Copy").arg(VisibleNames::oneLine(actionFile->actionName())));

    m_ui->actionName->setText(suggested);
    m_ui->actionName->selectAll();
    // The header holds line breaks as a backslash followed by n. They become real breaks for
    // editing, and headerText() turns them back. The local copy is needed because replace()
    // changes the string in place.
    QString description = actionFile->actionDescription();
    m_ui->actionDescription->setPlainText(description.replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    m_ui->actionCreator->setText(actionFile->creator());
    m_ui->actionURL->setText(actionFile->url());
    // The name is set as text and as placeholder, so clearing the field still leaves
    // createAction() a name to use.
    m_ui->actionName->setPlaceholderText(suggested);
    setPlaceHolderStrings();

    m_ui->supportsDrags->setChecked(actionFile->handlesDragged());
    m_ui->supportsClicks->setChecked(actionFile->handlesClicked());
    m_ui->supportsFiles->setChecked(actionFile->handlesFilesDragType());
    m_ui->supportsText->setChecked(actionFile->handlesTextDragType());
    m_ui->runsSandboxed->setChecked(actionFile->runsSandboxed());
    m_ui->includeComments->setChecked(true);
    m_ui->includeComments->setEnabled(false);
    // Set directly rather than through dragsClicked(), which would replace the types just read
    // from the source with its own defaults.
    m_ui->supportsFiles->setEnabled(m_ui->supportsDrags->isChecked());
    m_ui->supportsText->setEnabled(m_ui->supportsDrags->isChecked());

    // The script is copied in the language it has, so the choice is only shown, not offered.
    // headerText() still reads it for the minimum program version.
    m_ui->language->setCurrentIndex(
        m_ui->language->findText(actionFile->isPythonAction() ? QStringLiteral("Python") : QStringLiteral("Ruby")));
    m_ui->language->setEnabled(false);
    showWindow();
    m_ui->actionName->setFocus();
}

void DevelopActionController::dragsClicked()
{
    // Each click resets the types: turning drags on selects files only, and turning them off
    // clears and disables both, so that headerText() writes no Handles line.
    const bool drags = m_ui->supportsDrags->isChecked();
    m_ui->supportsFiles->setChecked(drags);
    m_ui->supportsText->setChecked(false);
    m_ui->supportsFiles->setEnabled(drags);
    m_ui->supportsText->setEnabled(drags);
}

void DevelopActionController::cancel()
{
    window()->close();
}

QString DevelopActionController::nameProblem(const QString& name)
{
    bool control = false;
    // Tabs, carriage returns and line feeds are in the control category; the Unicode line and
    // paragraph separators have categories of their own and need their own tests.
    for (const QChar c : name)
        control = control || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                  c == QChar::ParagraphSeparator;
    // The header reader cuts a value at ": "; the installer names the file after the action, so the
    // name must not name a folder or lead out of the actions folder. Other full stops are fine.
    const QString trimmed = name.trimmed();
    // Blank and dot names are judged after trimming, the rest on the whole text. "Resize v1.2" and
    // "a:b" pass, while "Up: Load" and "in/out" are refused.
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..") || control ||
        name.contains(QStringLiteral(": ")) || name.contains(QLatin1Char('/')))
        return QStringLiteral("An action name can't be blank, \".\" or \"..\", nor hold \": \", \"/\", control "
                              "characters or line breaks.");
    return QString();
}

void DevelopActionController::showCriticalAlert(const QString& title, const QString& text)
{
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = title;
    alert.text = text;
    alert.buttons = {QStringLiteral("OK")};
    alert.run(nullptr);
}

QString DevelopActionController::headerText(const QString& name, const QString& description, const QString& creator,
                                            const QString& url) const
{
    // Needs a source action; createAction() returns early when there is none.
    const ActionFile& source = *m_actionFile;
    const bool files = m_ui->supportsFiles->isChecked();
    const bool text = m_ui->supportsText->isChecked();
    const bool drags = m_ui->supportsDrags->isChecked();
    const bool clicks = m_ui->supportsClicks->isChecked();

    QString handles;
    if (files && text)
        handles = QStringLiteral("Files, Text");
    else if (files)
        handles = QStringLiteral("Files");
    else if (text)
        handles = QStringLiteral("Text");

    QStringList events;
    if (clicks)
        events << QStringLiteral("Clicked");
    if (drags)
        events << QStringLiteral("Dragged");
    // The two boxes alone decide about clicks and drags, whatever the letter case in the source;
    // its other events are carried over. With only clicks ticked, a source listing Dragged and
    // TestConnection gives "Clicked, TestConnection".
    for (const QString& word : source.events()) {
        const QString lower = word.toLower();
        if (lower != QLatin1String("dragged") && lower != QLatin1String("clicked"))
            events << word;
    }
    const QString modifiers = joinedWords(source.enabledKeyModifiers());

    QString header = QStringLiteral("# Quorvane Action Info\n");
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" typed into a value
    // is written as it stands.
    const auto line = [&header](const QString& key, const QString& value) {
        header += QStringLiteral("# %1: %2\n").arg(key, value);
    };
    const auto lineIfSet = [&line](const QString& key, const QString& value) {
        if (!value.isEmpty())
            line(key, value);
    };
    line(QStringLiteral("Name"), name);
    QString oneLineDescription = description;
    // All kinds of line break become a line feed first, so that each one ends up as a single
    // backslash and n and the description stays on one header line.
    oneLineDescription.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    oneLineDescription.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    line(QStringLiteral("Description"), oneLineDescription.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    lineIfSet(QStringLiteral("Handles"), handles);
    line(QStringLiteral("Creator"), oneLine(creator));
    line(QStringLiteral("URL"), oneLine(url));
    lineIfSet(QStringLiteral("OptionsNIB"), source.optionsNib());
    lineIfSet(QStringLiteral("AuthScope"), source.authScope());
    if (source.skipValidation())
        line(QStringLiteral("SkipValidation"), QStringLiteral("Yes"));
    if (source.useSelectedItemNameAndIcon())
        line(QStringLiteral("UseSelectedItemNameAndIcon"), QStringLiteral("Yes"));
    lineIfSet(QStringLiteral("LoginTitle"), source.loginTitle());
    lineIfSet(QStringLiteral("IconURL"), source.iconUrl());
    lineIfSet(QStringLiteral("DefaultPort"), source.defaultPort());
    line(QStringLiteral("Events"), joinedWords(events));
    lineIfSet(QStringLiteral("KeyModifiers"), modifiers);
    line(QStringLiteral("SkipConfig"), source.skipConfig() ? QStringLiteral("Yes") : QStringLiteral("No"));
    line(QStringLiteral("RunsSandboxed"),
         m_ui->runsSandboxed->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
    line(QStringLiteral("Version"), source.version().isEmpty() ? QStringLiteral("1.0") : source.version());
    // Used only when the source states no minimum of its own: 3.5 for Python, 3.0 for any other
    // choice.
    const QString python =
        m_ui->language->currentText() == QLatin1String("Python") ? QStringLiteral("3.5") : QStringLiteral("3.0");
    line(QStringLiteral("MinQuorvaneVersion"),
         source.minQuorvaneVersion().isEmpty() ? python : source.minQuorvaneVersion());
    lineIfSet(QStringLiteral("RubyPath"), source.rubyPath());
    lineIfSet(QStringLiteral("PythonPath"), source.pythonPath());
    return header;
}

void DevelopActionController::createAction()
{
    ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
    if (m_fromTemplate) {
        const QString languageTitle = m_ui->language->currentText();
        ActionFilePtr found;
        if (languageTitle == QLatin1String("Ruby"))
            found = parser.getActionWithType(RubyTemplateName);
        else if (languageTitle == QLatin1String("Python"))
            found = parser.getActionWithType(PythonTemplateName);
        if (!found) {
            showCriticalAlert(QStringLiteral("Could not find action template."),
                              QStringLiteral("You should re-install Quorvane."));
            return;
        }
        m_actionFile = found;
        // Remembered only once the template was found, so a failed lookup does not change the
        // stored preference.
        UserDefaults::standard().setObject(languageTitle, DevelopPreferredLanguageKey);
    }
    if (!m_actionFile)
        return;
    // Done before the lookup of the new name below, so that the uniqueness check does not rest on
    // a stale list.
    parser.invalidateActionsCache();

    const bool drags = m_ui->supportsDrags->isChecked();
    const bool clicks = m_ui->supportsClicks->isChecked();
    if (!drags && !clicks) {
        showCriticalAlert(QStringLiteral("Action must handle at least one event."));
        return;
    }
    // Only an action without clicks must take a dragging type; with clicks ticked as well, none is
    // required.
    if (drags && !clicks && !m_ui->supportsFiles->isChecked() && !m_ui->supportsText->isChecked()) {
        showCriticalAlert(QStringLiteral("Action must handle at least one dragging type."));
        return;
    }

    const QString typed = m_ui->actionName->text().trimmed();
    // Tells an untouched field from one holding only spaces. An empty field takes the placeholder,
    // three spaces stay an empty name that nameProblem() refuses, and " Zip " becomes "Zip".
    const bool blankTyped = typed.isEmpty() && !m_ui->actionName->text().isEmpty();
    const QString name = typed.isEmpty() && !blankTyped ? m_ui->actionName->placeholderText().trimmed() : typed;
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        showCriticalAlert(QStringLiteral("The action's name can't be used."), problem);
        return;
    }
    const QString extension =
        QFileInfo(m_actionFile->isBundle() ? m_actionFile->bundlePath() : m_actionFile->taskPath()).suffix().toLower();
    // The path the copy is expected to get, with the source's extension in lower case. The check
    // below also asks for symbolic links, because exists() follows a link and reports false when
    // its target is missing.
    const QString target = DirectoryLocations::userActionsDirectory() + QLatin1Char('/') +
                           ActionFilesController::safeFileName(name) + QLatin1Char('.') + extension;
    // The installer would replace the file of another action with the same file name.
    if (parser.getActionWithType(name) || QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        showCriticalAlert(QStringLiteral("An action already exists with the same name. Action names must be unique."));
        return;
    }

    const auto fieldOrPlaceholder = [](const QString& text, const QString& placeholder) {
        return text.isEmpty() ? placeholder : text;
    };
    const QString description =
        fieldOrPlaceholder(m_ui->actionDescription->toPlainText(), m_ui->actionDescription->placeholderText());
    const QString creator = fieldOrPlaceholder(m_ui->actionCreator->text(), m_ui->actionCreator->placeholderText());
    const QString url = fieldOrPlaceholder(m_ui->actionURL->text(), m_ui->actionURL->placeholderText());
    const QString header = headerText(name, description, creator, url);

    if (!install(header, name))
        return;

    window()->close();
    // Looked up by the new name, since m_actionFile still refers to the source.
    const ActionFilePtr created = parser.getActionWithType(name);
    if (m_gridAction) {
        GridActionPtr copy = m_gridAction->copy();
        // A tile with an icon of its own keeps it; copy() would make it follow the new action's.
        copy->setUsingDefaultIcon(m_gridAction->usingDefaultIcon());
        // The count serves as the next position: with four tiles at 0 to 3, the copy goes to 4.
        copy->setPosition(GridDatabase::sharedGridDatabase().getNumActionsForCategoryId(ActionsCategoryId));
        copy->setName(name);
        copy->setType(name);
        copy->setCategory(ActionsCategoryId);
        copy->setServicesKey(GridAction::defaultServicesKeyForName(name));
        copy->create();
        if (created)
            created->editScript();
        return;
    }
    // Set before addAction(), so it already holds when the action is added, whatever SkipConfig
    // value the header took from the source.
    if (created)
        created->setSkipConfig(true);
    AddActionController::sharedAddActionController().addAction(created);
    if (created)
        created->editScript();
}

bool DevelopActionController::install(const QString& header, const QString& name)
{
    ActionFilesController& installer = ActionFilesController::sharedActionFilesController();
    // The installer is shared, and both the completion notice and the wait below would otherwise
    // follow somebody else's install. A Create clicked while that wait runs can also arrive here.
    if (installer.isAlreadyInstallingAction()) {
        showCriticalAlert(QStringLiteral("Another action is being installed."),
                          QStringLiteral("Create the action again once that install has ended."));
        return false;
    }
    const QString source = m_actionFile->isBundle() ? m_actionFile->bundlePath() : m_actionFile->taskPath();
    const bool comments = m_ui->includeComments->isChecked();
    bool completed = false;
    // Registered before the install starts, because a script may be finished by the time the call
    // returns. The callback refers to a local variable, so the observer must be removed before
    // this method ends.
    QObject watcher;
    NotificationCenter::defaultCenter().addObserver(&watcher, QVActionSingleInstallCompleted, &installer,
                                                    [&completed](const Notification&) { completed = true; });
    installer.setDisableComments(!comments);
    installer.addActionBundleOrScriptWithPath(source, true, header, name);
    // A bundle folder is copied on a background thread, its window offering Cancel: the install ends
    // on a later turn of the event loop.
    if (installer.isAlreadyInstallingAction()) {
        // Waits in a nested event loop, which keeps windows responsive. Polling every 20 ms for
        // the installer to become idle also ends the wait after a cancelled install; completed
        // then stays false.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!installer.isAlreadyInstallingAction())
                loop.quit();
        });
        poll.start(20);
        loop.exec();
    }
    // The setting belongs to the shared installer and would otherwise carry over to the next
    // install.
    installer.setDisableComments(false);
    NotificationCenter::defaultCenter().removeObserver(&watcher);
    UserDefaults::standard().setBool(comments, IncludeDevelopCommentsKey);
    return completed;
}
