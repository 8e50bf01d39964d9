#pragma once

#include <QLatin1String>
#include <QString>

// Sets one attribute of a layer to an attribute of its superlayer ("superlayer") or of a sibling
// named `sourceName`, times `scale`, plus `offset`. The sibling is looked up by name each time the
// superlayer lays out, so it may be added after the constraint. Y grows upwards: MaxY is the top.
struct LayerConstraint {
    enum Attribute { MinX, MidX, MaxX, Width, MinY, MidY, MaxY, Height };
    // Constant-initialised, so that it is usable from other static initialisers.
    static constexpr QLatin1String Superlayer{"superlayer"};

    LayerConstraint() = default;
    LayerConstraint(Attribute attr, const QString& source, Attribute sourceAttr, double off = 0)
        : attribute(attr), sourceName(source), sourceAttribute(sourceAttr), offset(off)
    {
    }
    LayerConstraint(Attribute attr, const QString& source, Attribute sourceAttr, double factor, double off)
        : attribute(attr), sourceName(source), sourceAttribute(sourceAttr), scale(factor), offset(off)
    {
    }

    Attribute attribute = MinX;
    QString sourceName{Superlayer};
    Attribute sourceAttribute = MinX;
    double scale = 1;
    double offset = 0;

    bool isHorizontal() const { return attribute <= Width; }
    bool operator==(const LayerConstraint& other) const = default;
};
