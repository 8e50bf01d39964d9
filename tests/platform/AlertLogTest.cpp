/*
 * Tests the helpers through which the program meets the desktop: alerts, log lines, quit signals,
 * the resource folder and window levels. Alerts are tested in three ways: answered from a script
 * and recorded, built as a box without being run, and run for real while a timer acts on the box.
 * Several tests change settings that outlast a single object, such as the log sink, the alert
 * responder, the resource path and the current modal window, so the order of setting, using and
 * resetting them matters.
 */
#include "Alert.h"
#include "BundleLocator.h"
#include "Log.h"
#include "ModalRunner.h"
#include "QuitSignals.h"
#include "WindowLevel.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

TEST(AlertTest, ScriptedAnswersAreRecordedInOrder)
{
    // One answer is scripted for two alerts. The first takes it, and nothing is checked of what
    // the second is answered, only that it was recorded after the first.
    TestEnvironment::scriptAlertAnswers({Alert::SecondButton});
    Alert a;
    a.style = Alert::Style::Critical;
    a.title = QStringLiteral("Duplicate Actions");
    a.text = QStringLiteral("Two actions share a name.");
    a.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    EXPECT_EQ(a.run(), Alert::SecondButton);
    Alert::inform(QStringLiteral("Only informs"), QString());

    const auto& shown = TestEnvironment::alerts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].style, Alert::Style::Critical);
    EXPECT_EQ(shown[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    // An alert with no buttons given has the single button "OK".
    EXPECT_EQ(shown[1].buttons, QStringList{QStringLiteral("OK")});
}

TEST(LogTest, OneLinePerFailure)
{
    QStringList lines;
    Log::setSink([&](const QString& line) { lines << line; });
    Log::error(QStringLiteral("first\nsecond"));
    ASSERT_EQ(lines.size(), 1);
    // A line break inside a message becomes a space, so one call stays one line.
    EXPECT_EQ(lines[0], QStringLiteral("first second"));
}

TEST(LogTest, ControlCharactersFromOutsideAreEscaped)
{
    QStringList lines;
    Log::setSink([&](const QString& line) { lines << line; });
    const struct {
        QString given;
        QString logged;
    } cases[] = {
        {QStringLiteral("entry \"a\rforged\" skipped"), QString::fromUtf16(u"entry \"a\u240Dforged\" skipped")},
        {QStringLiteral("name \x1b[31mred\x1b[0m"), QString::fromUtf16(u"name \u241B[31mred\u241B[0m")},
        {QStringLiteral("tab\there, bell\a, delete\x7f"),
         QString::fromUtf16(u"tab\u2409here, bell\u2407, delete\u2421")},
        {QString::fromUtf16(u"c1 \u009b and \u2028 line"), QString::fromUtf16(u"c1 \u2424 and \u2424 line")},
        {QString::fromUtf16(u"caf\u00e9 \u2022 ok"), QString::fromUtf16(u"caf\u00e9 \u2022 ok")},
        // Nothing from outside turns the rest of the line around.
        {QString::fromUtf16(u"evil\u202Etxt.exe"), QStringLiteral("evil[U+202E]txt.exe")},
        {QString::fromUtf16(u"\u202A\u202B\u202C\u202D"), QStringLiteral("[U+202A][U+202B][U+202C][U+202D]")},
        {QString::fromUtf16(u"\u2066a\u2067b\u2068c\u2069"), QStringLiteral("[U+2066]a[U+2067]b[U+2068]c[U+2069]")},
    };
    for (const auto& c : cases)
        Log::warning(c.given);
    Log::setSink(nullptr);
    // Lines and cases are matched by index below, so a message that gave no line or two must stop
    // the test here.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[qsizetype(i)], cases[i].logged) << i;
}

TEST(QuitSignalsTest, EachSignalThatAsksToEndBecomesAQuitOnTheMainThread)
{
    QuitSignals quitSignals;
    QSignalSpy requested(&quitSignals, &QuitSignals::quitRequested);
    for (int signal : QuitSignals::Signals) {
        ASSERT_EQ(::raise(signal), 0); // handled, so the test process lives on
        // wait() counts only signals that arrive while it runs. The quit must therefore come
        // through the event loop and not from inside raise(), where a signal handler may do very
        // little.
        ASSERT_TRUE(requested.wait(5000)) << signal;
        // Taking the entry out leaves the spy empty for the next signal.
        EXPECT_EQ(requested.takeFirst().value(0).toInt(), signal);
    }
}

TEST(BundleLocatorTest, FindsTheStagedResourcesAndHonoursAnOverride)
{
    EXPECT_TRUE(QFileInfo(BundleLocator::resourcesPath()).isDir()) << BundleLocator::resourcesPath().toStdString();
    BundleLocator::setResourcesPath(TestEnvironment::home());
    // This test creates no such file: the path is put together from the folder and the name.
    EXPECT_EQ(BundleLocator::pathForResource(QStringLiteral("runner.rb")),
              TestEnvironment::home() + QStringLiteral("/runner.rb"));
    // The override would otherwise still point later tests at the test home.
    BundleLocator::setResourcesPath(QString());
}

TEST(WindowLevelTest, TheCurrentModalWindowKeepsItsLevel)
{
    QDialog modal;
    QWidget other;
    // Beginning the modal run is what gives the dialog its Modal level; no level was set before.
    ModalRunner::shared().beginModal(&modal);
    EXPECT_EQ(WindowLevel::get(&modal), WindowLevel::Modal);
    // This call must have no effect while the dialog is the current modal window. The same call
    // for another window works, so the rule concerns that one window and not the whole run.
    WindowLevel::set(&modal, WindowLevel::Normal);
    WindowLevel::set(&other, WindowLevel::ProgramWindow);
    EXPECT_EQ(WindowLevel::get(&modal), WindowLevel::Modal);
    EXPECT_EQ(WindowLevel::get(&other), WindowLevel::ProgramWindow);
    EXPECT_TRUE(other.windowFlags() & Qt::WindowStaysOnTopHint);
    ModalRunner::shared().endModal(&modal);
    // The same call as before now takes effect, because the modal run has ended.
    WindowLevel::set(&modal, WindowLevel::Normal);
    EXPECT_EQ(WindowLevel::get(&modal), WindowLevel::Normal);
    EXPECT_EQ(ModalRunner::shared().currentModalWindow(), nullptr);
}

TEST(AlertTest, OutsideTextShowsAsPlainText)
{
    Alert alert;
    alert.title = QStringLiteral("<b>Resize & Crop</b> action");
    alert.text = QStringLiteral("<img src=\"file:///etc/passwd\"><a href=\"https://example.org\">click</a>\nline two");
    alert.buttons = {QStringLiteral("<i>OK</i>"), QStringLiteral("Cancel")};
    // The box is built but not run, so its labels can be read without an event loop or an answer.
    // The caller owns it.
    const std::unique_ptr<QMessageBox> box = alert.makeMessageBox();
    box->ensurePolished();
    QStringList texts;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        // Labels without text show nothing, so their format does not matter.
        if (label->text().isEmpty())
            continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        texts << label->text();
    }
    // Title and text must be found exactly as given: plain text needs no escaping, and escaped
    // signs would show up as such.
    EXPECT_TRUE(texts.contains(alert.title));
    EXPECT_TRUE(texts.contains(alert.text));
    ASSERT_EQ(box->buttons().size(), 2);
    // The first button is the default one, and its tag stays visible as text.
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("<i>OK</i>"));
}

