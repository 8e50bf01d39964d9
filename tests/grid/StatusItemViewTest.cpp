#include "StatusItemView.h"

#include "NotificationCenter.h"
#include "PasteboardData.h"
#include "Scheduler.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Animation = StatusItemView::StatusItemAnimation;

// Times are measured from the start of each test on the fake clock. Notifications are posted at
// exact instants through the scheduler; checks look a hair past an instant, so that whatever falls
// due at that instant has run.
constexpr double Hair = 1e-6;

struct SentImage {
    double time;
    QImage image;
};

class StatusItemViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        Scheduler::shared().useFakeClock(true);
        m_start = Scheduler::shared().now();
    }
    void TearDown() override
    {
        m_view.reset();
        TaskStatusController& rows = TaskStatusController::sharedTaskStatusController();
        const auto statuses = rows.taskStatuses();
        for (const auto& row : statuses)
            rows.destroyTask(row.get());
    }

    StatusItemView& makeView()
    {
        m_view = std::make_unique<StatusItemView>();
        m_sent.clear();
        QObject::connect(m_view.get(), &StatusItemView::imageChanged, m_view.get(), [this] {
            m_sent.push_back({elapsed(), m_view->image()});
        });
        return *m_view;
    }

    double elapsed() const { return Scheduler::shared().now() - m_start; }
    void postAt(double t, std::function<void()> post)
    {
        ASSERT_LT(elapsed(), t);
        Scheduler::shared().callAfter(t - elapsed(), std::move(post));
    }
    void advanceTo(double t)
    {
        const double wait = t + Hair - elapsed();
        if (wait > 0)
            Scheduler::shared().advance(wait);
    }

    static void postProgress(double progress)
    {
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTasksOverallProgressUpdated"), nullptr,
                                                             {{QStringLiteral("progress"), progress}});
    }
    static void postExitStatus(bool success)
    {
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTaskShowExitStatus"), nullptr,
                                                             {{QStringLiteral("success"), success ? 1 : 0}});
    }
    static void postAllCompleted()
    {
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVAllTasksCompleted"));
    }
    static std::shared_ptr<TaskStatus> addRow(bool indeterminate)
    {
        auto row = TaskStatusController::sharedTaskStatusController().newTaskWithIcon(QImage());
        row->setIndeterminate(indeterminate);
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTasksDeterminateUpdated"));
        return row;
    }

    // Opaque pixels in one pixel row of the 13-point task window, at 1x.
    static int opaqueInWindowRow(const QImage& image, int row)
    {
        int count = 0;
        for (int x = 6; x < 19; ++x)
            count += qAlpha(image.pixel(x, row)) == 255 ? 1 : 0;
        return count;
    }

    // Whether anything is drawn in the task window (y 5 to 12 up from the bottom; rows 4 to 10).
    static bool windowIsEmpty(const QImage& image)
    {
        for (int y = 4; y <= 10; ++y) {
            for (int x = 6; x < 19; ++x) {
                if (qAlpha(image.pixel(x, y)) != 0)
                    return false;
            }
        }
        return true;
    }

    void saveForInspection(const QImage& image, const QString& name) const
    {
        const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        image.scaled(image.size() * 8, Qt::KeepAspectRatio, Qt::FastTransformation)
            .save(folder + QStringLiteral("/status-item-") + name + QStringLiteral(".png"));
    }

    std::unique_ptr<StatusItemView> m_view;
    std::vector<SentImage> m_sent;
    double m_start = 0;
};

