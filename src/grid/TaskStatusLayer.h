#pragma once

#include "Layer.h"

#include <QObject>

#include <memory>

class CALayerButton;
class CAProgressLayer;
class TaskStatus;
class TextLayer;

// The layers of one task row: the task's icon, its text, the progress bar and the cancel
// button, 55 points high and as wide as the task progress area. It follows its TaskStatus: text,
// bar mode and value, the fade when the row finishes, the slide when a row above it goes, and
// the redraw after a grid rebuild.
class TaskStatusLayer : public Layer {
public:
    static constexpr double IconSide = 40;
    static constexpr double LabelHeight = 15;

    explicit TaskStatusLayer(const std::shared_ptr<TaskStatus>& row);
    ~TaskStatusLayer() override;

    // Builds the row's layers and, when there is a host layer, places the row in it under the
    // rows before it.
    void setupTask(const LayerPtr& hostLayer);
    // Places a row that has no host yet into `hostLayer` at its current place in the list.
    void attachToHost(const LayerPtr& hostLayer);

    std::shared_ptr<TaskStatus> task() const { return m_task.lock(); }
    const std::shared_ptr<CAProgressLayer>& progressBar() const { return m_progressBar; }
    const LayerPtr& iconLayer() const { return m_iconLayer; }
    const std::shared_ptr<TextLayer>& labelLayer() const { return m_labelLayer; }
    // Held by the row's layer only.
    std::shared_ptr<CALayerButton> cancelButton() const { return m_cancelButton.lock(); }

    // While the row's layer actions are off (an unanimated grid resize), the row moves,
    // resizes and fades without animation.
    std::optional<LayerAnimation> actionForKey(const QString& key) override;

private:
    std::shared_ptr<TextLayer> addLabel();
    QImage iconContents() const;
    void finishWithFade(bool fade);
    void moveTaskUp(int points, bool animate);
    void detach();
    void redisplay();

    std::weak_ptr<TaskStatus> m_task;
    QImage m_taskImage;
    // The context of the connections to the row, so that they end with this layer.
    std::unique_ptr<QObject> m_connections;
    std::shared_ptr<CAProgressLayer> m_progressBar;
    LayerPtr m_iconLayer;
    std::shared_ptr<TextLayer> m_labelLayer;
    std::weak_ptr<CALayerButton> m_cancelButton;
};
