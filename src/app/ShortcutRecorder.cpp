/*
 * Shows the combination stored under a defaults key as the button's text and lets the user type a
 * new one. Key events move it in and out of recording, and the result goes to the defaults store,
 * not into a member, so the text is read back from there. State changes end in refresh, which
 * builds the text from the recording flag, the hint, the stored value and the problem.
 */
#include "ShortcutRecorder.h"

#include "UserDefaults.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace {
// Drops flags such as the keypad one, so that comparisons with NoModifier hold for keypad keys
// too.
Qt::KeyboardModifiers combinationModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}
} // namespace

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_recording)
            cancelRecording();
        else
            startRecording();
    });
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != m_key)
            return;
        refresh();
        Q_EMIT shortcutChanged();
    });
    refresh();
}

void ShortcutRecorder::setDefaultsKey(const QString& key)
{
    m_key = key;
    refresh();
}

std::optional<RecordedShortcut> ShortcutRecorder::shortcut() const
{
    if (m_key.isEmpty())
        return std::nullopt;
    return RecordedShortcut::fromDefaults(m_key);
}

void ShortcutRecorder::startRecording()
{
    m_recording = true;
    m_hint.clear();
    setFocus(Qt::OtherFocusReason);
    refresh();
}

void ShortcutRecorder::cancelRecording()
{
    m_recording = false;
    m_hint.clear();
    refresh();
}

void ShortcutRecorder::clearShortcut()
{
    m_recording = false;
    m_hint.clear();
    // Removes only a value that is there, so clearing an empty recorder leaves the store
    // untouched.
    if (!m_key.isEmpty() && UserDefaults::standard().objectForKey(m_key).isValid())
        UserDefaults::standard().removeObjectForKey(m_key);
    refresh();
}

void ShortcutRecorder::setProblem(const QString& problem)
{
    m_problem = problem;
    refresh();
}

QSize ShortcutRecorder::sizeHint() const
{
    QSize size = QPushButton::sizeHint();
    // A hint 150 wide becomes 220; one 300 wide stays.
    size.setWidth(std::max(size.width(), 220));
    return size;
}

bool ShortcutRecorder::event(QEvent* event)
{
    // While recording, every combination is the recorder's, not a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && (m_recording || hasFocus())) {
        // Accepting makes Qt deliver the combination as a key press instead of triggering a
        // shortcut. Focus alone is enough, so keys reach the recorder before recording starts as
        // well.
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = combinationModifiers(event->modifiers());
    // Tested before the recording flag, so a bare Backspace or Delete clears in both states. With
    // a modifier held it goes on to the checks below.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        clearShortcut();
        return;
    }
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        cancelRecording();
        return;
    }
    if (RecordedShortcut::isModifierKey(key)) {
        heldModifiersChanged(modifiers);
        return;
    }
    if (!RecordedShortcut::isAcceptable(key, modifiers)) {
        // Recording stays on, so the user can try again straight away.
        m_hint = tr("Needs Ctrl, Alt or Super");
        refresh();
        return;
    }
    RecordedShortcut recorded;
    recorded.keyCode = key;
    recorded.modifierFlags = RecordedShortcut::flagsFromQt(modifiers);
    // Recording ends before the store is written, so a refresh set off by valueChanged shows the
    // combination, not the prompt.
    m_recording = false;
    m_hint.clear();
    if (!m_key.isEmpty())
        UserDefaults::standard().setObject(recorded.toValue(), m_key);
    // With an empty key nothing was written, so the text has to be renewed from here.
    refresh();
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event)
{
    if (m_recording && RecordedShortcut::isModifierKey(event->key())) {
        heldModifiersChanged(combinationModifiers(event->modifiers()));
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    if (m_recording)
        cancelRecording();
    QPushButton::focusOutEvent(event);
}

void ShortcutRecorder::heldModifiersChanged(Qt::KeyboardModifiers modifiers)
{
    // Shows the modifiers held so far; releasing the last one empties the hint and brings back the
    // prompt.
    m_hint = modifiers == Qt::NoModifier ? QString() : QKeySequence(int(modifiers)).toString(QKeySequence::NativeText);
    refresh();
}

void ShortcutRecorder::refresh()
{
    QString text;
    if (m_recording) {
        text = m_hint.isEmpty() ? tr("Type a shortcut") : m_hint;
    } else if (const std::optional<RecordedShortcut> current = shortcut()) {
        text = current->text();
        // The problem stands beside a stored combination only; in the other states it is found in
        // the tooltip alone.
        if (!m_problem.isEmpty())
            text += QStringLiteral(" — ") + m_problem;
    } else {
        text = tr("Click to record a shortcut");
    }
    setText(text);
    setToolTip(m_problem);
}
