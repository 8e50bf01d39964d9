/*
 * Drives the sign-in window and the Google and Imgur panels through the real web engine, with
 * local HTTP servers answering as the provider and as the maker's site. A test registers routes,
 * builds a panel, starts the sign-in, then runs the event loop in waitUntil until a window, an
 * alert or stored values show the result. The servers record their requests, so a test can also
 * check that a callback address was acted on without being loaded. User defaults, the panels'
 * clock, the recorded alerts and the process environment are shared beyond a single object, so
 * fixtures set them up first and failure tests count alerts from a starting point.
 */
#include "LinkWindow.h"

#include "ActionFile.h"
#include "GoogleAuthViewController.h"
#include "ImgurViewController.h"
#include "ObjectController.h"
#include "OptionPanels.h"
#include "Spinner.h"
#include "UserDefaults.h"
#include "WebView.h"

#include "HttpServer.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPushButton>
#include <QLabel>
#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

using TestEnvironment::waitUntil;

namespace {
// Sets the type and body and leaves the status at the default of Response. Tests also use it for
// deliberately wrong answers, such as HTML where a token is expected.
HttpServer::Response page(const QByteArray& body)
{
    HttpServer::Response response;
    response.contentType = "text/html";
    response.body = body;
    return response;
}

// Compares by prefix because a recorded path carries its query too: "/callback" has to match
// "/callback?code=X".
bool requested(const HttpServer& server, const QByteArray& prefix)
{
    for (const auto& request : server.requests())
        if (request.path.startsWith(prefix))
            return true;
    return false;
}
} // namespace

// The sign-in window on the real web engine (offscreen, sandbox off as root) against a local server
// playing the provider.
class SignInTest : public testing::Test {
protected:
    // The variable has to be in place before the web engine starts, as the engine reads it then.
    // It stays set for the rest of the process, so a test that needs it absent can't run after one
    // that set it here.
    void SetUp() override
    {
        if (m_engineSetting)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ASSERT_TRUE(m_server.start());
    }

    // Uses EXPECT because the fatal ASSERT macros can't be used in a function that returns a
    // value. Callers therefore assert the pointer again before using it.
    std::unique_ptr<LinkWindow> openWindow()
    {
        auto window = LinkWindow::create();
        EXPECT_TRUE(window);
        return window;
    }

    HttpServer m_server;
    // The engine's sandbox turned off as the person starting the program may choose to; a user's start
    // has nothing of it.
    bool m_engineSetting = true;
};

// The provider answers /start with a redirect, so the policy should be asked twice: once for
// /start, which it allows, and once for /callback, which it refuses.
TEST_F(SignInTest, EveryNavigationIsAskedRedirectsIncludedAndARefusedOneNeverLoads)
{
    m_server.route("/start", [](const HttpServer::Request&) {
        HttpServer::Response response;
        response.status = 302;
        response.headers.insert("Location", "/callback?code=X");
        return response;
    });
    m_server.route("/callback", page("<p>callback</p>"));
    auto window = openWindow();
    ASSERT_TRUE(window);
    QList<QUrl> asked;
    window->setNavigationPolicy([&](const QUrl& url, bool) {
        asked << url;
        return url.path() != QLatin1String("/callback");
    });
    window->load(QUrl(m_server.baseUrl() + QStringLiteral("/start")));
    // The second question comes from the redirect; a policy asked just for the first address would
    // let this wait run out after 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return asked.size() >= 2; }, 20000));
    EXPECT_EQ(asked.last().path(), QStringLiteral("/callback"));
    EXPECT_EQ(asked.last().query(), QStringLiteral("code=X"));
    // Lets events already queued be handled, so that a request wrongly sent for the callback has a
    // chance to be recorded before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(requested(m_server, "/callback"));
}

