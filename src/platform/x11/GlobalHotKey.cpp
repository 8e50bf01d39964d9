/*
 * Turns a Qt key and its modifiers into X11 key grabs on the root window of each screen and emits
 * activated() when the combination is pressed. Setting a shortcut first drops the previous one,
 * then finds the keycodes and the NumLock bit, grabs, and keeps what was grabbed in the members.
 * Both the event filter and the release of the grabs work from those members, so they must match
 * what the server holds. An empty keycode list means that no shortcut is set: the filter then
 * passes everything on.
 */
#include "GlobalHotKey.h"

#include "Log.h"
#include "X11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <memory>

namespace {
constexpr uint32_t NumLockKeysym = 0xff7f;

// The modifier bit that NumLock sets, read from the server's modifier map (usually Mod2).
uint16_t numLockMask(xcb_connection_t* connection, xcb_key_symbols_t* symbols)
{
    // The keycode list is allocated by xcb and ends with XCB_NO_SYMBOL; it is null when no key
    // carries NumLock.
    std::unique_ptr<xcb_keycode_t, decltype(&free)> numLockCodes(xcb_key_symbols_get_keycode(symbols, NumLockKeysym),
                                                                 &free);
    if (!numLockCodes)
        return 0;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&free)> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr), &free);
    if (!reply)
        return 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // The map holds eight rows of perModifier keycodes, one row per modifier bit. With four per
    // row, Mod2 is row 4, entries 16 to 19, and a match there gives 1 << 4 = 16. Unused entries
    // are zero and skipped.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = map[modifier * perModifier + i];
            for (const xcb_keycode_t* n = numLockCodes.get(); code && *n != XCB_NO_SYMBOL; ++n) {
                if (*n == code)
                    return uint16_t(1u << modifier);
            }
        }
    }
    return 0;
}

// Alt and Meta are taken as Mod1 and Mod4 without asking the server, unlike NumLock. Other Qt
// modifiers, such as the keypad's, are dropped.
uint16_t x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}
} // namespace

GlobalHotKey::GlobalHotKey(QObject* parent) : QObject(parent) {}

GlobalHotKey::~GlobalHotKey()
{
    ungrab();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

uint32_t GlobalHotKey::keysymForQtKey(int qtKey)
{
    // Letters grab as the unshifted keysym, which is the one the keyboard map lists first.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return uint32_t(qtKey - Qt::Key_A + 'a');
    // For printable ASCII the Qt key and the keysym have the same value; letters were handled
    // above.
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde)
        return uint32_t(qtKey);
    // Function keysyms are consecutive: F5 gives 0xffbe + 4 = 0xffc2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return uint32_t(0xffbe + (qtKey - Qt::Key_F1));
    static const struct {
        int qt;
        uint32_t keysym;
    } special[] = {
        {Qt::Key_Escape, 0xff1b},   {Qt::Key_Tab, 0xff09},    {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d},
        {Qt::Key_Enter, 0xff8d},    {Qt::Key_Insert, 0xff63}, {Qt::Key_Delete, 0xffff},    {Qt::Key_Pause, 0xff13},
        {Qt::Key_Print, 0xff61},    {Qt::Key_Home, 0xff50},   {Qt::Key_End, 0xff57},       {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},  {Qt::Key_Down, 0xff54},      {Qt::Key_PageUp, 0xff55},
        {Qt::Key_PageDown, 0xff56},
    };
    for (const auto& entry : special) {
        if (entry.qt == qtKey)
            return entry.keysym;
    }
    // Zero stands for a key without a mapping, which setShortcut() answers with Unavailable.
    return 0;
}