namespace {
// Once the alert's box shows, does to it what a person does to its window; answers at once.
void whenTheBoxShows(const std::function<void(QMessageBox*)>& act)
{
    // run() does not return until the box is answered, so the action has to be set up beforehand.
    // The timer fires inside the event loop of run() and looks every 10 ms for a visible modal
    // box.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before acting, so that the action happens once even if it lets further timer
        // events through.
        poll->stop();
        // deleteLater keeps the timer, and with it this lambda and its act, alive until act(box)
        // has returned.
        poll->deleteLater();
        act(box);
    });
    poll->start(10);
}
} // namespace

// The real box, closed as a person closes a window: its window's close button or Escape give the
// button that does nothing, never one that acts.
TEST(AlertTest, ClosingTheWindowOrEscapeAnswersTheButtonThatDoesNothing)
{
    // Without a responder, run() opens the real box.
    Alert::setResponder(nullptr);
    // The harmless button is not found by position alone: with "OK" and "Add to Grid" it is the
    // first, with "Delete" and "Cancel" the second. A single button is its own way out.
    const struct {
        QStringList buttons;
        int answer;
    } cases[] = {
        {{}, Alert::FirstButton},
        {{QStringLiteral("OK"), QStringLiteral("Add to Grid")}, Alert::FirstButton},
        {{QStringLiteral("Install Update"), QStringLiteral("Cancel")}, Alert::SecondButton},
        {{QStringLiteral("Delete"), QStringLiteral("Cancel")}, Alert::SecondButton},
    };
    const struct {
        const char* what;
        std::function<void(QMessageBox*)> act;
    } ways[] = {
        {"the window's close button", [](QMessageBox* box) { box->close(); }},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        for (const auto& way : ways) {
            SCOPED_TRACE(c.buttons.join(QLatin1Char('|')).toStdString() + ", " + way.what);
            Alert alert;
            alert.title = QStringLiteral("Quorvane Action Installed");
            alert.buttons = c.buttons;
            // Must come before run(), which would otherwise wait with nobody to close the box.
            whenTheBoxShows(way.act);
            EXPECT_EQ(alert.run(), c.answer);
        }
    }
}

// An alert over a visible window is its dialog; one without is a window of its own, which window
// managers give a title bar and task bars list, not a dialog of the program as a whole.
TEST(AlertTest, AnAlertWithoutAVisibleParentIsAnOrdinaryWindow)
{
    QWidget shownParent;
    shownParent.show();
    // This parent is never shown. A dialog tied to it would belong to a window nobody can see, so
    // it counts as no parent.
    QWidget hiddenParent;
    const struct {
        const char* what;
        QWidget* parent;
        Qt::WindowType type;
    } cases[] = {
        {"no parent", nullptr, Qt::Window},
        {"a hidden parent", &hiddenParent, Qt::Window},
        {"a shown parent", &shownParent, Qt::Dialog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Alert alert;
        alert.title = QStringLiteral("Resize could not be downloaded");
        // The box is destroyed at the end of each round, while its parent still lives, so the
        // parent does not delete it a second time.
        const std::unique_ptr<QMessageBox> box = alert.makeMessageBox(c.parent);
        box->show();
        EXPECT_EQ(box->windowType(), c.type);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowTitleHint);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowCloseButtonHint);
        // The native window exists only after show(), and the link to the parent's window can be
        // read only from it.
        ASSERT_TRUE(box->windowHandle());
        EXPECT_EQ(box->windowHandle()->transientParent() != nullptr, c.type == Qt::Dialog);
    }
}
