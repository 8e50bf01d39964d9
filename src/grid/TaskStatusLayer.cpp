/*
 * Builds the sublayers of one task row and then lets the row's signals drive them. Setup places
 * the row in its host, adds the bar, icon, label and cancel button, and connects the signals last,
 * when everything their handlers touch exists. The row is held weakly, so code that needs it locks
 * it first and copes with its absence. Finishing only fades the layer; a separate detach signal
 * takes it out of the host.
 */
#include "TaskStatusLayer.h"

#include "BundleImages.h"
#include "CALayerButton.h"
#include "CAProgressLayer.h"
#include "GridContentsScale.h"
#include "GridFonts.h"
#include "ImageHelpers.h"
#include "TaskStatus.h"
#include "TextLayer.h"

namespace {
using C = LayerConstraint;

const QString ProgressName = QStringLiteral("Progress");
constexpr double FadeDuration = 0.25;
constexpr double SlideDuration = 0.2;

// Contents and other keys are not listed, so they keep their normal actions even while the row's
// layer actions are off.
bool isGeometryOrOpacityKey(const QString& key)
{
    return key == QLatin1String("position") || key == QLatin1String("transform") || key == QLatin1String("opacity") ||
           key == QLatin1String("bounds") || key == QLatin1String("frame");
}
} // namespace

// The image is copied here, so the icon can still be redrawn after the row is gone. A null row
// gives a null image, and setupTask() then does nothing.
TaskStatusLayer::TaskStatusLayer(const std::shared_ptr<TaskStatus>& row)
    : m_task(row), m_taskImage(row ? row->taskImage() : QImage()), m_connections(std::make_unique<QObject>())
{
}

TaskStatusLayer::~TaskStatusLayer() = default;

// Call this once, and only on a layer already owned by a shared_ptr: attaching uses
// shared_from_this(), and a second call would add a second set of sublayers and connections.
void TaskStatusLayer::setupTask(const LayerPtr& hostLayer)
{
    const std::shared_ptr<TaskStatus> row = m_task.lock();
    if (!row)
        return;

    attachToHost(hostLayer);

    m_progressBar = std::make_shared<CAProgressLayer>();
    // The label and the cancel button name the bar in their constraints, so it needs this name. In
    // a row 300 wide the bar runs from 50 to 265 and the button starts at 272.
    m_progressBar->setName(ProgressName);
    m_progressBar->setConstraints({C(C::MinX, C::Superlayer, C::MinX, 50), C(C::MaxX, C::Superlayer, C::MaxX, -35),
                                   C(C::MinY, C::Superlayer, C::MinY, 5)});
    // Only the height matters here; the two horizontal constraints determine the width.
    m_progressBar->setBounds(QRectF(0, 0, m_progressBar->bounds().width(), CAProgressLayer::height()));
    addSublayer(m_progressBar);
    m_progressBar->setup();

    m_iconLayer = std::make_shared<Layer>();
    m_iconLayer->setConstraints({C(C::MinY, C::Superlayer, C::MinY, 0), C(C::MinX, C::Superlayer, C::MinX, 0)});
    m_iconLayer->setBounds(QRectF(0, 0, IconSide, IconSide));
    m_iconLayer->setContents(iconContents());
    // Runs when redisplay() marks the icon as needing display, so the image is made again at the
    // scale in force then.
    m_iconLayer->setDisplayHandler([this](Layer& layer) { layer.setContents(iconContents()); });
    addSublayer(m_iconLayer);

    m_labelLayer = addLabel();
    m_labelLayer->setString(row->statusText());

    auto cancel = std::make_shared<CALayerButton>();
    const QImage cancelImage = BundleImages::imageNamed(QStringLiteral("cancel-task"));
    cancel->setIcon(cancelImage);
    cancel->setConstraints({C(C::MinY, C::Superlayer, C::MinY, 6), C(C::MinX, ProgressName, C::MaxX, 7)});
    cancel->setBounds(QRectF(QPointF(0, 0), cancelImage.deviceIndependentSize()));
    cancel->setTarget(row.get());
    cancel->setAction([](CALayerButton* sender) {
        if (auto* target = sender->targetAs<TaskStatus>())
            target->cancel();
    });
    addSublayer(cancel);
    // The member is weak, leaving the sublayer list as the button's owner; detach() relies on this
    // to let the button go.
    m_cancelButton = cancel;

    // The handlers capture this layer, which the row may outlive. Destroying the context object
    // disconnects them, so none runs on a dead layer.
    QObject* context = m_connections.get();
    TaskStatus* status = row.get();
    QObject::connect(status, &TaskStatus::statusTextChanged, context, [this](const QString& text) {
        if (m_labelLayer)
            m_labelLayer->setString(text);
    });
    QObject::connect(status, &TaskStatus::indeterminateChanged, context,
                     [this](bool indeterminate) { m_progressBar->setIndeterminate(indeterminate); });
    QObject::connect(status, &TaskStatus::progressChanged, context,
                     [this](double progress) { m_progressBar->setDoubleValue(progress); });
    QObject::connect(status, &TaskStatus::finishing, context, [this](bool fade) { finishWithFade(fade); });
    QObject::connect(status, &TaskStatus::movedUp, context,
                     [this](int points, bool animate) { moveTaskUp(points, animate); });
    QObject::connect(status, &TaskStatus::detached, context, [this] { detach(); });
    QObject::connect(status, &TaskStatus::displayRequested, context, [this] { redisplay(); });
}