GlobalHotKey::Result GlobalHotKey::setShortcut(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The old combination goes first, so it is gone even when the new one can't be registered.
    ungrab();
    xcb_connection_t* connection = X11Connection::connection();
    const uint32_t keysym = keysymForQtKey(qtKey);
    if (!connection || !keysym)
        return Result::Unavailable;

    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(connection),
                                                                                &xcb_key_symbols_free);
    if (!symbols)
        return Result::Unavailable;
    // Several keys may carry one keysym, and each of them is grabbed.
    std::unique_ptr<xcb_keycode_t, decltype(&free)> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym), &free);
    QList<uint8_t> keycodes;
    for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (!keycodes.contains(*code))
            keycodes << *code;
    }
    if (keycodes.isEmpty())
        return Result::Unavailable;

    const uint16_t numLock = numLockMask(connection, symbols.get());
    const uint16_t mask = x11Modifiers(modifiers);
    // X matches a grab's modifiers exactly, so CapsLock and NumLock need their own grabs.
    // Ctrl+Shift is 5; with NumLock at 16 the grabs are for 5, 7, 21 and 23. Without NumLock the
    // last two variants repeat the first two.
    const QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK, numLock, uint16_t(numLock | XCB_MOD_MASK_LOCK)};

    QList<uint32_t> roots;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        roots << it.data->root;

    QList<xcb_void_cookie_t> cookies;
    for (const uint32_t root : roots) {
        for (const uint8_t code : keycodes) {
            QList<uint16_t> done;
            for (const uint16_t variant : variants) {
                const uint16_t withVariant = uint16_t(mask | variant);
                if (done.contains(withVariant))
                    continue; // no NumLock on this keyboard
                done << withVariant;
                // Reported to the root window even while one of the program's own windows has the
                // focus, so that the combination closes the grid it opened.
                cookies << xcb_grab_key_checked(connection, 0, root, withVariant, code, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC);
            }
        }
    }
    // All grabs were sent before the first answer is awaited. Each cookie is checked even after a
    // refusal, and each error is the caller's to free.
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            refused = true;
            free(error);
        }
    }
    // Stored before the refusal is handled, because ungrab() works from these members.
    m_keycodes = keycodes;
    m_roots = roots;
    m_modifiers = mask;
    m_ignoredModifiers = uint16_t(numLock | XCB_MOD_MASK_LOCK);
    m_held = false;
    if (refused) {
        // Whatever part was grabbed goes back: a half-working combination would only confuse.
        ungrab();
        Log::warning(QStringLiteral("The global shortcut could not be registered: another program holds it."));
        return Result::Refused;
    }
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return Result::Registered;
}

void GlobalHotKey::clear()
{
    ungrab();
}

void GlobalHotKey::ungrab()
{
    if (m_keycodes.isEmpty())
        return;
    // Without a connection there is nothing to tell the server, but the state below is still
    // cleared.
    if (xcb_connection_t* connection = X11Connection::connection()) {
        for (const uint32_t root : m_roots) {
            for (const uint8_t code : m_keycodes) {
                for (const uint16_t variant : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), m_ignoredModifiers,
                                               uint16_t(m_ignoredModifiers & ~XCB_MOD_MASK_LOCK)})
                    xcb_ungrab_key(connection, code, root, uint16_t(m_modifiers | variant));
            }
        }
        // Ungrabs have no reply to wait for; unflushed, they could linger in xcb's buffer while
        // the combination stays taken.
        xcb_flush(connection);
    }
    m_keycodes.clear();
    m_roots.clear();
    m_held = false;
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_keycodes.isEmpty() || eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // The grabs report to a root window, so key events addressed to the program's own windows pass
    // through to Qt.
    if (!m_keycodes.contains(key->detail) || !m_roots.contains(key->event))
        return false;
    // The low eight bits are the modifiers; pointer buttons lie above them. With NumLock on,
    // Ctrl+Shift arrives as 21 and is reduced to 5.
    const uint16_t state = uint16_t(key->state & 0xff & ~m_ignoredModifiers);
    // Modifiers aren't compared on release, since they may be let go before the key; otherwise
    // m_held would stay set and the next press would count as a repeat.
    if (type == XCB_KEY_RELEASE) {
        m_held = false;
        m_lastReleaseTime = key->time;
        return true;
    }
    if (state != m_modifiers)
        return false;
    // Auto-repeat sends further presses while the key is down, each after a release of the same
    // moment unless the server was asked to leave those releases out.
    const bool repeat = m_held || (m_lastReleaseTime != 0 && key->time == m_lastReleaseTime);
    // Set for repeats too, since the release before a repeat has just cleared it. A release and
    // press both at time 1500 emit nothing; a press at 1600 after that release emits again.
    m_held = true;
    if (!repeat)
        Q_EMIT activated();
    return true;
}
