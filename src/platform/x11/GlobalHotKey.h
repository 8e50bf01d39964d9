#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

// One key combination that reaches the program from any application: the key is grabbed on the X
// server's root windows, also with NumLock, CapsLock or both on, and presses are taken from the
// program's X connection before Qt sees them. Without an X11 connection nothing is grabbed.
class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Result {
        Registered,
        Cleared,
        // Another client holds the combination; nothing of it is grabbed.
        Refused,
        // No X11 connection, or a key the keyboard can't type.
        Unavailable,
    };

    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // Grabs the Qt key with the modifiers (Shift, Ctrl, Alt, Meta); the former grab is released first.
    Result setShortcut(int qtKey, Qt::KeyboardModifiers modifiers);
    // Releases the grab.
    void clear();
    bool isRegistered() const { return !m_keycodes.isEmpty(); }

    // The X keysym of a Qt key; 0 for keys this does not know.
    static uint32_t keysymForQtKey(int qtKey);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // Once per press: a held key's auto-repeat does not send it again.
    void activated();

private:
    void ungrab();

    QList<uint8_t> m_keycodes;
    QList<uint32_t> m_roots;
    uint16_t m_modifiers = 0;
    uint16_t m_ignoredModifiers = 0;
    bool m_held = false;
    uint32_t m_lastReleaseTime = 0;
    bool m_filterInstalled = false;
};
