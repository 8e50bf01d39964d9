/*
 * Converts a shortcut between its stored map, its own flag bits and Qt's modifiers. Both flag
 * conversions walk the ModifierKeys table and use flagFor() for the bit, so they stay inverses of
 * each other. Whatever comes from the defaults passes through fromValue(), which checks types,
 * then ranges, then isAcceptable(), before a shortcut is handed out.
 */
#include "RecordedShortcut.h"

#include "ModifierKeys.h"
#include "UserDefaults.h"

#include <QKeySequence>
#include <QVariantMap>

namespace {
quint32 flagFor(ModifierKey key)
{
    switch (key) {
    case ModifierKey::Shift:
        return RecordedShortcut::ShiftFlag;
    case ModifierKey::Control:
        return RecordedShortcut::ControlFlag;
    case ModifierKey::Option:
        return RecordedShortcut::OptionFlag;
    case ModifierKey::Command:
        return RecordedShortcut::CommandFlag;
    }
    return 0;
}

// Accepts a value only if its text equals the plain decimal form of the number read. Thus 65 and
// "65" pass, while 3.7, "065" and true fail, and a missing entry fails the conversion itself.
// `out` is written only on success.
bool wholeNumber(const QVariant& value, qint64* out)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || value.toString() != QString::number(n))
        return false;
    *out = n;
    return true;
}
} // namespace

bool RecordedShortcut::isModifierKey(int keyCode)
{
    switch (keyCode) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

bool RecordedShortcut::isAcceptable(int keyCode, Qt::KeyboardModifiers modifiers)
{
    if (keyCode <= 0 || keyCode == Qt::Key_unknown || isModifierKey(keyCode))
        return false;
    // Shift may accompany these modifiers but does not count by itself.
    return bool(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

quint32 RecordedShortcut::flagsFromQt(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    // Qt modifiers without a row, such as the keypad's, are dropped.
    for (const ModifierKeys::Entry& entry : ModifierKeys::table) {
        if (modifiers & entry.qtModifier)
            flags |= flagFor(entry.key);
    }
    return flags;
}

Qt::KeyboardModifiers RecordedShortcut::qtModifiers() const
{
    Qt::KeyboardModifiers modifiers;
    for (const ModifierKeys::Entry& entry : ModifierKeys::table) {
        // Flags 0x180000, Command and Option, give ControlModifier and AltModifier.
        if (modifierFlags & flagFor(entry.key))
            modifiers |= entry.qtModifier;
    }
    return modifiers;
}

std::optional<RecordedShortcut> RecordedShortcut::fromValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    qint64 key = 0;
    qint64 flags = 0;
    if (!wholeNumber(map.value(QStringLiteral("keyCode")), &key) ||
        !wholeNumber(map.value(QStringLiteral("modifierFlags")), &flags))
        return std::nullopt;
    // Checked while still 64 bits wide, so that the casts below cannot cut off excess bits and
    // make a bad value look valid.
    if (key <= 0 || key > 0x7fffffff || flags < 0 || (quint64(flags) & ~quint64(AllFlags)))
        return std::nullopt;
    RecordedShortcut shortcut;
    shortcut.keyCode = int(key);
    shortcut.modifierFlags = quint32(flags);
    // Needs the flags already filled in, since qtModifiers() reads them from the object.
    if (!isAcceptable(shortcut.keyCode, shortcut.qtModifiers()))
        return std::nullopt;
    return shortcut;
}

std::optional<RecordedShortcut> RecordedShortcut::fromDefaults(const QString& key)
{
    return fromValue(UserDefaults::standard().objectForKey(key));
}

QVariantMap RecordedShortcut::toValue() const
{
    // Both numbers meet wholeNumber()'s test, so an acceptable shortcut comes back equal through
    // fromValue().
    return {{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifierFlags"), qint64(modifierFlags)}};
}

QString RecordedShortcut::text() const
{
    return QKeySequence(QKeyCombination(qtModifiers(), Qt::Key(keyCode))).toString(QKeySequence::NativeText);
}
