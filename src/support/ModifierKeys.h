#pragma once

#include <QString>
#include <Qt>

#include <array>
#include <functional>
#include <optional>

// The four modifier keys the program distinguishes, and the one table that ties each to its
// name and to Qt's modifier. Every part of the program maps keys through this table.
enum class ModifierKey { Option, Command, Shift, Control };

namespace ModifierKeys {

struct Entry {
    ModifierKey key;
    // The name as task variables carry it ("Option"); metadata words compare to it ignoring case.
    const char16_t* name;
    Qt::KeyboardModifier qtModifier;
    // The name printed on the key, as the interface shows it ("Ctrl").
    const char16_t* keyLabel;
};

// Option is the Alt key, Command the Ctrl key, Control the Meta key (the Super key of X11).
inline constexpr std::array<Entry, 4> table = {{
    {ModifierKey::Option, u"Option", Qt::AltModifier, u"Alt"},
    {ModifierKey::Command, u"Command", Qt::ControlModifier, u"Ctrl"},
    {ModifierKey::Shift, u"Shift", Qt::ShiftModifier, u"Shift"},
    {ModifierKey::Control, u"Control", Qt::MetaModifier, u"Super"},
}};

const Entry& entry(ModifierKey key);
QString name(ModifierKey key);
QString keyLabel(ModifierKey key);
// A key pressed with a modifier, as the interface shows it ("Ctrl+A").
QString shortcutLabel(ModifierKey key, QChar letter);
Qt::KeyboardModifier qtModifier(ModifierKey key);
// The key whose name equals `word` ignoring case ("option", "SHIFT").
std::optional<ModifierKey> fromName(QStringView word);
// The key of a Qt modifier, when it is one of the four.
std::optional<ModifierKey> fromQtModifier(Qt::KeyboardModifier modifier);
bool isDown(ModifierKey key, Qt::KeyboardModifiers modifiers);

// The modifier keys held at this moment (not those of some earlier event).
Qt::KeyboardModifiers currentModifiers();
bool isControlKeyDown();
bool isOptionKeyDown();
bool isCommandKeyDown();
bool isShiftKeyDown();

// Tests stand in for the person holding keys; an empty function restores the keyboard.
void setCurrentModifiersSource(std::function<Qt::KeyboardModifiers()> source);

} // namespace ModifierKeys
