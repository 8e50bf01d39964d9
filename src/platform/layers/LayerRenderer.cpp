/*
 * Paints a layer tree with QPainter, parents before their sublayers. paintSublayer() picks the
 * model or animated values and works out transform and opacity, paintLayer() refreshes the
 * contents and chooses between direct and filtered drawing, and paintContent() draws one layer and
 * recurses through paintClippedSublayer(). Transforms and opacity are passed down as complete
 * values and set on the painter before drawing, so a step must not rely on what the previous one
 * left there. Clips do build up, and are undone by save and restore.
 */
#include "LayerRenderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
// State carried through one walk of the tree. adoptScale is the contents scale that inheriting
// layers should take, with 0 leaving them alone; animating is raised on the way and tells the
// caller whether another frame is needed.
struct Pass {
    QPainter& painter;
    double adoptScale = 0;
    bool animating = false;
};

void paintSublayer(Pass& pass, Layer& layer, const QTransform& superlayerToDevice, double superlayerOpacity);

// Places the anchor point, given as a fraction of the bounds, on the layer's position. With bounds
// of 100 x 50 at the origin, an anchor of (0.5, 0.5) and a position of (200, 100), the layer moves
// by (150, 75). QTransform products apply from left to right, so the layer's own transform acts
// while the anchor lies at the origin, and rotation and scale pivot on it. The values are a
// parameter so that animated ones can be used.
QTransform toSuperlayer(const Layer& layer, const Layer::AnimatableValues& v)
{
    const QPointF anchor = layer.anchorPoint();
    const double ax = v.bounds.x() + anchor.x() * v.bounds.width();
    const double ay = v.bounds.y() + anchor.y() * v.bounds.height();
    if (v.transform.isIdentity())
        return QTransform::fromTranslate(v.position.x() - ax, v.position.y() - ay);
    return QTransform::fromTranslate(-ax, -ay) * v.transform.toQTransform() *
           QTransform::fromTranslate(v.position.x(), v.position.y());
}

// Images are stored top row first; this maps the bounds so that the top row lands at maxY.
QTransform upright(const QRectF& b, const QTransform& localToDevice)
{
    // y becomes 2 * b.y() + height - y: for bounds from 10 to 50, 10 and 50 change places and the
    // rectangle still covers itself.
    return QTransform(1, 0, 0, -1, 0, 2 * b.y() + b.height()) * localToDevice;
}

// Returns where contents of the given natural size, in points, go within the bounds. The result is
// meant for the space made by upright(), where y grows downwards, and may reach outside the
// bounds.
QRectF placed(Layer::ContentsGravity gravity, const QRectF& b, const QSizeF& natural)
{
    using G = Layer::ContentsGravity;
    double w = natural.width(), h = natural.height();
    switch (gravity) {
    case G::Resize:
        return b;
    case G::ResizeAspect:
    case G::ResizeAspectFill: {
        if (w <= 0 || h <= 0)
            return b;
        const double sx = b.width() / w, sy = b.height() / h;
        // For bounds of 100 x 50 and a 40 x 40 picture the factors are 2.5 and 1.25: ResizeAspect
        // takes 1.25 and gives 50 x 50 with room at the sides, ResizeAspectFill takes 2.5 and
        // gives 100 x 100, overflowing above and below.
        const double s = gravity == G::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        w *= s;
        h *= s;
        return QRectF(b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h);
    }
    default:
        break;
    }
    // In the upright space b.y() is the visual top.
    double x = b.x() + (b.width() - w) / 2;
    // Both axes start centred; the gravities below override only the axis they name, so Left stays
    // centred vertically.
    double y = b.y() + (b.height() - h) / 2;
    if (gravity == G::Left || gravity == G::TopLeft || gravity == G::BottomLeft)
        x = b.x();
    if (gravity == G::Right || gravity == G::TopRight || gravity == G::BottomRight)
        x = b.x() + b.width() - w;
    if (gravity == G::Top || gravity == G::TopLeft || gravity == G::TopRight)
        y = b.y();
    if (gravity == G::Bottom || gravity == G::BottomLeft || gravity == G::BottomRight)
        y = b.y() + b.height() - h;
    return QRectF(x, y, w, h);
}

