#pragma once

#include "ActionFileParser.h"
#include "BundleImages.h"
#include "GridAction.h"
#include "GridCellHooks.h"
#include "GridContentsScale.h"
#include "Layer.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cmath>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << "QPointF(" << p.x() << ", " << p.y() << ")";
}

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// The fake clock, the shipped resources (images and internal actions), a grid scale of 1 and
// idle grid hooks for every test.
class CellsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Scheduler::shared().useFakeClock(true);
        GridContentsScale::setProvider({});
        GridCellHooks::shared() = GridCellHooks();
        // The poof shows no window in tests unless a test asks for one.
        GridCellHooks::shared().showPoof = [](const QPointF&, const QSizeF&) {};
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    void TearDown() override
    {
        LayerTransaction::flush();
        GridCellHooks::shared() = GridCellHooks();
        GridContentsScale::setProvider({});
    }

    // Commits what the test set up, so that later changes may animate.
    static void commit()
    {
        LayerTransaction::flush();
        Scheduler::shared().advance(0);
    }

    static QImage solidImage(const QColor& color, int side = 64)
    {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return image;
    }

    static GridActionPtr gridAction(const QString& name, const QString& type, qint64 category, qint64 id,
                                    const QVariantMap& values = {}, const QString& servicesKey = QString())
    {
        auto action = std::make_shared<GridAction>();
        action->setName(name);
        action->setType(type);
        action->setCategory(category);
        action->setAId(id);
        action->setExtraVariables(values);
        action->setServicesKey(servicesKey);
        action->setIcon(solidImage(QColor(220, 40, 40)));
        return action;
    }

    // A folder that exists, for tiles whose path is present.
    static QString existingFolder() { return TestEnvironment::fixturesPath(); }

    static QString screenshotPath(const QString& name)
    {
        const QString folder = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        return folder + QLatin1Char('/') + name;
    }

    // The grid's background as the grid draws it, in a window `size` points large (y down): the
    // nine-part panel from 10 points outside the left, right and bottom edges to 10 points below the
    // top, the arrow copied over it under the status item, and the shade under the toolbar row.
    static void drawGridBackground(QPainter& painter, const QSizeF& size, double statusItemCentre)
    {
        const auto part = [](const char* name) { return BundleImages::imageNamed(QString::fromLatin1(name), 2); };
        const double c = 20;
        const QRectF r(-10, 10, size.width() + 20, size.height());
        painter.save();
        painter.drawImage(QRectF(r.left(), r.top(), c, c), part("grid-tl"));
        painter.drawImage(QRectF(r.right() - c, r.top(), c, c), part("grid-tr"));
        painter.drawImage(QRectF(r.left(), r.bottom() - c, c, c), part("grid-bl"));
        painter.drawImage(QRectF(r.right() - c, r.bottom() - c, c, c), part("grid-br"));
        painter.drawImage(QRectF(r.left() + c, r.top(), r.width() - 2 * c, c), part("grid-tm"));
        painter.drawImage(QRectF(r.left() + c, r.bottom() - c, r.width() - 2 * c, c), part("grid-bm"));
        painter.drawImage(QRectF(r.left(), r.top() + c, c, r.height() - 2 * c), part("grid-l"));
        painter.drawImage(QRectF(r.right() - c, r.top() + c, c, r.height() - 2 * c), part("grid-r"));
        painter.drawImage(QRectF(r.left() + c, r.top() + c, r.width() - 2 * c, r.height() - 2 * c), part("grid-c"));
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(std::ceil(statusItemCentre - 23), 0, 46, 50), part("grid-top-arrow"));
        const QRectF shade(16, 50, size.width() - 32, 25);
        painter.fillRect(shade, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(shade, part("grid-tm-shadow"));
        painter.restore();
    }
};
