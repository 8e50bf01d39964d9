/*
 * Takes one password through write, read, delete and a second read in the desktop's secret
 * service. The jobs share nothing but the service name and key, so each step depends on what the
 * step before left in the store.
 */
#include "TestEnvironment.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#include <gtest/gtest.h>

namespace {
// Runs one keychain job to its end; answers the job's error code.
QKeychain::Error runJob(QKeychain::Job& job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The job lives on the caller's stack and its error is read after the loop, so it must not
    // delete itself.
    job.setAutoDelete(false);
    // Without a secret service the job must fail rather than store the password in plain text.
    job.setInsecureFallback(false);
    job.start();
    loop.exec();
    return job.error();
}
} // namespace

TEST(KeychainHarnessTest, StoresReadsAndDeletesThroughTheRealSecretService)
{
    const QString service = QStringLiteral("Quorvane harness test");
    {
        QKeychain::WritePasswordJob job(service);
        job.setKey(QStringLiteral("someone@example.org"));
        job.setTextData(QStringLiteral("s3cr\u00e9t"));
        ASSERT_EQ(runJob(job), QKeychain::NoError) << job.errorString().toStdString();
    }
    {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(QStringLiteral("someone@example.org"));
        ASSERT_EQ(runJob(job), QKeychain::NoError) << job.errorString().toStdString();
        EXPECT_EQ(job.textData(), QStringLiteral("s3cr\u00e9t"));
    }
    {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(QStringLiteral("someone@example.org"));
        ASSERT_EQ(runJob(job), QKeychain::NoError) << job.errorString().toStdString();
    }
    {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(QStringLiteral("someone@example.org"));
        EXPECT_EQ(runJob(job), QKeychain::EntryNotFound);
    }
}
