#include "ActionLayer.h"

#include "ActionFile.h"
#include "BundleImages.h"
#include "CALayerButton.h"
#include "CALayerServicesKeyLabel.h"
#include "GridCellHooks.h"
#include "GridContentsScale.h"
#include "GridFonts.h"
#include "LabelHeightStore.h"
#include "LayerRenderer.h"
#include "PlusIconLayer.h"
#include "Scheduler.h"
#include "SpecialGridActions.h"
#include "TextLayer.h"
#include "UserDefaults.h"

#include <QPainter>
#include <QSizeF>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

namespace {
using C = LayerConstraint;

constexpr double JiggleDuration = 0.1;
constexpr double AppearDuration = 0.25;
constexpr double BadgeRemovalDuration = 0.4;
constexpr double DeleteDelay = 0.5;
// Endless, as the largest finite single-precision count.
constexpr double JiggleRepeatCount = std::numeric_limits<float>::max();

// Tiles that started to jiggle, process-wide; its parity alternates the wobble of neighbours.
int g_jiggleCounter = 0;

double randomUnit()
{
    return double(std::rand()) * std::ldexp(1.0, -31);
}
} // namespace

ActionLayer::ActionLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    setContentsScale(GridContentsScale::value());
    m_questionMark = BundleImages::imageNamed(QStringLiteral("questionmark"));
    m_lockedIcon = BundleImages::imageNamed(QStringLiteral("stashline-locked"));
}

void ActionLayer::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    if (m_plusIconLayer)
        m_plusIconLayer->setHighlighted(highlighted);
    setNeedsDisplay();
}

void ActionLayer::setDisabled(bool disabled)
{
    m_disabled = disabled;
    setOpacity(disabled ? 0.15 : 1.0);
}

void ActionLayer::setIcon(const QImage& icon)
{
    m_icon = icon;
    m_iconDrawn = false;
    setNeedsDisplay();
}

void ActionLayer::releaseIcon(std::function<QImage()> source)
{
    m_icon = QImage();
    m_iconDrawn = false;
    m_iconSource = std::move(source);
}

namespace {
std::shared_ptr<TextLayer> makeLabel()
{
    auto label = std::make_shared<TextLayer>();
    label->setFont(GridFonts::systemFont(QFont::Medium));
    label->setFontSize(GridFonts::systemFontSize() - 1.5);
    // Two lines where the name needs them and the room under the tile holds them; a lone line sits
    // at the top, as ever.
    label->setMaximumLineCount(2);
    return label;
}
} // namespace

std::optional<double> ActionLayer::storedLabelHeight()
{
    const std::optional<double> value = LabelHeightStore::heightFor(makeLabel()->drawingFont().key().toUtf8());
    if (!value || *value < LabelHeight || *value > LabelMaximumHeight)
        return std::nullopt;
    return value;
}

double ActionLayer::labelHeight()
{
    // The grid's font is the desktop's, which stays as it was at start. Measuring it loads the font
    // and the font engine, which a program that waits in the tray never needs otherwise: the height
    // is kept with the font's description, and measured again for another font.
    static const double height = [] {
        if (const std::optional<double> stored = storedLabelHeight())
            return *stored;
        const std::shared_ptr<TextLayer> label = makeLabel();
        const double measured = std::clamp(std::ceil(2 * label->lineHeight()), LabelHeight, LabelMaximumHeight);
        LabelHeightStore::keep(label->drawingFont().key().toUtf8(), measured);
        return measured;
    }();
    return height;
}

void ActionLayer::addLabel(const QString& text)
{
    auto label = makeLabel();
    label->setString(text);
    // Explicit constraints rather than the text layer's own resizing, so that the label sits
    // right whether the tile has its size yet or not.
    label->setAutoresizingMask(NotSizable);
    label->setBounds(QRectF(0, 0, 15, labelHeight()));
    label->setConstraints({C(C::MidX, C::Superlayer, C::MidX, 0),
                           C(C::Width, C::Superlayer, C::Width, LabelOverhang - LabelGap),
                           C(C::MaxY, C::Superlayer, C::MinY, 0)});
    if (m_labelLayer)
        m_labelLayer->removeFromSuperlayer();
    m_labelLayer = label;
    addSublayer(label);
}

