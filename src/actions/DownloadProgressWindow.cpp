/*
 * Supplies progress windows: create() asks the registered factory, or falls back on a window that
 * only records what it is told. The factory is one value for the whole process, so setFactory()
 * has to run before the create() calls it is meant to affect.
 */
#include "DownloadProgressWindow.h"

#include <QObject>
#include <QPointer>

namespace {

DownloadProgressWindow::Factory& factory()
{
    // Built on first use, so a factory can be registered even while other static objects are being
    // set up.
    static DownloadProgressWindow::Factory f;
    return f;
}

// Keeps the state of a window that nobody sees.
class StateOnlyProgressWindow : public DownloadProgressWindow {
public:
    void showProgressWindow() override
    {
        if (!m_visible) {
            m_visible = true;
            m_cancelEnabled = true;
        }
    }
    bool isVisible() const override { return m_visible; }
    void close() override
    {
        m_visible = false;
        m_cancelEnabled = false;
    }
    void setDelegate(QObject* delegate) override { m_delegate = delegate; }
    QObject* delegate() const override { return m_delegate; }
    void cancelDownload() override
    {
        // The cast gives null for a delegate that is gone or doesn't implement the interface; the
        // window then just closes.
        if (auto* d = dynamic_cast<DownloadProgressDelegate*>(m_delegate.data()))
            d->cancel();
        close();
    }
    bool isCancelEnabled() const override { return m_cancelEnabled; }
    void setIndeterminate(bool indeterminate) override { m_indeterminate = indeterminate; }
    bool isIndeterminate() const override { return m_indeterminate; }
    // The bar's range is kept here: 120 is stored as 100, and -5 as 0.
    void setValue(double value) override { m_value = qBound(0.0, value, 100.0); }
    double value() const override { return m_value; }
    void setAnimating(bool animating) override { m_animating = animating; }
    bool isAnimating() const override { return m_animating; }
    void setLabelText(const QString& text) override { m_label = text; }
    QString labelText() const override { return m_label; }

private:
    QPointer<QObject> m_delegate;
    QString m_label;
    double m_value = 0;
    bool m_visible = false;
    bool m_cancelEnabled = true;
    bool m_indeterminate = false;
    bool m_animating = false;
};

} // namespace

void DownloadProgressWindow::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::unique_ptr<DownloadProgressWindow> DownloadProgressWindow::create()
{
    if (factory())
        return factory()();
    return std::make_unique<StateOnlyProgressWindow>();
}
