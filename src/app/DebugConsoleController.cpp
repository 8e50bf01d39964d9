/*
 * Shows task output in a log window without letting a flood of text block the program. Appended
 * text first has its overlong lines cut, then waits in a queue, from which it is inserted in
 * limited portions by a timer while the window is visible. Queue and log both have an upper size,
 * and each loses its oldest text first. The widgets are made on first need by loadWindow, so code
 * that uses them must call it or test m_window before. The last run task is kept so that its
 * script can be edited or the task run again.
 */
#include "DebugConsoleController.h"

#include "ui_DebugConsoleController.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "Alert.h"
#include "DialogKeys.h"
#include "ProgramWindows.h"
#include "Task.h"
#include "TaskEngineHooks.h"
#include "WindowLevel.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <utility>

namespace {
// Text put into the log in one turn of the event loop: each insert lays its lines out, so a flood
// goes in as many small edits, with the event loop answering in between.
constexpr qsizetype kFlushCharacters = 32 * 1024;
// A budget that no amount of text uses up, so one flush empties the whole queue.
constexpr qsizetype kEverything = std::numeric_limits<qsizetype>::max();
} // namespace

DebugConsoleController& DebugConsoleController::sharedDebugConsoleController()
{
    // The static is only a pointer, so the end of the program does not destroy the console and its
    // widgets during static destruction, when the application object may be gone.
    static DebugConsoleController* console = [] {
        auto* c = new DebugConsoleController;
        DebugConsole::setShared(c);
        return c;
    }();
    return *console;
}

DebugConsoleController::DebugConsoleController()
{
    // Each start gives its own delay: append waits 40 ms to gather several texts into one edit,
    // while flushPendingText uses 0 to go on as soon as the event loop has had its turn.
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flushPendingText(kFlushCharacters); });
}

void DebugConsoleController::loadWindow()
{
    if (m_window)
        return;
    m_ui = std::make_unique<Ui::DebugConsoleController>();
    m_window = new QWidget(nullptr, Qt::Window);
    m_ui->setupUi(m_window);
    ProgramWindows::mark(m_window);
    DialogKeys::install(m_window);
    // The log only ever grows at its end; keep it cheap for long outputs.
    m_ui->debugOutput->document()->setUndoRedoEnabled(false);
    // Limits the number of lines; trimLog limits the characters, which a few very long lines could
    // otherwise run up.
    m_ui->debugOutput->setMaximumBlockCount(MaximumLines);
    // A task may have been logged before the window existed, so the buttons take their state from
    // the flag.
    m_ui->editLast->setEnabled(m_lastTaskLogged);
    m_ui->rerunLast->setEnabled(m_lastTaskLogged);
    connect(m_ui->clearButton, &QPushButton::clicked, this, &DebugConsoleController::clear);
    connect(m_ui->editLast, &QPushButton::clicked, this, &DebugConsoleController::editLast);
    connect(m_ui->rerunLast, &QPushButton::clicked, this, &DebugConsoleController::rerunLast);
}

bool DebugConsoleController::isShown() const
{
    return m_window && m_window->isVisible();
}

QWidget* DebugConsoleController::window()
{
    loadWindow();
    return m_window;
}

DebugConsoleController::~DebugConsoleController()
{
    // Unregisters only itself: another console set as the shared one in the meantime stays.
    if (&DebugConsole::shared() == this)
        DebugConsole::setShared(nullptr);
    // The window was made without a parent, so no other widget deletes it.
    delete m_window;
}

QPlainTextEdit* DebugConsoleController::debugOutput()
{
    // The flush also loads the window, which makes m_ui usable in the next line, and the caller
    // sees the text that was still waiting.
    flushPendingText(kEverything);
    return m_ui->debugOutput;
}

QPushButton* DebugConsoleController::editLastButton()
{
    loadWindow();
    return m_ui->editLast;
}

QPushButton* DebugConsoleController::rerunLastButton()
{
    loadWindow();
    return m_ui->rerunLast;
}

void DebugConsoleController::showDebugConsole()
{
    // A window that is already visible is neither moved nor raised.
    if (isShown())
        return;
    loadWindow();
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
    // What waited goes into the log in pieces, the event loop answering in between.
    flushPendingText(kFlushCharacters);
    TaskEngineHooks::shared().callCloseGridWithoutSlowAnimation();
}

void DebugConsoleController::appendDebugOutput(const QString& text, const QColor& color)
{
    append(text, false, color);
}

