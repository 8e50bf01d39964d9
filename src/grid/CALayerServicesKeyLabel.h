#pragma once

#include "Layer.h"

#include <QString>

#include <memory>

class TextLayer;

// The services-key badge of a tile: a small grey rounded square with the key that picks the
// tile from the keyboard. Clicks pass through it.
class CALayerServicesKeyLabel : public Layer {
public:
    // The defaults key that places ordinary badges in a corner of the tile (1 to 4) or centres them.
    static inline const QString PositionDefaultsKey = QStringLiteral("ServiceKeyOverlaysPosition");

    CALayerServicesKeyLabel();

    // Places the badge in its cell and shows `key`; a special badge (the "Add to Grid" tile and
    // the empty Stash Line tile) always sits 2 points above the cell's middle.
    void displayLabel(const QString& key, bool specialService);
    const std::shared_ptr<TextLayer>& textLayer() const { return m_textLayer; }

    void display() override;
    std::optional<LayerAnimation> actionForKey(const QString& key) override;
    bool containsPoint(const QPointF& point) const override;
    bool shouldInheritContentsScale() const override { return true; }

private:
    std::shared_ptr<TextLayer> m_textLayer;
};
