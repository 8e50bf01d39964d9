/*
 * Drives the welcome window through its controller, on the real web engine and largely with the
 * shipped pages, and checks what a user, the page's scripts and the browser would each see. The
 * fixture creates the controller lazily, so a test can put settings and resources in place before
 * the first call. Tests then show the window, wait for it to become visible, since pages load
 * asynchronously, and question the page through runJavaScript. Web addresses end up in a URL
 * catcher instead of a browser. UserDefaults, Scheduler, the hooks and the resources path are
 * shared by the process, so what a test changes there can reach the next one unless it is put
 * back.
 */
#include "SplashScreenController.h"
#include "SwipeableWebView.h"

#include "ActionLibraryHooks.h"
#include "BundleLocator.h"
#include "EventsHandlerHooks.h"
#include "HttpServer.h"
#include "Scheduler.h"
#include "TestEnvironment.h"
#include "UrlCatcher.h"
#include "UserDefaults.h"
#include "WebView.h"
#include "WindowLevel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrlQuery>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace {
// Asks the kernel which libraries are mapped into this process, so it notices the engine however
// it came to be loaded. A maps file that cannot be opened gives false, the same answer as "not
// mapped".
bool mapsWebEngine()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Kept in alphabetical order, because the test joins the names with commas and compares them with
// the page's sorted Object.keys().
const QStringList BridgeMethods = {QStringLiteral("closeSplash"), QStringLiteral("flexSliderReady"),
                                   QStringLiteral("joinMailingList"), QStringLiteral("twitterFollow")};
} // namespace

// The welcome window on the real web engine (offscreen, sandbox off as root) with the shipped pages; the
// browser is the outside world, so the addresses handed to it are caught.
class WelcomeWindowTest : public testing::Test {
protected:
    // The variable has to be set before the engine starts. That holds because controller() builds
    // nothing until the test body calls it. The URL handlers turn openUrl() for these three
    // schemes into a call of the catcher's "open" slot.
    void SetUp() override
    {
        // The web engine's sandbox does not run as root, which the tests are.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "open");
    }
    void TearDown() override
    {
        // A test may have installed a lambda here that refers to one of its local variables. Those
        // are gone once the body has returned, so the hook is dropped before anything else
        // happens.
        ActionLibraryHooks::shared().activateApplication = nullptr;
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // The controller goes first, while the scheduler and the resources path it ran with are
        // still in place; those are put back afterwards.
        m_controller.reset();
        Scheduler::shared().reset();
        BundleLocator::setResourcesPath(QString());
    }

    // Builds the controller on first use and again after m_controller.reset(), which is how the
    // table tests get a fresh window for each row. A reference taken before such a reset must not
    // be used after it.
    SplashScreenController& controller()
    {
        if (!m_controller)
            m_controller = std::make_unique<SplashScreenController>();
        return *m_controller;
    }
    // A controller that has shown nothing yet has no window; that counts as not visible, so this
    // can be polled from the start.
    static bool visible(SplashScreenController& c) { return c.window() && c.window()->isVisible(); }
    // Makes the engine's asynchronous script call look synchronous by waiting until the callback
    // has stored its value. If no answer comes in time, the result is an invalid QVariant, which
    // toInt() reads as 0 and toString() as an empty string. Scripts run for their effect end in
    // "1", so that they hand back a plain value.
    static QVariant js(SplashScreenController& c, const QString& script)
    {
        QVariant result;
        bool done = false;
        c.webView()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        TestEnvironment::waitUntil([&] { return done; }, 10000);
        return result;
    }
    // Reads the stored setting itself rather than the controller's state, so it shows what a later
    // start of the program would find.
    static QVariantMap shownUpdates()
    {
        return UserDefaults::standard().dictionaryForKey(SplashScreenController::ShownUpdatesKey);
    }

    // Declared before m_controller and therefore destroyed after it: the catcher outlives the
    // controller that may send it addresses.
    UrlCatcher m_browser;
    std::unique_ptr<SplashScreenController> m_controller;
};