void ActionLayer::addServicesKeyLabel()
{
    if (!m_gridAction)
        return;
    const QString key = m_gridAction->servicesKey();
    if (key.isEmpty())
        return;
    const qint64 id = m_gridAction->aId();
    const bool special = id == StashlineBaseActionId || id == AddToGridActionId;
    if (m_servicesKeyLabelLayer)
        m_servicesKeyLabelLayer->removeFromSuperlayer();
    auto badge = std::make_shared<CALayerServicesKeyLabel>();
    m_servicesKeyLabelLayer = badge;
    const qint64 n = GridCellHooks::shared().callIconSize();
    const double height = std::ceil(double(n) / 3.5);
    const double width = special ? std::ceil(double(n / 2)) : height;
    badge->setBounds(QRectF(0, 0, width, height));
    badge->displayLabel(key, special);
    addSublayer(badge);
}

void ActionLayer::removeServicesKeyLabel()
{
    LayerTransaction::Scope transaction;
    LayerTransaction::setAnimationDuration(BadgeRemovalDuration);
    m_isRemovingServicesKeyLayer = true;
    if (auto badge = std::exchange(m_servicesKeyLabelLayer, nullptr)) {
        if (usesDefaultActions()) {
            // The badge fades out, then leaves the tile.
            LayerAnimation fade(QStringLiteral("opacity"));
            fade.fromValue = badge->opacity();
            fade.toValue = 0.0;
            fade.duration = LayerTransaction::animationDuration();
            fade.timingFunction = LayerTransaction::animationTimingFunction();
            fade.fillMode = LayerAnimation::FillMode::Forwards;
            fade.removedOnCompletion = false;
            fade.didStop = [weak = std::weak_ptr<Layer>(badge)](bool) {
                if (auto layer = weak.lock())
                    layer->removeFromSuperlayer();
            };
            badge->addAnimation(fade, QStringLiteral("removal"));
        } else {
            badge->removeFromSuperlayer();
        }
    }
    m_isRemovingServicesKeyLayer = false;
}

void ActionLayer::addDeleteButton()
{
    auto button = std::make_shared<CALayerButton>();
    button->setTarget(shared_from_this());
    button->setAction([](CALayerButton* sender) {
        if (auto* cell = sender->targetAs<ActionLayer>())
            cell->remove();
    });
    const QImage image = BundleImages::imageNamed(QStringLiteral("delete"));
    button->setIcon(image);
    button->setBounds(QRectF(QPointF(0, 0), image.deviceIndependentSize()));
    button->setZPosition(1);
    button->setHidden(true);
    if (m_deleteButton)
        m_deleteButton->removeFromSuperlayer();
    m_deleteButton = button;
    addSublayer(button);
    placeDeleteButton();
}

QRectF ActionLayer::deleteButtonFrame(const QSizeF& tile, const QSizeF& image)
{
    // Over the tile's top-left corner, 5 points out to the left. On a small tile it shrinks to half
    // the tile and moves out of the icon, so that it covers no more than a corner of it.
    const double side = std::min(image.width(), std::floor(std::min(tile.width(), tile.height()) / 2));
    const double inX = std::min(side - 5, tile.width() / 4);
    const double inY = std::min(side, tile.height() * 5 / 16);
    return QRectF(inX - side, tile.height() - inY, side, side);
}

void ActionLayer::placeDeleteButton()
{
    if (!m_deleteButton)
        return;
    const QRectF b = bounds();
    const QRectF frame = deleteButtonFrame(b.size(), m_deleteButton->icon().deviceIndependentSize());
    if (m_deleteButton->frame() != frame.translated(b.topLeft()))
        m_deleteButton->setFrame(frame.translated(b.topLeft()));
}

void ActionLayer::layoutSublayers()
{
    Layer::layoutSublayers();
    placeDeleteButton();
}

void ActionLayer::addPlusIcon()
{
    auto plus = std::make_shared<PlusIconLayer>();
    if (m_plusIconLayer)
        m_plusIconLayer->removeFromSuperlayer();
    m_plusIconLayer = plus;
    addSublayer(plus);
    plus->applyConstraints();
    plus->setHighlighted(m_highlighted);
}