void DebugConsoleController::appendBoldDebugOutput(const QString& text)
{
    // Remembered even without a window, for loadWindow to enable the buttons later.
    m_lastTaskLogged = true;
    if (m_window) {
        m_ui->editLast->setEnabled(true);
        m_ui->rerunLast->setEnabled(true);
    }
    append(text, true, QColor());
}

QString DebugConsoleController::omittedNote(qsizetype characters)
{
    return QStringLiteral(" \u2026 [%1 more characters not shown]").arg(characters);
}

QString DebugConsoleController::skippedNote(qsizetype characters)
{
    return QStringLiteral("\n\u2026 [%1 characters of output skipped]\n").arg(characters);
}

// Output arrives in arbitrary pieces, so the state of an unfinished line carries over between
// calls: m_lineLength counts what was kept of it, m_omittedCharacters what was cut. With a limit
// of 10, "abcdefgh" passes whole and leaves a length of 8; a following "ijkl" with a line break
// gives "ij", the note for 2 characters and the break.
QString DebugConsoleController::cutLongLines(const QString& text)
{
    // Most output has no line over the limit: it is kept as it came, without a copy.
    if (m_omittedCharacters == 0) {
        // Counted in a local, so that m_lineLength is unchanged if a line turns out too long and
        // the loop further down starts over.
        qsizetype lineLength = m_lineLength;
        bool fits = true;
        for (qsizetype position = 0; fits && position < text.size();) {
            const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), position);
            lineLength += (lineBreak < 0 ? text.size() : lineBreak) - position;
            fits = lineLength <= MaximumLineLength;
            if (lineBreak < 0)
                break;
            lineLength = 0;
            position = lineBreak + 1;
        }
        if (fits) {
            m_lineLength = lineLength;
            return text;
        }
    }
    QString shown;
    shown.reserve(std::min(text.size(), MaximumLineLength) + 64);
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), position);
        const qsizetype end = lineBreak < 0 ? text.size() : lineBreak;
        const qsizetype length = end - position;
        const qsizetype taken = std::min(length, std::max<qsizetype>(0, MaximumLineLength - m_lineLength));
        shown += QStringView(text).mid(position, taken);
        m_lineLength += taken;
        m_omittedCharacters += length - taken;
        // The line may go on in the next call, so its note waits until the line break, when the
        // number of omitted characters is final.
        if (lineBreak < 0)
            break;
        if (m_omittedCharacters > 0)
            shown += omittedNote(m_omittedCharacters);
        shown += QLatin1Char('\n');
        m_lineLength = 0;
        m_omittedCharacters = 0;
        position = lineBreak + 1;
    }
    return shown;
}

void DebugConsoleController::append(const QString& given, bool bold, const QColor& color)
{
    // May come back empty when everything given lies beyond the limit of the current line; it is
    // then counted but not queued.
    const QString text = cutLongLines(given);
    if (text.isEmpty())
        return;
    // Kept in pieces of at most kFlushCharacters: small texts join the last piece, a large one is
    // cut. Dropping the oldest text or flushing a piece then never moves more than one small piece.
    if (!m_pendingText.isEmpty() && m_pendingText.last().bold == bold && m_pendingText.last().color == color &&
        m_pendingText.last().text.size() + text.size() <= kFlushCharacters)
        m_pendingText.last().text += text;
    else if (text.size() <= kFlushCharacters)
        m_pendingText.append({text, bold, color});
    else
        for (qsizetype position = 0; position < text.size(); position += kFlushCharacters)
            m_pendingText.append({text.mid(position, kFlushCharacters), bold, color});
    // Must stay the sum of the sizes in m_pendingText; dropping and flushing subtract exactly what
    // they take out.
    m_pendingCharacters += text.size();
    if (m_pendingCharacters > MaximumPendingCharacters)
        dropOldestPendingText();
    // Each edit of the log lays text out and compacts the document on the main thread; a closed
    // window's log takes its text when it opens.
    if (!m_flushTimer.isActive() && isShown())
        m_flushTimer.start(40);
}

void DebugConsoleController::dropOldestPendingText()
{
    // Keeps the newest half: what the user looks at is how the output ends.
    qsizetype excess = m_pendingCharacters - MaximumPendingCharacters / 2;
    // With a maximum of 100 and pieces of 40, 40 and 30 waiting, the excess is 110 - 50 = 60: the
    // first piece goes whole, the second loses its first 20 characters, and 50 remain.
    while (excess > 0 && !m_pendingText.isEmpty()) {
        PendingText& oldest = m_pendingText.first();
        const qsizetype dropped = std::min(excess, oldest.text.size());
        if (dropped == oldest.text.size())
            m_pendingText.removeFirst();
        else
            oldest.text.remove(0, dropped);
        // Counts with dropped, because oldest refers to a removed element if the whole piece went.
        excess -= dropped;
        m_pendingCharacters -= dropped;
        // Adds up over several drops until the next flush reports the total in one note.
        m_skippedCharacters += dropped;
    }
}