// Draws the picture as a 3 x 3 grid whose corners keep their size while the middle row and column
// stretch. center is a fraction of the source with y growing upwards, so its y measures the bottom
// cap. A 30-pixel side with its middle third as center and a scale of 2 has caps of 10 pixels, or
// 5 points.
void drawNineSlice(QPainter& p, const QImage& image, const QRectF& source, const QRectF& target, const QRectF& center,
                   double scale)
{
    // Source cuts in pixels (y down); the middle keeps at least one pixel to stretch.
    const double sw = source.width(), sh = source.height();
    double left = center.x() * sw, mid = center.width() * sw;
    double bottom = center.y() * sh, midV = center.height() * sh;
    // A source 9 pixels wide with a zero-width center at 0.5 is cut into 4, 1 and 4 pixels.
    if (mid < 1) {
        left = std::min(std::floor(left), sw - 1);
        mid = 1;
    }
    if (midV < 1) {
        bottom = std::min(std::floor(bottom), sh - 1);
        midV = 1;
    }
    const double right = std::max(0.0, sw - left - mid);
    const double top = std::max(0.0, sh - bottom - midV);

    // Target edges in points; squeezed proportionally when the target is smaller than the caps.
    double l = left / scale, r = right / scale, t = top / scale, bt = bottom / scale;
    // Caps of 5 + 5 points in a width of 8 shrink by 0.8 to 4 each; the middle column is then
    // empty and the loop below skips it.
    if (l + r > target.width() && l + r > 0) {
        const double f = target.width() / (l + r);
        l *= f;
        r *= f;
    }
    if (t + bt > target.height() && t + bt > 0) {
        const double f = target.height() / (t + bt);
        t *= f;
        bt *= f;
    }
    const double sx[4] = {source.x(), source.x() + left, source.x() + left + mid, source.x() + sw};
    const double sy[4] = {source.y(), source.y() + top, source.y() + top + midV, source.y() + sh};
    const double tx[4] = {target.x(), target.x() + l, target.x() + target.width() - r, target.x() + target.width()};
    const double ty[4] = {target.y(), target.y() + t, target.y() + target.height() - bt, target.y() + target.height()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF to(tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]);
            const QRectF from(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
            if (to.width() > 0 && to.height() > 0 && from.width() > 0 && from.height() > 0)
                p.drawImage(to, image, from);
        }
    }
}

