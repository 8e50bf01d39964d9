#pragma once

#include <QPushButton>

// A button that shows the pointing-hand cursor over its whole area and no pressed look.
class PointingHandButton : public QPushButton {
    Q_OBJECT
public:
    explicit PointingHandButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
