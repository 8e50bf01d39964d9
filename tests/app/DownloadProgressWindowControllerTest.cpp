/*
 * Drives the download progress window through its public controls and checks what a user and a
 * delegate would notice: placement, bar state, label, and the effect of the cancel button.
 * Cancelling is the path tested hardest, since the click reaches the delegate, which may lack a
 * cancel, be destroyed already, or destroy the controller during the call. The last test covers
 * the shared factory through which the window is created by its base type.
 */
#include "DownloadProgressWindowController.h"
#include "TestEnvironment.h"

#include "WindowLevel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records cancels for the tests. It is a QObject as well as a DownloadProgressDelegate because
// setDelegate also accepts a plain QObject, as a later test shows.
class Delegate : public QObject, public DownloadProgressDelegate {
public:
    void cancel() override
    {
        ++cancels;
        // The count is raised before the callback runs, so it is already right if the callback
        // destroys the controller.
        if (onCancel)
            onCancel();
    }
    int cancels = 0;
    std::function<void()> onCancel;
};

TEST(DownloadProgressWindowControllerTest, ShowsCentredAtTheProgramWindowLevel)
{
    DownloadProgressWindowController controller;
    EXPECT_FALSE(controller.isVisible());
    controller.showProgressWindow();

    ASSERT_TRUE(controller.isVisible());
    EXPECT_EQ(WindowLevel::get(controller.window()), WindowLevel::ProgramWindow);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Within a few pixels: the frame is only known once the window is shown.
    EXPECT_LE((controller.window()->frameGeometry().center() - screen.center()).manhattanLength(), 8);

    // Shown again while visible: left where it is.
    controller.window()->move(10, 10);
    controller.showProgressWindow();
    EXPECT_EQ(controller.window()->pos(), QPoint(10, 10));
}

TEST(DownloadProgressWindowControllerTest, BarAndLabelFollowTheirSettings)
{
    DownloadProgressWindowController controller;
    QProgressBar* bar = controller.progressIndicator();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);

    controller.setValue(42.4);
    // The bar holds whole numbers, so 42.4 shows as 42, while the controller keeps the exact
    // value.
    EXPECT_EQ(bar->value(), 42);
    EXPECT_DOUBLE_EQ(controller.value(), 42.4);
    controller.setIndeterminate(true);
    controller.setAnimating(true);
    EXPECT_EQ(bar->maximum(), 0) << "a busy bar";
    // Indeterminate is still set here, yet stopping the animation brings the 0 to 100 range back:
    // the busy look needs both settings.
    controller.setAnimating(false);
    EXPECT_EQ(bar->maximum(), 100);
    controller.setLabelText(QStringLiteral("Installing Resize Images..."));
    EXPECT_EQ(controller.progressLabel()->text(), QStringLiteral("Installing Resize Images..."));
}

TEST(DownloadProgressWindowControllerTest, CancelTellsTheDelegateAndCloses)
{
    DownloadProgressWindowController controller;
    Delegate delegate;
    controller.setDelegate(&delegate);
    controller.showProgressWindow();
    ASSERT_TRUE(controller.cancelButton()->isEnabled());

    controller.cancelButton()->click();
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(controller.cancelButton()->isEnabled()) << "disabled when the window closes";
}

TEST(DownloadProgressWindowControllerTest, CancelSurvivesDelegatesThatAreGoneOrDropTheWindow)
{
    {
        // A delegate without a cancel, and one that went away: the window just closes.
        DownloadProgressWindowController controller;
        QObject plain;
        controller.setDelegate(&plain);
        controller.showProgressWindow();
        controller.cancelButton()->click();
        EXPECT_FALSE(controller.isVisible());

        auto gone = std::make_unique<Delegate>();
        controller.setDelegate(gone.get());
        // Destroyed while still set as the delegate; the controller must then report null instead
        // of keeping a dangling pointer.
        gone.reset();
        controller.showProgressWindow();
        controller.cancelButton()->click();
        EXPECT_EQ(controller.delegate(), nullptr);
        EXPECT_FALSE(controller.isVisible());
    }
    // A delegate that drops the window while it handles the cancel.
    auto controller = std::make_unique<DownloadProgressWindowController>();
    Delegate delegate;
    // Captures the controller by reference, so the reset runs inside the click, while the button's
    // signal is still being handled.
    delegate.onCancel = [&] { controller.reset(); };
    controller->setDelegate(&delegate);
    controller->showProgressWindow();
    // Taken before the click, because the controller can't be asked for its window afterwards.
    // QPointer turns null when the widget is destroyed, which is what the wait below looks for.
    const QPointer<QWidget> window = controller->window();
    controller->cancelButton()->click();
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(delegate.cancels, 1);
    // The window goes once its button is done with the click, when the event loop deletes what waits
    // for deletion; the test's loop does that as the program's would.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
}

TEST(DownloadProgressWindowControllerTest, FactoryMakesTheRealWindow)
{
    DownloadProgressWindowController::registerFactory();
    const std::unique_ptr<DownloadProgressWindow> window = DownloadProgressWindow::create();
    EXPECT_NE(dynamic_cast<DownloadProgressWindowController*>(window.get()), nullptr);
    // The factory is shared state, so it is cleared to keep it from reaching later tests. The
    // check after it also passes if create returns null.
    DownloadProgressWindow::setFactory({});
    EXPECT_EQ(dynamic_cast<DownloadProgressWindowController*>(DownloadProgressWindow::create().get()), nullptr);
}

} // namespace