void drawContents(QPainter& p, const Layer& layer, const Layer::AnimatableValues& v, const QTransform& localToDevice,
                  double opacity)
{
    const QImage& image = layer.contents();
    const QRectF& cr = v.contentsRect;
    const double W = image.width(), H = image.height();
    // contentsRect is a fraction of the picture with y growing upwards, while image rows count
    // downwards. For a height of 100, y = 0 and height 0.25 select rows 75 to 100, the bottom
    // quarter.
    const QRectF source(cr.x() * W, (1 - cr.y() - cr.height()) * H, cr.width() * W, cr.height() * H);
    if (source.width() <= 0 || source.height() <= 0)
        return;
    const double scale = layer.contentsScale();
    const QRectF target = placed(layer.contentsGravity(), v.bounds, source.size() / scale);
    const QTransform toDevice = upright(v.bounds, localToDevice);
    if (p.opacity() != opacity)
        p.setOpacity(opacity);
    // A picture shown at its own pixel size is copied to whole device pixels without a
    // transform: the fastest path of the raster engine, and sharp. Anything else is resampled.
    const double deviceScale = p.device()->devicePixelRatioF();
    // The flip in upright() cancels the one from the y-up layer space, so an unscaled, unrotated
    // layer ends up as a plain translation here and qualifies.
    if (toDevice.type() <= QTransform::TxTranslate && qFuzzyCompare(target.width() * deviceScale, source.width()) &&
        qFuzzyCompare(target.height() * deviceScale, source.height())) {
        const QPointF at = toDevice.map(target.topLeft()) * deviceScale;
        // Rounding is done in device pixels: at a ratio of 2, 10.3 points is pixel 20.6, which
        // goes to 21 and back to 10.5 points.
        const QPointF snapped(std::round(at.x()) / deviceScale, std::round(at.y()) / deviceScale);
        if (!p.transform().isIdentity())
            p.resetTransform();
        // Even whole-pixel copies take a slower path while smoothing is on.
        if (p.testRenderHint(QPainter::SmoothPixmapTransform))
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The target rectangle, not a point: a point would draw the picture at its pixel size in
        // logical units, twice too large on a 2x screen unless the picture records its pixel ratio.
        p.drawImage(QRectF(snapped, target.size()), image, source);
        return;
    }
    p.setTransform(toDevice);
    if (!p.testRenderHint(QPainter::SmoothPixmapTransform))
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF center = layer.contentsCenter();
    // At its natural size nothing stretches, so slicing would give the same picture with more draw
    // calls.
    if (center != QRectF(0, 0, 1, 1) && target.size() != source.size() / scale)
        drawNineSlice(p, image, source, target, center, scale);
    else
        p.drawImage(target, image, source);
}

// What a still layer covers in its superlayer: its frame and its own sublayers' (a tile's name
// lies under its picture).
QRectF coveredRect(const Layer& layer)
{
    QRectF covered = layer.frame();
    // Sublayer frames are in this layer's space and must be mapped before they can be joined with
    // its own frame.
    const QTransform toSuper = layer.transformToSuperlayer();
    for (const LayerPtr& sublayer : layer.sublayers())
        covered |= toSuper.mapRect(sublayer->frame());
    return covered;
}

// A sublayer its superlayer clips: left out where it lies wholly outside the clip (a long scrolled
// grid paints only what shows), drawn unclipped where it lies wholly inside.
void paintClippedSublayer(Pass& pass, const Layer& superlayer, Layer& sublayer, const QTransform& localToDevice,
                          double opacity)
{
    const std::optional<QRectF> clip = superlayer.clipRectForSublayer(sublayer);
    if (!clip) {
        paintSublayer(pass, sublayer, localToDevice, opacity);
        return;
    }
    // An animated layer may show somewhere other than its frame, so the shortcuts are kept from it
    // and it is drawn with the clip set.
    if (!sublayer.hasAnimations() && !sublayer.isHidden()) {
        const QRectF covered = coveredRect(sublayer);
        if (!covered.intersects(*clip))
            return;
        if (clip->contains(covered)) {
            paintSublayer(pass, sublayer, localToDevice, opacity);
            return;
        }
    }
    QPainter& p = pass.painter;
    p.save();
    // The clip rectangle is read in the transform current when it is set, so the transform has to
    // come first. Intersecting keeps the clips of layers further up.
    p.setTransform(localToDevice);
    p.setClipRect(*clip, Qt::IntersectClip);
    paintSublayer(pass, sublayer, localToDevice, opacity);
    p.restore();
}

