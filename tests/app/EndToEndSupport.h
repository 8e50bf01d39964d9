#pragma once

// What the end-to-end tests share: the fixture that starts the real program under Xvfb and drives it with
// xdotool, and the places of tiles and buttons computed from a grid built here as the program builds it.
#include "TestEnvironment.h"

#include "ActionFileParser.h"
#include "BundleLocator.h"
#include "DirectoryLocations.h"
#include "GridAction.h"
#include "GridDatabase.h"
#include "HttpServer.h"
#include "Icons.h"
#include "RecordedShortcut.h"
#include "TestArchive.h"
#include "UserDefaults.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <vector>

// Debug builds run under the address sanitizer and start slowly on a busy machine.
inline constexpr int StartTimeoutMs = 60000;
inline constexpr int StepTimeoutMs = 30000;
inline constexpr int ExitTimeoutMs = 10000;

QString binPath(const QString& name);
QString number(double value);

// Where a tile lies in the grid window: the grid is built here from the same database and defaults,
// the same way the program builds it, and the tile's frame is taken relative to the grid window.
class StatusItemFrameSource;

struct TilePlace {
    QSize gridWindowSize;
    QPointF centre;
};

// The status item's icon as the tray shows it: the real view brought into a state by the task engine's
// notification, its icon painted into the tray's window over the tray's background.
QImage trayPicture(const QIcon& icon, const QSize& windowSize, const QColor& background);

struct StatusPictures {
    QImage idle;
    QImage success;
    QImage failure;
};

StatusPictures statusPictures(const QSize& windowSize, const QColor& background);

// The mean difference of two pictures of one size, per colour channel, from 0 to 255.
double difference(const QImage& a, const QImage& b);

enum class StatusLook { Idle, Success, Failure, Other };

// The picture a frame is nearest to.
StatusLook classify(const QImage& frame, const StatusPictures& pictures);

// Where a tile lies in the grid window: the grid built here from the same database and defaults;
// by `item` when given (else by the pointer), with its tiles scrolled to the end when asked.
std::optional<TilePlace> tilePlaceInGridWindow(qint64 id, StatusItemFrameSource* item = nullptr,
                                               bool scrolledToTheEnd = false);

// Where the gear button lies in the grid window: the grid built here from the same database and
// defaults, with its button made as the program makes it.
std::optional<QPoint> gearPlaceInGridWindow();

