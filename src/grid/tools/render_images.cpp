// Renders every SVG of a folder to PNG at 1x ("name.png") and 2x ("name@2x.png"). The SVG's
// width and height are the image's size in points.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {
bool render(QSvgRenderer& svg, const QSize& points, int scale, const QString& path)
{
    QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    return image.save(path, "PNG");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SVG-FOLDER PNG-FOLDER\n", argv[0]);
        return 2;
    }
    // Fonts need a GUI application, and there is no display at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir sources(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    const QFileInfoList files = sources.entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no SVG files in %s\n", argv[1]);
        return 1;
    }
    for (const QFileInfo& file : files) {
        QSvgRenderer svg(file.filePath());
        const QSize points = svg.defaultSize();
        if (!svg.isValid() || points.isEmpty()) {
            std::fprintf(stderr, "%s: not a usable SVG image\n", qPrintable(file.filePath()));
            return 1;
        }
        const QString base = output + QLatin1Char('/') + file.completeBaseName();
        if (!render(svg, points, 1, base + QStringLiteral(".png")) ||
            !render(svg, points, 2, base + QStringLiteral("@2x.png"))) {
            std::fprintf(stderr, "%s: cannot write the PNG files\n", qPrintable(file.filePath()));
            return 1;
        }
    }
    return 0;
}
