#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;

// What a progress window's Cancel button calls on its delegate, when the delegate has it.
class DownloadProgressDelegate {
public:
    virtual ~DownloadProgressDelegate() = default;
    virtual void cancel() = 0;
};

// The small progress window of unpacking and catalogue downloads, as the widget-free code sees
// it. The program registers a factory that makes the real window; without one, create() makes
// a window that only keeps its state, so the action library runs without widgets.
class DownloadProgressWindow {
public:
    virtual ~DownloadProgressWindow() = default;

    using Factory = std::function<std::unique_ptr<DownloadProgressWindow>()>;
    static void setFactory(Factory factory);
    static std::unique_ptr<DownloadProgressWindow> create();

    // Does nothing when the window is already visible; otherwise brings it up centred, at the
    // level of the program's own windows, in front.
    virtual void showProgressWindow() = 0;
    virtual bool isVisible() const = 0;
    virtual void close() = 0;

    // Weak: the delegate may go away before the window. Its Cancel reaches the delegate when the
    // delegate is a DownloadProgressDelegate.
    virtual void setDelegate(QObject* delegate) = 0;
    virtual QObject* delegate() const = 0;
    // The Cancel button: tells the delegate, then closes the window.
    virtual void cancelDownload() = 0;
    virtual bool isCancelEnabled() const = 0;

    // The bar: determinate with a value from 0 to 100, or indeterminate and maybe animating.
    virtual void setIndeterminate(bool indeterminate) = 0;
    virtual bool isIndeterminate() const = 0;
    virtual void setValue(double value) = 0;
    virtual double value() const = 0;
    virtual void setAnimating(bool animating) = 0;
    virtual bool isAnimating() const = 0;

    virtual void setLabelText(const QString& text) = 0;
    virtual QString labelText() const = 0;
};
