/*
 * Opens and closes the grid by scaling and fading its main layer, then does the work due at the
 * end. openGrid() and closeGrid() either start animations, whose stop callback calls
 * animationDidStop(), or set the end values at once and schedule finishAnimation(), which calls
 * the same function. That function takes the direction from the controller's isGridOpen(), so the
 * controller's state must be right by the time it runs.
 */
#include "GridAnimation.h"

#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridEventsWindow.h"
#include "GridLayout.h"
#include "GridWindow.h"
#include "LayerTimingFunction.h"
#include "LayerTransaction.h"
#include "ModifierKeys.h"
#include "UserDefaults.h"

#include <QPointer>

GridAnimation::GridAnimation() : m_gridController(GridController::getGridController()) {}

GridAnimation::~GridAnimation()
{
    // The pending call captures this object and must not run after it is gone.
    if (m_finishCall)
        Scheduler::shared().cancel(m_finishCall);
}

LayerTransform GridAnimation::transformForScale(double scale)
{
    if (scale == 1)
        return LayerTransform::identity();
    return LayerTransform::makeScale(scale, scale);
}

double GridAnimation::duration() const
{
    // Shift is read when an opening or closing starts; pressing it later doesn't change the
    // running animation.
    const bool slow = ModifierKeys::isShiftKeyDown() && !(m_gridController && m_gridController->disableSlowAnimation());
    return slow ? SlowDuration : Duration;
}

bool GridAnimation::animates() const
{
    // When false, openGrid() and closeGrid() jump to their end values.
    return UserDefaults::standard().boolForKey(QStringLiteral("AnimateGrid")) &&
           !(m_gridController && m_gridController->resizingFromSlider());
}

void GridAnimation::setup()
{
    // An open grid is left alone, since the steps below would hide it.
    if (!m_mainLayer || !m_gridController || m_gridController->isGridOpen())
        return;
    {
        LayerTransaction::Scope noAnimation(true);
        m_mainLayer->setOpacity(ClosedOpacity);
        m_mainLayer->setTransform(transformForScale(ClosedScale));
        m_mainLayer->setHidden(true);
    }
    // A rebuild during a close drops the close's end work with the old animation: the windows
    // of a closed grid go now.
    m_gridController->gridWindow()->hide();
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    if (!(hooks.stashlineDragInProgress && hooks.stashlineDragInProgress()))
        m_gridController->gridEventsWindow()->hide();
}

void GridAnimation::scheduleFinish()
{
    // At most one end call is pending; a new one starts the delay again.
    if (m_finishCall)
        Scheduler::shared().cancel(m_finishCall);
    m_finishCall = Scheduler::shared().callAfter(
        UnanimatedEndDelay,
        [this] {
            // Cleared before the end work, so that a call scheduled during that work keeps its id.
            m_finishCall = 0;
            finishAnimation();
        },
        this);
}

void GridAnimation::openGrid()
{
    if (!m_mainLayer)
        return;
    const double d = duration();
    // An end call left by an unanimated close would now find the grid open and do the opening's
    // end work too early.
    if (m_finishCall)
        Scheduler::shared().cancel(std::exchange(m_finishCall, 0));
    m_mainLayer->setHidden(false);
    if (animates()) {
        {
            LayerTransaction::Scope noAnimation(true);
            // A closed grid grows from its closed size; a closing one turns from where it is.
            if (!m_mainLayer->animationForKey(TransformKey))
                m_mainLayer->setTransform(transformForScale(ClosedScale));
        }
        addAnimationToScale(1.0, 1.0, d);
        return;
    }
    {
        LayerTransaction::Scope noAnimation(true);
        // A running animation would otherwise keep showing its own values over the ones set below.
        m_mainLayer->removeAllAnimations();
        m_mainLayer->setOpacity(1.0);
        m_mainLayer->setTransform(transformForScale(1.0));
    }
    scheduleFinish();
}

