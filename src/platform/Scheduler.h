#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>

// Delayed calls and repeating timers on the main thread, all measured by one clock.
// Tests switch to the fake clock and move time with advance() instead of sleeping.
class Scheduler : public QObject {
    Q_OBJECT
public:
    using CallId = quint64;

    static Scheduler& shared();

    // Seconds since an arbitrary fixed start; monotonic.
    double now() const;

    // Calls fn once after `seconds`. When `context` is given and destroyed first, the call is dropped.
    CallId callAfter(double seconds, std::function<void()> fn, QObject* context = nullptr);
    // Calls fn every `interval` seconds until cancelled (or `context` is destroyed).
    CallId callEvery(double interval, std::function<void()> fn, QObject* context = nullptr);
    void cancel(CallId id);
    bool isPending(CallId id) const;

    void useFakeClock(bool fake);
    bool usesFakeClock() const { return m_fake; }
    // Fake clock only: moves time forward, running every call that falls due, in time order.
    void advance(double seconds);
    // Drops every pending call and returns to the real clock.
    void reset();

private:
    struct Entry {
        double due = 0;
        double interval = 0;
        std::function<void()> fn;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    Scheduler();
    void rearm();
    void runDue(double until);

    std::map<CallId, Entry> m_entries;
    CallId m_nextId = 1;
    bool m_fake = false;
    double m_fakeNow = 0;
    QTimer m_timer;
};
