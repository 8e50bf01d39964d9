#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) into a signal on the main
// thread, on which the program takes its normal quit, so that the program stops what it started and removes its files
// on the way out. The signal handler only writes a byte into a pipe; the event loop reads it on the main thread.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object at a time.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    static const int Signals[3];

Q_SIGNALS:
    // On the main thread, once per signal received.
    void quitRequested(int signal);

private:
    void readSignals();

    std::unique_ptr<QSocketNotifier> m_notifier;
};
