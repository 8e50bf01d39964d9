/*
 * Ties one stored setting to one global key grab and remembers how the grab went. After
 * registerHotkeys(), a reported change of that setting runs update(), whose signal tells listeners
 * to ask problem() again.
 */
#include "HotKeys.h"

#include "Log.h"
#include "UserDefaults.h"

HotKeys::HotKeys(QObject* parent) : QObject(parent)
{
    connect(&m_hotKey, &GlobalHotKey::activated, this, [this] {
        // The handler is looked up at each press, so it may be set or replaced after construction.
        if (m_handler)
            m_handler();
    });
}

void HotKeys::registerHotkeys()
{
    // A second connection would run update() twice for every change.
    if (m_registered)
        return;
    m_registered = true;
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == RecordedShortcut::ToggleGridKey)
            update();
    });
    update();
}

void HotKeys::update()
{
    const QVariant stored = UserDefaults::standard().objectForKey(RecordedShortcut::ToggleGridKey);
    m_shortcut = RecordedShortcut::fromValue(stored);
    if (!m_shortcut) {
        // An absent value is a normal state and stays silent; only a stored but unreadable one is
        // logged.
        if (stored.isValid())
            Log::warning(
                QStringLiteral("The stored grid shortcut is not a valid key combination; none is registered."));
        m_hotKey.clear();
        m_result = GlobalHotKey::Result::Cleared;
    } else {
        m_result = m_hotKey.setShortcut(m_shortcut->keyCode, m_shortcut->qtModifiers());
    }
    Q_EMIT registrationChanged();
}

QString HotKeys::problem() const
{
    if (!m_shortcut)
        return {};
    switch (m_result) {
    case GlobalHotKey::Result::Refused:
        return tr("in use by another program");
    case GlobalHotKey::Result::Unavailable:
        return tr("not available on this desktop");
    case GlobalHotKey::Result::Registered:
    case GlobalHotKey::Result::Cleared:
        break;
    }
    return {};
}
