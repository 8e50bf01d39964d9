/*
 * Runs the authorisation panels and Test Connection against real scripts and checks both the
 * panel's state and what the script was sent. A test installs an action from the Ruby or Python
 * source below, makes its panel and presses the button; the script reads its answer from QV_ANSWER
 * and appends its event and variables to calls.jsonl in the QV_SCRATCH folder, where calls and
 * lastVariables read them back. The answer must thus be set before a step starts. Browser
 * addresses are caught by BrowserCatcher, and the connection test replaces real time with the
 * scheduler's fake clock.
 */
#include "../tasks/TaskTestSupport.h"

#include "ActionFileParser.h"
#include "ConnectionTest.h"
#include "ExtendedLoginViewController.h"
#include "FlickrAuthViewController.h"
#include "Scheduler.h"
#include "Spinner.h"
#include "GridDatabase.h"
#include "Task.h"
#include "TestEnvironment.h"
#include "TwitPicAuthViewController.h"
#include "UserDefaults.h"
#include "OptionPanels.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {
// Authorisation steps that answer what the test put in QV_ANSWER ("!error" fails the step, "!none"
// answers nothing) and write each task's event and variables into calls.jsonl.
const char* kRubyAuth = R"(require 'json'

def record
  File.open(File.join(ENV['QV_SCRATCH'], 'calls.jsonl'), 'a') do |f|
    f.puts(JSON.generate('event' => event, 'variables' => variables))
  end
end

def answer
  record
  case ENV['QV_ANSWER']
  when '!error' then error('refused')
  when '!none' then nil
  else ENV['QV_ANSWER']
  end
end

def authorize
  answer
end

def get_token
  answer
end

def test_connection
  answer
end

def dragged
  record
end
)";

// The Python counterpart of the Ruby script, with the same answers and the same record format so
// that one set of expectations serves both. It has no test_connection, because the connection test
// installs the Ruby action. After error it returns None explicitly, so a failed step gives no
// answer besides.
const char* kPythonAuth = R"(import json
import os


def record():
    with open(os.path.join(os.environ["QV_SCRATCH"], "calls.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps({"event": event, "variables": variables}) + "\n")


def answer():
    record()
    wanted = os.environ.get("QV_ANSWER")
    if wanted == "!error":
        error("refused")
        return None
    if wanted == "!none":
        return None
    return wanted


def authorize():
    return answer()


def get_token():
    return answer()


def dragged():
    record()
)";

// The name becomes part of the action's name, as in Ruby Photos and Python Photos, which keeps the
// two installed actions apart. The flag chooses the script and the installer.
struct Language {
    const char* name;
    bool python;
};
const Language kLanguages[] = {{"Ruby", false}, {"Python", true}};
} // namespace

// Records the addresses the panels hand to the desktop's browser.
class BrowserCatcher : public QObject {
    Q_OBJECT
public:
    BrowserCatcher()
    {
        // Local files are caught along with web addresses. A panel that wrongly opened a file
        // address would then show up in the list instead of starting a program on the desktop.
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~BrowserCatcher() override
    {
        // The handlers are registered for the whole process and point to this object, so they have
        // to be taken back before it is gone.
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public Q_SLOTS:
    // Called by its name through Qt's meta-object system, so it must remain a slot called open
    // with one QUrl parameter. A rename has to be made in the constructor's string as well, since
    // the compiler would not notice the difference.
    void open(const QUrl& url) { opened << url; }
};

// Panels that run the action's own script as tasks: the two authorisation panels' steps with
// Ruby and Python actions, and the timing of Test Connection on the fake clock.
class PanelTasksTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        registerOptionPanels();
        // The scripts run as child processes and find their record file through this variable. It
        // is set after the base set-up, which the scratch path belongs to.
        qputenv("QV_SCRATCH", m_scratch.toUtf8());
    }
    void TearDown() override
    {
        // A leftover answer would be picked up by the scripts of the next test, so it is removed
        // here.
        qunsetenv("QV_ANSWER");
        TaskEngineTest::TearDown();
    }

