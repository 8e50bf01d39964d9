/*
 * GoogleTest finds these overloads by argument-dependent lookup and streams coordinates or quoted
 * text through them, in place of its generic output for such types.
 */
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <ostream>

// Readable values in failure messages of the layer tests.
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
