#pragma once

#include "GridAction.h"
#include "Layer.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CALayerButton;
class CALayerServicesKeyLabel;
class PlusIconLayer;
class TextLayer;

// One tile of the grid: the grid action's icon with its name below, and the tile's badges and
// states (services key, delete button, plus badge, question mark, lock, highlight, disabled,
// edit-mode jiggle, appear animation and deletion). The grid layout makes the tiles at every
// rebuild; they are shared (std::make_shared) like every layer.
class ActionLayer : public Layer {
public:
    // Keys of the animations the tile adds.
    static inline const QString RotationJiggleKey = QStringLiteral("rotationJiggle");
    static inline const QString PositionJiggleKey = QStringLiteral("positionJiggle");
    static inline const QString AppearScaleKey = QStringLiteral("transform");
    static inline const QString AppearOpacityKey = QStringLiteral("animateOpacity");
    static inline const QString JiggleDisabledDefaultsKey = QStringLiteral("JiggleDisabled");

    ActionLayer();

    // Drawn as a darkened icon (pressed, or a drag hovers over the tile).
    bool highlighted() const override { return m_highlighted; }
    void setHighlighted(bool highlighted) override;
    // Drawn at opacity 0.15 (the tile can't take the current input).
    bool disabled() const { return m_disabled; }
    void setDisabled(bool disabled);
    bool isRemovingServicesKeyLayer() const { return m_isRemovingServicesKeyLayer; }

    const GridActionPtr& gridAction() const { return m_gridAction; }
    void setGridAction(const GridActionPtr& gridAction) { m_gridAction = gridAction; }
    const QImage& icon() const { return m_icon; }
    void setIcon(const QImage& icon);
    // Drops the icon of a tile whose picture is released with it. When the tile is drawn next (it
    // shows), `source` gives it back, so that tiles out of view read nothing.
    void releaseIcon(std::function<QImage()> source);
    // Whether the tile has been drawn with its present icon; one never drawn needs none yet.
    bool iconDrawn() const { return m_iconDrawn; }
    const std::shared_ptr<CALayerButton>& deleteButton() const { return m_deleteButton; }
    const std::shared_ptr<TextLayer>& labelLayer() const { return m_labelLayer; }
    const std::shared_ptr<CALayerServicesKeyLabel>& servicesKeyLabelLayer() const { return m_servicesKeyLabelLayer; }
    const std::shared_ptr<PlusIconLayer>& plusIconLayer() const { return m_plusIconLayer; }
    const QImage& questionMark() const { return m_questionMark; }
    const QImage& lockedIcon() const { return m_lockedIcon; }

    // The name under the tile, centred on it: as wide as its column less a gap, so that names never
    // touch, and high enough for two lines (20 points at least).
    void addLabel(const QString& text);
    static constexpr double LabelHeight = 20;
    static constexpr double LabelMaximumHeight = 28;
    // The label reaches this far beyond the tile (the column gap), less the gap between names.
    static constexpr double LabelOverhang = 15;
    static constexpr double LabelGap = 6;
    // The label's height with the grid's font: two lines, within LabelHeight and LabelMaximumHeight.
    static double labelHeight();
    // The height measured at an earlier start for the grid's present font, if any.
    static std::optional<double> storedLabelHeight();
    // The badge with the grid action's services key, when it has one.
    void addServicesKeyLabel();
    // Takes the badge away; it fades out over 0.4 s unless the grid is in edit mode or being
    // resized from the preferences slider.
    void removeServicesKeyLabel();
    // The hidden delete button of edit mode, over the tile's top-left corner.
    void addDeleteButton();
    // Its frame on a tile of that size (y up, from the tile's bottom-left corner) for an image of
    // that size.
    static QRectF deleteButtonFrame(const QSizeF& tile, const QSizeF& image);
    // The plus badge of "Copy Files" tiles.
    void addPlusIcon();

    // Edit mode: shows the delete button and wobbles the tile (Stash Line and "Add to Grid"
    // tiles never wobble; with "JiggleDisabled" set no tile does).
    void startJiggle();
    void stopJiggle();

    // The tile can't run: no action, a missing folder or application, or invalid metadata.
    bool shouldDrawQuestionMark() const;
    bool shouldDrawLockIcon() const;

    // The tile and the upper 15 points of its label, for the reorder drag: bounds + 15 points in
    // both directions, the tile 7 points in from the left and 15 up from the bottom.
    QImage dragImageWithHighlight(bool highlight);
    // New tiles grow from nothing and fade in over 0.25 s.
    void showWithAnimation();
    // The delete button's action: hides the tile, shows the poof, and deletes the grid action
    // 0.5 s later. One deletion at a time.
    void remove();
    void showActionMenu();
    QString description() const;

    void layoutSublayers() override;
    void display() override;
    void drawInContext(QPainter& painter) override;
    std::optional<LayerAnimation> actionForKey(const QString& key) override;
    bool shouldInheritContentsScale() const override { return true; }

private:
    // The delete button where deleteButtonFrame() puts it on this tile.
    void placeDeleteButton();
    // The icon into the layer's bounds.
    void drawIcon(QPainter& painter) const;

    // Whether changes take the platform's default animations now (see actionForKey()).
    bool usesDefaultActions() const;
    void removePoof();
    QRectF badgeSquare() const;

    bool m_highlighted = false;
    bool m_disabled = false;
    bool m_isRemovingServicesKeyLayer = false;
    bool m_removing = false;
    GridActionPtr m_gridAction;
    std::shared_ptr<CALayerButton> m_deleteButton;
    QImage m_icon;
    std::function<QImage()> m_iconSource;
    bool m_iconDrawn = false;
    std::shared_ptr<TextLayer> m_labelLayer;
    std::shared_ptr<CALayerServicesKeyLabel> m_servicesKeyLabelLayer;
    std::shared_ptr<PlusIconLayer> m_plusIconLayer;
    QImage m_questionMark;
    QImage m_lockedIcon;
};
