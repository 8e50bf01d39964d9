#include "GridTestSupport.h"

#include "ActionLayer.h"
#include "BundleImages.h"
#include "CALayerButton.h"
#include "GridLayout.h"
#include "GridStatusMessageController.h"
#include "GridWindow.h"
#include "LayerHostWidget.h"
#include "Scheduler.h"
#include "StatusItemFrameSource.h"
#include "TaskProgressAreaLayer.h"
#include "TextLayer.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

class TopRightItem : public StatusItemFrameSource {
public:
    std::optional<QRectF> frameOnScreen(QScreen*) const override
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return QRectF(screen.width() - 200, screen.height() - 22, 26, 22);
    }
};

class BottomItem : public StatusItemFrameSource {
public:
    std::optional<QRectF> frameOnScreen(QScreen*) const override { return QRectF(300, 1, 26, 22); }
};

class GridRenderTest : public GridFixture {};

TEST_F(GridRenderTest, RendersATranslucentPanelOfTiles)
{
    TopRightItem item;
    m_controller->setStatusItem(&item);
    storeTiles(ActionsCategoryId, 12);
    addTaskRow();
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    layOut();

    const double scale = 2;
    const QImage image = m_controller->gridBackgroundView()->renderToImage(scale);
    const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/grid.png")));
    m_controller->setStatusItem(nullptr);

    ASSERT_EQ(image.size(), QSize(529 * 2, 490 * 2));
    const auto pixel = [&image, scale](double x, double y) { return image.pixelColor(int(x * scale), int(y * scale)); };
    // Clear above the panel's top edge, away from the arrow.
    EXPECT_EQ(pixel(2, 2).alpha(), 0);
    // The panel itself lets the desktop show through a little.
    const QColor gap = pixel(106, 190);
    EXPECT_GT(gap.alpha(), 150);
    EXPECT_LT(gap.alpha(), 255);
    // The first category tile shows its icon.
    const ActionLayerPtr first = m_controller->gridLayout()->currentGridActionLayers().value(ActionsCategoryId).first();
    const QRectF tile = first->convertRectToLayer(first->bounds(), nullptr);
    const QColor icon = pixel(tile.center().x(), 490 - tile.center().y());
    const QColor expected = tileColor(0);
    EXPECT_NEAR(icon.red(), expected.red(), 12);
    EXPECT_NEAR(icon.green(), expected.green(), 12);
    EXPECT_NEAR(icon.blue(), expected.blue(), 12);
    // The running task's row is in the task area.
    EXPECT_FALSE(m_controller->gridLayout()->taskProgressAreaLayer()->sublayers().empty());
}

TEST_F(GridRenderTest, OnABottomPanelTheArrowPointsDownFromThePanelsBottomEdge)
{
    BottomItem item;
    m_controller->setStatusItem(&item);
    storeTiles(ActionsCategoryId, 12);
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    layOut();
    const QImage image = m_controller->gridBackgroundView()->renderToImage(1);
    const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/grid-above-bottom-item.png")));
    m_controller->setStatusItem(nullptr);

    const QRectF window = m_controller->gridWindow()->frame();
    ASSERT_EQ(image.size(), window.size().toSize());
    const int h = image.height();
    // The arrow's tip column: the item's middle, relative to the window.
    const int tip = int(300 + 13 - window.x());
    const auto alpha = [&image](int x, int y) { return image.pixelColor(x, y).alpha(); };
    // Below the panel: the arrow under the item (its tip goes under the item, which the window
    // reaches into by 12 points), clear elsewhere.
    EXPECT_GT(alpha(tip, h - 14), 150);
    EXPECT_EQ(alpha(tip + 60, h - 8), 0);
    EXPECT_EQ(alpha(2, h - 2), 0);
    // The panel reaches the window's top edge; no arrow points up from it.
    EXPECT_GT(alpha(100, 2), 150);
    EXPECT_GT(alpha(tip, 2), 150);
}

