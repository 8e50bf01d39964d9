#pragma once

#include "RecordedShortcut.h"

#include <QPushButton>
#include <QString>

#include <optional>

// Records a key combination into a defaults key. A click starts recording; the next acceptable
// combination (with Ctrl, Alt or Super) is stored; Escape cancels; Backspace or Delete clears the
// stored one. It follows changes of the key made elsewhere, and can show a problem with the stored
// combination (such as another program holding it).
class ShortcutRecorder : public QPushButton {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);

    void setDefaultsKey(const QString& key);
    const QString& defaultsKey() const { return m_key; }
    std::optional<RecordedShortcut> shortcut() const;

    bool isRecording() const { return m_recording; }
    void startRecording();
    void cancelRecording();
    void clearShortcut();

    // Shown beside the combination; empty for none. Whoever registers the combination sets it.
    void setProblem(const QString& problem);
    const QString& problem() const { return m_problem; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void shortcutChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh();
    void heldModifiersChanged(Qt::KeyboardModifiers modifiers);

    QString m_key;
    QString m_problem;
    QString m_hint;
    bool m_recording = false;
};