void DebugConsoleController::trimLog()
{
    QTextDocument* document = m_ui->debugOutput->document();
    if (document->characterCount() <= MaximumCharacters)
        return;
    // Down to three quarters, so that trimming is rare: whole lines go from the top.
    const QTextBlock keepFrom = document->findBlock(document->characterCount() - MaximumCharacters * 3 / 4);
    // Position 0 means that the text to keep begins in the first line, so there is no whole line
    // above it to remove.
    if (!keepFrom.isValid() || keepFrom.position() == 0)
        return;
    QTextCursor cursor(document);
    // A new cursor stands at the start of the document, so keeping the anchor selects all above
    // keepFrom. With a maximum of 1000 and 1200 characters, the line holding position 450 is the
    // first kept.
    cursor.setPosition(keepFrom.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void DebugConsoleController::flushPendingText(qsizetype maxCharacters)
{
    // This call does the timer's work; the timer is started again at the end if text is left.
    m_flushTimer.stop();
    loadWindow();
    // A count of skipped characters is worth a flush of its own, even with an empty queue.
    if (m_pendingText.isEmpty() && m_skippedCharacters == 0)
        return;
    // A separate cursor on the document leaves the user's own cursor and selection in the log
    // alone.
    QTextCursor cursor(m_ui->debugOutput->document());
    cursor.movePosition(QTextCursor::End);
    // Groups the inserts, so that the document is laid out once for all of them.
    cursor.beginEditBlock();
    // What was dropped is older than all that still waits, so its note goes in first. The exchange
    // resets the count, so it is reported once, and the note does not use up the budget.
    if (m_skippedCharacters > 0) {
        QTextCharFormat format;
        format.setFontItalic(true);
        cursor.insertText(skippedNote(std::exchange(m_skippedCharacters, 0)), format);
    }
    qsizetype budget = maxCharacters;
    while (!m_pendingText.isEmpty() && budget > 0) {
        PendingText& pending = m_pendingText.first();
        QTextCharFormat format;
        format.setFontWeight(pending.bold ? QFont::Bold : QFont::Normal);
        if (pending.color.isValid())
            format.setForeground(pending.color);
        // With a budget of 32768 and two pieces of 20000, the first goes in whole, the second
        // gives 12768 characters, and its other 7232 wait for the next turn.
        if (pending.text.size() <= budget) {
            budget -= pending.text.size();
            m_pendingCharacters -= pending.text.size();
            cursor.insertText(pending.text, format);
            m_pendingText.removeFirst();
        } else {
            cursor.insertText(pending.text.left(budget), format);
            pending.text.remove(0, budget);
            m_pendingCharacters -= budget;
            budget = 0;
        }
    }
    cursor.endEditBlock();
    trimLog();
    scrollToBottom();
    // A hidden window keeps the rest waiting; showDebugConsole starts the flushing again.
    if (!m_pendingText.isEmpty() && isShown())
        m_flushTimer.start(0);
}

void DebugConsoleController::scrollToBottom()
{
    loadWindow();
    QScrollBar* bar = m_ui->debugOutput->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void DebugConsoleController::clear()
{
    m_pendingText.clear();
    m_pendingCharacters = 0;
    // Reset too, or the emptied log would open with a note about text from before.
    m_skippedCharacters = 0;
    m_flushTimer.stop();
    // A window that was never loaded has no log to empty, and none is made for it.
    if (m_window)
        m_ui->debugOutput->clear();
}

void DebugConsoleController::editLast()
{
    if (m_lastRunTask && m_lastRunTask->actionFile())
        m_lastRunTask->actionFile()->editScript();
}

// Tells the user why the task can't run again and disables the button, which the next call of
// appendBoldDebugOutput enables again. The window must be loaded, as m_ui is used directly.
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
        // Checked before the action itself, so a tile that has been removed is reported as such
        // even if its action is missing too.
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
        // A task started without a tile is looked up by the name of its action file.
        action = parser.getActionWithType(task->actionFile()->actionName());
    }
    // Also reached when the task has neither a tile nor an action file, since action then stays
    // null.
    if (!action) {
        refuseRerun(QStringLiteral("Missing Action Bundle"),
                    QStringLiteral("The last run action bundle could not be found."));
        return;
    }
    // The action found above only proves that it still exists; what runs is the original task.
    task->run();
}