// The first window receives a cookie and is shown to send it back, which makes the missing cookie
// in the second window meaningful: the cookie did work, but ended with its window.
TEST_F(SignInTest, EachWindowStartsWithoutTheCookiesOfAnEarlierOne)
{
    m_server.route("/login", [](const HttpServer::Request&) {
        HttpServer::Response response = page("<p>signed in</p>");
        response.headers.insert("Set-Cookie", "session=first; Path=/");
        return response;
    });
    m_server.route("/again", page("<p>who are you</p>"));
    // Declared ahead of both windows because their loadFinished handlers write to it by reference.
    QString text;
    {
        auto first = openWindow();
        ASSERT_TRUE(first);
        // The window is also the context object, so the connection ends when the window is
        // destroyed at the end of this block.
        QObject::connect(first.get(), &LinkWindow::loadFinished, first.get(),
                         [&](const QUrl&, bool, const QString& t) { text = t; });
        first->load(QUrl(m_server.baseUrl() + QStringLiteral("/login")));
        ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 20000));
        EXPECT_EQ(text.trimmed(), QStringLiteral("signed in"));
        // The same window sends its cookie back.
        text.clear();
        first->load(QUrl(m_server.baseUrl() + QStringLiteral("/again")));
        ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 20000));
        EXPECT_EQ(m_server.requests().last().headers.value("cookie"), QByteArray("session=first"));
    }
    auto second = openWindow();
    ASSERT_TRUE(second);
    // The text left by the first window would otherwise satisfy the wait below at once, before the
    // second window had loaded anything.
    text.clear();
    QObject::connect(second.get(), &LinkWindow::loadFinished, second.get(),
                     [&](const QUrl&, bool, const QString& t) { text = t; });
    second->load(QUrl(m_server.baseUrl() + QStringLiteral("/again")));
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 20000));
    // Asks for the header's presence, not its value, so an empty cookie header would fail as well.
    EXPECT_FALSE(m_server.requests().last().headers.contains("cookie"));
}

namespace {
// The location may be absolute, as for the maker's site, or a bare path, which the browser
// resolves against the server that sent the redirect.
HttpServer::Response redirect(const QByteArray& location)
{
    HttpServer::Response response;
    response.status = 302;
    response.headers.insert("Location", location);
    return response;
}

// Whether a fade runs in the widget or one of its children: a fading view carries an opacity effect
// until its fade has ended.
bool fading(QWidget* widget)
{
    // findChildren leaves out the widget it is called on, so that one is added by hand. A widget
    // without an effect gives a null pointer, which counts as not fading.
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    widgets << widget;
    return std::any_of(widgets.cbegin(), widgets.cend(),
                       [](QWidget* w) { return qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()); });
}

// Whether a picture shows anything: one drawn in a single colour is a page not drawn yet.
bool showsSomething(const QImage& image)
{
    // A single known format makes the pixel values comparable. An empty image has no rows to
    // visit, so it gives false and pixel(0, 0) isn't read.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (pixels.pixel(x, y) != pixels.pixel(0, 0))
                return true;
    return false;
}

// A picture for a person to look at, in the build folder's screenshots, once the success view's
// fade-in has ended and the window shows what it draws.
void screenshot(QWidget* widget, const QString& name)
{
    const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QImage picture;
    // Polls until no fade runs and the grab has more than one colour. On a timeout EXPECT notes
    // the failure and the test goes on, with the last picture grabbed still being saved below.
    EXPECT_TRUE(waitUntil(
        [&] {
            // Comes before the grab, since a picture taken during a fade would show
            // half-transparent widgets and still pass the colour check.
            if (fading(widget))
                return false;
            picture = widget->grab().toImage();
            return showsSomething(picture);
        },
        20000))
        << name.toStdString();
    EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + name));
}

// Counts by prefix, so "/oauth/callback" would also count "/oauth/callbackx", while "/callback"
// does not count "/oauth/callback", which starts differently.
int requestsOf(const HttpServer& server, const QByteArray& prefix)
{
    int count = 0;
    for (const auto& request : server.requests())
        count += request.path.startsWith(prefix) ? 1 : 0;
    return count;
}
} // namespace