// The tray paints the icon at its own size and scale: the status images are drawn into it, fitted and
// centred, the finer one on a 2x screen, and a pixmap at an image's own size is that image.
TEST_F(StatusItemViewTest, TheTrayIconDrawsTheStatusImagesFittedAtTheScreensScale)
{
    StatusItemView& view = makeView();
    const QIcon icon = view.icon();
    const auto same = [](const QImage& a, const QImage& b) {
        return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
               b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    EXPECT_TRUE(same(icon.pixmap(QSize(26, 16)).toImage(), view.image(1)));
    EXPECT_TRUE(same(icon.pixmap(QSize(26, 16), 2.0).toImage(), view.image(2)));
    EXPECT_EQ(icon.actualSize(QSize(22, 22)), QSize(22, 13));
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(26, 16));

    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        QImage tray(QSize(22, 22) * scale, QImage::Format_ARGB32_Premultiplied);
        tray.setDevicePixelRatio(scale);
        tray.fill(Qt::transparent);
        {
            QPainter painter(&tray);
            icon.paint(&painter, QRect(0, 0, 22, 22));
        }
        tray.setDevicePixelRatio(1);
        // 22 by 13 points, centred from row 5: the rows above and below stay empty.
        const QImage expected =
            view.image(scale).scaled(QSize(22, 13) * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_TRUE(same(tray.copy(QRect(QPoint(0, 5 * scale), QSize(22, 13) * scale)), expected));
        const auto emptyRows = [&](int from, int to) {
            for (int y = from; y < to; ++y) {
                for (int x = 0; x < tray.width(); ++x) {
                    if (qAlpha(tray.pixel(x, y)) != 0)
                        return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(emptyRows(0, 5 * scale));
        EXPECT_TRUE(emptyRows(18 * scale, 22 * scale));
    }
}

TEST_F(StatusItemViewTest, DeterminateTaskEndingBelowFullFillsTheBarThenShowsItsExitImage)
{
    StatusItemView& view = makeView();
    const QImage idle = view.renderImage(1);
    EXPECT_FALSE(windowIsEmpty(idle)) << "the resting arrow stands in the window";

    postProgress(40);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationProgress);
    EXPECT_TRUE(view.isAnimating());
    // 4 percent every 0.02 s: 40 percent in 0.2 s.
    advanceTo(0.18);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 36);
    advanceTo(0.20);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 40);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(opaqueInWindowRow(view.renderImage(1), 8), 6) << "ceil(40 / 100 x 13) points of bar";

    postAt(0.30, [] { postExitStatus(true); });
    postAt(0.35, [] { postProgress(10); });
    advanceTo(0.30);
    EXPECT_TRUE(view.ignoreProgressUpdates());
    EXPECT_TRUE(view.waitingForProgressMax());
    EXPECT_DOUBLE_EQ(view.targetAnimationValue(), 100);
    advanceTo(0.35);
    EXPECT_DOUBLE_EQ(view.targetAnimationValue(), 100) << "progress is held back while the bar fills";

    // From 40 to 100 in 15 ticks.
    advanceTo(0.58);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 96);
    advanceTo(0.60);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 100);
    EXPECT_FALSE(view.waitingForProgressMax());
    EXPECT_EQ(opaqueInWindowRow(view.renderImage(1), 8), 13);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationProgress);

    // 0.3 s after the bar is full the success image slides in: 0 to 11 in steps of 2.
    advanceTo(0.89);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationProgress);
    advanceTo(0.90);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationSuccess);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 0);
    advanceTo(1.00);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 10);
    EXPECT_FALSE(view.animatingShowArrow());
    advanceTo(1.02);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 11);
    EXPECT_TRUE(view.animatingShowArrow());
    const QImage resting = view.renderImage(1);
    saveForInspection(resting, QStringLiteral("success"));
    EXPECT_NE(resting, idle);
    EXPECT_EQ(opaqueInWindowRow(resting, 8), 0) << "no bar under the exit image";

    // It rests half a second, then the arrow pushes it out: 11 to 22.
    advanceTo(1.51);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 11);
    advanceTo(1.52);
    EXPECT_DOUBLE_EQ(view.targetAnimationValue(), 22);
    advanceTo(1.64);
    EXPECT_FALSE(view.animatingShowArrow());
    EXPECT_FALSE(view.ignoreProgressUpdates());
    EXPECT_FALSE(view.showProgressBarAnimation());
    EXPECT_FALSE(view.exitStatusPending());
    EXPECT_FALSE(view.isAnimating());
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 0);

    // Progress is taken again.
    postProgress(20);
    EXPECT_DOUBLE_EQ(view.targetAnimationValue(), 20);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationProgress);
}