void GridAnimation::closeGrid()
{
    if (!m_mainLayer)
        return;
    const double d = duration();
    if (m_finishCall)
        Scheduler::shared().cancel(std::exchange(m_finishCall, 0));
    m_mainLayer->setHidden(false);
    if (animates()) {
        addAnimationToScale(ClosedScale, ClosedOpacity, d);
        return;
    }
    {
        LayerTransaction::Scope noAnimation(true);
        m_mainLayer->removeAllAnimations();
        m_mainLayer->setOpacity(ClosedOpacity);
        m_mainLayer->setTransform(transformForScale(ClosedScale));
        // The layer disappears now, but the windows stay until the scheduled end call hides them.
        m_mainLayer->setHidden(true);
    }
    scheduleFinish();
}

void GridAnimation::addAnimationToScale(double scale, double opacity, double duration)
{
    // Read before the layer's values change below. A grid that is reopened while its closing fade
    // shows opacity 0.4 thus fades from 0.4 to 1 without a jump.
    const Layer::AnimatableValues shown = m_mainLayer->presentation();

    LayerAnimation fade(QStringLiteral("opacity"));
    fade.duration = duration;
    fade.fromValue = double(float(shown.opacity));
    fade.toValue = double(float(opacity));
    fade.fillMode = LayerAnimation::FillMode::Forwards;

    LayerAnimation grow(QStringLiteral("transform"));
    grow.fromValue = QVariant::fromValue(shown.transform);
    grow.toValue = QVariant::fromValue(transformForScale(scale));
    grow.duration = duration;
    grow.timingFunction = LayerTimingFunction::easeInEaseOut();
    // The layer holds the callback and may outlive this object, hence the guarded pointer.
    QPointer<GridAnimation> self(this);
    // Only this animation reports its stop, so the end work runs once for the pair.
    grow.didStop = [self](bool finished) {
        if (self)
            self->animationDidStop(finished);
    };

    // The layer itself takes the end values at once, so it rests there when the animations are
    // gone.
    LayerTransaction::Scope noAnimation(true);
    m_mainLayer->setOpacity(opacity);
    m_mainLayer->setTransform(transformForScale(scale));
    // openGrid() looks for this key to tell a grid in motion from one at rest.
    m_mainLayer->addAnimation(grow, TransformKey);
    m_mainLayer->addAnimation(fade, OpacityKey);
}

void GridAnimation::animationDidStop(bool finished)
{
    // An interrupted animation does no end work; whatever replaced it brings its own.
    if (!finished || !m_gridController)
        return;
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    if (m_gridController->isGridOpen()) {
        // A hot key with Option opens the grid without edit mode; so does a Services request.
        const Qt::KeyboardModifiers hotKey =
            hooks.toggleGridShortcutModifiers ? hooks.toggleGridShortcutModifiers() : Qt::NoModifier;
        const bool services = hooks.activatedViaServices && hooks.activatedViaServices();
        // enterOrExitGridEditMode turns edit mode on while Option is held, so an Option still down
        // from the hot key would be mistaken for a request.
        if (!hotKey.testFlag(ModifierKeys::qtModifier(ModifierKey::Option)) && !services &&
            hooks.enterOrExitGridEditMode)
            hooks.enterOrExitGridEditMode();
        return;
    }
    if (m_mainLayer) {
        LayerTransaction::Scope noAnimation(true);
        // Hidden only now, as the layer had to stay visible for the fade.
        m_mainLayer->setHidden(true);
    }
    m_gridController->gridWindow()->hide();
    m_gridController->hideServicesKeyLabels();
    if (GridLayout* layout = m_gridController->gridLayout())
        layout->reenableActionLayers();
    GridEventsWindow* events = m_gridController->gridEventsWindow();
    // Shelf items dragged out of the grid keep the events window, which lets the mouse through.
    if (hooks.stashlineDragInProgress && hooks.stashlineDragInProgress())
        events->setIgnoresMouseEvents(true);
    else
        events->hide();
    m_gridController->collpaseSpecialActionsIfRequired();
    m_gridController->releaseClosedGrid();
}

void GridAnimation::finishAnimation()
{
    // No animation ran, so the end counts as finished; false would skip the work.
    animationDidStop(true);
    // Makes sure an open grid's layer is visible; a closed one has just been hidden by
    // animationDidStop().
    if (m_mainLayer && m_gridController && m_gridController->isGridOpen()) {
        LayerTransaction::Scope noAnimation(true);
        m_mainLayer->setHidden(false);
    }
}