void TaskStatusLayer::attachToHost(const LayerPtr& hostLayer)
{
    const std::shared_ptr<TaskStatus> row = m_task.lock();
    if (!row)
        return;
    // Without a host the rectangle is empty and the row gets zero width; a later call with a real
    // host sets the proper frame. With a host 200 high and rows of 55, offset 0 gives y = 145 and
    // offset 55 gives y = 90.
    const QRectF host = hostLayer ? hostLayer->frame() : QRectF();
    // The row's top edge lies its offset below the host's top edge; it keeps that distance and
    // follows the host's width when the host changes size.
    setFrame(QRectF(0, host.height() - row->topOffset() - TaskStatus::RowHeight, host.width(), TaskStatus::RowHeight));
    setAutoresizingMask(WidthSizable | MinYMargin);
    if (hostLayer)
        hostLayer->addSublayer(shared_from_this());
}

// Used by setup and by redisplay(). The bar must already be a sublayer, since the label sits 6
// points above it.
std::shared_ptr<TextLayer> TaskStatusLayer::addLabel()
{
    auto label = std::make_shared<TextLayer>();
    label->setAlignmentMode(TextLayer::Alignment::Left);
    label->setConstraints({C(C::MinX, C::Superlayer, C::MinX, 51), C(C::MaxX, C::Superlayer, C::MaxX, -35),
                           C(C::MinY, ProgressName, C::MaxY, 6)});
    label->setBounds(QRectF(0, 0, label->bounds().width(), LabelHeight));
    label->setFont(GridFonts::systemFont(QFont::Medium));
    label->setFontSize(GridFonts::systemFontSize() - 2);
    addSublayer(label);
    return label;
}

QImage TaskStatusLayer::iconContents() const
{
    // Drawn for the grid's present scale so that the icon stays sharp on high-resolution screens.
    QImage source = m_taskImage;
    if (source.isNull())
        return {};
    // Changes the local copy only; the stored image keeps its own ratio for the next redraw.
    source.setDevicePixelRatio(GridContentsScale::value());
    return ImageHelpers::recomposite(source, int(IconSide));
}

std::optional<LayerAnimation> TaskStatusLayer::actionForKey(const QString& key)
{
    const std::shared_ptr<TaskStatus> row = m_task.lock();
    // This overrides the durations set in finishWithFade() and moveTaskUp(): with the row's
    // actions off, both changes apply at once. If the row is gone, the default action applies.
    if (row && !row->taskLayerActionsEnabled() && isGeometryOrOpacityKey(key))
        return std::nullopt;
    return Layer::actionForKey(key);
}

void TaskStatusLayer::finishWithFade(bool fade)
{
    // The scope must be open before the opacity changes, because the duration or the disabled
    // actions apply to changes made inside it.
    LayerTransaction::Scope transaction;
    if (fade)
        LayerTransaction::setAnimationDuration(FadeDuration);
    else
        LayerTransaction::setDisableActions(true);
    setOpacity(0);
}

void TaskStatusLayer::moveTaskUp(int points, bool animate)
{
    LayerTransaction::Scope transaction;
    if (animate)
        LayerTransaction::setAnimationDuration(SlideDuration);
    else
        LayerTransaction::setDisableActions(true);
    // Adding to y moves the row up, since the host's top edge has the larger y: 55 points take a
    // row from y = 90 to y = 145.
    setPosition(position() + QPointF(0, points));
}

void TaskStatusLayer::detach()
{
    LayerTransaction::Scope noAnimation(true);
    // Keep this layer alive while it leaves its superlayer.
    const LayerPtr keep = shared_from_this();
    removeFromSuperlayer();
    // Drops the button's owning reference, so it cannot send another cancel even if this layer is
    // kept elsewhere.
    if (const auto cancel = m_cancelButton.lock())
        cancel->removeFromSuperlayer();
}

void TaskStatusLayer::redisplay()
{
    if (m_iconLayer)
        m_iconLayer->setNeedsDisplay();
    if (!m_labelLayer)
        return;
    // A new label takes the grid's present scale and fonts.
    const QString text = m_labelLayer->string();
    m_labelLayer->removeFromSuperlayer();
    m_labelLayer = addLabel();
    m_labelLayer->setString(text);
}