TEST_F(StatusItemViewTest, StripesLoopWhileOnlyIndeterminateTasksRun)
{
    StatusItemView& view = makeView();
    auto first = addRow(true);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationIndeterminate);
    EXPECT_TRUE(view.showIndeterminateProgressBarAnimation());

    // One point every 0.04 s; after 11 ticks the stripes start over.
    std::vector<QImage> frames;
    std::vector<double> values;
    for (int tick = 0; tick <= 24; ++tick) {
        advanceTo(0.04 * tick);
        frames.push_back(view.renderImage(1));
        values.push_back(view.currentAnimationValue());
    }
    for (int tick = 0; tick <= 24; ++tick)
        EXPECT_DOUBLE_EQ(values[size_t(tick)], tick % 11) << "tick " << tick;
    EXPECT_EQ(frames[3], frames[14]);
    EXPECT_EQ(frames[2], frames[24]);
    EXPECT_NE(frames[3], frames[4]);
    EXPECT_FALSE(windowIsEmpty(frames[5]));
    saveForInspection(frames[5], QStringLiteral("stripes"));

    // A determinate row takes the stripes' place once it reports progress.
    auto second = addRow(false);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationIndeterminate) << "no progress yet";

    // The indeterminate task ends: its exit image follows 0.3 s later, then the stripes come back
    // for the task that is left.
    TaskStatusController::sharedTaskStatusController().destroyTask(second.get());
    const double end = 1.01;
    postAt(end, [] { postExitStatus(false); });
    advanceTo(end);
    EXPECT_TRUE(view.exitStatusPending());
    advanceTo(end + 0.29);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationIndeterminate);
    advanceTo(end + 0.30);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationFailure);
    advanceTo(end + 0.42);
    EXPECT_TRUE(view.animatingShowArrow());
    saveForInspection(view.renderImage(1), QStringLiteral("failure"));
    advanceTo(end + 1.04);
    EXPECT_FALSE(view.animatingShowArrow());
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationIndeterminate);
    EXPECT_TRUE(view.showIndeterminateProgressBarAnimation());
    EXPECT_TRUE(view.isAnimating());

    // With no row left, the last exit leaves the icon at rest.
    TaskStatusController::sharedTaskStatusController().destroyTask(first.get());
    postExitStatus(true);
    advanceTo(end + 3);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_FALSE(view.showIndeterminateProgressBarAnimation());
    EXPECT_FALSE(view.exitStatusPending());
}

TEST_F(StatusItemViewTest, ATaskWithoutProgressShowsItsExitImageAfterAPause)
{
    StatusItemView& view = makeView();
    postExitStatus(true);
    EXPECT_DOUBLE_EQ(view.currentAnimationValue(), 100);
    EXPECT_FALSE(view.ignoreProgressUpdates());
    advanceTo(0.29);
    EXPECT_NE(view.currentAnimation(), Animation::StatusItemAnimationSuccess);
    advanceTo(0.30);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationSuccess);
    advanceTo(0.42);
    EXPECT_TRUE(view.animatingShowArrow());

    // A second task ending while the first one's image rests shows its own image after it.
    postAt(0.45, [] { postExitStatus(false); });
    advanceTo(0.45);
    EXPECT_EQ(view.nextAnimation(), Animation::StatusItemAnimationFailure);
    advanceTo(0.74);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationSuccess);
    advanceTo(0.75);
    EXPECT_EQ(view.currentAnimation(), Animation::StatusItemAnimationFailure);
    advanceTo(3);
    EXPECT_FALSE(view.animatingShowArrow());
    EXPECT_FALSE(view.exitStatusPending());
    EXPECT_FALSE(view.isAnimating());
}

// Progress that arrives at any moment from a task's end until its exit image has gone draws
// nothing: the images sent are exactly those of the same run without it.
struct HeldBackCase {
    const char* what;
    bool determinate;
    // After the end of the task at 0.3 s.
    double progressAt;
};

