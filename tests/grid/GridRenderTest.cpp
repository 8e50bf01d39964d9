#include "GridTestSupport.h"

#include "ActionLayer.h"
#include "GridLayout.h"
#include "GridWindow.h"
#include "LayerHostWidget.h"
#include "Scheduler.h"
#include "StatusItemFrameSource.h"
#include "TaskProgressAreaLayer.h"
#include "TestEnvironment.h"

#include <QDir>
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
    // Below the panel: the arrow under the item, clear elsewhere.
    EXPECT_GT(alpha(tip, h - 8), 150);
    EXPECT_EQ(alpha(tip + 60, h - 8), 0);
    EXPECT_EQ(alpha(2, h - 2), 0);
    // The panel reaches the window's top edge; no arrow points up from it.
    EXPECT_GT(alpha(100, 2), 150);
    EXPECT_GT(alpha(tip, 2), 150);
}

} // namespace
