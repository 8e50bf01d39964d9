#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The window in which a provider's sign-in pages show. Each one has a private web profile of its
// own, dropped with the window, so a sign-in never sees the cookies of an earlier one. Made by the
// web module, which loads only when the first such window is needed.
class LinkWindow : public QObject {
    Q_OBJECT
public:
    // Answers whether a navigation may go on; asked for every navigation, redirects included.
    using NavigationPolicy = std::function<bool(const QUrl& address, bool mainFrame)>;

    using QObject::QObject;
    ~LinkWindow() override = default;

    virtual void setNavigationPolicy(NavigationPolicy policy) = 0;
    // Loads the address in the main frame.
    virtual void load(const QUrl& address) = 0;
    // Runs script text in the main frame; the result is not used.
    virtual void runScript(const QString& script) = 0;
    // Hides the page itself (the window stays) while a page loads.
    virtual void setPageVisible(bool visible) = 0;
    virtual QWidget* window() = 0;
    // The main frame's address.
    virtual QUrl url() const = 0;

signals:
    void loadStarted();
    // The main frame finished loading; `text` is the page's text.
    void loadFinished(const QUrl& address, bool ok, const QString& text);
    // Return or Enter was typed in the window.
    void returnPressed();
    // The user closed the window.
    void closed();
};