class StatusItemViewHeldBackTest : public StatusItemViewTest, public testing::WithParamInterface<HeldBackCase> {
protected:
    std::vector<SentImage> run(std::optional<double> progressAt)
    {
        Scheduler& scheduler = Scheduler::shared();
        m_start = scheduler.now();
        makeView();
        // A task before leaves its exit kind behind, as the running program does.
        postExitStatus(true);
        advanceTo(2);
        m_start = scheduler.now();
        m_sent.clear();

        const HeldBackCase& c = GetParam();
        if (c.determinate)
            postProgress(40);
        advanceTo(0.3);
        postExitStatus(false);
        // The engine says all tasks are done 0.2 s after the end.
        scheduler.callAfter(0.2, [] { postAllCompleted(); });
        if (progressAt)
            scheduler.callAfter(*progressAt, [] { postProgress(50); });
        advanceTo(4);
        EXPECT_FALSE(m_view->exitStatusPending());
        EXPECT_FALSE(m_view->isAnimating());
        return m_sent;
    }
};

TEST_P(StatusItemViewHeldBackTest, ProgressBetweenATasksEndAndItsExitImageDrawsNothing)
{
    const std::vector<SentImage> plain = run(std::nullopt);
    const std::vector<SentImage> withProgress = run(GetParam().progressAt);
    ASSERT_EQ(withProgress.size(), plain.size());
    bool sawFailure = false;
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_NEAR(withProgress[i].time, plain[i].time, 1e-9) << "image " << i;
        EXPECT_EQ(withProgress[i].image, plain[i].image) << "image " << i << " at " << plain[i].time;
        sawFailure = sawFailure || !windowIsEmpty(plain[i].image);
    }
    EXPECT_TRUE(sawFailure);
}

INSTANTIATE_TEST_SUITE_P(Moments, StatusItemViewHeldBackTest,
                         testing::Values(HeldBackCase{"NoProgressBeforeTheImage", false, 0.1},
                                         HeldBackCase{"NoProgressAfterAllTasksCompleted", false, 0.25},
                                         HeldBackCase{"NoProgressWhileTheImageSlidesIn", false, 0.35},
                                         HeldBackCase{"NoProgressWhileTheImageRests", false, 0.6},
                                         HeldBackCase{"NoProgressWhileTheArrowReturns", false, 0.97},
                                         HeldBackCase{"DeterminateWhileTheBarFills", true, 0.1},
                                         HeldBackCase{"DeterminateAfterAllTasksCompleted", true, 0.25},
                                         HeldBackCase{"DeterminateBeforeTheImage", true, 0.5},
                                         HeldBackCase{"DeterminateWhileTheImageRests", true, 0.9}),
                         [](const testing::TestParamInfo<HeldBackCase>& info) { return std::string(info.param.what); });

TEST_F(StatusItemViewTest, ImagesReachTheTrayAtMost25TimesASecondAndTheLastOneIsNeverLost)
{
    StatusItemView& view = makeView();
    ASSERT_EQ(m_sent.size(), 0u) << "the first image went out while the view was made";
    ASSERT_EQ(view.imageCount(), 1u);

    // A bar from 0 to 100 ticks 25 times in 0.5 s; then stripes tick every 0.04 s for a second.
    postProgress(100);
    advanceTo(0.55);
    EXPECT_EQ(opaqueInWindowRow(view.image(), 8), 13) << "the full bar went out";
    auto row = addRow(true);
    advanceTo(1.55);
    TaskStatusController::sharedTaskStatusController().destroyTask(row.get());
    postExitStatus(true);
    advanceTo(4);

    ASSERT_GE(m_sent.size(), 2u);
    for (size_t i = 1; i < m_sent.size(); ++i)
        EXPECT_GE(m_sent[i].time - m_sent[i - 1].time, StatusItemView::MinimumImageInterval - 1e-9) << "image " << i;
    for (double from = 0; from < 3; from += 0.25) {
        const auto inSecond = std::count_if(m_sent.begin(), m_sent.end(), [from](const SentImage& s) {
            return s.time >= from && s.time < from + 1 - 1e-9;
        });
        EXPECT_LE(inSecond, 25) << "in the second from " << from;
    }
    // The animation ran throughout; the cap does not starve it either.
    const auto firstSecond =
        std::count_if(m_sent.begin(), m_sent.end(), [](const SentImage& s) { return s.time < 1 - 1e-9; });
    EXPECT_GE(firstSecond, 20);
    EXPECT_EQ(m_sent.back().image, view.renderImage(1)) << "the image at rest is the last one sent";
    EXPECT_EQ(view.image(2), view.renderImage(2));
}

