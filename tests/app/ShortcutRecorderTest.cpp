// The shortcut recorder on a real widget, the stored form of a shortcut, and the hot key's handling of
// the key events the X server sends.
#include "ShortcutRecorder.h"

#include "GlobalHotKey.h"
#include "RecordedShortcut.h"
#include "UserDefaults.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {
// Both tests that store a shortcut use this one key, so a value left by one can be found by the
// other unless it is removed first.
const QString Key = RecordedShortcut::ToggleGridKey;

// Reads the settings anew at each call, so a check sees what was really written and not what the
// recorder holds. Gives nullopt when the key is absent.
std::optional<RecordedShortcut> stored()
{
    return RecordedShortcut::fromDefaults(Key);
}
} // namespace

TEST(RecordedShortcut, StoredValuesAreReadOnlyWhenWellFormed)
{
    constexpr qint64 Cmd = RecordedShortcut::CommandFlag;
    constexpr qint64 Opt = RecordedShortcut::OptionFlag;
    // The refused rows each spoil one thing and keep the rest well formed, so a failing name
    // points at its rule. Key_G is 71: a reader that cut 71.5 down to a whole number would take
    // that row as G with Command. The flags -1 have all bits set, Command and Option among them,
    // so looking for a modifier alone would let them pass.
    const struct {
        const char* name;
        QVariant value;
        bool valid;
    } cases[] = {
        {"Ctrl+Alt+G", QVariantMap{{"keyCode", int(Qt::Key_G)}, {"modifierFlags", Cmd | Opt}}, true},
        {"Alt alone", QVariantMap{{"keyCode", int(Qt::Key_Space)}, {"modifierFlags", Opt}}, true},
        {"missing", QVariant(), false},
        {"not a map", QStringLiteral("ctrl+alt+g"), false},
        {"no key code", QVariantMap{{"modifierFlags", Cmd}}, false},
        {"key code text", QVariantMap{{"keyCode", "G"}, {"modifierFlags", Cmd}}, false},
        {"fractional key", QVariantMap{{"keyCode", 71.5}, {"modifierFlags", Cmd}}, false},
        {"unknown bits", QVariantMap{{"keyCode", int(Qt::Key_G)}, {"modifierFlags", Cmd | 1}}, false},
        {"negative flags", QVariantMap{{"keyCode", int(Qt::Key_G)}, {"modifierFlags", -1}}, false},
        {"Shift only", QVariantMap{{"keyCode", int(Qt::Key_G)}, {"modifierFlags", qint64(RecordedShortcut::ShiftFlag)}},
         false},
        {"no modifier", QVariantMap{{"keyCode", int(Qt::Key_G)}, {"modifierFlags", 0}}, false},
        {"a modifier as the key", QVariantMap{{"keyCode", int(Qt::Key_Control)}, {"modifierFlags", Opt}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordedShortcut::fromValue(c.value).has_value(), c.valid) << c.name;

    RecordedShortcut shortcut{int(Qt::Key_G), RecordedShortcut::CommandFlag | RecordedShortcut::OptionFlag};
    EXPECT_EQ(RecordedShortcut::fromValue(shortcut.toValue()), shortcut);
    // The flag names do not match Qt's: CommandFlag stands for Qt's Control and OptionFlag for
    // Alt, while ControlFlag is Meta, as the next check shows.
    EXPECT_EQ(shortcut.qtModifiers(), Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(RecordedShortcut::flagsFromQt(Qt::MetaModifier | Qt::ShiftModifier),
              RecordedShortcut::ControlFlag | RecordedShortcut::ShiftFlag);
    // The value survives the settings file.
    UserDefaults::standard().setObject(shortcut.toValue(), Key);
    // Comes between the write and the read, so that the object that took the value is not the one
    // that answers for it.
    UserDefaults::resetStandard();
    EXPECT_EQ(stored(), shortcut);
}

TEST(ShortcutRecorder, RecordsAcceptableCombinationsClearsAndCancels)
{
    ShortcutRecorder recorder;
    recorder.setDefaultsKey(Key);
    recorder.show();
    const RecordedShortcut ctrlAltG{int(Qt::Key_G), RecordedShortcut::CommandFlag | RecordedShortcut::OptionFlag};

    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<RecordedShortcut> expected; // what is stored afterwards
        // A refused press leaves the recorder waiting for another try; a stored combination or
        // Escape ends the recording.
        bool stillRecording;
    } cases[] = {
        {"Ctrl+Alt+G is stored", Qt::Key_G, Qt::ControlModifier | Qt::AltModifier, ctrlAltG, false},
        {"Alt alone is enough", Qt::Key_K, Qt::AltModifier,
         RecordedShortcut{int(Qt::Key_K), RecordedShortcut::OptionFlag}, false},
        {"Super with a function key", Qt::Key_F5, Qt::MetaModifier,
         RecordedShortcut{int(Qt::Key_F5), RecordedShortcut::ControlFlag}, false},
        {"Shift alone is refused", Qt::Key_G, Qt::ShiftModifier, std::nullopt, true},
        {"a bare key is refused", Qt::Key_G, Qt::NoModifier, std::nullopt, true},
        {"a modifier alone records nothing", Qt::Key_Control, Qt::ControlModifier, std::nullopt, true},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the value of the row before would still be there, and a row expecting
        // nullopt would fail.
        UserDefaults::standard().removeObjectForKey(Key);
        recorder.startRecording();
        ASSERT_TRUE(recorder.isRecording());
        QTest::keyClick(&recorder, c.key, c.modifiers);
        EXPECT_EQ(stored(), c.expected);
        EXPECT_EQ(recorder.isRecording(), c.stillRecording);
        // The refused rows are still recording here; the next row has to start from a recorder at
        // rest.
        recorder.cancelRecording();
    }

    // Escape keeps what was stored; Backspace clears it.
    UserDefaults::standard().setObject(ctrlAltG.toValue(), Key);
    // The value was put straight into the settings, so the recorder's text has to follow them
    // without being told.
    EXPECT_EQ(recorder.text(), ctrlAltG.text());
    recorder.startRecording();
    QTest::keyClick(&recorder, Qt::Key_Escape);
    EXPECT_EQ(stored(), ctrlAltG);
    // Escape has ended the recording, so this Backspace reaches a recorder at rest and still
    // clears the value.
    QTest::keyClick(&recorder, Qt::Key_Backspace);
    // Looks at the raw object, as stored() would give nullopt for a malformed value left behind
    // too.
    EXPECT_FALSE(UserDefaults::standard().objectForKey(Key).isValid());

    // A problem the hot key reports shows beside the combination.
    UserDefaults::standard().setObject(ctrlAltG.toValue(), Key);
    recorder.setProblem(QStringLiteral("in use by another program"));
    EXPECT_TRUE(recorder.text().startsWith(ctrlAltG.text()));
    EXPECT_TRUE(recorder.text().contains(QStringLiteral("in use by another program")));
}

TEST(GlobalHotKey, WithoutX11NothingIsGrabbed)
{
    GlobalHotKey hotKey;
    EXPECT_EQ(hotKey.setShortcut(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier), GlobalHotKey::Result::Unavailable);
    EXPECT_FALSE(hotKey.isRegistered());
    // Letters map to the lower-case keysym: Key_G is 0x47, the answer 0x67. The lookup is static
    // and needs no display.
    EXPECT_EQ(GlobalHotKey::keysymForQtKey(Qt::Key_G), 0x67u);
    EXPECT_EQ(GlobalHotKey::keysymForQtKey(Qt::Key_F5), 0xffc2u);
    EXPECT_EQ(GlobalHotKey::keysymForQtKey(Qt::Key_Comma), uint32_t(','));
    // Zero is the answer for a key that has no keysym here.
    EXPECT_EQ(GlobalHotKey::keysymForQtKey(Qt::Key_VolumeUp), 0u);
}