// The arrow's tip points at the status item's middle, also when the grid is pushed against the
// screen's right edge by an icon at the very end of a panel, at the top and at the bottom.
TEST_F(GridRenderTest, TheArrowsTipPointsAtTheStatusItemsMiddle)
{
    class Item : public StatusItemFrameSource {
    public:
        std::optional<QRectF> frameOnScreen(QScreen*) const override { return frame; }
        QRectF frame;
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        QRectF item; // y up
        bool pointsDown;
    };
    const std::vector<Case> cases = {
        {"top, in the middle", QRectF(screen.width() / 2 - 12, screen.height() - 24, 24, 24), false},
        {"top, at the right end", QRectF(screen.width() - 24, screen.height() - 24, 24, 24), false},
        {"bottom, at the right end", QRectF(screen.width() - 24, 0, 24, 24), true},
        {"bottom, near the left end", QRectF(4, 0, 24, 24), true},
    };
    storeTiles(ActionsCategoryId, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item item;
        item.frame = c.item;
        m_controller->setStatusItem(&item);
        m_controller->prepareGrid();
        m_controller->openGrid();
        Scheduler::shared().advance(1);
        layOut();
        const QImage image = m_controller->gridBackgroundView()->renderToImage(1);
        const QRectF window = m_controller->gridWindow()->frame();
        m_controller->closeGrid();
        Scheduler::shared().advance(1);
        m_controller->setStatusItem(nullptr);
        ASSERT_EQ(image.size(), window.size().toSize());

        // The status item, which the window reaches into, stays uncovered.
        const QRect itemArea =
            QRectF(c.item.x() - window.x(), window.y() + window.height() - c.item.y() - c.item.height(), c.item.width(),
                   c.item.height())
                .toAlignedRect()
                .intersected(image.rect());
        int covered = 0;
        for (int y = itemArea.top(); y <= itemArea.bottom(); ++y) {
            for (int x = itemArea.left(); x <= itemArea.right(); ++x)
                covered += image.pixelColor(x, y).alpha() > 150 ? 1 : 0;
        }
        EXPECT_EQ(covered, 0) << "the arrow covers the status item";

        // The arrow's middle line, from its first solid rows past the item, continued to the row of
        // its tip (4 points from the window's edge) under the item.
        const auto middleOfRow = [&](int step) -> std::optional<double> {
            const int y = c.pointsDown ? image.height() - 1 - step : step;
            int sum = 0;
            int count = 0;
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > 150) {
                    sum += x;
                    ++count;
                }
            }
            return count > 0 ? std::optional<double>(double(sum) / count + 0.5) : std::nullopt;
        };
        int first = 0;
        while (first < 18 && !middleOfRow(first))
            ++first;
        const std::optional<double> near = middleOfRow(first);
        const std::optional<double> far = middleOfRow(first + 6);
        ASSERT_TRUE(near && far) << "no arrow";
        const double tip = *near - (*far - *near) / 6 * (first - 4);
        EXPECT_NEAR(tip, c.item.center().x() - window.x(), 3);
    }
}

// The dark edge line of the toolbar's shadow runs below the toolbar buttons' icons, not through them.
TEST_F(GridRenderTest, TheToolbarsShadowLineRunsBelowTheButtonsIcons)
{
    storeTiles(ActionsCategoryId, 5);
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    layOut();
    const QImage image = m_controller->gridBackgroundView()->renderToImage(1);
    const auto& toggle = m_controller->gridLayout()->toggleSpecialActionsButton();
    ASSERT_TRUE(toggle);
    const QRectF button = toggle->convertRectToLayer(toggle->bounds(), nullptr);
    const QSizeF icon = BundleImages::sizeOfImageNamed(QStringLiteral("stashline-toggle"));
    // In the window (y down): the icon is centred in the button.
    const double iconBottom = image.height() - button.center().y() + icon.height() / 2;

    // The darkest row of the toolbar's middle, between the panel's top edge and the first tiles.
    const int x = image.width() / 2;
    int lineRow = -1;
    int darkest = 3 * 256;
    for (int y = 24; y < 80; ++y) {
        const QColor c = image.pixelColor(x, y);
        const int luminance = c.red() + c.green() + c.blue();
        if (c.alpha() > 150 && luminance < darkest) {
            darkest = luminance;
            lineRow = y;
        }
    }
    ASSERT_GE(lineRow, 0);
    EXPECT_GT(lineRow, iconBottom) << "the line strikes through the toolbar's icons";
}

// A Services request's status line shows whole in the narrowest grid (three columns).
TEST_F(GridRenderTest, TheServicesStatusLineShowsWholeInTheNarrowestGrid)
{
    storeTiles(ActionsCategoryId, 2);
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    layOut();
    ASSERT_LE(m_controller->gridWindow()->width(), GridController::MinimumGridWidth + 1);
    GridStatusMessageController& status = GridStatusMessageController::sharedGridStatusMessageController();
    for (const QString& text :
         {QStringLiteral("Choose action for selected text"), QStringLiteral("Choose action for 12 items")}) {
        SCOPED_TRACE(text.toStdString());
        status.showStatusMessage(text);
        layOut();
        ASSERT_TRUE(status.statusMessageLayer());
        const auto& line = status.statusMessageLayer();
        EXPECT_EQ(line->displayedString(), text)
            << "needs " << QFontMetricsF(line->drawingFont()).horizontalAdvance(text) << " of "
            << line->bounds().width() << " points";
    }
    status.hideStatusMessage();
}

} // namespace