    // Makes a panel of the given class from the action's file and brings it to the point where a
    // user would see it. Null is returned, with a failure recorded, when the action is missing or
    // its panel is of another class. The caller owns the result.
    template <class Panel> std::unique_ptr<Panel> makePanel(const QString& action, const QVariantMap& values = {})
    {
        const ActionFilePtr file = ActionFileParser::sharedActionFileParser().getActionWithType(action);
        EXPECT_TRUE(file) << action.toStdString();
        auto* panel = file ? qobject_cast<Panel*>(file->newOptionsViewController()) : nullptr;
        EXPECT_NE(panel, nullptr);
        if (panel) {
            panel->loadView();
            panel->view()->resize(440, 80);
            // The values go in before displayView, because that call picks the state to show. A
            // panel given an auth_token therefore comes up as authorised at once.
            panel->objectController()->setContent(values);
            panel->displayView();
        }
        return std::unique_ptr<Panel>(panel);
    }

    // The header carries the OptionsNIB and Events lines that decide which panel the action gets
    // and which steps it offers.
    void install(const Language& language, const QString& name, const QString& header)
    {
        if (language.python)
            installPythonAction(name, QString::fromLatin1(kPythonAuth), header);
        else
            installRubyAction(name, QString::fromLatin1(kRubyAuth), header);
    }

    // Presses the step button with the script answering `answer`, and waits for the step's task.
    template <class Panel> void press(Panel& panel, const QString& answer)
    {
        // Set before the button is pressed, since a child process takes its environment as it is
        // when it starts.
        qputenv("QV_ANSWER", answer.toUtf8());
        // The current tasks are remembered so that a newly started one can be recognised by its
        // different pointer. Holding them as shared pointers also keeps them alive, so a new task
        // cannot turn up at the address of an old one and be overlooked.
        const std::shared_ptr<Task> authorizeBefore = panel.authorizeTask();
        const std::shared_ptr<Task> tokenBefore = panel.getTokenTask();
        panel.authorize();
        std::shared_ptr<Task> started;
        if (panel.authorizeTask() != authorizeBefore)
            started = panel.authorizeTask();
        else if (panel.getTokenTask() != tokenBefore)
            started = panel.getTokenTask();
        // No new task is a regular outcome: pressing with an empty PIN just shows an alert.
        // Nothing is waited for then, and the checks on the busy state are left out.
        if (started) {
            EXPECT_FALSE(panel.authorizeButton()->isEnabled());
            EXPECT_TRUE(panel.spinner()->isAnimating());
            EXPECT_TRUE(waitForFinish(started.get()));
        }
    }

    // The event and variables of every task the scripts ran, in order.
    QList<QJsonObject> calls() const
    {
        QList<QJsonObject> result;
        // The scripts end each record with a newline, so splitting leaves an empty piece at the
        // end, which is skipped.
        for (const QString& line : readText(m_scratch + QStringLiteral("/calls.jsonl")).split(QLatin1Char('\n'))) {
            if (!line.isEmpty())
                result << QJsonDocument::fromJson(line.toUtf8()).object();
        }
        return result;
    }
    QJsonObject lastVariables() const
    {
        // Gives an empty object when no script has run yet, so a comparison fails on a missing
        // value instead of the test reading past the list.
        const QList<QJsonObject> all = calls();
        return all.isEmpty() ? QJsonObject() : all.last().value(QStringLiteral("variables")).toObject();
    }
};

