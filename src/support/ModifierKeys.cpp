/*
 * Looks up keys by name and by Qt modifier with linear scans of the header's table, and the name,
 * label and modifier getters share entry() for theirs. The four held-key questions each fetch
 * currentModifiers() afresh and test one bit of it through isDown(). A function stored by
 * setCurrentModifiersSource() takes precedence over the window system for all of them.
 */
#include "ModifierKeys.h"

#include <QGuiApplication>

namespace {
std::function<Qt::KeyboardModifiers()>& source()
{
    static std::function<Qt::KeyboardModifiers()> s;
    return s;
}
} // namespace

namespace ModifierKeys {

const Entry& entry(ModifierKey key)
{
    for (const Entry& e : table) {
        if (e.key == key)
            return e;
    }
    // Reached only if an enumerator has no row in the table, which is undefined behaviour, so a
    // new key needs its row first.
    Q_UNREACHABLE();
}

QString name(ModifierKey key)
{
    return QString::fromUtf16(entry(key).name);
}

QString keyLabel(ModifierKey key)
{
    return QString::fromUtf16(entry(key).keyLabel);
}

QString shortcutLabel(ModifierKey key, QChar letter)
{
    return keyLabel(key) + QLatin1Char('+') + letter;
}

Qt::KeyboardModifier qtModifier(ModifierKey key)
{
    return entry(key).qtModifier;
}

std::optional<ModifierKey> fromName(QStringView word)
{
    for (const Entry& e : table) {
        // Lower-cased equality, not case folding, as the metadata words are compared.
        if (word.toString().toLower() == QString::fromUtf16(e.name).toLower())
            return e.key;
    }
    return std::nullopt;
}

std::optional<ModifierKey> fromQtModifier(Qt::KeyboardModifier modifier)
{
    for (const Entry& e : table) {
        // Equality, not a bit test: NoModifier or KeypadModifier matches no row and gives nothing.
        if (e.qtModifier == modifier)
            return e.key;
    }
    return std::nullopt;
}

bool isDown(ModifierKey key, Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(qtModifier(key));
}

Qt::KeyboardModifiers currentModifiers()
{
    if (source())
        return source()();
    // Asks the window system now, rather than the state of the last event delivered.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::queryKeyboardModifiers();
    // Without a QGuiApplication there is no keyboard to ask, so no key counts as held.
    return Qt::NoModifier;
}

bool isControlKeyDown()
{
    // The table ties Control to Meta, so this answers for the key labelled Super, not Ctrl.
    return isDown(ModifierKey::Control, currentModifiers());
}
bool isOptionKeyDown()
{
    return isDown(ModifierKey::Option, currentModifiers());
}
bool isCommandKeyDown()
{
    return isDown(ModifierKey::Command, currentModifiers());
}
bool isShiftKeyDown()
{
    return isDown(ModifierKey::Shift, currentModifiers());
}

void setCurrentModifiersSource(std::function<Qt::KeyboardModifiers()> s)
{
    source() = std::move(s);
}

} // namespace ModifierKeys
