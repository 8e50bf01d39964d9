#pragma once

#include "Scheduler.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What is known of another program's drag the moment it begins.
struct DragStart {
    // The types the source lists for everyone to read. Sources with few types list them only to the
    // window they enter; then the list is empty and `typesKnown` is false until the drag enters one
    // of this program's windows.
    QStringList types;
    bool typesKnown = false;
    // The drag began in one of this program's own windows.
    bool fromThisProgram = false;
};

// Where drags and the pointer's buttons are read from. The program uses the X server's; tests
// stand in for it.
class DragWatchBackend {
public:
    virtual ~DragWatchBackend() = default;
    // Starts listening; `dragStarted` is called for every drag that begins from then on, and
    // `dragEntered` with the types another program's drag tells a window of this program as it
    // enters it. False when the desktop can't tell.
    virtual bool install(std::function<void(const DragStart&)> dragStarted,
                         std::function<void(const QStringList& types)> dragEntered) = 0;
    // Whether a mouse button is down now; none when the pointer can't be read.
    virtual std::optional<bool> pointerButtonDown() = 0;
};

// Tells when any program starts a drag, and when the button that carries it goes up. Nothing
// runs while no drag does: the start comes as an event from the backend, and only while a drag
// runs is the pointer read, every 0.1 s, until its button is up. The program's own drags are left
// out: they end through their own code. Main thread only.
class DragWatch : public QObject {
    Q_OBJECT
public:
    static constexpr double PollInterval = 0.1;

    explicit DragWatch(std::unique_ptr<DragWatchBackend> backend, QObject* parent = nullptr);
    ~DragWatch() override;

    // The X server's drag watch; null off X11 and under a Wayland session, where the X server sees
    // only the drags of the few programs that run through it.
    static std::unique_ptr<DragWatchBackend> systemBackend();

    // Starts watching; false (and nothing watched) without a backend or when it can't listen.
    bool install();
    bool isInstalled() const { return m_installed; }
    // A drag runs and the pointer is read until its button goes up.
    bool isPolling() const { return m_pollTimer != 0; }
    void stopPolling();
    // One reading of the pointer while a drag runs.
    void checkPointer();

Q_SIGNALS:
    // Another program began a drag.
    void dragStarted(const DragStart& start);
    // A running drag whose types were not known at its start told them to a window of this program
    // it entered.
    void dragTypesLearned(const QStringList& types);
    // The button of a running drag went up.
    void dragEnded();

private:
    void handleDragStart(const DragStart& start);
    void handleDragEntered(const QStringList& types);

    std::unique_ptr<DragWatchBackend> m_backend;
    Scheduler::CallId m_pollTimer = 0;
    bool m_installed = false;
    bool m_typesKnown = false;
};