// How many presses of Tab take the focus from the General pane's first control to the shortcut
// recorder: measured on the same window built here.
int tabsToShortcutRecorder();

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the test command starts an X server";
        // Each test has its own runtime folder, so its program is the only instance there.
        m_runtime = TestEnvironment::home() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_marker = TestEnvironment::home() + QStringLiteral("/marker.txt");

        // The harness's HOME and XDG folders are in this process's environment by now.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        m_environment.insert(QStringLiteral("QV_FIXTURE_MARKER"), m_marker);
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // The web engine's sandbox does not run as root, which the tests are.
        m_environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        // Xvfb has no GL of its own: web pages are drawn in software, so that screenshots show them.
        m_environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        m_environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));

        m_frames = TestEnvironment::home() + QStringLiteral("/frames");
        QDir().mkpath(m_frames);
        m_screenshots = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
        QDir().mkpath(m_screenshots);
    }

    void TearDown() override
    {
        screenshot(QStringLiteral("end"));
        // Only the processes this test started, each by its own handle.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            QProcess& process = **it;
            if (process.state() == QProcess::NotRunning)
                continue;
            process.terminate();
            if (!process.waitForFinished(ExitTimeoutMs)) {
                process.kill();
                process.waitForFinished(ExitTimeoutMs);
            }
        }
        for (const auto& process : m_processes) {
            const QByteArray output = process->readAll();
            if (HasFailure() && !output.isEmpty())
                std::cerr << "--- " << process->program().toStdString() << "\n" << output.toStdString() << "\n";
        }
        m_processes.clear();
        GridDatabase::resetSharedGridDatabase();
        Icons::resetSharedIcons();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    QProcess& start(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setWorkingDirectory(TestEnvironment::home());
        process->start(program, arguments);
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Runs a short-lived program to its end; answers its exit code, or -1 when it did not end in time.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
            int timeoutMs = StepTimeoutMs)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(TestEnvironment::home());
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(ExitTimeoutMs);
            return -1;
        }
        if (output)
            *output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QByteArray xdotool(const QStringList& arguments)
    {
        QByteArray output;
        run(QStringLiteral("xdotool"), arguments, &output);
        return output;
    }

    // The first visible window whose name matches, as the X server places it.
    std::optional<QRect> windowGeometry(const QString& name)
    {
        const QByteArray ids =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
        const QByteArray first = ids.split('\n').value(0).trimmed();
        return first.isEmpty() ? std::nullopt : windowGeometryOf(QString::fromUtf8(first));
    }

    std::optional<QRect> windowGeometryOf(const QString& id)
    {
        const QByteArray shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        QMap<QString, int> values;
        for (const QByteArray& line : shell.split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0 && !values.contains(QString::fromUtf8(line.left(eq))))
                values.insert(QString::fromUtf8(line.left(eq)), line.mid(eq + 1).toInt());
        }
        if (!values.contains(QStringLiteral("WIDTH")))
            return std::nullopt;
        return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                     values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    }

    std::optional<QRect> gridWindow() { return windowGeometry(QStringLiteral("^GridWindow$")); }

    // Whether a visible window whose name matches has the keyboard focus: keys typed now reach it.
    bool hasKeyboardFocus(const QString& name)
    {
        const QByteArray focused = xdotool({QStringLiteral("getwindowfocus")}).trimmed();
        const QByteArray ids =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
        return !focused.isEmpty() && ids.split('\n').contains(focused);
    }

    // Whether one of the program's visible windows has the keyboard focus (the grid takes it in its
    // events window, which has no name).
    bool programHasKeyboardFocus()
    {
        const QByteArray focused = xdotool({QStringLiteral("getwindowfocus")}).trimmed();
        return !focused.isEmpty() && programWindows().contains(QString::fromUtf8(focused));
    }

    // The status item's icon in the tray along the top (or bottom) edge: the program's small window
    // there (its title is only in the newer name property, which the search does not read).
    std::optional<QRect> trayIcon()
    {
        const QByteArray display = xdotool({QStringLiteral("getdisplaygeometry")});
        const int screenHeight = display.trimmed().split(' ').value(1).toInt();
        const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--class"), QStringLiteral("^quorvane$")});
        for (const QByteArray& id : ids.split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            const std::optional<QRect> window = windowGeometryOf(QString::fromUtf8(id.trimmed()));
            const bool atAnEdge = window && (window->top() < 32 || window->bottom() >= screenHeight - 32);
            if (atAnEdge && window->height() <= 32)
                return window;
        }
        return std::nullopt;
    }

    // The visible windows of the program, by id.
    QSet<QString> programWindows()
    {
        QSet<QString> ids;
        const QByteArray found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--class"), QStringLiteral("^quorvane$")});
        for (const QByteArray& id : found.split('\n')) {
            if (!id.trimmed().isEmpty())
                ids.insert(QString::fromUtf8(id.trimmed()));
        }
        return ids;
    }

    // A window of the program that was not there before: a menu, a drag image.
    std::optional<QRect> newProgramWindow(const QSet<QString>& before)
    {
        for (const QString& id : programWindows()) {
            if (!before.contains(id))
                return windowGeometryOf(id);
        }
        return std::nullopt;
    }

    // Clicks at `at`, where a button opens a menu; answers the menu once it shows (the window of the
    // program that was not there before), so that keys typed next reach it.
    std::optional<QRect> clickForMenu(QPoint at)
    {
        const QSet<QString> before = programWindows();
        clickAt(at);
        std::optional<QRect> menu;
        TestEnvironment::waitUntil([&] { return (menu = newProgramWindow(before)).has_value(); }, StepTimeoutMs);
        return menu;
    }

    // Clicks at a point of the screen, as a hand would: the pointer rests there a moment before the
    // press. X delivers the move and the press in order, so nothing depends on the pause.
    void clickAt(QPoint at)
    {
        xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())});
        QThread::msleep(200);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // The frames the recorder wrote so far, in order.
    QStringList recordedFrames() const
    {
        return QDir(m_frames).entryList({QStringLiteral("frame-*.png")}, QDir::Files, QDir::Name);
    }

    // <build>/screenshots/<test>-<step>.png
    QString shotPath(const QString& step) const
    {
        // A case of a table of cases is named after its test and the case: "Test/Case".
        const QString name = QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .replace(QLatin1Char('/'), QLatin1Char('-'));
        return QStringLiteral("%1/%2-%3.png").arg(m_screenshots, name, step);
    }

    void screenshot(const QString& step)
    {
        run(binPath(QStringLiteral("qv_end_to_end_helper")), {QStringLiteral("screenshot"), shotPath(step)});
    }

    // What `area` of the screen shows now.
    QImage screenArea(const QRect& area)
    {
        const QString path = TestEnvironment::home() + QStringLiteral("/screen-area.png");
        run(binPath(QStringLiteral("qv_end_to_end_helper")), {QStringLiteral("screenshot"), path});
        return QImage(path).copy(area);
    }

    // Waits until `area` of the screen looks the same twice in a row, as the helper's screenshot of a
    // part does: what moved there (an opening animation, a scroll) has come to rest.
    bool waitUntilStill(const QRect& area, int timeoutMs = StepTimeoutMs)
    {
        return screenshotWhenStill(TestEnvironment::home() + QStringLiteral("/screen-area.png"), area, timeoutMs);
    }

    // The whole screen into `path`, once `area` of it has come to rest; answers whether it did in time
    // (the picture is written either way).
    bool screenshotWhenStill(const QString& path, const QRect& area, int timeoutMs = StepTimeoutMs)
    {
        const QStringList arguments{QStringLiteral("screenshot"),       path,
                                    QString::number(area.x()),          QString::number(area.y()),
                                    QString::number(area.width()),      QString::number(area.height()),
                                    QString::number(timeoutMs / 1000.0)};
        return run(binPath(QStringLiteral("qv_end_to_end_helper")), arguments, nullptr, timeoutMs + StepTimeoutMs) == 0;
    }

    // <build>/screenshots/<test>-<step>.png once `area` has come to rest (at once without an area).
    // A picture that nothing is read from waits a short while at most.
    bool stillShot(const QString& step, const std::optional<QRect>& area, int timeoutMs = 3000)
    {
        if (!area) {
            screenshot(step);
            return false;
        }
        return screenshotWhenStill(shotPath(step), *area, timeoutMs);
    }

    // Whether the welcome page itself is drawn, not only its window: its dark text shows inside the
    // window. The picture is the step "welcome".
    bool welcomePageDrawn(const QRect& window)
    {
        screenshot(QStringLiteral("welcome"));
        const QImage shot(shotPath(QStringLiteral("welcome")));
        int dark = 0;
        for (int y = window.top(); y <= window.bottom() && y < shot.height(); ++y)
            for (int x = window.left(); x <= window.right() && x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        return dark > 200;
    }

    // Starts the program and waits until it is the running instance: it listens for later starts.
    // A first start shows the welcome tour, which the tests that are not about it close as a person
    // would; a later start shows nothing, as the what's-new page counts as seen.
    QProcess& startProgram(bool closeWelcome = true)
    {
        const bool firstStart = !GridDatabase::sharedGridDatabase().dbExists();
        if (!firstStart)
            markUpdatesSeen();
        QProcess& program = start(binPath(QStringLiteral("quorvane")), {});
        const QString socket = m_runtime + QStringLiteral("/quorvane.socket");
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(socket); }, StartTimeoutMs))
            << "the program did not start listening";
        if (firstStart && closeWelcome)
            closeWelcomeWindow();
        return program;
    }

    // A later start then shows no what's-new page.
    void markUpdatesSeen()
    {
        if (UserDefaults::standard().hasStoredValue(QStringLiteral("SplashScreenShownUpdates")))
            return;
        UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("3.5.0"), true}},
                                           QStringLiteral("SplashScreenShownUpdates"));
        UserDefaults::standard().synchronize();
    }

    std::optional<QRect> welcomeWindow() { return windowGeometry(QStringLiteral("^Welcome to Quorvane$")); }
    // An alert of the program.
    std::optional<QRect> programDialog() { return windowGeometry(QStringLiteral("^Quorvane$")); }

    // Clicks the page's Close button at the window's bottom right.
    void closeWelcomeWindow()
    {
        std::optional<QRect> window;
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (window = welcomeWindow()).has_value(); }, StartTimeoutMs))
            << "the welcome tour did not show";
        // The button is there once the page has loaded: clicked again until the window closes.
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] {
                clickAt(QPoint(window->right() - 52, window->bottom() - 27));
                return TestEnvironment::waitUntil([&] { return !welcomeWindow().has_value(); }, 5000);
            },
            StartTimeoutMs))
            << "the welcome tour did not close";
    }

    static bool mapsLibrary(const QProcess& program, const char* library)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    }
    static bool mapsWebEngine(const QProcess& program) { return mapsLibrary(program, "libQt6WebEngineCore"); }

    // A later start, which hands its arguments to the running program and ends.
    int startAgain(const QStringList& arguments)
    {
        return run(binPath(QStringLiteral("quorvane")), arguments, nullptr, StartTimeoutMs);
    }

    // Stores the runnable fixture action as a tile of the grid, before the program starts; answers
    // the tile's id.
    qint64 storeFixtureTile(const QString& fixture, const QString& actionName)
    {
        const QString source = TestEnvironment::fixturesPath() + QStringLiteral("/actions/runnable/") + fixture;
        const QString target = DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + fixture;
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ExeUser);
        return storeTile(actionName);
    }

    // Stores an installed action as the grid's first tile, with the given settings of its own, before
    // the program starts; answers the tile's id.
    qint64 storeTile(const QString& actionName, const QVariantMap& variables = {})
    {
        EXPECT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
            BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
        // As after the program's own first launch: the tiles keep the services keys given here, and
        // the program does not assign them anew at its start.
        UserDefaults::standard().setBool(true, QStringLiteral("AssignedServiceKeys"));
        UserDefaults::standard().synchronize();
        GridDatabase& database = GridDatabase::sharedGridDatabase();
        database.loadDatabase();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        const ActionFilePtr action = ActionFileParser::sharedActionFileParser().getActionWithType(actionName);
        EXPECT_TRUE(action) << "the fixture action is not installed";
        if (!action)
            return 0;
        auto tile = std::make_shared<GridAction>();
        tile->setName(action->actionName());
        tile->setServicesKey(GridAction::defaultServicesKeyForName(action->actionName()));
        tile->setIcon(action->icon());
        tile->setType(action->actionName());
        tile->setPosition(0);
        tile->setCategory(ActionsCategoryId);
        tile->setUsingDefaultIcon(true);
        tile->setExtraVariables(variables);
        EXPECT_TRUE(tile->createWithReload(false));
        const GridActionPtr stored = database.getGridActionWithType(actionName);
        return stored ? stored->aId() : 0;
    }

    // The grid's shortcut as the program stored it, read afresh from its settings file: it registers a
    // combination before it stores it.
    static std::optional<RecordedShortcut> storedGridShortcut()
    {
        UserDefaults::resetStandard();
        return RecordedShortcut::fromDefaults(RecordedShortcut::ToggleGridKey);
    }

    QString readMarker() const
    {
        QFile marker(m_marker);
        return marker.open(QIODevice::ReadOnly) ? QString::fromUtf8(marker.readAll()) : QString();
    }

    // Presses the button over `from`, moves in steps to `to` and lets go there, as a hand would.
    void dragWithMouse(QPoint from, QPoint to)
    {
        // The hand's own pace: a rest before the press, and steps that the drag protocol sees as motion.
        xdotool({QStringLiteral("mousemove"), number(from.x()), number(from.y())});
        QThread::msleep(200);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QThread::msleep(200);
        constexpr int Steps = 12;
        for (int i = 1; i <= Steps; ++i) {
            const QPointF at = QPointF(from) + (QPointF(to - from) * i) / Steps;
            xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())});
            QThread::msleep(100);
        }
        hoverForTheDrop(to);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // Small moves over the target of a drag from the helper's source, a hand's pace apart, until the
    // target has answered two positions there that it takes the drag: the drag protocol sends a
    // position only after the answer to the last one, so the second answer is to a position over
    // `to`, and a drop now reaches the target. Answers whether it did in time.
    bool hoverForTheDrop(QPoint to)
    {
        const qsizetype before = dragAnswersTaken();
        int step = 0;
        const bool answered = TestEnvironment::waitUntil(
            [&] {
                xdotool({QStringLiteral("mousemove"), number(to.x() + (++step % 2)), number(to.y())});
                QThread::msleep(150);
                return dragAnswersTaken() >= before + 2;
            },
            StepTimeoutMs);
        EXPECT_TRUE(answered) << "the drop target did not answer the drag";
        return answered;
    }

    // How many answers that take the drag the helper's drag sources have reported so far, read without
    // taking their output from the tests that read it.
    qsizetype dragAnswersTaken()
    {
        QCoreApplication::processEvents();
        qsizetype count = 0;
        for (const std::unique_ptr<QProcess>& process : m_processes)
            count += process->peek(process->bytesAvailable()).count("answered 1\n");
        return count;
    }

    // Presses the button on the tile at `at` of the open grid `grid` and holds it until edit mode shows,
    // then lets go: the grid changes outside the pressed tile (the other tiles jiggle and show their
    // badges; the press itself only lights the pressed tile). Answers whether edit mode showed.
    bool longPress(QPoint at, const QRect& grid)
    {
        // The pointer rests on the tile before the press, as a hand's does.
        xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())});
        waitUntilStill(grid);
        constexpr int PressedReach = 70;
        const QRect pressed(at - grid.topLeft() - QPoint(PressedReach, PressedReach),
                            QSize(2 * PressedReach, 2 * PressedReach));
        const auto outsideThePress = [&] {
            QImage shown = screenArea(grid);
            QPainter(&shown).fillRect(pressed, Qt::black);
            return shown;
        };
        const QImage before = outsideThePress();
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        const bool shown = TestEnvironment::waitUntil([&] { return outsideThePress() != before; }, StepTimeoutMs);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        return shown;
    }

    // Moves the pointer in steps, as a hand would, with any button held as it is: the pause between
    // steps is the hand's pace, so that a drag sees motion.
    void moveInSteps(QPoint from, QPoint to, int steps = 8)
    {
        for (int i = 1; i <= steps; ++i) {
            const QPointF at = QPointF(from) + (QPointF(to - from) * i) / steps;
            xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())});
            QThread::msleep(80);
        }
    }

    // A zipped bundle of a valid action, served at the catalogue address of its name.
    void serveCatalogueAction(HttpServer& server, const QString& name)
    {
        const QByteArray folder = name.toUtf8() + ".qvbundle";
        const QByteArray script = "#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: " + name.toUtf8() +
                                  "\n# Description: Makes images smaller\n# Handles: Files\n# Creator: Tester\n"
                                  "# URL: https://example.invalid\n# Version: 1.0\n\nputs 'resized'\n";
        const QString archive = TestEnvironment::home() + QStringLiteral("/served.zip");
        ASSERT_TRUE(TestArchive::write(
            archive, {TestArchive::folder(folder), TestArchive::file(folder + "/action.rb", script, 0755)}));
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        server.route("/catalogue/" + QUrl::toPercentEncoding(name) + ".qvbundle",
                     HttpServer::Response{200, "application/zip", file.readAll(), {}});
    }

    // A second start hands the address over; this process keeps serving while it waits.
    void startAgainServing(const QStringList& arguments)
    {
        QProcess& later = start(binPath(QStringLiteral("quorvane")), arguments);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return later.state() == QProcess::NotRunning; }, StartTimeoutMs));
        EXPECT_EQ(later.exitCode(), 0);
    }

    QString m_runtime;
    QString m_marker;
    QString m_frames;
    QString m_screenshots;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