// Needs a process in which nothing has loaded the engine yet, so an earlier test that shows a page
// would break the first two checks. The loaded state is checked straight after showSplashScreen(),
// without waiting: loading the library happens within that call, while the page appears later.
TEST_F(WelcomeWindowTest, NothingOfTheWebEngineIsMappedUntilTheWindowIsFirstShown)
{
    EXPECT_FALSE(mapsWebEngine());
    EXPECT_FALSE(WebViews::isLoaded());
    controller().showSplashScreen();
    EXPECT_TRUE(WebViews::isLoaded());
    EXPECT_TRUE(mapsWebEngine());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return visible(controller()); }, 30000));
}

TEST_F(WelcomeWindowTest, AnEndedPageProcessClosesTheWindowWithAnAlertAndTheNextShowingWorks)
{
    controller().showSplashScreen();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return visible(controller()); }, 30000));
    // Alerts from earlier may still be in the list, so the test looks for growth rather than for a
    // particular size.
    const size_t before = TestEnvironment::alerts().size();
    ASSERT_GT(TestEnvironment::killWebPageProcesses(), 0);
    // Waits for both effects together, so it does not matter whether the window closes or the
    // alert is recorded first.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return !visible(controller()) && TestEnvironment::alerts().size() > before; }, 20000));
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("The welcome window could not be shown."));
    EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(QStringLiteral("page process")))
        << TestEnvironment::alerts().back().text.toStdString();
    EXPECT_FALSE(visible(controller()));
    // The same controller is used again without a reset: it has to recover from the lost process
    // by itself.
    controller().showSplashScreen();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return visible(controller()); }, 30000));
}

TEST_F(WelcomeWindowTest, TheTourMarksTheUpdatesSeenAndTheWhatsNewPageComesOnce)
{
    // An invalid `stored` means the setting is absent, and `tour` picks which of the two show
    // calls is made. An empty `page` means that no window may come up, in which case `height` is
    // not looked at.
    struct Case {
        const char* what;
        QVariant stored;
        bool tour;
        QString page;
        int height;
    };
    // The first two rows start from the same empty setting and differ in the call made: the tour
    // gives splash.html at 628 high, the update call gives splash-updates.html at 570. In the
    // third row 3.5.0 is already marked, so the update call shows nothing.
    const std::vector<Case> cases = {
        {"the tour", QVariant(), true, QStringLiteral("splash.html"), 628},
        {"an earlier version's user", QVariant(), false, QStringLiteral("splash-updates.html"), 570},
        {"a user who saw it", QVariantMap{{QStringLiteral("3.5.0"), true}}, false, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller for each row: the last row expects window() to be null, which would
        // fail with the window of the row before.
        m_controller.reset();
        if (c.stored.isValid())
            UserDefaults::standard().setObject(c.stored, SplashScreenController::ShownUpdatesKey);
        else
            UserDefaults::standard().removeObjectForKey(SplashScreenController::ShownUpdatesKey);
        if (c.tour)
            controller().showSplashScreen();
        else
            controller().showSpecialUpdateSplashIfRequired();
        // Checked before waiting for the page, so the mark has to be written within the show call
        // itself. It holds for the tour too, which is why a user who has just seen the tour does
        // not get the what's-new page as well.
        EXPECT_EQ(shownUpdates(), (QVariantMap{{QStringLiteral("3.5.0"), true}}));
        if (c.page.isEmpty()) {
            EXPECT_EQ(controller().window(), nullptr) << "nothing is shown";
            continue;
        }
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return visible(controller()); }, 30000));
        EXPECT_EQ(controller().window()->height(), c.height);
        EXPECT_EQ(controller().webView()->url().fileName(), c.page);
        EXPECT_EQ(WindowLevel::get(controller().window()), WindowLevel::ProgramWindow);
        // Once seen, the what's-new page does not come again.
        controller().closeSplash();
        // The row's own showing has marked 3.5.0 by now, so this call has to leave both the flag
        // and the window alone, also after the tour.
        controller().showSpecialUpdateSplashIfRequired();
        EXPECT_FALSE(controller().specialUpdateSplash());
        EXPECT_FALSE(visible(controller()));
    }
}

