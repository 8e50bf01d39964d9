// The welcome window against a bare web view, on the offscreen platform:
// (a) in-process, the engine already running: from `showSplashScreen` (a new controller each round, so
//     a new view) until the window shows, against a new bare QWebEngineView loading the same page until
//     its document is ready (the moment the page calls back to the program), and shown then.
//     Target: at most 1.2x the bare view.
// (b) first use in a fresh process, for information: the welcome window (loading the small web module
//     then; this program links the engine's libraries for the bare view, so their mapping is not
//     counted) against the bare view.
// Usage: bench_welcome [rounds] (default 15).

#include "BenchEnvironment.h"

#include "SplashScreenController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {
constexpr double Target = 1.2;
constexpr int TimeoutMs = 60000;

// Runs the event loop until `done`, checking at every millisecond; false on time-out.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > TimeoutMs)
            loop.quit();
    });
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

double welcomeRound()
{
    auto controller = std::make_unique<SplashScreenController>();
    QElapsedTimer clock;
    clock.start();
    controller->showSplashScreen();
    if (!waitFor([&] { return controller->window() && controller->window()->isVisible(); })) {
        std::fprintf(stderr, "bench_welcome: the welcome window did not show\n");
        giveUp();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    controller->closeSplash();
    return seconds;
}

// The page tells its document is ready through the console: the same moment the welcome page calls
// the program, with nothing else added to the view.
class ReadyPage : public QWebEnginePage {
public:
    explicit ReadyPage(QWebEngineProfile* profile) : QWebEnginePage(profile) {}
    bool ready = false;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (message == QLatin1String("bench-document-ready"))
            ready = true;
    }
};

double bareRound()
{
    QElapsedTimer clock;
    clock.start();
    QWebEngineView view;
    auto* page = new ReadyPage(QWebEngineProfile::defaultProfile());
    page->setParent(&view);
    QWebEngineScript ready;
    ready.setInjectionPoint(QWebEngineScript::DocumentReady);
    ready.setWorldId(QWebEngineScript::ApplicationWorld);
    ready.setSourceCode(QStringLiteral("console.log('bench-document-ready')"));
    page->scripts().insert(ready);
    view.setPage(page);
    view.resize(SplashScreenController::WindowWidth, SplashScreenController::WelcomeHeight);
    view.load(SplashScreenController::welcomePage());
    if (!waitFor([&] { return page->ready; })) {
        std::fprintf(stderr, "bench_welcome: the bare view's page did not get ready\n");
        giveUp();
    }
    view.show();
    return double(clock.nsecsElapsed()) / 1e9;
}

// One first use in a fresh process of this program; its time in seconds.
double coldRound(const QString& which)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-use"), which});
    if (!child.waitForFinished(TimeoutMs) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_welcome: the first-use round failed\n");
        giveUp();
    }
    return child.readAll().trimmed().toDouble();
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    // The engine's sandbox does not run as root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    UserDefaults::resetStandard(root.path() + QStringLiteral("/settings.ini"));

    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--first-use")) {
        double seconds = 0;
        if (arguments.value(2) == QLatin1String("welcome")) {
            seconds = welcomeRound();
        } else {
            seconds = bareRound();
        }
        std::printf("%f\n", seconds);
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : sized(15, 1);

    std::vector<double> coldWelcome, coldBare;
    for (int round = 0; round < std::min(rounds, 5); ++round) {
        coldWelcome.push_back(coldRound(QStringLiteral("welcome")));
        coldBare.push_back(coldRound(QStringLiteral("bare")));
    }

    // Both warmed: the engine started and the page's files in the cache of the system.
    welcomeRound();
    bareRound();
    std::vector<double> welcome, bare;
    for (int round = 0; round < rounds; ++round) {
        welcome.push_back(welcomeRound());
        bare.push_back(bareRound());
    }
    const double w = median(welcome) * 1000;
    const double b = median(bare) * 1000;
    std::printf("Welcome window against a bare web view on the same page, medians\n");
    std::printf("(a) in-process, %d rounds: showSplashScreen to shown %8.1f ms, bare view to document ready and "
                "shown %8.1f ms\n",
                rounds, w, b);
    std::printf("    ratio %.2f; target at most %.1f: %s\n", w / b, Target, target(w <= Target * b));
    const double cw = median(coldWelcome) * 1000;
    const double cb = median(coldBare) * 1000;
    std::printf("(b) first use in a fresh process, %zu rounds: welcome window %8.1f ms (module loaded then), bare "
                "view %8.1f ms; ratio %.2f (for information)\n",
                coldWelcome.size(), cw, cb, cw / cb);
    return verdict();
}
