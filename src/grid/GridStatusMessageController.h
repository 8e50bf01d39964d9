#pragma once

#include "Layer.h"

#include <QObject>
#include <QString>

#include <memory>

class TextLayer;

// The grid's one status line, in the toolbar row: a Services request shows what it asks for there.
// While a message shows, the Recently Shared button and the special-actions toggle are hidden. The
// line is made anew at every rebuild; the message lives here and shows again on the new line.
// Main thread only.
class GridStatusMessageController : public QObject {
    Q_OBJECT
public:
    static constexpr double FontSize = 14;
    // From the grid layer's left and right edges: clear of the add-action button's and the gear
    // button's icons.
    static constexpr double LeftInset = 16;
    static constexpr double RightInset = 32;
    static constexpr double SlideInDelay = 0.2;
    static constexpr double SlideInDuration = 0.25;
    static inline const QString SlideInKey = QStringLiteral("slideInAnimation");

    static GridStatusMessageController& sharedGridStatusMessageController();

    // Makes the line on a new grid layer, showing the current message again.
    void addGridStatusMessageLabel(const LayerPtr& gridLayer);
    // Shows one line of plain text; it slides in 0.2 s later, over 0.25 s.
    void showStatusMessage(const QString& text);
    void hideStatusMessage();

    bool isShowingStatusMessage() const { return m_isShowingStatusMessage; }
    const QString& statusMessage() const { return m_statusMessage; }
    const std::shared_ptr<TextLayer>& statusMessageLayer() const { return m_statusMessageLayer; }

private:
    GridStatusMessageController() = default;

    std::shared_ptr<TextLayer> m_statusMessageLayer;
    QString m_statusMessage;
    bool m_isShowingStatusMessage = false;
};
