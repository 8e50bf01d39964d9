#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;
class Spinner;
class WebView;

// The window in which a provider's sign-in pages show. Each has a web view of its own and with it a
// private profile, dropped with the window, so a sign-in never sees the cookies of an earlier one.
class LinkWindow : public QObject {
    Q_OBJECT
public:
    // Answers whether a navigation may go on; asked for every navigation, redirects included.
    using NavigationPolicy = std::function<bool(const QUrl& address, bool mainFrame)>;

    // Null when the web module can't be loaded or pages from the web are refused (as root).
    static std::unique_ptr<LinkWindow> create();
    // A window for a panel: the page hides and `spinner` turns while a page loads. Null, after the
    // failure alert saying why, when the web module can't be loaded or pages from the web are refused.
    static std::unique_ptr<LinkWindow> open(Spinner* spinner);
    // A panel's sign-in window in `slot`, made anew each time: the one before is discarded, so every
    // sign-in starts with a new, empty private profile. Closing the window discards it too. Only the
    // main frame's navigations reach `decide`; a frame inside a page may go anywhere but `callback`.
    // Null, after the failure alert, when the web module can't be loaded.
    static LinkWindow* openAfresh(std::unique_ptr<LinkWindow>& slot, Spinner* spinner, QObject* context,
                                  const QUrl& callback, std::function<bool(const QUrl& address)> decide);
    // The window goes on its next turn; until then it reports nothing and loads nothing more.
    static void discard(std::unique_ptr<LinkWindow>& window);
    // Above the program's windows, centred, in front.
    void present();
    ~LinkWindow() override;

    void setNavigationPolicy(NavigationPolicy policy) { m_policy = std::move(policy); }
    // Loads the address in the main frame.
    void load(const QUrl& address);
    // Runs script text in the main frame; the result is not used.
    void runScript(const QString& script);
    // Hides the page itself (the window stays, white) while a page loads.
    void setPageVisible(bool visible);
    QWidget* window() const { return m_window; }
    // The main frame's address.
    QUrl url() const;

Q_SIGNALS:
    void loadStarted();
    // The main frame finished loading; `text` is the page's text.
    void loadFinished(const QUrl& address, bool ok, const QString& text);
    // Return or Enter was typed in the page.
    void returnPressed();
    // The user closed the window.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit LinkWindow(std::unique_ptr<WebView> view);

    std::unique_ptr<WebView> m_view;
    QPointer<QWidget> m_window;
    NavigationPolicy m_policy;
    bool m_discarded = false;
};