// The two sign-in panels with a local provider and a local stand-in for the maker's site.
class SignInPanelTest : public SignInTest {
protected:
    void SetUp() override
    {
        // Comes first because it starts m_server, whose base URL is written to the defaults below.
        SignInTest::SetUp();
        // As at the program's start: the panels' descriptions answer validation and constants.
        registerOptionPanels();
        ASSERT_TRUE(m_maker.start());
        // Both panels read their addresses and client details from these shared defaults. They are
        // written again before each test, so a test may change one for its own needs. Google and
        // Imgur both point at m_server; callbacks point at m_maker.
        auto& defaults = UserDefaults::standard();
        defaults.setObject(QStringLiteral("123-abc"), QStringLiteral("GoogleClientID"));
        defaults.setObject(QStringLiteral("s3cret"), QStringLiteral("GoogleClientSecret"));
        defaults.setObject(m_server.baseUrl(), QStringLiteral("GoogleAccountsURL"));
        defaults.setObject(m_maker.baseUrl() + QStringLiteral("/oauth/callback"), QStringLiteral("GoogleCallbackURL"));
        defaults.setObject(QStringLiteral("abc"), QStringLiteral("ImgurClientID"));
        defaults.setObject(m_server.baseUrl(), QStringLiteral("ImgurAPIURL"));
        defaults.setObject(m_maker.baseUrl(), QStringLiteral("MakerWebSite"));
        // Stops the clock at 1000 so an expiry time can be compared exactly: a token lasting 3600
        // seconds expires at 4600.
        GoogleAuthViewController::wallClock() = [] { return qint64(1000); };
        m_action = std::make_shared<ActionFile>();
        m_action->setActionName(QStringLiteral("Drive Upload"));
        m_action->setAuthScope(QStringLiteral("https://scope.example/drive"));
    }
    void TearDown() override
    {
        // The clock is shared by the whole process, so the fixed one has to be replaced here.
        // TearDown runs even when an assertion ended the test early.
        GoogleAuthViewController::wallClock() = [] { return QDateTime::currentSecsSinceEpoch(); };
    }

    // Takes a panel through action, view, content and display in that order, so it already holds
    // the given values when it is displayed. The caller owns the panel; panels made in one test
    // share m_action.
    template <class Panel> std::unique_ptr<Panel> panel(const QVariantMap& values = {})
    {
        auto made = std::make_unique<Panel>();
        made->setActionFile(m_action);
        made->loadView();
        made->objectController()->setContent(values);
        made->displayView();
        return made;
    }

    // Waits until the panel's sign-in ended: its window went, or an alert showed.
    template <class Panel> bool finished(Panel& p, size_t alertsBefore)
    {
        // True means the attempt ended, not that it succeeded, so callers look at the alerts to
        // tell which. A window that is gone without a token or a new alert doesn't count and waits
        // until the timeout. The caller must take alertsBefore before it starts the sign-in, or a
        // quick alert would be missed.
        return waitUntil(
            [&] {
                return TestEnvironment::alerts().size() > alertsBefore ||
                       (p.linkAccountWindow() == nullptr &&
                        p.objectController()->content().contains(QStringLiteral("access_token")));
            },
            20000);
    }

    // Stands at the callback address. Its request list shows whether the window really went there
    // or the address was taken from the navigation.
    HttpServer m_maker;
    ActionFilePtr m_action;
};

