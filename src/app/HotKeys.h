#pragma once

#include "GlobalHotKey.h"
#include "RecordedShortcut.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The global shortcut that opens and closes the grid from any application: the combination stored
// under "ToggleGridShortcut" is grabbed, and grabbed again whenever the stored value changes (the old
// grab released); an absent or malformed value grabs nothing.
class HotKeys : public QObject {
    Q_OBJECT
public:
    explicit HotKeys(QObject* parent = nullptr);

    // Run on the main thread at each press.
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    // Once, at launch: registers the stored combination and follows its changes.
    void registerHotkeys();

    GlobalHotKey::Result result() const { return m_result; }
    const std::optional<RecordedShortcut>& registeredShortcut() const { return m_shortcut; }
    // Why the stored combination does not work; empty when it does or when there is none.
    QString problem() const;
    GlobalHotKey& globalHotKey() { return m_hotKey; }

Q_SIGNALS:
    void registrationChanged();

private:
    void update();

    GlobalHotKey m_hotKey;
    std::function<void()> m_handler;
    std::optional<RecordedShortcut> m_shortcut;
    GlobalHotKey::Result m_result = GlobalHotKey::Result::Cleared;
    bool m_registered = false;
};
