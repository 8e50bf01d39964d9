/*
 * Keeps a flat list of observers in the order they were added and calls those whose name and
 * sender match a post, before the post returns. A post first notes the ids of its targets, then
 * looks each one up again just before its call, so handlers may add or remove observers meanwhile.
 */
#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, QObject* sender, Handler handler)
{
    if (!observer || !handler)
        return;
    // The flag remembers that a filter was given: once that sender is destroyed its pointer turns
    // null, and the entry must then match nothing rather than every post.
    m_entries.push_back({m_nextId++, observer, name, sender, sender != nullptr, std::move(handler)});
}

void NotificationCenter::removeObserver(QObject* observer, const QString& name)
{
    std::erase_if(m_entries, [&](const Entry& e) {
        return e.observer == observer && (name.isEmpty() || e.name == name);
    });
}

void NotificationCenter::postNotification(const QString& name, QObject* object, const QVariantMap& userInfo)
{
    std::erase_if(m_entries, [](const Entry& e) { return !e.observer; });
    // Observers added while delivering see only later posts; removed ones are skipped.
    std::vector<quint64> targets;
    for (const Entry& e : m_entries) {
        if (e.name == name && (!e.hasSender || (e.sender && e.sender == object)))
            targets.push_back(e.id);
    }
    const Notification note{name, object, userInfo};
    for (quint64 id : targets) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == m_entries.end() || !it->observer)
            continue;
        // A copy, because the handler may remove its own entry or grow the list while it runs.
        Handler handler = it->handler;
        handler(note);
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const Entry& e) { return e.observer && e.name == name; }));
}