TEST_F(WelcomeWindowTest, TheStashLineHookOpensTheTourAtSlideFourATenthOfASecondAfterTheJump)
{
    // Scheduled delays now move only with advance(), while the page still loads in real time. The
    // test can therefore wait for the page as long as it needs without using up the tenth of a
    // second.
    Scheduler::shared().useFakeClock(true);
    SplashScreenController::connectHooks();
    // The hook works on the shared controller, not on the fixture's. TearDown does not reset that
    // one, so the test closes its window itself at the end.
    SplashScreenController& shared = SplashScreenController::sharedSplashScreenController();
    EventsHandlerHooks::shared().callGotoWelcomeSlide(4);
    // The hook has done its work with the one call; clearing it keeps later tests from reaching
    // the shared controller through it.
    EventsHandlerHooks::shared().gotoWelcomeSlide = nullptr;
    EXPECT_EQ(shared.wantedSlide(), 4);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !shared.gotoSlideRequested(); }, 30000))
        << "the page never said it was ready";
    EXPECT_FALSE(visible(shared));
    // The two steps bracket the delay of 0.1: at 0.09 the window must still be hidden, and at 0.09
    // + 0.02 = 0.11 it must be there.
    Scheduler::shared().advance(0.09);
    EXPECT_FALSE(visible(shared));
    Scheduler::shared().advance(0.02);
    EXPECT_TRUE(visible(shared));
    // Slides count from zero, so 4 is the fifth slide, which in the shipped tour is "The Stash
    // Line".
    EXPECT_EQ(js(shared, QStringLiteral("currentSlide()")).toInt(), 4);
    // The swipes move on from there.
    shared.goForward();
    EXPECT_EQ(js(shared, QStringLiteral("currentSlide()")).toInt(), 5);
    shared.closeSplash();
}

