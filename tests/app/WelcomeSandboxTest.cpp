#include "SplashScreenController.h"

#include "Task.h"
#include "TaskTestSupport.h"
#include "TestEnvironment.h"
#include "WebView.h"

#include <QWidget>

#include <unistd.h>

namespace {
const char* const DisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
} // namespace

// Started as a user starts it, with none of the tests' web engine settings: as root (which this machine's
// tests are) the web engine runs without its sandbox for the welcome window, and the action scripts the
// program starts afterwards do not inherit the setting that turned it off.
class WelcomeSandboxTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsSet(DisableSandbox)) << "the test must start without it";
    }
    void TearDown() override
    {
        m_controller.reset();
        TaskEngineTest::TearDown();
    }

    bool shown() const { return m_controller->window() && m_controller->window()->isVisible(); }

    std::unique_ptr<SplashScreenController> m_controller = std::make_unique<SplashScreenController>();
};

TEST_F(WelcomeSandboxTest, AnActionStartedAfterTheWelcomeWindowInheritsNoSandboxSetting)
{
    m_controller->showSplashScreen();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return shown(); }, 30000)) << "the welcome window did not show";
    // Pages from the web stay out as root, although the engine now runs without its sandbox; the local
    // pages go on showing in new page processes.
    EXPECT_EQ(WebViews::webPagesRefusal().isEmpty(), geteuid() != 0);
    ASSERT_GT(TestEnvironment::killWebPageProcesses(), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !shown(); }, 20000));
    m_controller->showSplashScreen();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return shown(); }, 30000)) << "the page did not show again";

    const QString names = m_scratch + QStringLiteral("/environment");
    installRubyAction(QStringLiteral("Environment"),
                      QStringLiteral("def clicked\n  File.write(%1, ENV.keys.sort.join(\"\\n\"))\nend\n")
                          .arg(QStringLiteral("'%1'").arg(names)));
    runToCompletion(makeTask(addGridAction(QStringLiteral("Environment")), QStringLiteral("clicked")));
    const QStringList given = readText(names).split(QLatin1Char('\n'));
    ASSERT_TRUE(given.contains(QStringLiteral("HOME"))) << "the action did not report its environment";
    EXPECT_FALSE(given.contains(QString::fromLatin1(DisableSandbox)));
    m_controller->closeSplash();
}
