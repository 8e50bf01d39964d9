#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// The real program, started as the program that moves items would start it: it shows its question and
// waits for a person, writing nothing meanwhile.
TEST(OveraskProgramTest, StartsAndWaitsForAnAnswer)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/overask");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    const QStringList argumentLists[] = {
        {QStringLiteral("a sample item"), QStringLiteral("multiple")},
        {},
        // A name that looks like one of Qt's own options is a name.
        {QStringLiteral("-platform"), QStringLiteral("multiple")},
    };
    for (const QStringList& arguments : argumentLists) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted());

        // An absence window: a person takes their time, and in this while the program may neither end
        // nor write.
        EXPECT_FALSE(process.waitForFinished(1500)) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.state(), QProcess::Running);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());

        process.kill();
        process.waitForFinished();
    }
}