// Feeds whole gestures (Began, some Changed, Ended) straight into scrollWheel(), so no page is
// loaded. The horizontal changes add up: -5 and -10 make -15 and move forward once, 8 and 7 make
// 15 and move back once, while a sum of 5 or 10 either way moves nothing.
TEST(SwipeableWebView, HorizontalGesturesMoveOneSlideAndOthersReachThePage)
{
    using Phase = SwipeableWebView::Phase;
    struct Case {
        const char* what;
        std::vector<QPointF> changes;
        double boundsX;
        int back;
        int forward;
        // What the last Changed call returned: true when the view kept the event for itself, false
        // when it is left to the page. A gesture too short to move a slide is still taken.
        bool taken;
    };
    const std::vector<Case> cases = {
        {"towards the next slide", {{-5, 0}, {-10, 1}}, 0, 0, 1, true},
        {"towards the previous slide", {{8, 0}, {7, -1}}, 0, 1, 0, true},
        {"too short to the left", {{5, 0}}, 0, 0, 0, true},
        {"too short to the right", {{-5, 0}}, 0, 0, 0, true},
        // 10 / 1000 in single precision lies just inside both thresholds.
        {"exactly ten to the left", {{10, 0}}, 0, 0, 0, true},
        {"exactly ten to the right", {{-10, 0}}, 0, 0, 0, true},
        {"mostly vertical", {{3, 20}, {3, 20}}, 0, 0, 0, false},
        {"a page scrolled sideways", {{15, 0}}, 30, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwipeableWebView view;
        int back = 0;
        int forward = 0;
        view.goBack = [&] { ++back; };
        view.goForward = [&] { ++forward; };
        // The start of a gesture is left to the page, as its direction is not known yet.
        EXPECT_FALSE(view.scrollWheel(Phase::Began, {}, c.boundsX, 700));
        bool taken = false;
        for (const QPointF& change : c.changes)
            taken = view.scrollWheel(Phase::Changed, change, c.boundsX, 700);
        EXPECT_EQ(taken, c.taken);
        EXPECT_FALSE(view.scrollWheel(Phase::Ended, {}, c.boundsX, 700));
        // Read after Ended, so the counts cover the whole gesture; more than one move for a single
        // swipe would show here.
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(forward, c.forward);
        // The sum has to be back at zero when a gesture is over, or its rest would be added to the
        // next one.
        EXPECT_EQ(view.currentSum(), 0.0f);
    }
    // A mouse wheel has no phase: always the page's.
    SwipeableWebView wheel;
    int moved = 0;
    wheel.goForward = [&] { ++moved; };
    // -40 is far beyond the -15 that moves a slide in a phased gesture, so it is the missing phase
    // that keeps this one from moving.
    EXPECT_FALSE(wheel.scrollWheel(Phase::None, {-40, 0}, 0, 700));
    EXPECT_EQ(moved, 0);
}

TEST_F(WelcomeWindowTest, OnlyTheMainFrameOfTheOwnPagesGetsTheFourCallsAndWebLinksGoToTheBrowser)
{
    HttpServer server;
    ASSERT_TRUE(server.start());
    // Both addresses would really answer. A request that slipped through would succeed and be
    // listed by the server, so an empty list later on means that nothing was asked for.
    server.route("/page", HttpServer::Response{200, "text/html", "<p>web</p>", {}});
    server.route("/framed", HttpServer::Response{200, "text/html", "<p>framed</p>", {}});
    // The shipped resources, with a fixture page in place of the tour.
    const QString resources = TestEnvironment::home() + QStringLiteral("/resources");
    // QFile::copy() does not create folders, so the target's folder has to exist first.
    QDir().mkpath(resources + QStringLiteral("/Splash"));
    ASSERT_TRUE(QFile::copy(TestEnvironment::fixturesPath() + QStringLiteral("/welcome/splash.html"),
                            resources + QStringLiteral("/Splash/splash.html")));
    // Has to come before the window is shown, since that is when the page is looked up. TearDown
    // sets the path back.
    BundleLocator::setResourcesPath(resources);

    SplashScreenController& c = controller();
    c.showSplashScreen();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return visible(c); }, 30000))
        << "the bridge did not reach the program";
    EXPECT_EQ(js(c, QStringLiteral("Object.keys(AppController).sort().join(',')")).toString(), BridgeMethods.join(','));
    // typeof binds tighter than +, so this joins two type names. "undefinedundefined" means that
    // neither a QObject method on the bridge nor the global qt object is within the page's reach.
    EXPECT_EQ(js(c, QStringLiteral("typeof AppController.deleteLater + typeof qt")).toString(),
              QStringLiteral("undefinedundefined"));
    EXPECT_EQ(js(c, QStringLiteral("typeof document.getElementById('inner').contentWindow.AppController")).toString(),
              QStringLiteral("undefined"));

    // A link to a web page opens in the browser; the view stays, and a sub-frame can't load the web.
    const QString page = server.baseUrl() + QStringLiteral("/page");
    js(c, QStringLiteral("var f = document.createElement('iframe'); f.src = '%1/framed'; document.body.appendChild(f);"
                         "var a = document.getElementById('out'); a.href = '%2'; a.click(); 1")
              .arg(server.baseUrl(), page));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !m_browser.urls.isEmpty(); }, 10000));
    // Exactly one address: the link's. The sub-frame's address must not be passed on to the
    // browser either.
    EXPECT_EQ(m_browser.urls, QList<QUrl>{QUrl(page)});
    // An absence window: the sub-frame, added before the click, asks for its page in a while in which
    // no request may come.
    TestEnvironment::waitUntil([] { return false; }, 500);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(c.webView()->url().fileName(), QStringLiteral("splash.html"));

    // Names other than the four, forged by the page, do nothing; the four still work. A real call
    // forged after them goes the same way, so once it has been made, the forged ones have been taken
    // or dropped.
    int activated = 0;
    // Installed after the window has come up, so the count starts at zero here and rises with the
    // forged flexSliderReady call, the last of the four.
    ActionLibraryHooks::shared().activateApplication = [&activated] { ++activated; };
    js(c, QStringLiteral("['deleteLater', 'destroyed', 'showSplashScreen', 'flexSliderReady'].forEach(function (n) {"
                         " document.dispatchEvent(new Event('quorvane-bridge-call-' + n)); }); 1"));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return activated > 0; }, 10000));
    // Still visible after the three unknown names were sent, so neither deleteLater nor destroyed
    // took the window down.
    EXPECT_TRUE(visible(c));
    js(c, QStringLiteral("AppController.closeSplash(); 1"));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !visible(c); }, 10000));
}