// Follows the code flow to its end: the provider redirects to the callback with a code, the panel
// posts that code to the token address, and the JSON answer fills the panel's content.
TEST_F(SignInPanelTest, TheCodeFlowTradesTheDecodedCodeForTokensAndNeverLoadsTheCallback)
{
    // The code stands for 4/a+b once decoded. The slash before the question mark is not in the
    // configured callback address, so the match has to accept it.
    m_server.route("/o/oauth2/auth", redirect(m_maker.baseUrl().toUtf8() + "/oauth/callback/?code=4%2Fa%2Bb&state=Y"));
    HttpServer::Response tokens;
    tokens.contentType = "application/json";
    tokens.body = R"({"access_token":"A","refresh_token":"R","expires_in":3600})";
    m_server.route("/o/oauth2/token", tokens);

    auto google = panel<GoogleAuthViewController>();
    google->linkAccount();
    ASSERT_TRUE(finished(*google, 0));
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    const QVariantMap values = google->objectController()->content();
    EXPECT_EQ(values.value(QStringLiteral("access_token")).toString(), QStringLiteral("A"));
    EXPECT_EQ(values.value(QStringLiteral("refresh_token")).toString(), QStringLiteral("R"));
    // 1000 from the fixed clock plus 3600 from expires_in.
    EXPECT_EQ(values.value(QStringLiteral("expires_at")).toLongLong(), 4600);
    EXPECT_TRUE(google->linkAccountButton()->isHidden());
    EXPECT_FALSE(google->authorizationSuccessView()->isHidden());
    screenshot(google->view(), QStringLiteral("panel-GoogleAuth-authorised.png"));

    const auto& sent = m_server.requests();
    const auto auth =
        std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.path.startsWith("/o/oauth2/auth"); });
    ASSERT_NE(auth, sent.end());
    // The recorded path holds the query as well, so it is parsed as a relative URL to get at the
    // parameters.
    const QUrlQuery asked(QUrl(QString::fromUtf8(auth->path)).query());
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("https://scope.example/drive"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("client_id")), QStringLiteral("123-abc"));
    const QByteArray body = sent.last().body;
    // Shows the code was encoded exactly once. Encoding the received text without decoding it
    // first would have sent 4%252Fa%252Bb. The closing & makes sure nothing follows the code
    // within its value.
    EXPECT_TRUE(body.contains("code=4%2Fa%2Bb&")) << body.constData();
    EXPECT_TRUE(body.contains("client_secret=s3cret")) << body.constData();
    EXPECT_EQ(requestsOf(m_maker, "/oauth/callback"), 0);

    // Authorising again clears the three values first.
    m_server.route("/o/oauth2/auth", page("<p>sign in</p>"));
    // The provider now answers with a plain page, so this attempt can't bring new tokens. The
    // checks follow without a wait, which means the old values must be gone by the time the call
    // returns.
    google->redoAuthorization();
    EXPECT_FALSE(google->objectController()->content().contains(QStringLiteral("access_token")));
    EXPECT_FALSE(google->objectController()->content().contains(QStringLiteral("expires_at")));
}

// The first two cases fail on the callback's own parameters, one carrying an error and one no
// code. The other two bring a code and fail on the answer to the token request.
TEST_F(SignInPanelTest, CodeFlowFailuresShowTheirAlertAndChangeNothing)
{
    const QByteArray callback = m_maker.baseUrl().toUtf8() + "/oauth/callback";
    HttpServer::Response failedToken;
    failedToken.status = 500;
    failedToken.body = "broken";
    // Each row gives the redirect, the token answer and the start of the expected alert text. The
    // callback appears both with and without a closing slash, and both forms must be recognised.
    const struct {
        const char* what;
        QByteArray redirectTo;
        HttpServer::Response token;
        QString expected;
    } cases[] = {
        {"refused", callback + "/?error=access_denied", page("{}"),
         QStringLiteral("You must allow access to use Quorvane with your Google account.\n\nError: access_denied")},
        {"no code", callback + "?state=Y", page("{}"), QStringLiteral("A needed parameter was not found")},
        {"invalid answer", callback + "?code=X", page("<html>oops</html>"),
         QStringLiteral("Token response was invalid: <html>oops</html>")},
        {"failed request", callback + "?code=X", failedToken,
         QStringLiteral("Failed to retrieve token - [HTTPClient Error]:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same two paths are registered again for each case, so the newest answer has to
        // replace the one before.
        m_server.route("/o/oauth2/auth", redirect(c.redirectTo));
        m_server.route("/o/oauth2/token", c.token);
        // The value under "keep" lets the comparison below catch a failure that empties the
        // content as well as one that adds to it.
        auto google = panel<GoogleAuthViewController>({{QStringLiteral("keep"), QStringLiteral("1")}});
        // Alerts pile up over the cases, so each one counts from the number already there.
        const size_t before = TestEnvironment::alerts().size();
        google->linkAccount();
        ASSERT_TRUE(finished(*google, before));
        ASSERT_GT(TestEnvironment::alerts().size(), before);
        const auto& alert = TestEnvironment::alerts().back();
        EXPECT_EQ(alert.title, QStringLiteral("Authorization Failed"));
        // Compares the beginning alone, which leaves room for details after it, such as the cause
        // of a failed request.
        EXPECT_TRUE(alert.text.startsWith(c.expected)) << alert.text.toStdString();
        EXPECT_EQ(google->objectController()->content(), (QVariantMap{{QStringLiteral("keep"), QStringLiteral("1")}}));
        EXPECT_EQ(google->linkAccountWindow(), nullptr);
    }
    EXPECT_EQ(requestsOf(m_maker, "/oauth/callback"), 0);
}

// The address /oauth/callbackx begins with the configured /oauth/callback, so a plain prefix
// comparison would wrongly take its code.
TEST_F(SignInPanelTest, ALookAlikeCallbackIsNotTakenAndAnEmptyClientIdOpensNothing)
{
    m_server.route("/o/oauth2/auth", redirect(m_maker.baseUrl().toUtf8() + "/oauth/callbackx?code=X"));
    m_maker.route("/oauth/callbackx", page("<p>elsewhere</p>"));
    auto google = panel<GoogleAuthViewController>();
    google->linkAccount();
    // The page being loaded from the maker's server shows that the window treated it as an
    // ordinary navigation.
    ASSERT_TRUE(waitUntil([&] { return requestsOf(m_maker, "/oauth/callbackx") == 1; }, 20000));
    EXPECT_EQ(requestsOf(m_server, "/o/oauth2/token"), 0);
    EXPECT_FALSE(google->objectController()->content().contains(QStringLiteral("access_token")));

    UserDefaults::standard().setObject(QString(), QStringLiteral("ImgurClientID"));
    auto imgur = panel<ImgurViewController>();
    imgur->authStyle()->button(ImgurViewController::AccountUploads)->click();
    // The missing client id is found before any window opens, so the alert is expected without a
    // wait.
    imgur->linkAccount();
    ASSERT_FALSE(TestEnvironment::alerts().empty());
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("Authorization Failed"));
    EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(QStringLiteral("ImgurClientID")));
    EXPECT_EQ(imgur->linkAccountWindow(), nullptr);
}