void ActionLayer::startJiggle()
{
    {
        LayerTransaction::Scope noAnimation(true);
        if (m_deleteButton)
            m_deleteButton->setHidden(false);
    }
    if (m_gridAction && (m_gridAction->type() == StashlineActionType || m_gridAction->aId() == AddToGridActionId))
        return;
    if (!UserDefaults::standard().boolForKey(JiggleDisabledDefaultsKey)) {
        LayerAnimation rotation(QStringLiteral("transform.rotation"));
        rotation.duration = JiggleDuration;
        rotation.additive = true;
        rotation.autoreverses = true;
        rotation.repeatCount = JiggleRepeatCount;
        const double r = randomUnit();
        const float angle = float(((r - 0.5) * 0.1 + 1) * 1.5 * std::numbers::pi / 180);
        rotation.fromValue = double(-angle);
        rotation.toValue = double(angle);
        // Out of step with the other tiles.
        rotation.timeOffset = randomUnit() * JiggleDuration;
        addAnimation(rotation, RotationJiggleKey);

        LayerAnimation position(QStringLiteral("position"));
        position.duration = JiggleDuration;
        position.additive = true;
        position.autoreverses = true;
        position.repeatCount = JiggleRepeatCount;
        const bool even = g_jiggleCounter % 2 == 0;
        position.fromValue = even ? QPointF(0.5, 0.5) : QPointF(-0.5, -0.5);
        position.toValue = even ? QPointF(-0.5, -0.5) : QPointF(0.5, 0.5);
        addAnimation(position, PositionJiggleKey);
    }
    ++g_jiggleCounter;
}

void ActionLayer::stopJiggle()
{
    removeAnimation(RotationJiggleKey);
    removeAnimation(PositionJiggleKey);
    LayerTransaction::Scope noAnimation(true);
    if (m_deleteButton)
        m_deleteButton->setHidden(true);
}

bool ActionLayer::shouldDrawQuestionMark() const
{
    if (!m_gridAction)
        return false;
    const ActionFilePtr actionFile = m_gridAction->actionFile();
    if (m_gridAction->category() != SpecialCategoryId && !actionFile)
        return true;
    if (m_gridAction->isReferencedPathMissing())
        return true;
    if (actionFile && actionFile->metaValidationFailed())
        return true;
    return m_gridAction->showQuestionMark();
}

bool ActionLayer::shouldDrawLockIcon() const
{
    return m_gridAction && m_gridAction->type() == StashlineActionType &&
           GridCellHooks::shared().callIsStashlineLocked(m_gridAction->aId());
}

QRectF ActionLayer::badgeSquare() const
{
    const QRectF b = bounds();
    const double side = std::floor(b.width() * 0.5);
    const double x = std::floor(b.width() * 0.5 - side * 0.5);
    const double y = std::floor(b.height() * 0.5 - side * 0.5);
    return QRectF(b.x() + x, b.y() + y, side, side);
}

QImage ActionLayer::dragImageWithHighlight(bool highlight)
{
    const bool wasHighlighted = m_highlighted;
    setHighlighted(highlight);
    const QSizeF size = bounds().size() + QSizeF(15, 15);
    const QImage image = LayerRenderer::renderToImage(*this, size, GridContentsScale::value(), QPointF(7, 15));
    setHighlighted(wasHighlighted);
    return image;
}

void ActionLayer::showWithAnimation()
{
    LayerAnimation grow(QStringLiteral("transform"));
    grow.fromValue = QVariant::fromValue(LayerTransform::makeScale(0.01, 0.01));
    grow.toValue = QVariant::fromValue(transform());
    grow.duration = AppearDuration;
    grow.timingFunction = LayerTimingFunction::easeInEaseOut();
    addAnimation(grow, AppearScaleKey);

    LayerAnimation fade(QStringLiteral("opacity"));
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = AppearDuration;
    fade.timingFunction = LayerTimingFunction::easeInEaseOut();
    fade.fillMode = LayerAnimation::FillMode::Forwards;
    addAnimation(fade, AppearOpacityKey);
}

void ActionLayer::remove()
{
    const GridCellHooks& hooks = GridCellHooks::shared();
    // The tile's own flag keeps a second click from deleting twice even when no grid keeps the
    // controller's flag.
    if (m_removing || hooks.callIsActionDeletionInProgress())
        return;
    m_removing = true;
    hooks.callSetActionDeletionInProgress(true);
    setHidden(true);
    const auto self = std::static_pointer_cast<ActionLayer>(shared_from_this());
    Scheduler::shared().callAfter(0, [self] { self->removePoof(); });
}

void ActionLayer::removePoof()
{
    const GridCellHooks& hooks = GridCellHooks::shared();
    const Layer* mainLayer = superlayer() ? superlayer()->superlayer() : nullptr;
    if (!mainLayer) {
        // No longer in the grid: nothing to delete from here.
        m_removing = false;
        setHidden(false);
        return;
    }
    const QRectF rect = convertRectToLayer(bounds(), mainLayer);
    hooks.callSetActionMenusDisabled(true);
    if (const auto screen = hooks.callMainLayerRectToScreen(rect)) {
        // 2 points below the middle (y grows downwards on the screen).
        hooks.callShowPoof(QPointF(screen->x() + screen->width() / 2, screen->y() + screen->height() / 2 + 2),
                           screen->size());
    }
    const auto self = std::static_pointer_cast<ActionLayer>(shared_from_this());
    Scheduler::shared().callAfter(DeleteDelay, [self] {
        if (self->m_gridAction)
            self->m_gridAction->remove();
    });
}

