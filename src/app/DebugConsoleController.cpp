#include "DebugConsoleController.h"

#include "ui_DebugConsoleController.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "Alert.h"
#include "Task.h"
#include "TaskEngineHooks.h"
#include "WindowLevel.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QWidget>

DebugConsoleController& DebugConsoleController::sharedDebugConsoleController()
{
    static DebugConsoleController* console = [] {
        auto* c = new DebugConsoleController;
        DebugConsole::setShared(c);
        return c;
    }();
    return *console;
}

DebugConsoleController::DebugConsoleController()
    : m_ui(std::make_unique<Ui::DebugConsoleController>()), m_window(new QWidget(nullptr, Qt::Window))
{
    m_ui->setupUi(m_window);
    // The log only ever grows at its end; keep it cheap for long outputs.
    m_ui->debugOutput->document()->setUndoRedoEnabled(false);
    connect(m_ui->clearButton, &QPushButton::clicked, this, &DebugConsoleController::clear);
    connect(m_ui->editLast, &QPushButton::clicked, this, &DebugConsoleController::editLast);
    connect(m_ui->rerunLast, &QPushButton::clicked, this, &DebugConsoleController::rerunLast);
}

DebugConsoleController::~DebugConsoleController()
{
    if (&DebugConsole::shared() == this)
        DebugConsole::setShared(nullptr);
    delete m_window;
}

QPlainTextEdit* DebugConsoleController::debugOutput() const
{
    return m_ui->debugOutput;
}

QPushButton* DebugConsoleController::editLastButton() const
{
    return m_ui->editLast;
}

QPushButton* DebugConsoleController::rerunLastButton() const
{
    return m_ui->rerunLast;
}

void DebugConsoleController::showDebugConsole()
{
    if (m_window->isVisible())
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    WindowLevel::set(m_window, WindowLevel::ProgramWindow);
    ActionLibraryHooks::shared().activate();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    TaskEngineHooks::shared().callCloseGridWithoutSlowAnimation();
}

void DebugConsoleController::appendDebugOutput(const QString& text, const QColor& color)
{
    append(text, false, color);
}

void DebugConsoleController::appendBoldDebugOutput(const QString& text)
{
    m_ui->editLast->setEnabled(true);
    m_ui->rerunLast->setEnabled(true);
    append(text, true, QColor());
}

void DebugConsoleController::append(const QString& text, bool bold, const QColor& color)
{
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    if (color.isValid())
        format.setForeground(color);
    QTextCursor cursor(m_ui->debugOutput->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, format);
    scrollToBottom();
}

void DebugConsoleController::scrollToBottom()
{
    QScrollBar* bar = m_ui->debugOutput->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void DebugConsoleController::clear()
{
    m_ui->debugOutput->clear();
}

void DebugConsoleController::editLast()
{
    if (m_lastRunTask && m_lastRunTask->actionFile())
        m_lastRunTask->actionFile()->editScript();
}

void DebugConsoleController::refuseRerun(const QString& title, const QString& text)
{
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.title = title;
    alert.text = text;
    alert.run(m_window);
    m_ui->rerunLast->setEnabled(false);
}

void DebugConsoleController::rerunLast()
{
    // Held here for the whole run: running replaces the console's last task.
    const std::shared_ptr<Task> task = m_lastRunTask;
    if (!task)
        return;
    ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
    // Looked up afresh, as the run itself will: an action removed meanwhile is reported, not run.
    parser.invalidateActionsCache();
    ActionFilePtr action;
    if (const GridActionPtr gridAction = task->gridAction()) {
        action = parser.getActionWithType(gridAction->type());
        if (!gridAction->stillExists()) {
            refuseRerun(QStringLiteral("Missing Grid Action"),
                        QStringLiteral("The last run grid action could not be found."));
            return;
        }
        if (gridAction->isReferencedPathMissing()) {
            refuseRerun(QStringLiteral("Missing Path"),
                        QStringLiteral("The path referenced by this action could not be found."));
            return;
        }
    } else if (task->actionFile()) {
        action = parser.getActionWithType(task->actionFile()->actionName());
    }
    if (!action) {
        refuseRerun(QStringLiteral("Missing Action Bundle"),
                    QStringLiteral("The last run action bundle could not be found."));
        return;
    }
    task->run();
}
