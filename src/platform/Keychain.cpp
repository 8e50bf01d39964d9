/*
 * Turns QtKeychain's asynchronous jobs into synchronous calls that return a Result. The three
 * public methods differ in the job type and in what they set on the job; runJob() starts it, waits
 * in a local event loop and maps the outcome to a status. A missing entry gets a status of its
 * own, so callers can tell it from a failure.
 */
#include "Keychain.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <type_traits>

namespace {

template <typename JobType, typename Prepare>
Keychain::Result runJob(const QString& service, const QString& account, Prepare prepare)
{
    // The job deletes itself when it finishes; on a timeout it is left to finish on its own,
    // and the connection below dies with the loop.
    auto* job = new JobType(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    // Runs before this function returns, so the lambda may capture the caller's arguments by
    // reference.
    prepare(*job);

    Keychain::Result result;
    // The timeout is the starting answer: status begins as Failed, and this text stays unless the
    // job finishes in time.
    result.errorString = QStringLiteral("The keychain did not answer in time.");
    // A job may finish inside start(). The loop's quit() would then come too early to count, and
    // exec() would wait for the whole timeout, so this flag skips it.
    bool done = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        done = true;
        switch (finished->error()) {
        case QKeychain::NoError:
            result.status = Keychain::Status::Success;
            result.errorString.clear();
            // The compile-time test leaves the cast out for write and delete jobs, whose type it
            // would not match.
            if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>)
                result.password = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
            break;
        case QKeychain::EntryNotFound:
            result.status = Keychain::Status::NotFound;
            result.errorString = finished->errorString();
            break;
        default:
            result.status = Keychain::Status::Failed;
            result.errorString = finished->errorString();
            break;
        }
        loop.quit();
    });
    QTimer::singleShot(Keychain::TimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Gives a failure some text even when the job's own message was empty.
    if (result.errorString.isEmpty() && !result.ok())
        result.errorString = QStringLiteral("Unknown keychain error.");
    return result;
}

} // namespace

Keychain::Result Keychain::findGenericPassword(const QString& service, const QString& account)
{
    return runJob<QKeychain::ReadPasswordJob>(service, account, [](QKeychain::ReadPasswordJob&) {});
}

Keychain::Result Keychain::storeGenericPassword(const QString& service, const QString& account, const QString& password)
{
    return runJob<QKeychain::WritePasswordJob>(service, account,
                                               [&](QKeychain::WritePasswordJob& job) { job.setTextData(password); });
}

Keychain::Result Keychain::deleteGenericPassword(const QString& service, const QString& account)
{
    return runJob<QKeychain::DeletePasswordJob>(service, account, [](QKeychain::DeletePasswordJob&) {});
}