struct BarCase {
    double progress;
    int width;
};

class StatusItemViewBarTest : public StatusItemViewTest, public testing::WithParamInterface<BarCase> {};

TEST_P(StatusItemViewBarTest, BarWidthIsTheProgressShareOfThirteenPointsRoundedUp)
{
    StatusItemView& view = makeView();
    postProgress(GetParam().progress);
    advanceTo(2);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(opaqueInWindowRow(view.renderImage(1), 8), GetParam().width);
    // At 2x the same bar in pixels.
    const QImage doubled = view.renderImage(2);
    int pixels = 0;
    for (int x = 12; x < 38; ++x)
        pixels += qAlpha(doubled.pixel(x, 16)) == 255 ? 1 : 0;
    EXPECT_EQ(pixels, GetParam().width * 2);
}

// Values a script may send that are no percentage keep the bar in its window.
INSTANTIATE_TEST_SUITE_P(Progress, StatusItemViewBarTest,
                         testing::Values(BarCase{50, 7}, BarCase{100, 13}, BarCase{8, 2}, BarCase{1, 1},
                                         BarCase{250, 13}, BarCase{-20, 0},
                                         BarCase{std::numeric_limits<double>::quiet_NaN(), 0}));

TEST_F(StatusItemViewTest, DarkPaletteTakesTheInvertedImagesAndALightBar)
{
    const QPalette original = QApplication::palette();
    StatusItemView& view = makeView();
    postProgress(100);
    advanceTo(1);
    const QImage light = view.renderImage(1);
    EXPECT_FALSE(view.isDarkMode());
    EXPECT_LT(qGray(light.pixel(10, 8)), 60);

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    EXPECT_TRUE(view.isDarkMode());
    const QImage inverted = view.renderImage(1);
    QApplication::setPalette(original);
    EXPECT_GT(qGray(inverted.pixel(10, 8)), 200);
    // The icon itself comes from the inverted set: its base is light too.
    EXPECT_GT(qGray(inverted.pixel(12, 12)), qGray(light.pixel(12, 12)));
}

// The relative luminance of an sRGB colour, and the contrast ratio of two such luminances, as the
// web's accessibility guidelines measure them.
double relativeLuminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double contrastRatio(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The share of the icon's outline that stands out on a panel of `background`: the outline is made
// of the pixels of the icon's shape (at least half opaque) that touch a pixel outside it, and such a
// pixel counts when it, or a pixel within a point of it, differs from the panel by 3:1, the least
// contrast the web's accessibility guidelines ask of a graphical object. A shape is told by its
// outline: a light icon with a dark rim shows on a light panel by its rim, on a dark one by itself.
double outlineInSight(const QImage& icon, const QColor& background, double scale)
{
    QImage pixels = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(1);
    QImage shown(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(background);
    {
        QPainter painter(&shown);
        painter.drawImage(QPoint(0, 0), pixels);
    }
    const double panel = relativeLuminance(background.rgb());
    const int w = pixels.width();
    const int h = pixels.height();
    const auto inShape = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && qAlpha(pixels.pixel(x, y)) >= 128;
    };
    const int reach = int(std::lround(scale));
    int outline = 0;
    int seen = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!inShape(x, y) || (inShape(x - 1, y) && inShape(x + 1, y) && inShape(x, y - 1) && inShape(x, y + 1)))
                continue;
            ++outline;
            bool standsOut = false;
            for (int yy = std::max(0, y - reach); yy <= std::min(h - 1, y + reach) && !standsOut; ++yy)
                for (int xx = std::max(0, x - reach); xx <= std::min(w - 1, x + reach) && !standsOut; ++xx)
                    standsOut = contrastRatio(relativeLuminance(shown.pixel(xx, yy)), panel) >= 3.0;
            seen += standsOut ? 1 : 0;
        }
    }
    return outline == 0 ? 0 : double(seen) / outline;
}