// Leads the Flickr panel through its two steps with both languages. The first answer is the frob
// and moves the panel to waiting, the second is the token and completes it. A failure or a missing
// answer leads back to the start, even from the waiting state.
TEST_F(PanelTasksTest, FlickrStepsMoveThroughTheirStates)
{
    enum State { Unauthorised, Waiting, Authorised };
    struct Step {
        const char* what;
        QString answer;
        State after;
    };
    // Each sequence starts unauthorised on a fresh panel.
    const QList<QList<Step>> sequences = {
        {{"frob answered", QStringLiteral("frob-1"), Waiting},
         {"token answered", QStringLiteral("token-1"), Authorised}},
        {{"first step fails", QStringLiteral("!error"), Unauthorised}},
        {{"first step answers nothing", QStringLiteral("!none"), Unauthorised}},
        {{"frob answered", QStringLiteral("frob-2"), Waiting},
         {"second step fails", QStringLiteral("!error"), Unauthorised}},
    };
    for (const Language& language : kLanguages) {
        const QString action = QStringLiteral("%1 Photos").arg(QString::fromLatin1(language.name));
        install(language, action, QStringLiteral("# OptionsNIB: FlickrAuth\n# Events: dragged, authorize"));
        for (const QList<Step>& sequence : sequences) {
            auto panel = makePanel<FlickrAuthViewController>(action);
            ASSERT_TRUE(panel);
            for (const Step& step : sequence) {
                SCOPED_TRACE(std::string(language.name) + ": " + step.what);
                // Read before the press, because the title tells which step is about to run and
                // the press itself may change it.
                const QString title = panel->authorizeButton()->text();
                press(*panel, step.answer);
                const QJsonObject sent = lastVariables();
                if (title == QStringLiteral("Authorize")) {
                    // No tile of this action has been stored, so the first step reports 0. The
                    // test after this one stores a tile and expects 1.
                    EXPECT_EQ(sent.value(QStringLiteral("fresh_auth")).toString(), QStringLiteral("0"));
                } else {
                    // Compared after the step has ended, so the panel must still hold the frob it
                    // sent, also when the second step fails.
                    EXPECT_EQ(sent.value(QStringLiteral("frob_id")).toString(), panel->frobID());
                }
                const auto* button = panel->authorizeButton();
                EXPECT_TRUE(button->isEnabled());
                EXPECT_FALSE(panel->spinner()->isAnimating());
                switch (step.after) {
                case Unauthorised:
                    EXPECT_EQ(button->text(), QStringLiteral("Authorize"));
                    EXPECT_EQ(button->width(), FlickrAuthViewController::ButtonWidth);
                    EXPECT_EQ(panel->spinner()->x(), FlickrAuthViewController::SpinnerX);
                    EXPECT_EQ(
                        panel->infoLabel()->text(),
                        QStringLiteral("Quorvane requires authorization to upload images to your Flickr account."));
                    EXPECT_FALSE(panel->authorizeControls()->isHidden());
                    EXPECT_TRUE(panel->authorizedSuccess()->isHidden());
                    break;
                case Waiting:
                    EXPECT_EQ(button->text(), QStringLiteral("Finish Authorization"));
                    // The longer title needs a wider button. The spinner moves right by the same
                    // 66, so the gap between the two stays as it was.
                    EXPECT_EQ(button->width(), FlickrAuthViewController::ButtonWidth + 66);
                    EXPECT_EQ(panel->spinner()->x(), FlickrAuthViewController::SpinnerX + 66);
                    EXPECT_EQ(panel->frobID(), step.answer);
                    EXPECT_EQ(panel->infoLabel()->text(),
                              QStringLiteral("After coming back from your browser, click Finish Authorization."));
                    break;
                case Authorised:
                    EXPECT_TRUE(panel->authorizeControls()->isHidden());
                    EXPECT_FALSE(panel->authorizedSuccess()->isHidden());
                    EXPECT_EQ(panel->objectController()->value(QStringLiteral("auth_token")).toString(), step.answer);
                    EXPECT_TRUE(panel->validateFields());
                    break;
                }
                // A token may appear in the content after the last step and not before, as
                // validation would otherwise accept a panel that is not authorised yet.
                if (step.after != Authorised) {
                    EXPECT_FALSE(panel->objectController()->content().contains(QStringLiteral("auth_token")));
                }
            }
        }
    }
}

