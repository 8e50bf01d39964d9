#pragma once

#include <QString>
#include <QVariant>
#include <Qt>

#include <optional>

// A key combination as the preferences record it and the defaults store it: a map with "keyCode"
// (a Qt key) and "modifierFlags" (Shift bit 17, Control bit 18, Option bit 19, Command bit 20, the
// bits other parts read the held modifiers from).
struct RecordedShortcut {
    static constexpr quint32 ShiftFlag = 1u << 17;
    static constexpr quint32 ControlFlag = 1u << 18;
    static constexpr quint32 OptionFlag = 1u << 19;
    static constexpr quint32 CommandFlag = 1u << 20;
    static constexpr quint32 AllFlags = ShiftFlag | ControlFlag | OptionFlag | CommandFlag;

    int keyCode = 0;
    quint32 modifierFlags = 0;

    // The stored form; nothing for a value that is missing or malformed (unknown bits, a modifier
    // key as the key, no Command, Option or Control).
    static std::optional<RecordedShortcut> fromValue(const QVariant& value);
    // The shortcut stored under a defaults key, when it is a valid one.
    static std::optional<RecordedShortcut> fromDefaults(const QString& key);
    QVariantMap toValue() const;

    // A recorded combination needs Command, Option or Control (Option alone is enough); Shift alone
    // would take a letter from every application.
    static bool isAcceptable(int keyCode, Qt::KeyboardModifiers modifiers);
    static bool isModifierKey(int keyCode);

    static quint32 flagsFromQt(Qt::KeyboardModifiers modifiers);
    Qt::KeyboardModifiers qtModifiers() const;
    // As the desktop writes it, e.g. "Ctrl+Alt+G".
    QString text() const;

    bool operator==(const RecordedShortcut& other) const = default;

    static inline const QString ToggleGridKey = QStringLiteral("ToggleGridShortcut");
};
