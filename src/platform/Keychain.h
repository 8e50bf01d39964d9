#pragma once

#include <QString>

// Generic passwords in the desktop's keychain (the Secret Service), found by service and account.
// Calls are synchronous: each runs a local event loop that takes no user input and gives up after
// a timeout, so that a keychain question can't re-enter the program's own windows. Nothing is
// ever stored in plain text when no keychain answers.
class Keychain {
public:
    enum class Status { Success, NotFound, Failed };

    struct Result {
        Status status = Status::Failed;
        QString password; // filled by a successful read only
        QString errorString;
        bool ok() const { return status == Status::Success; }
    };

    static Result findGenericPassword(const QString& service, const QString& account);
    // Replaces an existing password of the same service and account.
    static Result storeGenericPassword(const QString& service, const QString& account, const QString& password);
    static Result deleteGenericPassword(const QString& service, const QString& account);

    // Milliseconds a single question may take; a keychain that has to ask the person to unlock
    // it needs time.
    static constexpr int TimeoutMs = 60000;
};
