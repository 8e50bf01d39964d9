#include "GridDatabase.h"
#include "Task.h"
#include "TaskRunner.h"
#include "TaskTestSupport.h"
#include "TasksController.h"
#include "TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

// The task description file as the program writes it.
class TaskDescriptionTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        installRubyAction(QStringLiteral("Describer"), QStringLiteral("def clicked\nend\n"));
        m_gridAction = addGridAction(QStringLiteral("Describer"),
                                     {{QStringLiteral("path"), QStringLiteral("/srv/\"share\"")},
                                      {QStringLiteral("scoped_bookmark"), QByteArray("\x01\x02 bookmark")},
                                      {QStringLiteral("count"), 3},
                                      {QStringLiteral("trash_source"), true}});
        ASSERT_TRUE(m_gridAction);
    }

    GridActionPtr m_gridAction;
};

TEST_F(TaskDescriptionTest, AClickGivesActionEventAndVariableLinesWithoutAFinalLineFeed)
{
    auto task = makeTask(m_gridAction, QStringLiteral("clicked"));
    const std::optional<QString> text = task->generateTaskDescription(false);
    ASSERT_TRUE(text);
    const QStringList lines = text->split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("ACTION: \"%1\"").arg(task->actionFile()->taskPath()));
    EXPECT_EQ(lines[1], QStringLiteral("EVENT: \"clicked\""));
    for (const QString& line : lines.mid(2))
        EXPECT_TRUE(line.startsWith(QStringLiteral("VARIABLE: \"")) && line.endsWith(QLatin1Char('"')))
            << line.toStdString();
    EXPECT_FALSE(text->endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(lines.contains(QStringLiteral("VARIABLE: \"path\" \"/srv/\\\"share\\\"\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("VARIABLE: \"count\" \"3\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("VARIABLE: \"trash_source\" \"1\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("VARIABLE: \"app_version\" \"%1\"").arg(QStringLiteral(QV_VERSION))));
    EXPECT_FALSE(text->contains(QStringLiteral("scoped_bookmark")));
}

TEST_F(TaskDescriptionTest, ADropEndsWithOneItemsLine)
{
    auto task = makeTask(m_gridAction, QStringLiteral("dragged"),
                         {QStringLiteral("/home/a b/one.txt"), QStringLiteral("/home/q\"uote\\")},
                         {{QStringLiteral("dragged_type"), QStringLiteral("files")}});
    const QString text = task->generateTaskDescription(false).value_or(QString());
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.last(), QStringLiteral("ITEMS: \"/home/a b/one.txt\" \"/home/q\\\"uote\\\\\""));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith(QStringLiteral("VARIABLE: ")));
}

TEST_F(TaskDescriptionTest, EveryFieldIsEscapedSoThatNoValueCanForgeALine)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("plain words"), QStringLiteral("plain words")},
        {QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
        {QStringLiteral("ends in \\"), QStringLiteral("ends in \\\\")},
        {QStringLiteral("a\r\nb\nc"), QStringLiteral("a\\r\\nb\\nc")},
        {QStringLiteral("\u00e9t\u00e9 \u2022"), QStringLiteral("\u00e9t\u00e9 \u2022")},
    };
    for (const auto& [raw, written] : cases)
        EXPECT_EQ(Task::escaped(raw), written) << raw.toStdString();

    auto task = makeTask(m_gridAction, QStringLiteral("dragged"), {QStringLiteral("text\nVARIABLE: \"forged\" \"1\"")},
                         {{QStringLiteral("dragged_type"), QStringLiteral("text")}});
    const QString text = task->generateTaskDescription(false).value_or(QString());
    for (const QString& line : text.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("VARIABLE: \"forged\"")));
}

TEST_F(TaskDescriptionTest, TheMaskedFormHidesEverySecretKey)
{
    const QStringList secrets = {
        QStringLiteral("consumer_key"),     QStringLiteral("consumer_secret"), QStringLiteral("api_key"),
        QStringLiteral("client_id"),        QStringLiteral("client_secret"),   QStringLiteral("access_token"),
        QStringLiteral("refresh_token"),    QStringLiteral("access_key_id"),   QStringLiteral("username"),
        QStringLiteral("unique_client_id"), QStringLiteral("auth_token"),      QStringLiteral("pincode"),
        QStringLiteral("frob_id"),
    };
    QVariantMap variables{{QStringLiteral("server"), QStringLiteral("example.org")}};
    for (const QString& key : secrets)
        variables.insert(key, QStringLiteral("secret-") + key);
    auto task = makeTask(m_gridAction, QStringLiteral("clicked"), {}, variables);
    const QString masked = task->generateTaskDescription(true).value_or(QString());
    for (const QString& key : secrets) {
        EXPECT_TRUE(masked.contains(QStringLiteral("VARIABLE: \"%1\" \"\u2022\u2022\u2022\u2022\"").arg(key)))
            << key.toStdString();
        EXPECT_FALSE(masked.contains(QStringLiteral("secret-") + key));
    }
    EXPECT_TRUE(masked.contains(QStringLiteral("VARIABLE: \"server\" \"example.org\"")));
    EXPECT_TRUE(task->generateTaskDescription(false).value_or(QString()).contains(QStringLiteral("secret-auth_token")));
}

TEST_F(TaskDescriptionTest, ADeletedGridActionRunsNothing)
{
    auto task = makeTask(m_gridAction, QStringLiteral("clicked"));
    ASSERT_TRUE(GridDatabase::sharedGridDatabase().deleteAction(*m_gridAction));
    EXPECT_FALSE(task->generateTaskDescription(false));
    task->run();
    EXPECT_FALSE(task->taskRunner());
    EXPECT_FALSE(TasksController::sharedTasksController().hasTasks());
    EXPECT_TRUE(QDir(Task::tasksDirectory()).isEmpty());
}

TEST_F(TaskDescriptionTest, ProxiesOfTheSystemBecomeVariables)
{
    qputenv("http_proxy", "http://proxy.example:3128");
    qunsetenv("https_proxy");
    qunsetenv("all_proxy");
    qunsetenv("no_proxy");
    QVariantMap proxies = Task::proxyVariables();
    EXPECT_EQ(proxies.value(QStringLiteral("http_proxy")).toString(), QStringLiteral("http://proxy.example:3128"));
    qputenv("https_proxy", "http://secure.example:8443");
    proxies = Task::proxyVariables();
    EXPECT_EQ(proxies.value(QStringLiteral("https_proxy")).toString(), QStringLiteral("https://secure.example:8443"));
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    EXPECT_TRUE(Task::proxyVariables().isEmpty());
}

TEST_F(TaskDescriptionTest, NamesAreFiveNonZeroDigits)
{
    for (int i = 0; i < 200; ++i) {
        const QString id = Task::randomId();
        ASSERT_EQ(id.size(), 5);
        for (const QChar c : id)
            ASSERT_TRUE(c >= QLatin1Char('1') && c <= QLatin1Char('9')) << id.toStdString();
    }
    const QString path = Task::generateTaskDescriptionPath();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("task-")));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(TaskDescriptionTest, RunningATaskAgainRunsACopy)
{
    auto task = makeTask(m_gridAction, QStringLiteral("clicked"));
    task->run();
    TaskRunner* firstRunner = task->taskRunner();
    ASSERT_TRUE(firstRunner);
    task->run();
    EXPECT_EQ(task->taskRunner(), firstRunner);
    ASSERT_EQ(TasksController::sharedTasksController().tasks().size(), 2);
    EXPECT_NE(TasksController::sharedTasksController().tasks().at(1).get(), task.get());
    EXPECT_TRUE(waitForFinish(task.get()));
}
