#include "TrayWatch.h"

#include "X11Atoms.h"
#include "X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {
// The structure events this watch reads all carry the window they were selected on and the one they
// tell of at the same places.
struct StructureEvent {
    uint8_t responseType;
    uint8_t pad0;
    uint16_t sequence;
    xcb_window_t event;
    xcb_window_t window;
};
static_assert(offsetof(xcb_configure_notify_event_t, window) == offsetof(StructureEvent, window));
static_assert(offsetof(xcb_reparent_notify_event_t, window) == offsetof(StructureEvent, window));
static_assert(offsetof(xcb_map_notify_event_t, window) == offsetof(StructureEvent, window));
static_assert(offsetof(xcb_unmap_notify_event_t, window) == offsetof(StructureEvent, window));
static_assert(offsetof(xcb_destroy_notify_event_t, window) == offsetof(StructureEvent, window));
} // namespace

// The selection owners come from XFixes, whose reports arrive through Qt's own connection and are
// read in a native event filter, as are the structure events of the icon's windows.
class TrayWatch::X11 : public QAbstractNativeEventFilter {
public:
    explicit X11(xcb_connection_t* connection) : m_connection(connection) {}

    ~X11() override
    {
        if (m_installed && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool install(TrayWatch* owner)
    {
        const std::optional<uint8_t> xfixesFirstEvent = X11Connection::xfixesFirstEvent(m_connection);
        if (!xfixesFirstEvent)
            return false;
        m_owner = owner;
        m_xfixesEvent = uint8_t(*xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY);
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_ownIdBase = setup->resource_id_base;
        m_ownIdMask = setup->resource_id_mask;
        int screen = 0;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it), ++screen) {
            const xcb_atom_t selection =
                X11Atoms::intern(m_connection, ("_NET_SYSTEM_TRAY_S" + QByteArray::number(screen)).constData());
            if (selection == XCB_ATOM_NONE)
                continue;
            // Selected before the owner is read, so that no change falls between.
            xcb_xfixes_select_selection_input(m_connection, it.data->root, selection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_window_t current = XCB_NONE;
            if (xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
                    m_connection, xcb_get_selection_owner(m_connection, selection), nullptr)) {
                current = reply->owner;
                std::free(reply);
            }
            m_selections.push_back({selection, current});
        }
        xcb_flush(m_connection);
        if (m_selections.empty())
            return false;
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_installed = true;
        return true;
    }

    bool present() const
    {
        return std::any_of(m_selections.begin(), m_selections.end(),
                           [](const Selection& s) { return s.owner != XCB_NONE; });
    }

    void watch(xcb_window_t icon)
    {
        m_icon = icon;
        m_chain.clear();
        if (icon == XCB_NONE)
            return;
        m_chain.push_back(icon);
        // Up to the root, one question per level: trays nest the icon a few windows deep.
        xcb_window_t window = icon;
        for (int depth = 0; depth < MaxDepth; ++depth) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                break;
            const xcb_window_t parent = tree->parent;
            const xcb_window_t root = tree->root;
            std::free(tree);
            if (parent == XCB_NONE || parent == root)
                break;
            m_chain.push_back(parent);
            window = parent;
        }
        // Other programs' windows: this connection's own mask on them gains structure events; what
        // it asked for before (Qt watches the tray manager's window) stays.
        std::vector<std::pair<xcb_window_t, xcb_get_window_attributes_cookie_t>> asked;
        for (xcb_window_t w : m_chain) {
            if (!isOwnWindow(w))
                asked.emplace_back(w, xcb_get_window_attributes(m_connection, w));
        }
        std::vector<xcb_void_cookie_t> changes;
        for (const auto& [w, cookie] : asked) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(m_connection, cookie, nullptr);
            if (!attributes)
                continue;
            const uint32_t mask = attributes->your_event_mask;
            std::free(attributes);
            if (mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)
                continue;
            const uint32_t value = mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            changes.push_back(xcb_change_window_attributes_checked(m_connection, w, XCB_CW_EVENT_MASK, &value));
        }
        // A window gone meanwhile is no error worth a message: the next event calls again.
        for (const xcb_void_cookie_t& cookie : changes)
            std::free(xcb_request_check(m_connection, cookie));
    }

    // The icon window sits in another window than the root: a tray took it.
    bool embedded() const { return m_chain.size() > 1; }

    xcb_window_t icon() const { return m_icon; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == m_xfixesEvent) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            for (Selection& s : m_selections) {
                if (s.atom != notify->selection)
                    continue;
                // A window destroyed or a client gone reports no owner.
                s.owner = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? notify->owner : XCB_NONE;
                post(m_managerPending, [this] { Q_EMIT m_owner->trayManagerChanged(present()); });
            }
            return false;
        }
        switch (type) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            const auto* structure = reinterpret_cast<const StructureEvent*>(event);
            // Only what a window tells of itself; a parent's report of its children is left to Qt.
            if (structure->event != structure->window)
                return false;
            const bool inChain = std::find(m_chain.begin(), m_chain.end(), structure->window) != m_chain.end();
            if (inChain || (type == XCB_REPARENT_NOTIFY && isOwnWindow(structure->window)))
                post(m_iconPending, [this] { Q_EMIT m_owner->iconWindowChanged(); });
            return false;
        }
        default:
            return false;
        }
    }

private:
    static constexpr int MaxDepth = 16;

    struct Selection {
        xcb_atom_t atom;
        xcb_window_t owner;
    };

    bool isOwnWindow(xcb_window_t window) const { return (window & ~m_ownIdMask) == m_ownIdBase; }

    // One report for a burst of events, handed over after Qt has handled them (its own tray code
    // reacts to the same events).
    void post(bool& pending, std::function<void()> report)
    {
        if (pending)
            return;
        pending = true;
        QMetaObject::invokeMethod(
            &m_context,
            [&pending, report = std::move(report)] {
                pending = false;
                report();
            },
            Qt::QueuedConnection);
    }

    xcb_connection_t* m_connection;
    TrayWatch* m_owner = nullptr;
    // Queued reports end with the watch.
    QObject m_context;
    std::vector<Selection> m_selections;
    std::vector<xcb_window_t> m_chain;
    xcb_window_t m_icon = XCB_NONE;
    uint32_t m_ownIdBase = 0;
    uint32_t m_ownIdMask = 0;
    uint8_t m_xfixesEvent = 0;
    bool m_installed = false;
    bool m_managerPending = false;
    bool m_iconPending = false;
};

TrayWatch::TrayWatch(std::unique_ptr<X11> x11, QObject* parent) : QObject(parent), m_x11(std::move(x11)) {}

TrayWatch::~TrayWatch() = default;

std::unique_ptr<TrayWatch> TrayWatch::create(QObject* parent)
{
    xcb_connection_t* connection = X11Connection::connection();
    if (!connection)
        return nullptr;
    auto backend = std::make_unique<X11>(connection);
    X11* raw = backend.get();
    std::unique_ptr<TrayWatch> watch(new TrayWatch(std::move(backend), parent));
    if (!raw->install(watch.get()))
        return nullptr;
    return watch;
}

bool TrayWatch::trayManagerPresent() const
{
    return m_x11->present();
}

void TrayWatch::watchIconWindow(WId window)
{
    m_x11->watch(xcb_window_t(window));
}

WId TrayWatch::iconWindow() const
{
    return WId(m_x11->icon());
}

bool TrayWatch::iconWindowEmbedded() const
{
    return m_x11->embedded();
}