// Draws back to front: background, contents, then sublayers. With masksToBounds() the clip covers
// all three, and it stays where it was set although later steps change the transform.
void paintContent(Pass& pass, Layer& layer, const Layer::AnimatableValues& v, const QTransform& localToDevice,
                  double opacity)
{
    QPainter& p = pass.painter;
    const QRectF& b = v.bounds;
    const bool clip = layer.masksToBounds();
    if (clip) {
        p.save();
        p.setTransform(localToDevice);
        if (v.cornerRadius > 0) {
            QPainterPath path;
            path.addRoundedRect(b, v.cornerRadius, v.cornerRadius);
            p.setClipPath(path, Qt::IntersectClip);
        } else {
            p.setClipRect(b, Qt::IntersectClip);
        }
    }
    if (v.backgroundColor.alpha() > 0) {
        p.setTransform(localToDevice);
        if (p.opacity() != opacity)
            p.setOpacity(opacity);
        if (v.cornerRadius > 0) {
            // Saved so that antialiasing, pen and brush do not carry over to later drawing.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(v.backgroundColor);
            p.drawRoundedRect(b, v.cornerRadius, v.cornerRadius);
            p.restore();
        } else {
            p.fillRect(b, v.backgroundColor);
        }
    }
    if (!layer.contents().isNull())
        drawContents(p, layer, v, localToDevice, opacity);
    const auto& sublayers = layer.sublayers();
    const bool layered =
        std::any_of(sublayers.begin(), sublayers.end(), [](const LayerPtr& l) { return l->zPosition() != 0; });
    // Sublayers are asked for in sorted order only if one has a non-zero zPosition; otherwise
    // their stored order is the painting order.
    if (layered) {
        for (Layer* sublayer : layer.orderedSublayers())
            paintClippedSublayer(pass, layer, *sublayer, localToDevice, opacity);
    } else {
        for (const LayerPtr& sublayer : sublayers)
            paintClippedSublayer(pass, layer, *sublayer, localToDevice, opacity);
    }
    if (clip)
        p.restore();
}

// Multiplies the pixels in place and expects premultiplied ones. That is why the colour factors
// include the filter's alpha: no colour channel can then exceed the pixel's alpha.
void applyFilters(QImage& image, const QList<LayerFilter>& filters)
{
    for (const LayerFilter& filter : filters) {
        const double a = filter.whitePoint.alphaF();
        // Factors are in 256ths so that the shift by 8 divides exactly: 1.0 becomes 256 and leaves
        // 255 at 255, while 0.5 becomes 128 and turns 200 into 100.
        const int fr = int(std::lround(filter.whitePoint.redF() * a * 256));
        const int fg = int(std::lround(filter.whitePoint.greenF() * a * 256));
        const int fb = int(std::lround(filter.whitePoint.blueF() * a * 256));
        const int fa = int(std::lround(a * 256));
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = line[x];
                line[x] =
                    qRgba((qRed(px) * fr) >> 8, (qGreen(px) * fg) >> 8, (qBlue(px) * fb) >> 8, (qAlpha(px) * fa) >> 8);
            }
        }
    }
}

// A filtered layer is composited off screen within its bounds, filtered, then drawn.
void paintFiltered(Pass& pass, Layer& layer, const Layer::AnimatableValues& v, const QTransform& localToDevice,
                   double opacity)
{
    const QRectF& b = v.bounds;
    // The length of the mapped x unit gives the scale even under rotation. A 100-point layer
    // scaled by 1.5 on a device with ratio 2 gets 300 pixels. The lower limit keeps the scale from
    // reaching zero.
    const double deviceScale = std::max(1e-3, std::hypot(localToDevice.m11(), localToDevice.m12())) *
                               pass.painter.device()->devicePixelRatioF();
    const QSize pixels(qCeil(b.width() * deviceScale), qCeil(b.height() * deviceScale));
    if (pixels.isEmpty())
        return;
    QImage offscreen(pixels, QImage::Format_ARGB32_Premultiplied);
    offscreen.fill(Qt::transparent);
    {
        // The block ends this painter before the pixels are changed and the image is drawn.
        QPainter q(&offscreen);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        Pass sub{q, pass.adoptScale};
        // Puts the top left corner of the bounds at pixel (0, 0) and flips y. The image has no
        // pixel ratio of its own, so the whole device scale is in this matrix.
        const QTransform localToOffscreen(deviceScale, 0, 0, -deviceScale, -b.x() * deviceScale,
                                          (b.y() + b.height()) * deviceScale);
        // Painted at full opacity, because the layer's opacity is applied once to the finished
        // image; using it here too would fade the layer twice.
        paintContent(sub, layer, v, localToOffscreen, 1.0);
        // Without this, an animation inside a filtered layer would not ask for further frames.
        pass.animating = pass.animating || sub.animating;
    }
    applyFilters(offscreen, *layer.filters());
    QPainter& p = pass.painter;
    p.setTransform(upright(b, localToDevice));
    p.setOpacity(opacity);
    p.drawImage(b, offscreen);
}

