#include "Layer.h"
#include "LayerHostWidget.h"
#include "LayerRenderer.h"
#include "DrawnLines.h"
#include "LayerTestSupport.h"
#include "Scheduler.h"
#include "TestEnvironment.h"
#include "TextLayerBase.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {
LayerPtr filled(const QRectF& frame, const QColor& color)
{
    auto layer = std::make_shared<Layer>();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// Top half blue, bottom half green.
QImage twoToneImage()
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    QPainter(&image).fillRect(0, 0, 20, 10, Qt::blue);
    return image;
}

// A white square with a one-pixel black frame.
QImage framedImage()
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter(&image).fillRect(1, 1, 8, 8, Qt::white);
    return image;
}

class LayerRenderTest : public testing::Test {
protected:
    void SetUp() override { Scheduler::shared().useFakeClock(true); }
};

TEST_F(LayerRenderTest, SampleTreeRendersUprightToAPng)
{
    LayerHostWidget host;
    host.resize(240, 160);
    auto root = filled({}, Qt::white);
    host.setRootLayer(root);

    root->addSublayer(filled(QRectF(0, 0, 40, 40), Qt::red)); // bottom left, y up

    auto picture = std::make_shared<Layer>();
    picture->setFrame(QRectF(60, 100, 20, 20));
    picture->setContents(twoToneImage());
    root->addSublayer(picture);

    auto nine = std::make_shared<Layer>();
    nine->setFrame(QRectF(100, 100, 60, 20));
    nine->setContents(framedImage());
    nine->setContentsCenter(QRectF(0.5, 0.5, 0.00001, 0.00001));
    root->addSublayer(nine);

    auto clip = std::make_shared<Layer>();
    clip->setFrame(QRectF(180, 10, 50, 50));
    clip->setMasksToBounds(true);
    clip->setCornerRadius(10);
    clip->addSublayer(filled(QRectF(-20, -20, 100, 100), Qt::red));
    root->addSublayer(clip);

    auto dim = std::make_shared<Layer>();
    dim->setFrame(QRectF(60, 10, 30, 30));
    dim->setOpacity(0.5);
    auto dimChild = filled(QRectF(0, 0, 30, 30), Qt::black);
    dimChild->setOpacity(0.5);
    dim->addSublayer(dimChild);
    root->addSublayer(dim);

    auto pressed = filled(QRectF(100, 10, 30, 30), Qt::white);
    pressed->setHighlighted(true);
    root->addSublayer(pressed);

    auto strip = std::make_shared<Layer>();
    strip->setFrame(QRectF(0, 140, 40, 20));
    strip->setDrawHandler([](Layer& l, QPainter& p) {
        p.fillRect(l.toDrawing(QRectF(0, l.bounds().height() - 5, l.bounds().width(), 5)), Qt::blue);
    });
    strip->setNeedsDisplay();
    root->addSublayer(strip);

    auto text = std::make_shared<TextLayerBase>();
    text->setFrame(QRectF(0, 60, 240, 24));
    text->setString(QStringLiteral("Quorvane"));
    text->setFontSize(18);
    text->setForegroundColor(Qt::black);
    text->setAlignmentMode(TextLayerBase::Alignment::Center);
    root->addSublayer(text);

    const QImage image = host.renderToImage(1).convertToFormat(QImage::Format_ARGB32);
    const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/layers-sample.png")));

    // Image rows grow downwards: layer y is 160 - row.
    EXPECT_EQ(image.pixelColor(5, 155), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(70, 45), QColor(Qt::blue));  // upper half of the picture
    EXPECT_EQ(image.pixelColor(70, 55), QColor(Qt::green)); // lower half
    // The nine-slice frame keeps its one-pixel edge however wide it is stretched.
    EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(102, 50), QColor(Qt::white));
    EXPECT_GE(image.pixelColor(130, 41).blue(), 250); // stretched, so smoothed
    EXPECT_EQ(image.pixelColor(159, 50), QColor(Qt::black));
    // Clipped to a rounded rectangle: the corner stays white, the middle is red, outside too.
    EXPECT_EQ(image.pixelColor(180, 149), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(205, 125), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(175, 125), QColor(Qt::white));
    // Opacities multiply: black at a quarter over white.
    EXPECT_NEAR(image.pixelColor(75, 135).red(), 191, 2);
    // The darkening filter halves white and lets 5 % of what is beneath through.
    EXPECT_NEAR(image.pixelColor(115, 135).red(), 134, 3);
    // drawInContext paints with y down: the strip's top 5 points are its top rows.
    EXPECT_EQ(image.pixelColor(10, 2), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(10, 8), QColor(Qt::white));

    // The text is centred: its ink is balanced about the middle of the row.
    int left = 240, right = -1;
    for (int y = 76; y < 100; ++y) {
        for (int x = 0; x < 240; ++x) {
            if (image.pixelColor(x, y).red() < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, 120, 3);
}

TEST_F(LayerRenderTest, GravityAndContentsRectChooseWhatShowsWhere)
{
    struct Case {
        const char* what;
        Layer::ContentsGravity gravity;
        QRectF contentsRect;
        QPoint bluePixel;  // image coordinates (y down) of a 40 x 20 layer
        QPoint greenPixel; // or (-1, -1) when none shows
        QPoint emptyPixel;
    };
    const Case cases[] = {
        {"stretched", Layer::ContentsGravity::Resize, QRectF(0, 0, 1, 1), {20, 4}, {20, 15}, {-1, -1}},
        {"centred at its own size", Layer::ContentsGravity::Center, QRectF(0, 0, 1, 1), {10, 2}, {29, 17}, {5, 10}},
        {"visual top left", Layer::ContentsGravity::TopLeft, QRectF(0, 0, 1, 1), {0, 0}, {19, 19}, {25, 10}},
        {"visual bottom right", Layer::ContentsGravity::BottomRight, QRectF(0, 0, 1, 1), {20, 0}, {39, 19}, {5, 10}},
        // contentsRect has y up: its lower half is the image's bottom (green) half.
        {"lower half stretched", Layer::ContentsGravity::Resize, QRectF(0, 0, 1, 0.5), {-1, -1}, {20, 2}, {-1, -1}},
        {"upper half stretched", Layer::ContentsGravity::Resize, QRectF(0, 0.5, 1, 0.5), {20, 17}, {-1, -1}, {-1, -1}},
        {"nothing yet of a slide-in", Layer::ContentsGravity::Resize, QRectF(0, 0, 1, 0), {-1, -1}, {-1, -1}, {20, 10}},
    };
    for (const Case& c : cases) {
        auto layer = std::make_shared<Layer>();
        layer->setFrame(QRectF(0, 0, 40, 20));
        layer->setContents(twoToneImage());
        layer->setContentsGravity(c.gravity);
        layer->setContentsRect(c.contentsRect);
        const QImage image =
            LayerRenderer::renderToImage(*layer, QSizeF(40, 20)).convertToFormat(QImage::Format_ARGB32);
        if (c.bluePixel.x() >= 0) {
            EXPECT_EQ(image.pixelColor(c.bluePixel), QColor(Qt::blue)) << c.what;
        }
        if (c.greenPixel.x() >= 0) {
            EXPECT_EQ(image.pixelColor(c.greenPixel), QColor(Qt::green)) << c.what;
        }
        if (c.emptyPixel.x() >= 0) {
            EXPECT_EQ(image.pixelColor(c.emptyPixel).alpha(), 0) << c.what;
        }
        if (c.bluePixel.x() < 0) {
            EXPECT_NE(image.pixelColor(20, 10), QColor(Qt::blue)) << c.what;
        }
        if (c.greenPixel.x() < 0) {
            EXPECT_NE(image.pixelColor(20, 10), QColor(Qt::green)) << c.what;
        }
    }
}

TEST_F(LayerRenderTest, RenderToImagePlacesTheLayerAtAnOffset)
{
    auto tile = filled(QRectF(300, 300, 20, 10), Qt::red);
    // Bounds 20 x 10 drawn 7 right of and 15 above the bottom-left corner of a 35 x 25 image.
    const QImage image = LayerRenderer::renderToImage(*tile, QSizeF(35, 25), 2, QPointF(7, 15));
    ASSERT_EQ(image.size(), QSize(70, 50));
    EXPECT_EQ(image.pixelColor(14, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(53, 19), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(13, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(14, 20).alpha(), 0);
}

TEST_F(LayerRenderTest, TextIsTruncatedInTheMiddleAndNeverWrapped)
{
    struct Case {
        TextLayerBase::Truncation mode;
        double width;
        QString text;
        bool shortened;
    };
    const QString longText = QStringLiteral("Upload to the shared team folder");
    const Case cases[] = {
        {TextLayerBase::Truncation::Middle, 90, longText, true},
        {TextLayerBase::Truncation::Middle, 1000, longText, false},
        {TextLayerBase::Truncation::None, 90, longText, false},
        {TextLayerBase::Truncation::End, 90, longText, true},
    };
    for (const Case& c : cases) {
        TextLayerBase layer;
        layer.setFontSize(12);
        layer.setBounds(QRectF(0, 0, c.width, 15));
        layer.setTruncationMode(c.mode);
        layer.setString(c.text);
        const QString shown = layer.displayedString();
        EXPECT_EQ(shown != c.text, c.shortened) << shown.toStdString();
        if (c.shortened) {
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Up")));
            EXPECT_EQ(shown.endsWith(QStringLiteral("er")), c.mode == TextLayerBase::Truncation::Middle);
        }
    }
    TextLayerBase twoLines;
    twoLines.setString(QStringLiteral("one\ntwo"));
    EXPECT_EQ(twoLines.displayedString(), QStringLiteral("one two"));
}
} // namespace

// Allowed two lines, text breaks between words (inside a word too long for a line) onto the lines the
// height holds; the last line takes the rest cut in the middle, so that the start and the end show.
TEST_F(LayerRenderTest, TextAllowedTwoLinesBreaksBetweenWordsAndCutsTheLastInTheMiddle)
{
    TextLayerBase layer;
    layer.setFontSize(12);
    layer.setTruncationMode(TextLayerBase::Truncation::Middle);
    layer.setAlignmentMode(TextLayerBase::Alignment::Center);
    layer.setMaximumLineCount(2);
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDotsPerMeterX(3780);
    device.setDotsPerMeterY(3780);
    const QFontMetricsF metrics(layer.drawingFont(), &device);
    const auto width = [&](const char* text) {
        return std::ceil(metrics.horizontalAdvance(QString::fromUtf8(text))) + 1;
    };
    const double twoLines = std::ceil(2 * layer.lineHeight());
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* what;
        QString text;
        double width;
        double height;
        QStringList lines; // empty: the last of two lines is cut
    };
    const Case cases[] = {
        {"fits one line", QStringLiteral("Stash Line"), width("Stash Line"), twoLines, {QStringLiteral("Stash Line")}},
        {"two words on two lines",
         QStringLiteral("Stash Line"),
         width("Stash"),
         twoLines,
         {QStringLiteral("Stash"), QStringLiteral("Line")}},
        {"first line as full as it goes",
         QStringLiteral("Add to Grid"),
         width("Add to"),
         twoLines,
         {QStringLiteral("Add to"), QStringLiteral("Grid")}},
        {"a word too long breaks inside",
         QStringLiteral("Screenshots"),
         width("Screens"),
         twoLines,
         {QStringLiteral("Screens"), QStringLiteral("hots")}},
        {"the rest cut in the middle",
         QStringLiteral("Upload to the shared team folder"),
         width("Upload to"),
         twoLines,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layer.setString(c.text);
        layer.setBounds(QRectF(0, 0, c.width, c.height));
        const QStringList lines = layer.displayedLines();
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(lines, c.lines);
        } else {
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines[0], QStringLiteral("Upload to"));
            // The rest's start, the cut, the rest's end.
            ASSERT_TRUE(lines[1].contains(ellipsis)) << lines[1].toStdString();
            const QString start = lines[1].section(ellipsis, 0, 0);
            const QString end = lines[1].section(ellipsis, 1);
            EXPECT_FALSE(start.isEmpty());
            EXPECT_FALSE(end.isEmpty());
            EXPECT_TRUE(QStringLiteral("the shared team folder").startsWith(start)) << lines[1].toStdString();
            EXPECT_TRUE(c.text.endsWith(end)) << lines[1].toStdString();
        }
        // As drawn: each line apart from the others (lines that overlap or touch make one run of ink),
        // and inside the width.
        const QList<QRectF> drawn = drawnLines(layer);
        ASSERT_EQ(drawn.size(), lines.size()) << "the lines drawn overlap";
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            EXPECT_GE(drawn[i].left(), 0);
            EXPECT_LE(drawn[i].right(), c.width);
        }
    }
    // A height for one line: one line, cut.
    layer.setString(QStringLiteral("Stash Line"));
    layer.setBounds(QRectF(0, 0, width("Stash"), layer.lineHeight() + 1));
    const QStringList one = layer.displayedLines();
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].contains(ellipsis)) << one[0].toStdString();
}

TEST_F(LayerRenderTest, DrawnContentsKeepTheirSizeOnADoubleScaleTarget)
{
    auto layer = std::make_shared<Layer>();
    layer->setFrame(QRectF(0, 0, 20, 10));
    layer->setContentsScale(2);
    layer->setDrawHandler([](Layer& l, QPainter& p) { p.fillRect(QRectF(QPointF(), l.bounds().size()), Qt::red); });
    layer->setNeedsDisplay();
    const QImage image = LayerRenderer::renderToImage(*layer, QSizeF(40, 20), 2).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(80, 40));
    // 20 x 10 points at the bottom left are 40 x 20 pixels, no more.
    EXPECT_EQ(image.pixelColor(20, 30), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(60, 30).alpha(), 0);
    EXPECT_EQ(image.pixelColor(20, 5).alpha(), 0);
}
