#include "GridDatabase.h"
#include "HttpAccess.h"
#include "SystemProxy.h"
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

namespace {
const char* const ProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};

void clearProxyVariables()
{
    for (const char* name : ProxyVariables)
        qunsetenv(name);
}
} // namespace

// The proxy read without the network module is the one the module names, for each way the
// environment may set it, quirks of the proxy library included.
TEST_F(TaskDescriptionTest, TheProxyReadWithoutTheNetworkModuleIsTheOneItNames)
{
    const std::vector<std::vector<std::pair<const char*, const char*>>> cases = {
        {},
        {{"http_proxy", "http://p.example:3128"}},
        {{"HTTP_PROXY", "http://P.example:3128"}},
        {{"http_proxy", "http://a.example:1"}, {"HTTP_PROXY", "http://c.example:3"}},
        {{"http_proxy", "http://a.example:1"}, {"https_proxy", "http://s.example:8443"}},
        {{"HTTPS_PROXY", "http://s.example:8443"}},
        {{"https_proxy", "https://s.example:8443"}},
        {{"http_proxy", ""}, {"https_proxy", "http://s.example:8443"}},
        {{"http_proxy", "http://p.example"}},
        {{"http_proxy", "p.example:3128"}},
        {{"http_proxy", "http://user:word@p.example:3128/"}},
        {{"http_proxy", "http://[::1]:8080"}},
        {{"http_proxy", "socks5://p.example:1080"}},
        {{"http_proxy", "direct://"}},
        {{"http_proxy", "wpad://"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", ".example.com"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", "example.com"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", "www.example.com:443"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", "x.example,*.example.com"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", "*m"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", "*"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", "WWW.EXAMPLE.COM"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", "example.com:abc"}},
        {{"http_proxy", "http://a.example:1"}, {"NO_PROXY", ".com"}},
        {{"http_proxy", "http://a.example:1"}, {"no_proxy", ""}, {"NO_PROXY", ".com"}},
    };
    NetworkModule* module = HttpAccess::module();
    ASSERT_TRUE(module);
    std::size_t compared = 0;
    for (const auto& variables : cases) {
        clearProxyVariables();
        QString setting;
        for (const auto& [name, value] : variables) {
            qputenv(name, value);
            setting += QStringLiteral("%1=%2 ").arg(QLatin1String(name), QLatin1String(value));
        }
        for (const char* address : {"http://www.example.com/", "https://www.example.com/"}) {
            SCOPED_TRACE((setting + QLatin1String(address)).toStdString());
            const QUrl url(QString::fromLatin1(address));
            // Nothing is read where the proxy library has plug-ins: the module answers then.
            if (const std::optional<QString> read = SystemProxy::httpProxy(url)) {
                EXPECT_EQ(*read, module->systemHttpProxy(url));
                ++compared;
            }
        }
    }
    clearProxyVariables();
    if (compared == 0)
        GTEST_SKIP() << "the proxy library has plug-ins here: the proxy is never read without the network module, "
                        "so no case could be compared";
    // Without plug-ins every case is read: none of them is one that is left to the module.
    EXPECT_EQ(compared, cases.size() * 2);
}

// The program's own Copy Files action reaches no server: its task reads the proxy from the environment
// as every task does, and loads no network module even where only the module could name the proxy
// (here the proxy library looks for plug-ins in a folder of the test's own). An action that may reach
// a server gets the module's answer then.
TEST_F(TaskDescriptionTest, OnlyATaskThatMayReachAServerLoadsTheNetworkModule)
{
    clearProxyVariables();
    qputenv("http_proxy", "http://proxy.example:3128");
    const QString proxyLine = QStringLiteral("VARIABLE: \"http_proxy\" \"http://proxy.example:3128\"");
    const GridActionPtr copyFiles = addGridAction(QStringLiteral("Copy Files"), {{QStringLiteral("path"), m_scratch}});
    ASSERT_TRUE(copyFiles);
    for (const bool onlyTheModuleTells : {false, true}) {
        SCOPED_TRACE(onlyTheModuleTells ? "only the module tells" : "read from the environment");
        if (onlyTheModuleTells)
            qputenv("PX_MODULE_PATH", m_scratch.toUtf8());
        const QString local =
            makeTask(copyFiles, QStringLiteral("clicked"))->generateTaskDescription(false).value_or(QString());
        ASSERT_FALSE(local.isEmpty());
        EXPECT_EQ(local.contains(proxyLine), !onlyTheModuleTells) << local.toStdString();
        EXPECT_FALSE(HttpAccess::isLoaded());
    }
    const QString remote =
        makeTask(m_gridAction, QStringLiteral("clicked"))->generateTaskDescription(false).value_or(QString());
    EXPECT_TRUE(remote.contains(proxyLine)) << remote.toStdString();
    EXPECT_TRUE(HttpAccess::isLoaded());
    qunsetenv("PX_MODULE_PATH");
    clearProxyVariables();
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