class StatusItemViewContrastTest;

struct IconStateCase {
    const char* name;
    // Brings a new view into the state, on the fake clock.
    std::function<void(StatusItemViewContrastTest&)> reach;
};

class StatusItemViewContrastTest : public StatusItemViewTest, public testing::WithParamInterface<IconStateCase> {
public:
    using StatusItemViewTest::advanceTo;
    using StatusItemViewTest::postExitStatus;
    using StatusItemViewTest::postProgress;
    static void indeterminate() { addRow(true); }
};

TEST_P(StatusItemViewContrastTest, TheIconStandsOutOnABlackAndOnAWhitePanelWhateverTheTheme)
{
    const QPalette original = QApplication::palette();
    StatusItemView& view = makeView();
    GetParam().reach(*this);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    for (const bool darkTheme : {false, true}) {
        QApplication::setPalette(darkTheme ? dark : original);
        ASSERT_EQ(view.isDarkMode(), darkTheme);
        for (const double scale : {1.0, 2.0}) {
            const QImage icon = view.renderImage(scale);
            for (const QColor& panel : {QColor(Qt::black), QColor(Qt::white)}) {
                SCOPED_TRACE(testing::Message() << (darkTheme ? "dark" : "light") << " theme, " << scale << "x, "
                                                << panel.name().toStdString() << " panel");
                EXPECT_GE(outlineInSight(icon, panel, scale), 0.95);
            }
            if (scale == 1.0)
                saveForInspection(icon, QStringLiteral("contrast-%1-%2")
                                            .arg(QLatin1String(GetParam().name),
                                                 darkTheme ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    QApplication::setPalette(original);
}

INSTANTIATE_TEST_SUITE_P(States, StatusItemViewContrastTest,
                         testing::Values(IconStateCase{"Idle", [](StatusItemViewContrastTest&) {}},
                                         IconStateCase{"Progress",
                                                       [](StatusItemViewContrastTest& t) {
                                                           t.postProgress(50);
                                                           t.advanceTo(1);
                                                       }},
                                         IconStateCase{"Indeterminate",
                                                       [](StatusItemViewContrastTest& t) {
                                                           t.indeterminate();
                                                           t.advanceTo(0.2);
                                                       }},
                                         IconStateCase{"Success",
                                                       [](StatusItemViewContrastTest& t) {
                                                           t.postExitStatus(true);
                                                           t.advanceTo(0.6);
                                                       }},
                                         IconStateCase{"Failure",
                                                       [](StatusItemViewContrastTest& t) {
                                                           t.postExitStatus(false);
                                                           t.advanceTo(0.6);
                                                       }}),
                         [](const testing::TestParamInfo<IconStateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(StatusItemViewTest, ClicksOfEitherButtonAreReportedAndDragsNeverDropOnTheIcon)
{
    StatusItemView& view = makeView();
    int clicks = 0;
    QObject::connect(&view, &StatusItemView::clicked, [&clicks] { ++clicks; });
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 8), view.mapToGlobal(QPointF(10, 8)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(clicks, 2);

    int entered = 0;
    int exited = 0;
    QObject::connect(&view, &StatusItemView::dragEntered, [&entered](const PasteboardData&) { ++entered; });
    QObject::connect(&view, &StatusItemView::dragExited, [&exited] { ++exited; });
    QMimeData mime;
    mime.setText(QStringLiteral("hello"));
    for (bool dropped : {false, true}) {
        QDragEnterEvent enter(QPoint(10, 8), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
        QDragMoveEvent move(QPoint(12, 8), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        EXPECT_FALSE(move.isAccepted());
        if (dropped) {
            QDropEvent drop(QPointF(12, 8), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &drop);
            EXPECT_FALSE(drop.isAccepted());
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(&view, &leave);
        }
    }
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(exited, 1);
}

} // namespace
