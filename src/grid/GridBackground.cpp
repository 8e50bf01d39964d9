#include "GridBackground.h"

#include "GridContentsScale.h"
#include "GridController.h"
#include "BundleImages.h"
#include "GridWindow.h"
#include "ImageDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Image rectangle with y up -> the painter's rectangle in an image `height` points high.
QRectF flipped(const QRectF& r, double height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

// Stand-ins while the drawn images are missing from the resources, so that the grid still shows.
void drawPlainPanel(QPainter& painter, const QRectF& rect)
{
    const QRectF panel = rect.adjusted(10, 10, -10, -10);
    QPainterPath path;
    path.addRoundedRect(panel, 8, 8);
    painter.fillPath(path, QColor(236, 236, 236, 235));
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.drawPath(path);
}

// `base` is the middle of the arrow's base on the panel's edge; `direction` -1 points up, 1 down.
void drawPlainArrow(QPainter& painter, const QPointF& base, double direction, double tipShift)
{
    QPainterPath arrow;
    arrow.moveTo(base + QPointF(-15, -direction));
    arrow.lineTo(base + QPointF(tipShift, 10 * direction));
    arrow.lineTo(base + QPointF(15, -direction));
    arrow.closeSubpath();
    painter.fillPath(arrow, QColor(236, 236, 236, 235));
}

// The arrow image's rows: the tip, and the base on the panel's edge; the rows below show the panel.
constexpr double ArrowTipRow = 4;
constexpr double ArrowBaseRow = 20;
// The panel's corners are rounded this far in; the arrow's base keeps clear of them.
constexpr double CornerRadius = 8;
constexpr double ArrowHalfWidth = 23;
constexpr double ArrowBaseHalfWidth = 14;
// Where the toolbar's shadow begins, in points down from the window's top.
constexpr double ToolbarShadowTop = 66;

// Draws the arrow image (pointing up) into `target` (painter space), mirrored when it points down,
// its pixels replacing what is beneath, but only within `keepWithin` (neither over the panel's corners
// nor over the status item): the rows of the panel as they stand, the arrow's own rows slanted so that
// the tip lies `tipShift` aside.
void drawArrowImage(QPainter& painter, const QImage& upArrow, const QRectF& target, bool pointsDown, double tipShift,
                    const QRegion& keepWithin)
{
    const double scale = upArrow.devicePixelRatio();
    const QSizeF size = upArrow.deviceIndependentSize();
    painter.save();
    painter.setClipRegion(keepWithin);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.translate(target.topLeft());
    if (pointsDown) {
        painter.translate(0, size.height());
        painter.scale(1, -1);
    }
    const double below = size.height() - ArrowBaseRow;
    painter.drawImage(QRectF(0, ArrowBaseRow, size.width(), below), upArrow,
                      QRectF(0, ArrowBaseRow * scale, size.width() * scale, below * scale));
    // x' = x + k (base row - y): the base stays, the tip moves by tipShift.
    const double k = tipShift / (ArrowBaseRow - ArrowTipRow);
    painter.setTransform(QTransform(1, 0, -k, 1, k * ArrowBaseRow, 0), true);
    painter.drawImage(QRectF(0, 0, size.width(), ArrowBaseRow), upArrow,
                      QRectF(0, 0, size.width() * scale, ArrowBaseRow * scale));
    painter.restore();
}
} // namespace

GridBackground::GridBackground()
{
    setNeedsDisplayOnBoundsChange(true);
    setContentsScale(GridContentsScale::value());
}

GridBackground::ArrowPlace GridBackground::arrowPlace(const QRectF& statusItemFrame, const QRectF& windowFrame)
{
    const double width = windowFrame.width();
    const double e = double(float(statusItemFrame.x() + statusItemFrame.width() / 2 - windowFrame.x()));
    // The base's middle as near the item as the rounded corners allow; a status item measured on
    // another screen may lie beside the grid, and the arrow stays on the panel.
    const double inset = CornerRadius + ArrowBaseHalfWidth;
    const double base = width > 2 * inset ? std::clamp(e, inset, width - inset) : width / 2;
    const double left = std::ceil(base - ArrowHalfWidth);
    const double tip = width > 2 * CornerRadius ? std::clamp(e, CornerRadius, width - CornerRadius) : width / 2;
    const double lean = ArrowBaseRow - ArrowTipRow;
    return {left, std::clamp(tip - (left + ArrowHalfWidth), -lean, lean)};
}