// A right click reaches the page but opens no menu; a file dragged over the window is taken by nothing;
// typed keys fill the e-mail field and no other field of the page.
TEST_F(WelcomeWindowTest, NoContextMenuNoDropsAndTypingReachesOnlyTheEmailField)
{
    // The field is there once the mailing list's address is set.
    UserDefaults::standard().setObject(QStringLiteral("https://lists.example.org"),
                                       SplashScreenController::MailingListServerKey);
    SplashScreenController& c = controller();
    c.showSplashScreen();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return visible(c); }, 30000));
    QWidget* view = c.webView()->widget();
    // The listeners sit on the document in the capture phase, so they see an event before handlers
    // on the elements below, which might stop it.
    js(c, QStringLiteral("window.seen = []; ['contextmenu', 'dragenter', 'dragover', 'drop'].forEach(function (t) {"
                         " document.addEventListener(t, function () { window.seen.push(t); }, true); }); 1"));
    // The engine's own render widget, which takes the real input.
    const auto renderWidgets = [&] {
        QList<QWidget*> found;
        for (QWidget* child : view->findChildren<QWidget*>())
            if (child->isVisible())
                found << child;
        return found;
    };
    ASSERT_FALSE(renderWidgets().isEmpty());

    const QPoint inside(view->width() / 2, view->height() / 3);
    for (QWidget* target : renderWidgets()) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The last but one pair of arguments is the button that changed and the buttons still
            // held. On release none is held any more, hence NoButton.
            QMouseEvent click(type, QPointF(inside), QPointF(target->mapToGlobal(inside)), Qt::RightButton,
                              type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &click);
        }
    }
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return js(c, QStringLiteral("window.seen.indexOf('contextmenu') >= 0")).toBool(); }, 10000))
        << "the right click did not reach the page";
    // An absence window: a menu would follow the page's event, which has come.
    TestEnvironment::waitUntil([] { return false; }, 500);
    // An open QMenu is a top-level widget of its own, not a child of the window, so it is looked
    // for among the application's.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu*>(top) && top->isVisible()) << "a context menu opened";

    // The drag goes through the window as the platform hands it over, to whichever widget takes drops.
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(TestEnvironment::home() + QStringLiteral("/dropped.txt"))});
    QDragEnterEvent enter(QPoint(inside), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &dragged, Qt::LeftButton,
                          Qt::NoModifier);
    // Sent to the QWindow rather than to a widget, so that Qt itself picks the widget for the
    // drop. These events start out ignored, so isAccepted() becomes true only if something takes
    // them.
    QCoreApplication::sendEvent(c.window()->windowHandle(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(inside), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &dragged, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(c.window()->windowHandle(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    // An absence window: the window turned the drag down at once; in this while it may not reach the
    // page either.
    TestEnvironment::waitUntil([] { return false; }, 500);
    // The right click has left its own entry in the list, so that is filtered out; anything
    // remaining would be a drag event that reached the page.
    EXPECT_EQ(
        js(c, QStringLiteral("window.seen.filter(function (t) { return t !== 'contextmenu'; }).join(',')")).toString(),
        QString());
    // An engine that took the file would have navigated to it, so the address has to be the tour's
    // still.
    EXPECT_EQ(c.webView()->url().fileName(), QStringLiteral("splash.html"));

    // Keys typed into a field go to the page's widget as the keyboard's would.
    const auto type = [&](const QString& text) {
        // Sends press and release for each character. The release matters as well: the page counts
        // keyup events to tell when the keys have arrived.
        for (const QChar ch : text) {
            for (QWidget* target : renderWidgets()) {
                // Qt's key codes of printable ASCII are the upper-case characters.
                const int key = ch.toUpper().unicode();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
                QCoreApplication::sendEvent(target, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
                QCoreApplication::sendEvent(target, &release);
            }
        }
    };
    const QString emailField = QStringLiteral("document.querySelector('#join-mailing [name=email]')");
    // The extra field goes into the first slide, the one on show, because an element that is not
    // displayed cannot take the focus.
    js(c, QStringLiteral("var other = document.createElement('input'); other.id = 'other'; window.otherKeys = 0;"
                         "other.addEventListener('keyup', function () { window.otherKeys++; });"
                         "document.querySelector('.slides > li').appendChild(other); other.focus(); 1"));
    type(QStringLiteral("abc"));
    // The page takes keys in its own time: the focus moves only once the three have reached the field.
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return js(c, QStringLiteral("window.otherKeys")).toInt() == 3; }, 10000));
    js(c, emailField + QStringLiteral(".focus(); 1"));
    type(QStringLiteral("me@example.org"));
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return js(c, emailField + QStringLiteral(".value")).toString() == QStringLiteral("me@example.org"); },
        10000))
        << "typing did not reach the e-mail field: "
        << js(c, emailField + QStringLiteral(".value")).toString().toStdString();
    // The three keyups proved that the keys did arrive at this field, so its being empty means
    // they were kept from typing, not lost on the way.
    EXPECT_EQ(js(c, QStringLiteral("document.getElementById('other').value")).toString(), QString());
    c.closeSplash();
}