// Imgur returns its values after the # of the address. A browser doesn't send that part to a
// server, so the panel has to read it from the navigation itself.
TEST_F(SignInPanelTest, TheImplicitFlowKeepsTheFragmentsValuesAsReceived)
{
    m_server.route("/oauth2/authorize",
                   redirect(m_maker.baseUrl().toUtf8() +
                            "/callback#access_token=A%2B&token_type=bearer&refresh_token=R&account_username=U"));
    auto imgur = panel<ImgurViewController>();
    // The button stays disabled until account uploads are chosen, which is why the Imgur tests
    // click that choice before linking.
    EXPECT_FALSE(imgur->linkAccountButton()->isEnabled());
    imgur->authStyle()->button(ImgurViewController::AccountUploads)->click();
    EXPECT_TRUE(imgur->linkAccountButton()->isEnabled());
    imgur->linkAccount();
    ASSERT_TRUE(finished(*imgur, 0));
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    // Compares the whole content: A%2B stays encoded rather than becoming A+, and token_type is
    // left out.
    EXPECT_EQ(imgur->objectController()->content(),
              (QVariantMap{{QStringLiteral("access_token"), QStringLiteral("A%2B")},
                           {QStringLiteral("refresh_token"), QStringLiteral("R")},
                           {QStringLiteral("account_username"), QStringLiteral("U")}}));
    EXPECT_EQ(imgur->successHeading()->text(), QStringLiteral("Authorized with U account"));
    screenshot(imgur->view(), QStringLiteral("panel-Imgur-authorised.png"));
    EXPECT_EQ(requestsOf(m_maker, "/callback"), 0);
    EXPECT_TRUE(imgur->validateFields());

    // Anonymous uploads drop the token and disable Link Account.
    imgur->authStyle()->button(ImgurViewController::AnonymousUploads)->click();
    EXPECT_FALSE(imgur->objectController()->content().contains(QStringLiteral("access_token")));
    EXPECT_FALSE(imgur->linkAccountButton()->isEnabled());
    EXPECT_TRUE(imgur->authorizationSuccessView()->isHidden());
    // Valid again without a token, since anonymous uploads need no account.
    EXPECT_TRUE(imgur->validateFields());
}

