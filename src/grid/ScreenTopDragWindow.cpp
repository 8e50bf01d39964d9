#include "ScreenTopDragWindow.h"

#include "LayerHostWidget.h"
#include "ScreenTopDragView.h"
#include "WindowLevel.h"

#include <QResizeEvent>

namespace {
// Keeps the drop area the size of the view it lies in.
class FillParentFilter : public QObject {
public:
    FillParentFilter(QWidget* child, QObject* parent) : QObject(parent), m_child(child) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_child->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* m_child;
};
} // namespace

ScreenTopDragWindow::ScreenTopDragWindow(QWidget* parent) : TransparentWindow(QRect(0, 0, 200, 100), parent)
{
    setWindowTitle(QStringLiteral("ScreenTopDragWindow"));
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    WindowLevel::set(this, WindowLevel::ScreenTopStrip);
    setIgnoresMouseEvents(true);
    m_layerView = new LayerHostWidget;
    m_layerView->setAttribute(Qt::WA_TranslucentBackground);
    setContentView(m_layerView);
    m_dragView = new ScreenTopDragView(m_layerView);
    m_dragView->setGeometry(m_layerView->rect());
    m_layerView->installEventFilter(new FillParentFilter(m_dragView, m_dragView));
}