TEST_F(WelcomeWindowTest, TheTypedMailingListAddressReachesTheSignUpAddressIntact)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QStringLiteral("https://lists.example.org"), SplashScreenController::MailingListServerKey);
    // The ampersand is there on purpose: put into the address unescaped, it would cut the account
    // short at "acc".
    defaults.setObject(QStringLiteral("acc&1"), SplashScreenController::MailingListAccountKey);
    defaults.setObject(QStringLiteral("list"), SplashScreenController::MailingListIdentifierKey);
    // `opens` says whether an address is built. The last row is the counterpart to the refused
    // ones: "a@b" is enough, and it shows that an empty result comes from the typed text, not from
    // the settings.
    const struct {
        const char* typed;
        bool opens;
    } refused[] = {{"no-at-sign.example.org", false}, {"a b@example.org", false}, {"", false}, {"a@b", true}};
    for (const auto& r : refused)
        EXPECT_EQ(SplashScreenController::mailingListURL(QString::fromUtf8(r.typed)).isEmpty(), !r.opens) << r.typed;

    SplashScreenController& c = controller();
    c.showSplashScreen();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return visible(c); }, 30000));
    const QString typed = QStringLiteral("first+list&x=1@example.org");
    // The call takes no argument, so the address has to be picked up from the page's field.
    js(c, QStringLiteral("document.querySelector('#join-mailing [name=email]').value = '%1';"
                         "AppController.joinMailingList(); 1")
              .arg(typed));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !m_browser.urls.isEmpty(); }, 10000));
    const QUrl opened = m_browser.urls.first();
    EXPECT_EQ(opened.host(), QStringLiteral("lists.example.org"));
    EXPECT_EQ(opened.path(), QStringLiteral("/subscribe/post"));
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("EMAIL"), QUrl::FullyDecoded), typed);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded), QStringLiteral("acc&1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), QStringLiteral("list"));
    // Checked without waiting: by the time the address has been caught, the window has to be
    // closed already.
    EXPECT_FALSE(visible(c));
}

TEST_F(WelcomeWindowTest, SignUpAndFollowShowOnlyOnceTheirAddressesAreSet)
{
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    // A null string stands for a setting that is not there. The placeholder row uses names ending
    // in .example and .invalid, which are reserved and have to count as not set.
    const struct {
        const char* what;
        QString mailingList;
        QString profile;
    } cases[] = {
        {"the shipped settings", QString(), QString()},
        {"placeholders", QStringLiteral("https://lists.quorvane.example"), QStringLiteral("https://x.invalid/q")},
        {"the mailing list", QStringLiteral("https://lists.example.org"), QString()},
        {"both", QStringLiteral("https://lists.example.org"), QStringLiteral("https://social.example.org/quorvane")},
    };
    // getClientRects() is empty for an element that is not rendered, also when an ancestor is what
    // hides it. The script answers with one text for both, such as "sign up,-" when just the
    // mailing list is set.
    const QString shownScript = QStringLiteral("(function () { var form = document.getElementById('join-mailing');"
                                               " var follow = document.querySelector('[data-call=twitterFollow]');"
                                               " return (form.getClientRects().length > 0 ? 'sign up' : '-') + ','"
                                               " + (follow.getClientRects().length > 0 ? 'follow' : '-'); })()");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setObject(k.mailingList.isNull() ? QVariant() : QVariant(k.mailingList),
                           SplashScreenController::MailingListServerKey);
        defaults.setObject(k.profile.isNull() ? QVariant() : QVariant(k.profile),
                           SplashScreenController::SocialProfileURLKey);
        SplashScreenController& c = controller();
        c.showSplashScreen();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return visible(c); }, 30000));
        // The first page says how the grid opens here: the screen's edge and a click, not a drop on the icon.
        const QString first = js(c, QStringLiteral("document.querySelector('.slides > li p').textContent")).toString();
        EXPECT_TRUE(first.contains(QStringLiteral("edge of the screen where its icon is"))) << first.toStdString();
        EXPECT_TRUE(first.contains(QStringLiteral("click its icon"))) << first.toStdString();
        EXPECT_FALSE(first.contains(QStringLiteral("on its icon"))) << first.toStdString();
        // The expected result follows from the table itself: its usable addresses contain ".org"
        // and its placeholders do not.
        const bool listSet = k.mailingList.contains(QStringLiteral(".org"));
        const bool profileSet = k.profile.contains(QStringLiteral(".org"));
        EXPECT_EQ(js(c, shownScript).toString(),
                  QStringLiteral("%1,%2").arg(listSet ? "sign up" : "-", profileSet ? "follow" : "-"));
        // A hidden button's call does nothing either. The call closes the window and in the same step
        // opens the profile or not: once the window is gone, the answer is in.
        js(c, QStringLiteral("AppController.twitterFollow(); 1"));
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !visible(c); }, 10000));
        EXPECT_EQ(m_browser.urls.size(), profileSet ? 1 : 0);
        // Emptied for the next row, whose count of 0 or 1 has to start afresh.
        m_browser.urls.clear();
        c.closeSplash();
        m_controller.reset();
    }
}

