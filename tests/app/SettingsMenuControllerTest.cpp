// The gear button and the settings menu on a real grid: the button's size and place, the menu's
// items pointed at the newest controller after each rebuild, and where the menu pops up.
#include "SettingsMenuController.h"

#include "PreferencesController.h"

#include "GridTestSupport.h"
#include "TestEnvironment.h"

#include "BundleImages.h"
#include "CALayerButton.h"
#include "GridControllerHooks.h"
#include "GridLayer.h"
#include "LayerTransaction.h"
#include "Scheduler.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Puts a settings menu controller on each grid that is built. Since the hook appends one
// controller per build, the length of m_controllers tells the tests how often the grid was
// rebuilt.
class GearTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        m_menu.addAction(SettingsMenuController::PreferencesTitle);
        m_menu.addAction(SettingsMenuController::ReloadActionsTitle);
        m_menu.addAction(SettingsMenuController::DebugConsoleTitle);
        // The view and the menu are handed over before the button is added, so the controller is
        // complete by then. The fixture owns the controllers, and all of them share the one menu.
        GridControllerHooks::shared().addSettingsMenuButton = [this](const LayerPtr& layer, QWidget* view) {
            auto controller = std::make_unique<SettingsMenuController>();
            controller->setContentView(view);
            controller->setSettingsMenu(&m_menu);
            controller->addSettingsMenuButton(layer);
            m_controllers.push_back(std::move(controller));
        };
    }

    void TearDown() override
    {
        // The controllers go first, while the menu, the preferences and the grid they refer to
        // still exist.
        m_controllers.clear();
        // Ends the shared controller with the test, so its window and state don't carry over into
        // the next one.
        delete &PreferencesController::sharedPrefsController();
        GridFixture::TearDown();
    }

    // Finds an item by its exact title and gives null when there is none; the callers use the
    // result unchecked.
    QAction* item(const QString& title)
    {
        for (QAction* action : m_menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    QMenu m_menu;
    std::vector<std::unique_ptr<SettingsMenuController>> m_controllers;
};
} // namespace

TEST_F(GearTest, TheGearButtonSitsInTheTopRightCornerSizedByItsImage)
{
    m_controller->prepareGrid();
    ASSERT_EQ(m_controllers.size(), 1u);
    const auto& button = m_controllers.back()->settingsButton();
    ASSERT_TRUE(button);
    ASSERT_EQ(BundleImages::sizeOfImageNamed(QStringLiteral("gear")), QSizeF(16, 16));
    // The image's 16 by 16 plus 30 across and 20 down gives 46 by 36; centred gravity keeps the
    // image at its own size inside.
    EXPECT_EQ(button->bounds().size(), QSizeF(46, 36));
    EXPECT_EQ(button->contentsGravity(), Layer::ContentsGravity::Center);
    const auto grid = m_controller->gridLayout()->gridLayer();
    EXPECT_EQ(button->superlayer(), static_cast<Layer*>(grid.get()));
    LayerTransaction::flush();
    grid->layoutIfNeeded();
    // The button reaches 5 past the right edge and 18 past the largest y. QRectF::bottom() is y
    // plus height, which is the upper edge here, as the button sits in the top corner.
    EXPECT_DOUBLE_EQ(button->frame().right(), grid->bounds().right() + 5);
    EXPECT_DOUBLE_EQ(button->frame().bottom(), grid->bounds().bottom() + 18);
}

TEST_F(GearTest, AfterARebuildTheItemsWorkAndPointAtTheNewestController)
{
    m_controller->prepareGrid();
    m_controller->reloadGridWithFade();
    Scheduler::shared().advance(1);
    ASSERT_EQ(m_controllers.size(), 2u);
    QPointer<SettingsMenuController> first = m_controllers.front().get();
    // The older controller is destroyed while the menu lives on, so the items must now work
    // through the newer one alone.
    m_controllers.erase(m_controllers.begin());
    EXPECT_TRUE(first.isNull());

    // "Reload Actions" rebuilds the grid once, which makes the next controller.
    item(SettingsMenuController::ReloadActionsTitle)->trigger();
    Scheduler::shared().advance(1);
    // One controller was left and one rebuild adds one, making 2. An item that fired twice would
    // make 3.
    EXPECT_EQ(m_controllers.size(), 2u);

    // "Preferences..." opens the window once and closes the grid.
    m_controller->openGrid();
    item(SettingsMenuController::PreferencesTitle)->trigger();
    PreferencesController& prefs = PreferencesController::sharedPrefsController();
    EXPECT_TRUE(prefs.isShowingPreferences());
    EXPECT_EQ(prefs.shownView(), prefs.generalView());
    EXPECT_FALSE(m_controller->isGridOpen());
    prefs.window()->hide();
}

TEST_F(GearTest, TheButtonPopsTheMenuUpUnderItself)
{
    m_controller->prepareGrid();
    m_controller->openGrid();
    SettingsMenuController& controller = *m_controllers.back();
    QWidget* view = controller.contentView();
    ASSERT_EQ(view, m_controller->gridView());
    // Counted from the view's top right corner: a view 1000 wide gives x 939 and y 67.
    EXPECT_EQ(controller.popupLocation(), QPoint(view->width() - 61, 67));

    // The events view lights the button on mouse-down and sends its action on mouse-up.
    controller.settingsButton()->setHighlighted(true);
    controller.settingsButton()->performAction();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_menu));
    EXPECT_TRUE(m_menu.isVisible());
    EXPECT_EQ(m_menu.pos(), view->mapToGlobal(controller.popupLocation()));
    // The button stays lit for as long as the menu is open, and hiding the menu puts it out.
    EXPECT_TRUE(controller.settingsButton()->highlighted());
    EXPECT_TRUE(m_menu.grab().save(TestEnvironment::buildPath() + QStringLiteral("/screenshots/gear-menu.png")));
    m_menu.hide();
    EXPECT_FALSE(controller.settingsButton()->highlighted());
}