// A stored token is enough to show the panel as authorised without running a script. The second
// half checks that the first step takes stored tiles of the action into account, and that the
// panel tells its own tasks from those of the grid.
TEST_F(PanelTasksTest, FlickrCountsStoredUploadsAndIgnoresOtherTasks)
{
    install(kLanguages[0], QStringLiteral("Flickr Upload"),
            QStringLiteral("# OptionsNIB: FlickrAuth\n# Events: dragged, authorize"));
    auto authorised = makePanel<FlickrAuthViewController>(QStringLiteral("Flickr Upload"),
                                                          {{QStringLiteral("auth_token"), QStringLiteral("kept")}});
    EXPECT_TRUE(authorised->authorizeControls()->isHidden());
    EXPECT_FALSE(authorised->authorizedSuccess()->isHidden());
    EXPECT_TRUE(calls().isEmpty());

    const GridActionPtr stored = addGridAction(QStringLiteral("Flickr Upload"));
    ASSERT_TRUE(stored);
    auto panel = makePanel<FlickrAuthViewController>(QStringLiteral("Flickr Upload"));
    press(*panel, QStringLiteral("frob-stored"));
    EXPECT_EQ(lastVariables().value(QStringLiteral("fresh_auth")).toString(), QStringLiteral("1"));
    ASSERT_EQ(panel->authorizeButton()->text(), QStringLiteral("Finish Authorization"));
    // A task of the grid finishing changes nothing.
    qputenv("QV_ANSWER", "ignored");
    // The grid's task ends while the panel waits for its second step. If the panel reacted to it,
    // the title or the frob would no longer be what the first step left.
    runToCompletion(makeTask(stored, QStringLiteral("clicked")));
    EXPECT_EQ(panel->authorizeButton()->text(), QStringLiteral("Finish Authorization"));
    EXPECT_EQ(panel->frobID(), QStringLiteral("frob-stored"));
}