// A slide whose every item waits for an address is left out, dot and all, while none of them is set.
TEST_F(WelcomeWindowTest, TheStayInTouchSlideShowsOnlyWithSomethingOnIt)
{
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    // Lists the headings of the slides that are rendered, joined with "|". A NodeList has no
    // filter() of its own, so the array's is borrowed.
    const QString titles = QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('.slides > li'),"
                                          " function (li) { return li.getClientRects().length > 0; })"
                                          ".map(function (li) { return li.querySelector('h1').textContent; })"
                                          ".join('|')");
    const QString tour = QStringLiteral("Welcome to Quorvane|Drag to the screen's edge|Click a tile|Add actions|"
                                        "The Stash Line|Make your own");
    const struct {
        const char* what;
        const char* key;
        QString shown;
    } cases[] = {
        {"the shipped settings", nullptr, tour},
        {"the mailing list set", "MailingListServer", tour + QStringLiteral("|Stay in touch")},
        {"the profile set", "SocialProfileURL", tour + QStringLiteral("|Stay in touch")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        UserDefaults& defaults = UserDefaults::standard();
        // Both settings are removed first; otherwise the mailing list's address would still be
        // there in the profile's row and could bring up the slide by itself.
        for (const QString& key :
             {SplashScreenController::MailingListServerKey, SplashScreenController::SocialProfileURLKey})
            defaults.removeObjectForKey(key);
        if (k.key)
            defaults.setObject(QStringLiteral("https://example.org/quorvane"), QString::fromLatin1(k.key));
        SplashScreenController& c = controller();
        c.showSplashScreen();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return visible(c); }, 30000));
        EXPECT_EQ(js(c, titles).toString(), k.shown);
        // One more than the separators: the plain tour has five bars and so six slides, and "Stay
        // in touch" makes it seven. There has to be a dot for each, and none for a slide left out.
        const int count = int(k.shown.count(QLatin1Char('|'))) + 1;
        EXPECT_EQ(js(c, QStringLiteral("document.querySelectorAll('.dots button').length")).toInt(), count);
        // Moving on past the end stays on the last slide shown, with no arrow onwards.
        for (int i = 0; i < count + 1; ++i)
            c.goForward();
        // With six slides the loop goes forward seven times from slide 0, where five would reach
        // the end. The index has to stop at 5 instead of running on or starting over.
        EXPECT_EQ(js(c, QStringLiteral("currentSlide()")).toInt(), count - 1);
        EXPECT_EQ(js(c, QStringLiteral("document.querySelector('.flex-active-slide h1').textContent")).toString(),
                  k.shown.section(QLatin1Char('|'), -1));
        EXPECT_TRUE(js(c, QStringLiteral("document.querySelector('.next').classList.contains('hidden')")).toBool());
        c.closeSplash();
        m_controller.reset();
    }
}