// Covers a callback lacking its refresh token, a page of the maker's site that isn't the callback,
// and a provider page that reports its query as lost even after another try.
TEST_F(SignInPanelTest, ImplicitFlowFailures)
{
    const QByteArray maker = m_maker.baseUrl().toUtf8();
    // Counts loads of /lost over the whole test; just the last case redirects there.
    int lost = 0;
    // Gives the same error on each load, so the second try fails too and the panel has to give up
    // with an alert instead of loading the page again and again.
    m_server.route("/lost", [&](const HttpServer::Request&) {
        ++lost;
        HttpServer::Response response;
        response.contentType = "application/json";
        response.body = R"({"data":{"error":"client_id and response_type are required"},"success":false})";
        return response;
    });
    m_maker.route("/about", page("<p>about us</p>"));
    const struct {
        const char* what;
        QByteArray redirectTo;
        QString expected;
    } cases[] = {
        {"no refresh token", maker + "/callback#access_token=A&account_username=U",
         QStringLiteral("A needed parameter was not found in the callback URL. The parameters received were "
                        "access_token=A&account_username=U")},
        {"a page of the maker's site", maker + "/about", QStringLiteral("Failed to link your account.")},
        {"the query lost twice", "/lost?client_id=abc", QStringLiteral("Failed to link your account.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.route("/oauth2/authorize", redirect(c.redirectTo));
        auto imgur = panel<ImgurViewController>();
        imgur->authStyle()->button(ImgurViewController::AccountUploads)->click();
        // Taken anew in each case, because the alerts of earlier cases are still in the list.
        const size_t before = TestEnvironment::alerts().size();
        imgur->linkAccount();
        ASSERT_TRUE(finished(*imgur, before));
        ASSERT_GT(TestEnvironment::alerts().size(), before);
        EXPECT_TRUE(TestEnvironment::alerts().back().text.startsWith(c.expected))
            << TestEnvironment::alerts().back().text.toStdString();
        EXPECT_TRUE(imgur->objectController()->content().isEmpty());
        EXPECT_FALSE(imgur->validateFields());
    }
    // The page that lost its query was loaded again once, with the response type.
    EXPECT_EQ(lost, 2);
    EXPECT_EQ(requestsOf(m_maker, "/callback"), 0);
}

TEST_F(SignInPanelTest, ReturnPressesTheProvidersAllowButtonAndGoogleRefusesSavingUnauthorised)
{
    // The button moves the page to /allowed, so a request for that path is the visible sign that
    // the key press reached it.
    m_server.route("/oauth2/authorize",
                   page("<button id=\"allow\" onclick=\"location.href='/allowed'\">Allow</button>"));
    m_server.route("/allowed", page("<p>allowed</p>"));
    auto imgur = panel<ImgurViewController>();
    imgur->authStyle()->button(ImgurViewController::AccountUploads)->click();
    imgur->linkAccount();
    ASSERT_TRUE(imgur->linkAccountWindow());
    bool loaded = false;
    // Connected before the event loop runs again, so the end of the load can't be missed.
    QObject::connect(imgur->linkAccountWindow(), &LinkWindow::loadFinished, imgur.get(), [&] { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 20000));
    screenshot(imgur->linkAccountWindow()->window(), QStringLiteral("sign-in-window.png"));
    // The key reaches the page's own widgets, as typing would.
    for (QWidget* child : imgur->linkAccountWindow()->window()->findChildren<QWidget*>()) {
        // A fresh event for each child, because one already handled keeps its accepted state.
        // sendEvent delivers at once and doesn't take ownership, so the event can live on the
        // stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(child, &press);
    }
    // More than one child may pass the key on to the page, hence at least one request rather than
    // exactly one.
    EXPECT_TRUE(waitUntil([&] { return requestsOf(m_server, "/allowed") > 0; }, 20000));

    auto google = panel<GoogleAuthViewController>();
    EXPECT_FALSE(google->validateFields());
    ASSERT_FALSE(TestEnvironment::alerts().empty());
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("You must authorize with your Google account."));
    // An access token alone is enough for validation; no refresh token or expiry time is set here.
    google->objectController()->setValue(QStringLiteral("access_token"), QStringLiteral("A"));
    EXPECT_TRUE(google->validateFields());
}

namespace {
// Authorises with the panel and waits until its window finished loading a page.
template <class Panel> bool linkAndLoad(Panel& panel)
{
    panel.linkAccount();
    // Fetched after linkAccount, since a repeated attempt may replace the window. A null pointer
    // means none opened, and waiting would be pointless.
    LinkWindow* window = panel.linkAccountWindow();
    if (!window)
        return false;
    bool loaded = false;
    QObject::connect(window, &LinkWindow::loadFinished, window, [&loaded] { loaded = true; });
    return waitUntil([&] { return loaded; }, 20000);
}
} // namespace

// Makes three attempts with each panel: one closed by hand, one after that, and one started while
// the window is still open. None may send the cookie set by an earlier one.
TEST_F(SignInPanelTest, ClosingTheSignInWindowAndAuthorisingAgainForgetsTheFirstAttempt)
{
    // The provider's sign-in page sets a cookie and notes the one it was sent.
    QList<QByteArray> sent;
    const auto signIn = [&](const HttpServer::Request& request) {
        // A request without a cookie adds an empty entry, so the list records each visit as well
        // as its cookie.
        sent << request.headers.value("cookie");
        HttpServer::Response response = page("<p>sign in</p>");
        response.headers.insert("Set-Cookie", "session=first; Path=/");
        return response;
    };
    m_server.route("/o/oauth2/auth", signIn);
    m_server.route("/oauth2/authorize", signIn);
    auto google = panel<GoogleAuthViewController>();
    auto imgur = panel<ImgurViewController>();
    imgur->authStyle()->button(ImgurViewController::AccountUploads)->click();
    // Generic so that both panels go through the same steps. A failed ASSERT leaves just this
    // lambda, and the test then goes on with the next panel.
    const auto closeAndRetry = [&](auto& panel) {
        sent.clear();
        ASSERT_TRUE(linkAndLoad(panel));
        ASSERT_TRUE(panel.linkAccountWindow());
        // Closing must clear the panel's window right away, as the next line checks it without
        // running the event loop.
        panel.linkAccountWindow()->window()->close();
        EXPECT_EQ(panel.linkAccountWindow(), nullptr);
        ASSERT_TRUE(linkAndLoad(panel));
        // Pressing the button again while the window is open starts afresh as well.
        ASSERT_TRUE(linkAndLoad(panel));
        // Three visits, each without a cookie. A cookie store kept between attempts would show
        // session=first from the second entry on.
        EXPECT_EQ(sent, QList<QByteArray>(3, QByteArray()));
    };
    {
        SCOPED_TRACE("Google");
        closeAndRetry(*google);
    }
    {
        SCOPED_TRACE("Imgur");
        closeAndRetry(*imgur);
    }
    EXPECT_TRUE(TestEnvironment::alerts().empty());
}

// Puts the callback and another page of the maker's site into frames. In the main page the first
// would complete a sign-in and the second would end Imgur's with an alert; inside a frame neither
// may happen.
TEST_F(SignInPanelTest, AFrameInsideThePageNeitherSignsInNorFails)
{
    const QByteArray maker = m_maker.baseUrl().toUtf8();
    m_maker.route("/about", page("<p>about us</p>"));
    m_maker.route("/oauth/callback", page("<p>callback</p>"));
    m_maker.route("/callback", page("<p>callback</p>"));
    // A working token answer is ready, so a code wrongly taken from the frame would end in a
    // stored token and be noticed below.
    HttpServer::Response tokens;
    tokens.contentType = "application/json";
    tokens.body = R"({"access_token":"A","refresh_token":"R","expires_in":3600})";
    m_server.route("/o/oauth2/token", tokens);
    m_server.route("/o/oauth2/auth",
                   page("<iframe src=\"" + maker + "/oauth/callback?code=X\"></iframe><iframe src=\"" + maker +
                        "/about\"></iframe><p>sign in</p>"));
    m_server.route("/oauth2/authorize",
                   page("<iframe src=\"" + maker +
                        "/callback#access_token=A&refresh_token=R&account_username=U\"></iframe><iframe src=\"" +
                        maker + "/about\"></iframe><p>sign in</p>"));
    auto google = panel<GoogleAuthViewController>();
    auto imgur = panel<ImgurViewController>();
    imgur->authStyle()->button(ImgurViewController::AccountUploads)->click();

    ASSERT_TRUE(linkAndLoad(*google));
    ASSERT_TRUE(linkAndLoad(*imgur));
    // The frames of the maker's page loaded; the callback in a frame did not.
    EXPECT_EQ(requestsOf(m_maker, "/about"), 2);
    EXPECT_EQ(requestsOf(m_maker, "/oauth/callback"), 0);
    EXPECT_EQ(requestsOf(m_maker, "/callback"), 0);
    EXPECT_EQ(requestsOf(m_server, "/o/oauth2/token"), 0);
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    EXPECT_FALSE(google->objectController()->content().contains(QStringLiteral("access_token")));
    EXPECT_TRUE(imgur->objectController()->content().isEmpty());
    // Both windows stay open, as the person can still sign in on the page around the frames.
    EXPECT_TRUE(google->linkAccountWindow());
    EXPECT_TRUE(imgur->linkAccountWindow());
}

TEST_F(SignInPanelTest, AnEndedPageProcessClosesTheSignInWindowWithAnAlertAndAnotherTryWorks)
{
    m_server.route("/o/oauth2/auth", page("<p>sign in</p>"));
    auto google = panel<GoogleAuthViewController>();
    ASSERT_TRUE(linkAndLoad(*google));
    // A count above zero makes sure a page process was really ended; otherwise the wait below
    // would have nothing to react to.
    ASSERT_GT(TestEnvironment::killWebPageProcesses(), 0);
    // Waits for both effects, since the closed window and the alert need not come in the same
    // step.
    ASSERT_TRUE(waitUntil([&] { return !google->linkAccountWindow() && !TestEnvironment::alerts().empty(); }, 20000));
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("The sign-in window could not be shown."));
    EXPECT_TRUE(google->progressControl()->isHidden());
    // The alert for the ended process stays in the list, so the second attempt is checked for
    // adding none to it.
    const size_t shown = TestEnvironment::alerts().size();
    ASSERT_TRUE(linkAndLoad(*google));
    EXPECT_EQ(TestEnvironment::alerts().size(), shown);
}