void ActionLayer::showActionMenu()
{
    GridCellHooks::shared().callShowActionMenu(std::static_pointer_cast<ActionLayer>(shared_from_this()));
}

QString ActionLayer::description() const
{
    return QStringLiteral("ActionLayer: %1").arg(m_labelLayer ? m_labelLayer->string() : QString());
}

void ActionLayer::display()
{
    if (m_iconSource) {
        const std::function<QImage()> source = std::exchange(m_iconSource, nullptr);
        if (m_icon.isNull())
            m_icon = source();
    }
    m_iconDrawn = !m_icon.isNull();
    setContentsScale(GridContentsScale::value());
    // A plain tile's picture would be its icon copied pixel for pixel: the icon itself is shown, so
    // that each tile holds one picture of it instead of two.
    const QSize pixels(qCeil(bounds().width() * contentsScale()), qCeil(bounds().height() * contentsScale()));
    if (!shouldDrawQuestionMark() && !shouldDrawLockIcon() && !m_highlighted && m_icon.size() == pixels &&
        m_icon.format() == QImage::Format_ARGB32_Premultiplied && m_icon.devicePixelRatio() == contentsScale()) {
        setContents(m_icon);
        return;
    }
    Layer::display();
    // The picture has contentsScale() pixels per point; saying so keeps it at its size in points
    // wherever it is copied pixel for pixel.
    QImage picture = contents();
    picture.setDevicePixelRatio(contentsScale());
    setContents(picture);
}

void ActionLayer::drawInContext(QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    double fraction = 1;
    // The question mark shows through the icon drawn at 15 %.
    if (shouldDrawQuestionMark()) {
        painter.drawImage(toDrawing(badgeSquare()), m_questionMark);
        fraction = 0.15;
    }
    painter.setOpacity(fraction);
    drawIcon(painter);
    painter.setOpacity(1);
    if (shouldDrawLockIcon())
        painter.drawImage(toDrawing(badgeSquare()), m_lockedIcon);
    if (m_highlighted) {
        // Source-atop darkens only the drawn pixels.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(toDrawing(bounds()), QColor::fromRgbF(0, 0, 0, 0.45f));
    }
    painter.restore();
    Layer::drawInContext(painter);
}

void ActionLayer::drawIcon(QPainter& painter) const
{
    const QRectF target = toDrawing(bounds());
    // An icon decoded at its drawn pixel size is copied as it is: with smoothing on, the raster
    // engine resamples even a one-to-one copy, row by row on worker threads, for every tile at
    // every step of the icon-size slider. The pixels come out the same.
    const QTransform& transform = painter.transform();
    if (transform.type() <= QTransform::TxScale && painter.device() && painter.device()->devicePixelRatioF() == 1) {
        const QRectF pixels = transform.mapRect(target);
        const QPointF corner(std::round(pixels.x()), std::round(pixels.y()));
        if (qFuzzyCompare(pixels.width(), double(m_icon.width())) &&
            qFuzzyCompare(pixels.height(), double(m_icon.height())) && qFuzzyCompare(corner.x() + 1, pixels.x() + 1) &&
            qFuzzyCompare(corner.y() + 1, pixels.y() + 1)) {
            painter.save();
            painter.resetTransform();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QRectF(corner, QSizeF(m_icon.size())), m_icon,
                              QRectF(QPointF(0, 0), QSizeF(m_icon.size())));
            painter.restore();
            return;
        }
    }
    painter.drawImage(target, m_icon);
}

bool ActionLayer::usesDefaultActions() const
{
    const GridCellHooks& hooks = GridCellHooks::shared();
    // Tiles slide during a reorder drag and while the special section opens or closes.
    if (hooks.callReorderMode() || hooks.callIsAnimatingSpecialActionsToggle())
        return true;
    if (!m_isRemovingServicesKeyLayer)
        return false;
    return !hooks.callInGridEditMode() && !hooks.callResizingFromSlider();
}

std::optional<LayerAnimation> ActionLayer::actionForKey(const QString& key)
{
    if (!usesDefaultActions())
        return std::nullopt;
    return Layer::actionForKey(key);
}
