/*
 * Draws the button from a style option whose pressed state is replaced by the raised one.
 */
#include "PointingHandButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

PointingHandButton::PointingHandButton(QWidget* parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void PointingHandButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Must follow initStyleOption(), which sets the sunken state while the button is down.
    option.state &= ~QStyle::State_Sunken;
    option.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButton, option);
}
