#include "EndToEndSupport.h"

#include "CALayerButton.h"
#include "GridBackground.h"
#include "GridCellHooks.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridLayout.h"
#include "GridWindow.h"
#include "ActionLayer.h"
#include "LayerTransaction.h"
#include "NotificationCenter.h"
#include "PreferencesController.h"
#include "Scheduler.h"
#include "SettingsMenuController.h"
#include "ShortcutRecorder.h"
#include "StatusItemView.h"

#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <cmath>

QString binPath(const QString& name)
{
    return TestEnvironment::buildPath() + QStringLiteral("/bin/") + name;
}

QString number(double value)
{
    return QString::number(qRound(value));
}

// The status item's icon as the tray shows it: the real view brought into a state by the task engine's
// notification, its icon painted into the tray's window over the tray's background.
QImage trayPicture(const QIcon& icon, const QSize& windowSize, const QColor& background)
{
    QImage picture(windowSize, QImage::Format_RGB32);
    picture.fill(background);
    QPainter painter(&picture);
    icon.paint(&painter, QRect(QPoint(0, 0), windowSize));
    return picture;
}

StatusPictures statusPictures(const QSize& windowSize, const QColor& background)
{
    Scheduler& scheduler = Scheduler::shared();
    scheduler.useFakeClock(true);
    StatusPictures pictures;
    {
        StatusItemView view;
        pictures.idle = trayPicture(view.icon(), windowSize, background);
    }
    for (const bool success : {true, false}) {
        StatusItemView view;
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTaskShowExitStatus"), nullptr,
                                                             {{QStringLiteral("success"), success}});
        // The exit image slides in after its delay; then it rests.
        scheduler.advance(StatusItemView::ExitStatusDelay);
        for (int i = 0; i < 100 && view.currentAnimationValue() < 11; ++i)
            scheduler.advance(StatusItemView::TickInterval);
        scheduler.advance(StatusItemView::MinimumImageInterval);
        (success ? pictures.success : pictures.failure) = trayPicture(view.icon(), windowSize, background);
    }
    scheduler.useFakeClock(false);
    return pictures;
}

// The mean difference of two pictures of one size, per colour channel, from 0 to 255.
double difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull())
        return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

// The picture a frame is nearest to.
StatusLook classify(const QImage& frame, const StatusPictures& pictures)
{
    const double idle = difference(frame, pictures.idle);
    const double success = difference(frame, pictures.success);
    const double failure = difference(frame, pictures.failure);
    const double nearest = std::min({idle, success, failure});
    // Only the icon's middle changes between the pictures; a frame far from all three is on its way.
    if (nearest >
        0.5 * std::min({difference(pictures.idle, pictures.success), difference(pictures.idle, pictures.failure),
                        difference(pictures.success, pictures.failure)}))
        return StatusLook::Other;
    if (nearest == success)
        return StatusLook::Success;
    return nearest == failure ? StatusLook::Failure : StatusLook::Idle;
}

std::optional<TilePlace> tilePlaceInGridWindow(qint64 id, StatusItemFrameSource* item, bool scrolledToTheEnd)
{
    GridController controller;
    controller.setStatusItem(item);
    controller.prepareGrid();
    controller.openGrid();
    if (scrolledToTheEnd)
        controller.scrollTilesBy(controller.maximumTileScroll());
    LayerTransaction::flush();
    controller.gridBackground()->layoutIfNeeded();
    std::optional<TilePlace> place;
    for (const ActionLayerPtr& tile : controller.gridLayout()->actionLayers()) {
        if (!tile->gridAction() || tile->gridAction()->aId() != id)
            continue;
        const QRectF inMain = tile->convertRectToLayer(tile->bounds(), controller.mainLayer().get());
        const std::optional<QRectF> onScreen = GridCellHooks::shared().callMainLayerRectToScreen(inMain);
        if (onScreen) {
            const QRect window = controller.gridWindow()->geometry();
            place = TilePlace{window.size(), onScreen->center() - QPointF(window.topLeft())};
        }
    }
    controller.closeGrid();
    controller.setStatusItem(nullptr);
    return place;
}

// Where the gear button lies in the grid window: the grid built here from the same database and
// defaults, with its button made as the program makes it.
std::optional<QPoint> gearPlaceInGridWindow()
{
    QMenu menu;
    std::unique_ptr<SettingsMenuController> gear;
    GridControllerHooks::shared().addSettingsMenuButton = [&](const LayerPtr& layer, QWidget* view) {
        gear = std::make_unique<SettingsMenuController>();
        gear->setContentView(view);
        gear->setSettingsMenu(&menu);
        gear->addSettingsMenuButton(layer);
    };
    std::optional<QPoint> place;
    {
        GridController controller;
        controller.prepareGrid();
        controller.openGrid();
        LayerTransaction::flush();
        controller.gridBackground()->layoutIfNeeded();
        if (gear && gear->settingsButton()) {
            const auto& button = gear->settingsButton();
            const QRectF inMain = button->convertRectToLayer(button->bounds(), controller.mainLayer().get());
            if (const std::optional<QRectF> onScreen = GridCellHooks::shared().callMainLayerRectToScreen(inMain))
                place = onScreen->center().toPoint() - controller.gridWindow()->geometry().topLeft();
        }
        controller.closeGrid();
        gear.reset();
    }
    GridControllerHooks::shared().addSettingsMenuButton = nullptr;
    return place;
}

// How many presses of Tab take the focus from the General pane's first control to the shortcut
// recorder: measured on the same window built here.
int tabsToShortcutRecorder()
{
    PreferencesController prefs;
    prefs.showPrefs();
    QWidget* first = prefs.gridIconSizeSlider();
    QWidget* recorder = prefs.toggleGridShortcutView();
    int tabs = 0;
    for (QWidget* w = first; w && w != recorder && tabs < 100; w = w->nextInFocusChain()) {
        if (w != first && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(prefs.window()) && w->isEnabled())
            ++tabs;
    }
    prefs.window()->hide();
    return tabs + 1;
}
