// The set-up script that `make run` and `make test` start first, with apt-get, sudo and npm replaced
// by stand-ins that only record their calls, so that nothing reaches the network.
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {
struct Result {
    int exitCode = -1;
    QString output;
    QString calls;
};

// Runs scripts/install-deps.sh with the stand-ins first on PATH; `aptInstalls` says whether the
// stand-in apt-get claims success.
Result runInstallDeps(const QStringList& arguments, bool aptSucceeds)
{
    const QString stubs = TestEnvironment::home() + QStringLiteral("/stubs");
    const QString calls = TestEnvironment::home() + QStringLiteral("/calls.log");
    QDir().mkpath(stubs);
    for (const QString& tool : {QStringLiteral("apt-get"), QStringLiteral("sudo"), QStringLiteral("npm")}) {
        QFile stub(stubs + QLatin1Char('/') + tool);
        EXPECT_TRUE(stub.open(QIODevice::WriteOnly));
        const bool succeeds = tool == QLatin1String("sudo") || (tool == QLatin1String("apt-get") && aptSucceeds);
        stub.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3\n")
                       .arg(tool, calls, succeeds ? QStringLiteral("exit 0") : QStringLiteral("exit 1"))
                       .toUtf8());
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), stubs + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(TestEnvironment::sourcePath() + QStringLiteral("/scripts/install-deps.sh"), arguments);
    Result result;
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    QFile log(calls);
    if (log.open(QIODevice::ReadOnly))
        result.calls = QString::fromUtf8(log.readAll());
    return result;
}

bool installed(const QString& package)
{
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), package});
    query.waitForFinished(30000);
    return query.readAllStandardOutput().contains("install ok installed");
}
} // namespace

TEST(SetupScript, OnceEverythingIsInstalledItInstallsNothingAndAPackageStillMissingIsNamed)
{
    // This machine ran the set-up, so every listed package is here: nothing is installed again.
    const Result again = runInstallDeps({}, false);
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_TRUE(again.calls.isEmpty()) << again.calls.toStdString();
    EXPECT_TRUE(again.output.isEmpty()) << again.output.toStdString();

    // The benchmark's extra package, when apt claims success without installing it.
    if (installed(QStringLiteral("copyq")))
        GTEST_SKIP() << "the benchmark's package is installed on this machine";
    const Result missing = runInstallDeps({QStringLiteral("--bench")}, true);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.calls.contains(QLatin1String("apt-get install"))) << missing.calls.toStdString();
    EXPECT_TRUE(missing.output.contains(QLatin1String("still not installed after apt-get install: copyq")))
        << missing.output.toStdString();
}
