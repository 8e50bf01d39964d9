/*
 * Checks the desktop launcher and the MIME definitions by running the platform's own tools on them
 * and reading the results. Both tests locate their resource with BundleLocator and start the tool
 * through one helper, which returns its output for the failure messages. The launcher test then
 * reads keys from the entry itself, while the MIME test builds a database under the test home and
 * inspects the generated files.
 */
#include "TestEnvironment.h"

#include "BundleLocator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace {
// Sets exitCode to -1 when the program cannot start, runs past 60 seconds or crashes, so a
// caller's comparison with 0 covers those cases too. Standard error is merged into the returned
// text.
QString run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        *exitCode = -1;
        return QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// Takes the first line starting with the key and an equals sign, whatever its group, and drops
// empty parts: MimeType=a;b; gives a and b. An unopenable file and an absent key both give an
// empty list.
QStringList desktopEntryList(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}
} // namespace

TEST(DesktopIntegration, TheLauncherIsValidAndHandlesTheSchemeAndTheActionTypes)
{
    const QString desktopFile = BundleLocator::pathForResource(QStringLiteral("quorvane.desktop"));
    int exitCode = 0;
    const QString output = run(QStringLiteral("desktop-file-validate"), {desktopFile}, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    // The validator can print warnings and still exit with 0, so silence is checked separately.
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();

    const QStringList types = desktopEntryList(desktopFile, QStringLiteral("MimeType"));
    EXPECT_EQ(types, (QStringList{"x-scheme-handler/quorvane", "application/x-quorvane-script",
                                  "application/x-quorvane-bundle"}));
    // Addresses and documents both arrive as arguments, in one launch.
    EXPECT_EQ(desktopEntryList(desktopFile, QStringLiteral("Exec")), QStringList{"quorvane %U"});
}

TEST(DesktopIntegration, TheMimeDatabaseKnowsScriptsAndBundles)
{
    const QString mimeHome = TestEnvironment::home() + QStringLiteral("/mime");
    ASSERT_TRUE(QDir().mkpath(mimeHome + QStringLiteral("/packages")));
    // The copy needs the packages directory made above, and it fails if the target already exists.
    ASSERT_TRUE(QFile::copy(BundleLocator::pathForResource(QStringLiteral("quorvane-mime.xml")),
                            mimeHome + QStringLiteral("/packages/quorvane-mime.xml")));
    int exitCode = 0;
    const QString output = run(QStringLiteral("update-mime-database"), {mimeHome}, &exitCode);
    ASSERT_EQ(exitCode, 0) << output.toStdString();

    QFile globs(mimeHome + QStringLiteral("/globs"));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    const QByteArray text = globs.readAll();
    EXPECT_TRUE(text.contains("application/x-quorvane-script:*.quorvane")) << text.toStdString();
    EXPECT_TRUE(text.contains("application/x-quorvane-bundle:*.qvbundle")) << text.toStdString();
    // Every type the launcher claims is one the database defines.
    EXPECT_TRUE(QFile::exists(mimeHome + QStringLiteral("/application/x-quorvane-script.xml")));
    EXPECT_TRUE(QFile::exists(mimeHome + QStringLiteral("/application/x-quorvane-bundle.xml")));
}