void GridBackground::prepareGridBackground(const QRectF& frame)
{
    const double scale = contentsScale();
    m_backingSize = QSizeF(frame.width() + 20, frame.height());
    const double bw = m_backingSize.width();
    const double bh = m_backingSize.height();
    m_backing =
        QImage(QSize(int(std::ceil(bw * scale)), int(std::ceil(bh * scale))), QImage::Format_ARGB32_Premultiplied);
    m_backing.setDevicePixelRatio(scale);
    m_backing.fill(Qt::transparent);
    if (m_backing.isNull())
        return;

    QPainter painter(&m_backing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGridBackground(painter);
}

void GridBackground::drawGridBackground(QPainter& painter)
{
    const double scale = contentsScale();
    const double bw = m_backingSize.width();
    const double bh = m_backingSize.height();

    static const std::array<const char*, 9> partNames = {"grid-tl", "grid-tm", "grid-tr", "grid-l", "grid-c",
                                                         "grid-r",  "grid-bl", "grid-bm", "grid-br"};
    std::array<QImage, 9> parts;
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i] = BundleImages::imageNamed(QLatin1String(partNames[i]), scale);
    const GridController* controller = GridController::getGridController();
    QRectF statusItem;
    QRectF window;
    m_drawnAboveItem = false;
    if (controller) {
        statusItem = controller->statusItemFrameOnScreen(nullptr);
        if (controller->gridWindow())
            window = controller->gridWindow()->frame();
        m_drawnAboveItem = controller->gridAboveStatusItem();
    }
    // Standing above the item, everything moves up by the arrow's room, which is then at the bottom.
    const double lift = m_drawnAboveItem ? ArrowRoom : 0;

    // The panel runs 10 points past the left and right edges, and past the bottom edge (the top one
    // when lifted); it ends 10 short of the other.
    const QRectF panel = flipped(QRectF(-10, -10 + lift, bw, bh), bh);
    if (!ImageDrawing::drawNinePartImage(painter, panel, parts))
        drawPlainPanel(painter, panel);

    // The arrow at the status item, its pixels replacing what is beneath.
    const ArrowPlace arrow = arrowPlace(statusItem, window);
    const double x = arrow.left;
    const QImage upArrow = BundleImages::imageNamed(QStringLiteral("grid-top-arrow"), scale);
    if (!upArrow.isNull()) {
        const QSizeF size = upArrow.deviceIndependentSize();
        const double y = m_drawnAboveItem ? 0 : window.height() - size.height();
        // The panel spans the window: the picture runs 10 points past it on each side.
        QRegion keepWithin(QRectF(CornerRadius, 0, std::max(0.0, bw - 20 - 2 * CornerRadius), bh).toRect());
        // The window reaches into the status item, which stays uncovered: the tip goes under it.
        if (!statusItem.isNull() && !window.isNull()) {
            const QRectF item(statusItem.x() - window.x(), statusItem.y() - window.y(), statusItem.width(),
                              statusItem.height());
            keepWithin -= QRegion(flipped(item, bh).toAlignedRect());
        }
        drawArrowImage(painter, upArrow, flipped(QRectF(x, y, size.width(), size.height()), bh), m_drawnAboveItem,
                       arrow.tipShift, keepWithin);
    } else if (m_drawnAboveItem) {
        drawPlainArrow(painter, QPointF(x + ArrowHalfWidth, bh - ArrowRoom), 1, arrow.tipShift);
    } else {
        drawPlainArrow(painter, QPointF(x + ArrowHalfWidth, ArrowRoom), -1, arrow.tipShift);
    }

    // The shadow under the toolbar row: its edge line runs below the buttons' icons (which reach 57
    // points down from the window's top) and above the first row of tiles (80 points down).
    const QRectF shadow = flipped(QRectF(16, bh - ToolbarShadowTop - 25 + lift, bw - 52, 25), bh);
    const QImage shadowImage = BundleImages::imageNamed(QStringLiteral("grid-tm-shadow"), scale);
    if (!shadowImage.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(shadow, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        ImageDrawing::drawThreePartImage(painter, shadow, shadowImage, shadowImage, shadowImage);
    }
}

void GridBackground::keepPictureOf(const GridBackground& earlier)
{
    if (earlier.contents().isNull())
        return;
    setContentsScale(earlier.contentsScale());
    setContents(earlier.contents());
    m_drawnAboveItem = earlier.m_drawnAboveItem;
}

void GridBackground::display()
{
    // The window changes size at every step of the slider: stretching the last picture between its
    // edges (corners, arrow row and toolbar shadow kept) costs a fraction of drawing a new
    // window-sized one. The grid redraws it in full when the slider is let go.
    const GridController* controller = GridController::getGridController();
    const QImage& last = contents();
    if (controller && controller->resizingFromSlider() && !last.isNull()) {
        const double scale = contentsScale();
        const double w = last.width() / scale;
        const double h = last.height() / scale;
        // Points kept as drawn at each edge: the panel's rim and the arrow's room, and at the top
        // also the toolbar's shadow.
        constexpr double Side = 60;
        constexpr double Top = 95;
        if (w > 2 * Side + 1 && h > Top + Side + 1) {
            // y up, as the layer's contents rectangles are: the bottom edge first.
            setContentsCenter(QRectF(Side / w, Side / h, (w - 2 * Side) / w, (h - Top - Side) / h));
            return;
        }
    }
    setContentsCenter(QRectF(0, 0, 1, 1));
    Layer::display();
}

void GridBackground::drawInContext(QPainter& painter)
{
    setContentsScale(GridContentsScale::value());
    // Drawn straight into the layer's fresh, clear picture: the same pixels as a picture of its own
    // copied in, without making and filling one more window-sized image at every step of a resize.
    m_backingSize = QSizeF(frame().width() + 20, frame().height());
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    drawGridBackground(painter);
    painter.restore();
    painter.setRenderHints(hints, true);
}

std::optional<LayerAnimation> GridBackground::actionForKey(const QString&)
{
    return std::nullopt;
}
