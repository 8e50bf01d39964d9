#pragma once

#include "Layer.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// A layer that shows an image and sends an action to a target when clicked. The grid's events
// view hit-tests it, highlights it on mouse-down and calls performAction() on mouse-up.
// The target is held weakly: once it is gone, a click does nothing.
class CALayerButton : public Layer {
public:
    CALayerButton();

    // The receiver of the action; an object or a layer (both held weakly).
    void setTarget(QObject* target);
    void setTarget(const std::shared_ptr<Layer>& target);
    bool hasTarget() const;
    // The target as a T, or null when it is gone or of another class.
    template <class T> T* targetAs() const
    {
        if (m_objectTarget)
            return dynamic_cast<T*>(m_objectTarget.data());
        if (auto layer = m_layerTarget.lock())
            return dynamic_cast<T*>(layer.get());
        return nullptr;
    }

    // The action, sent with the button as its one argument.
    void setAction(std::function<void(CALayerButton* sender)> action) { m_action = std::move(action); }
    // The action as a member function of the target's class.
    template <class T> void setAction(void (T::*method)(CALayerButton*))
    {
        m_action = [method](CALayerButton* sender) {
            if (T* target = sender->targetAs<T>())
                (target->*method)(sender);
        };
    }

    const QImage& icon() const { return m_icon; }
    void setIcon(const QImage& icon);
    // Spelled so: whether mouse-up clears the highlight, or the owner does it later.
    bool unhighighlightsOnMouseUp() const { return m_unhighlightsOnMouseUp; }
    void setUnhighighlightsOnMouseUp(bool clears) { m_unhighlightsOnMouseUp = clears; }

    // Sends the action to the target; nothing when the target is gone.
    void performAction();

    std::optional<LayerAnimation> actionForKey(const QString& key) override;
    bool shouldInheritContentsScale() const override { return true; }
    void display() override;

private:
    QPointer<QObject> m_objectTarget;
    std::weak_ptr<Layer> m_layerTarget;
    std::function<void(CALayerButton*)> m_action;
    QImage m_icon;
    bool m_unhighlightsOnMouseUp = false;
};