// The first answer has to be a web address, which is opened in the browser; other answers lead
// back to the start with nothing opened. The second step sends the PIN the user typed. The keys
// come from the settings and are set before a panel is made.
TEST_F(PanelTasksTest, TwitPicStepsOpenOnlyWebPagesAndSendThePinAndTheKeysEverywhere)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QStringLiteral("ck-value"), TwitPicAuthViewController::ConsumerKeySetting);
    defaults.setObject(QStringLiteral("cs-value"), TwitPicAuthViewController::ConsumerSecretSetting);
    defaults.setObject(QStringLiteral("ak-value"), TwitPicAuthViewController::ApiKeySetting);
    BrowserCatcher browser;
    enum State { Unauthorised, Waiting, Authorised };
    struct Step {
        const char* what;
        QString pin; // typed before pressing; null: leave the field alone
        QString answer;
        State after;
        int alerts = 0; // "Missing Information" alerts shown
    };
    const QString page = QStringLiteral("https://auth.example.org/authorize?token=abc");
    // A null PIN leaves the field alone, while an empty but non-null one is written into it, which
    // is how the alert is provoked. Two blanks count as a PIN and are sent untrimmed. The answer
    // called unused is never asked for, since that press starts no task.
    const QList<QList<Step>> sequences = {
        {{"page answered", QString(), page, Waiting},
         {"empty PIN only alerts", QStringLiteral(""), QStringLiteral("unused"), Waiting, 1},
         {"a PIN of blanks goes as it is", QStringLiteral("  "), QStringLiteral("token-1"), Authorised}},
        {{"a local file is no web page", QString(), QStringLiteral("file:///etc/passwd"), Unauthorised}},
        {{"nor is a bare word", QString(), QStringLiteral("javascript:alert(1)"), Unauthorised}},
        {{"first step fails", QString(), QStringLiteral("!error"), Unauthorised}},
        {{"page answered", QString(), page, Waiting},
         {"second step fails", QStringLiteral("1234"), QStringLiteral("!error"), Unauthorised}},
    };
    for (const Language& language : kLanguages) {
        const QString action = QStringLiteral("%1 Pins").arg(QString::fromLatin1(language.name));
        install(language, action, QStringLiteral("# OptionsNIB: TwitPicAuth\n# Events: dragged, authorize"));
        for (const QList<Step>& sequence : sequences) {
            auto panel = makePanel<TwitPicAuthViewController>(action);
            ASSERT_TRUE(panel);
            EXPECT_TRUE(panel->pinCode()->isHidden());
            for (const Step& step : sequence) {
                SCOPED_TRACE(std::string(language.name) + ": " + step.what);
                // Emptied for each step, so that an address opened by the previous step is not
                // counted for this one.
                browser.opened.clear();
                const size_t alertsBefore = TestEnvironment::alerts().size();
                const int callsBefore = int(calls().size());
                if (!step.pin.isNull())
                    panel->pinCode()->setText(step.pin);
                press(*panel, step.answer);
                EXPECT_EQ(int(TestEnvironment::alerts().size() - alertsBefore) >= step.alerts, true);
                if (step.alerts) {
                    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("Missing Information"));
                    EXPECT_EQ(TestEnvironment::alerts().back().text,
                              QStringLiteral("Please enter the pin code from Twitter."));
                    // The alert must come instead of the step, so the number of script calls has
                    // to stay the same. The variables are not looked at here, because the last
                    // record still belongs to the step before.
                    EXPECT_EQ(int(calls().size()), callsBefore);
                } else {
                    const QJsonObject sent = lastVariables();
                    // The service keys go with every step, and the console shows them masked.
                    EXPECT_EQ(sent.value(QStringLiteral("consumer_key")).toString(), QStringLiteral("ck-value"));
                    EXPECT_EQ(sent.value(QStringLiteral("consumer_secret")).toString(), QStringLiteral("cs-value"));
                    EXPECT_EQ(sent.value(QStringLiteral("api_key")).toString(), QStringLiteral("ak-value"));
                    if (!step.pin.isNull()) {
                        EXPECT_EQ(sent.value(QStringLiteral("pincode")).toString(), step.pin);
                    }
                }
                const auto* button = panel->authorizeButton();
                EXPECT_TRUE(button->isEnabled());
                switch (step.after) {
                case Unauthorised:
                    EXPECT_EQ(button->text(), QStringLiteral("Authorize"));
                    EXPECT_EQ(button->x(), TwitPicAuthViewController::ButtonX);
                    EXPECT_EQ(button->width(), TwitPicAuthViewController::ButtonWidth);
                    EXPECT_TRUE(panel->pinCode()->isHidden());
                    // Falling back to the start also clears the PIN, so an old one is not sent in
                    // the next attempt.
                    EXPECT_TRUE(panel->pinCode()->text().isEmpty());
                    EXPECT_TRUE(browser.opened.isEmpty());
                    break;
                case Waiting:
                    EXPECT_EQ(button->text(), QStringLiteral("Finish Authorization"));
                    // The button has a place of its own in this state, as the PIN field is now
                    // shown beside it.
                    EXPECT_EQ(button->x(), TwitPicAuthViewController::WaitingButtonX);
                    EXPECT_EQ(button->width(), TwitPicAuthViewController::ButtonWidth + 66);
                    EXPECT_FALSE(panel->pinCode()->isHidden());
                    // The page is opened by the step that answers with it. A press that merely
                    // alerted got no answer, so no address is expected from it.
                    if (!step.alerts) {
                        EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(page)});
                    }
                    break;
                case Authorised:
                    EXPECT_TRUE(panel->authorizeControls()->isHidden());
                    EXPECT_FALSE(panel->authorizedSuccess()->isHidden());
                    EXPECT_EQ(panel->objectController()->value(QStringLiteral("access_token")).toString(), step.answer);
                    break;
                }
            }
        }
        const GridActionPtr tile = addGridAction(action);
        ASSERT_TRUE(tile);
        // An ordinary drop on a tile of the same action must receive the service keys too, not
        // just the steps run by the panel.
        runToCompletion(makeTask(tile, QStringLiteral("dragged"), {QStringLiteral("/tmp/a.png")}));
        EXPECT_EQ(lastVariables().value(QStringLiteral("consumer_key")).toString(), QStringLiteral("ck-value"));
        EXPECT_FALSE(m_console.text().contains(QStringLiteral("ck-value")));
        EXPECT_FALSE(m_console.text().contains(QStringLiteral("cs-value")));
        EXPECT_FALSE(m_console.text().contains(QStringLiteral("ak-value")));
        // The variable's name may appear in the console with the mask in place of its value. This
        // also shows that the checks above did not pass because nothing was printed.
        EXPECT_TRUE(m_console.text().contains(QStringLiteral("\"consumer_secret\" \"%1\"").arg(Task::MaskedValue)));
        // Removes the tile again, so the grid is left as it was before the next language begins.
        GridDatabase::sharedGridDatabase().deleteAction(*tile);
    }
}