void paintLayer(Pass& pass, Layer& layer, const Layer::AnimatableValues& v, const QTransform& localToDevice,
                double opacity)
{
    // The new scale and the display request come before displayIfNeeded(), so the contents can be
    // redrawn at that scale within this same pass, before they are read below.
    if (pass.adoptScale > 0 && layer.shouldInheritContentsScale() && layer.contentsScale() != pass.adoptScale) {
        layer.setContentsScale(pass.adoptScale);
        layer.setNeedsDisplay();
    }
    layer.displayIfNeeded();
    if (layer.filters() && !layer.filters()->isEmpty())
        paintFiltered(pass, layer, v, localToDevice, opacity);
    else
        paintContent(pass, layer, v, localToDevice, opacity);
}

// Hidden layers return first, so animations in a hidden subtree do not keep frames coming.
void paintSublayer(Pass& pass, Layer& layer, const QTransform& superlayerToDevice, double superlayerOpacity)
{
    if (layer.isHidden())
        return;
    // Only animated layers need a copy of their values.
    std::optional<Layer::AnimatableValues> presented;
    if (layer.hasAnimations()) {
        presented = layer.presentation();
        // Noted before the opacity test below: a fade-in that starts at 0 draws nothing yet but
        // still needs its next frame.
        pass.animating = pass.animating || layer.isAnimating();
    }
    const Layer::AnimatableValues& values = presented ? *presented : layer.modelValues();
    // Opacity multiplies down the tree, so 0.5 inside 0.5 draws at 0.25, and a layer at zero ends
    // its whole subtree.
    const double opacity = superlayerOpacity * values.opacity;
    if (opacity <= 0)
        return;
    paintLayer(pass, layer, values, toSuperlayer(layer, values) * superlayerToDevice, opacity);
}
} // namespace

bool LayerRenderer::render(Layer& root, QPainter& painter, const QTransform& superlayerToDevice, double adoptScale)
{
    // Layout comes first because painting reads the sublayers' geometry.
    root.layoutIfNeeded();
    // The helpers leave their last transform, opacity and hints on the painter; the caller gets
    // its own back from restore().
    painter.save();
    Pass pass{painter, adoptScale};
    paintSublayer(pass, root, superlayerToDevice, 1.0);
    painter.restore();
    return pass.animating;
}

// Draws one layer and its sublayers without its position or transform, by going straight to
// paintLayer(); its opacity still counts. An empty size gives a null image, and a hidden layer a
// transparent one. The animating flag is not passed on, as this is a single picture.
QImage LayerRenderer::renderToImage(Layer& layer, const QSizeF& size, double scale, const QPointF& offset)
{
    const QSize pixels(qCeil(size.width() * scale), qCeil(size.height() * scale));
    if (pixels.isEmpty())
        return {};
    layer.layoutIfNeeded();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Pass pass{painter};
    const Layer::AnimatableValues values = layer.hasAnimations() ? layer.presentation() : layer.modelValues();
    const QRectF& b = values.bounds;
    // Layer space (y up) to image points (y down), the bounds' origin at `offset`.
    const QTransform localToImage(1, 0, 0, -1, offset.x() - b.x(), size.height() - offset.y() + b.y());
    if (!layer.isHidden() && values.opacity > 0)
        paintLayer(pass, layer, values, localToImage, values.opacity);
    return image;
}