// Started as a user starts it: as root the web engine can't use its sandbox, so neither provider's
// sign-in window opens; an alert says why and what to do, and nothing is asked of the provider.
class SignInAsStartedTest : public SignInPanelTest {
protected:
    // Set in the constructor because the test framework calls SetUp after construction, and SetUp
    // already reads the flag.
    SignInAsStartedTest() { m_engineSetting = false; }
};

TEST_F(SignInAsStartedTest, AsRootTheSignInWindowIsRefusedWithAnAlertSayingWhy)
{
    // The refusal depends on the effective user, so for anyone but root there is nothing to check.
    if (geteuid() != 0)
        GTEST_SKIP() << "the web engine keeps its sandbox for a normal user";
    // Fails if an earlier test in the same process has already set the variable, as the checks
    // below would then mean nothing.
    ASSERT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    m_server.route("/o/oauth2/auth", page("<p>sign in</p>"));
    m_server.route("/oauth2/authorize", page("<p>sign in</p>"));
    auto google = panel<GoogleAuthViewController>();
    auto imgur = panel<ImgurViewController>();
    imgur->authStyle()->button(ImgurViewController::AccountUploads)->click();
    // Two answers for the two alerts expected, one from each panel.
    TestEnvironment::scriptAlertAnswers({0, 0});
    google->linkAccount();
    imgur->linkAccount();
    // Counted without a wait: the refusal has to happen inside linkAccount itself.
    ASSERT_EQ(TestEnvironment::alerts().size(), 2u);
    for (const auto& alert : TestEnvironment::alerts()) {
        EXPECT_EQ(alert.title, QStringLiteral("The sign-in window could not be shown."));
        EXPECT_TRUE(alert.text.contains(QStringLiteral("runs as root"))) << alert.text.toStdString();
        EXPECT_TRUE(alert.text.contains(QStringLiteral("Sign in as a normal user"))) << alert.text.toStdString();
    }
    EXPECT_EQ(google->linkAccountWindow(), nullptr);
    EXPECT_EQ(imgur->linkAccountWindow(), nullptr);
    // The refusal comes from the window's own factory, so it holds for a caller other than the
    // panels too.
    EXPECT_FALSE(LinkWindow::create());
    EXPECT_TRUE(google->progressControl()->isHidden());
    EXPECT_FALSE(google->objectController()->content().contains(QStringLiteral("access_token")));
    EXPECT_TRUE(m_server.requests().isEmpty());
    EXPECT_FALSE(WebViews::isLoaded()) << "no web engine was started for a page it would not show";
}