// One test at a time; the button comes back half a second after the test's end.
TEST_F(PanelTasksTest, TestConnectionRunsOneTaskAndWaitsHalfASecondAfterItsEnd)
{
    installRubyAction(QStringLiteral("Check Server"), QString::fromLatin1(kRubyAuth),
                      QStringLiteral("# OptionsNIB: ExtendedLogin\n# Events: dragged, testconnection"));
    auto panel = makePanel<ExtendedLoginViewController>(QStringLiteral("Check Server"),
                                                        {{QStringLiteral("server"), QStringLiteral("h")},
                                                         {QStringLiteral("username"), QStringLiteral("u")},
                                                         {QStringLiteral("password"), QStringLiteral("secret")}});
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->testConnectionButton()->isHidden());
    // The clock is replaced before the test starts, so the half second is counted on a clock that
    // moves when told to. The script itself still runs in real time.
    Scheduler::shared().useFakeClock(true);
    qputenv("QV_ANSWER", "checked");
    panel->testConnection();
    const std::shared_ptr<Task> first = panel->connectionTest()->testConnectionTask();
    ASSERT_TRUE(first);
    EXPECT_TRUE(panel->connectionTest()->isTestingConnection());
    // A second press during a running test must be ignored. The task is compared by pointer, and
    // later exactly one call may be on record.
    panel->testConnection();
    EXPECT_EQ(panel->connectionTest()->testConnectionTask(), first);
    EXPECT_FALSE(panel->testConnectionButton()->isEnabled());
    EXPECT_TRUE(panel->spinner()->isAnimating());
    // Time moves only while the script runs, until its end is announced.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            // The end is looked for before the clock is moved. Once the task has finished no
            // further time is added, so the waiting period starts at zero for the steps below.
            if (!posted(QStringLiteral("QVTaskFinished")).isEmpty())
                return true;
            Scheduler::shared().advance(0.05);
            return false;
        },
        30000));
    EXPECT_EQ(calls().size(), 1);
    EXPECT_EQ(calls().first().value(QStringLiteral("event")).toString(), QStringLiteral("test_connection"));
    // The password typed reaches the script only through the task, in Base64.
    EXPECT_EQ(lastVariables().value(QStringLiteral("password_variable")).toString(), QStringLiteral("password"));
    // This is the word secret from the panel's values in Base64. The entry before it,
    // password_variable, tells the script side which variable holds the password.
    EXPECT_EQ(lastVariables().value(QStringLiteral("password")).toString(), QStringLiteral("c2VjcmV0"));
    EXPECT_FALSE(panel->spinner()->isAnimating());
    EXPECT_FALSE(panel->testConnectionButton()->isEnabled());
    // 0.45 seconds after the end the button is still off and the test still counts as running.
    // Another 0.1 makes 0.55, past the half second, and both change together. Stepping around the
    // limit avoids comparing floating-point times for equality.
    Scheduler::shared().advance(0.45);
    EXPECT_FALSE(panel->testConnectionButton()->isEnabled());
    EXPECT_TRUE(panel->connectionTest()->isTestingConnection());
    Scheduler::shared().advance(0.1);
    EXPECT_TRUE(panel->testConnectionButton()->isEnabled());
    EXPECT_FALSE(panel->connectionTest()->isTestingConnection());
    // The scheduler is shared, so real time is restored for the tests that follow.
    Scheduler::shared().useFakeClock(false);
}

#include "PanelTasksTest.moc"
