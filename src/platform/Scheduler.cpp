/*
 * Keeps pending calls in a map by id and lets a single one-shot timer wait for the earliest. When
 * it fires, runDue makes the calls that are due and rearm sets it for the next; adding or
 * cancelling a call rearms it too. With the fake clock the timer stays stopped and advance runs
 * the calls.
 */
#include "Scheduler.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
QElapsedTimer& realClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

Scheduler& Scheduler::shared()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static Scheduler* instance = new Scheduler;
    return *instance;
}

Scheduler::Scheduler()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        runDue(now());
        rearm();
    });
}

double Scheduler::now() const
{
    if (m_fake)
        return m_fakeNow;
    return double(realClock().nsecsElapsed()) / 1e9;
}

Scheduler::CallId Scheduler::callAfter(double seconds, std::function<void()> fn, QObject* context)
{
    const CallId id = m_nextId++;
    Entry e;
    e.due = now() + std::max(0.0, seconds);
    e.fn = std::move(fn);
    e.context = context;
    e.hasContext = context != nullptr;
    m_entries.emplace(id, std::move(e));
    rearm();
    return id;
}

Scheduler::CallId Scheduler::callEvery(double interval, std::function<void()> fn, QObject* context)
{
    // A zero interval would spin; the smallest step is one millisecond.
    interval = std::max(interval, 0.001);
    const CallId id = callAfter(interval, std::move(fn), context);
    m_entries[id].interval = interval;
    return id;
}

void Scheduler::cancel(CallId id)
{
    m_entries.erase(id);
    rearm();
}

bool Scheduler::isPending(CallId id) const
{
    return m_entries.count(id) != 0;
}

void Scheduler::useFakeClock(bool fake)
{
    if (fake == m_fake)
        return;
    // Pending calls keep their remaining delay across the switch.
    const double before = now();
    m_fake = fake;
    if (fake)
        m_fakeNow = 0;
    // With the real clock at 12 s and a call due at 15 s, switching to the fake clock's 0 gives a
    // shift of -12, so the call is due at 3 s.
    const double shift = now() - before;
    for (auto& [id, e] : m_entries)
        e.due += shift;
    rearm();
}

void Scheduler::advance(double seconds)
{
    if (!m_fake)
        return;
    const double target = m_fakeNow + std::max(0.0, seconds);
    runDue(target);
    m_fakeNow = target;
}

void Scheduler::reset()
{
    m_entries.clear();
    m_fake = false;
    m_fakeNow = 0;
    m_timer.stop();
}

void Scheduler::runDue(double until)
{
    // The map is searched afresh for each call, since fn may add or cancel calls. On equal due
    // times the lower id, added first, goes first.
    for (;;) {
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.due <= until && (next == m_entries.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_entries.end())
            break;
        const CallId id = next->first;
        Entry& e = next->second;
        if (e.hasContext && !e.context) {
            m_entries.erase(next);
            continue;
        }
        // During a call the fake clock stands at its due time, so a delay asked for inside fn
        // counts from there and may still fall within the same advance.
        if (m_fake)
            m_fakeNow = std::max(m_fakeNow, e.due);
        // The function is copied and its entry moved on or erased before the call, so that fn may
        // cancel its own id. A repeat counts from its last due time, not from now, and so doesn't
        // drift: every 0.5 s gives 1.0, 1.5, 2.0 even when a call comes late.
        std::function<void()> fn = e.fn;
        if (e.interval > 0)
            e.due += e.interval;
        else
            m_entries.erase(next);
        fn();
        (void)id;
    }
}

void Scheduler::rearm()
{
    if (m_fake || m_entries.empty()) {
        m_timer.stop();
        return;
    }
    double earliest = std::numeric_limits<double>::max();
    for (const auto& [id, e] : m_entries)
        earliest = std::min(earliest, e.due);
    const double delay = std::max(0.0, earliest - now());
    // Rounded up, so 0.4 ms waits 1 ms; rounded down, the timer would fire before the call is due
    // and find nothing to run.
    m_timer.start(int(std::ceil(delay * 1000.0)));
}
