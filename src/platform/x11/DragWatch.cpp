#include "DragWatch.h"

#include "GlobalPointer.h"
#include "X11Atoms.h"
#include "X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <vector>

namespace {

// Atom lists longer than this are cut: no source offers so many types.
constexpr uint32_t MaxTypeListLength = 1024;

// Drags seen through the X server. A drag source takes ownership of the "XdndSelection" selection when
// its drag begins; XFixes reports every such take, even by the same window again, so each report is
// one new drag. Its events arrive through Qt's own connection, read in a native event filter.
class X11DragWatchBackend : public DragWatchBackend, public QAbstractNativeEventFilter {
public:
    explicit X11DragWatchBackend(xcb_connection_t* connection) : m_connection(connection) {}

    ~X11DragWatchBackend() override
    {
        if (m_installed && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool install(std::function<void(const DragStart&)> dragStarted,
                 std::function<void(const QStringList& types)> dragEntered) override
    {
        const std::optional<uint8_t> xfixesFirstEvent = X11Connection::xfixesFirstEvent(m_connection);
        if (!xfixesFirstEvent)
            return false;
        m_xfixesEvent = uint8_t(*xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY);
        m_selection = X11Atoms::intern(m_connection, "XdndSelection");
        m_typeList = X11Atoms::intern(m_connection, "XdndTypeList");
        m_enter = X11Atoms::intern(m_connection, "XdndEnter");
        if (m_selection == XCB_ATOM_NONE)
            return false;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_ownIdBase = setup->resource_id_base;
        m_ownIdMask = setup->resource_id_mask;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
            xcb_xfixes_select_selection_input(m_connection, it.data->root, m_selection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        }
        xcb_flush(m_connection);
        m_dragStarted = std::move(dragStarted);
        m_dragEntered = std::move(dragEntered);
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_installed = true;
        return true;
    }

    std::optional<bool> pointerButtonDown() override
    {
        const std::optional<GlobalPointer::State> pointer = GlobalPointer::query();
        if (!pointer)
            return std::nullopt;
        // A drag may be carried by any of the three buttons.
        return (pointer->buttons & (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton)) != 0;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            enterMessage(reinterpret_cast<const xcb_client_message_event_t*>(event));
            return false;
        }
        if ((event->response_type & 0x7f) != m_xfixesEvent)
            return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != m_selection || notify->owner == XCB_NONE)
            return false;
        // Handled after Qt's event handling, where windows may be shown and the server asked.
        const xcb_window_t owner = notify->owner;
        QMetaObject::invokeMethod(
            &m_context,
            [this, owner] {
                DragStart start;
                start.fromThisProgram = isOwnWindow(owner);
                if (!start.fromThisProgram)
                    start.typesKnown = readTypeList(owner, start.types);
                if (m_dragStarted)
                    m_dragStarted(start);
            },
            Qt::QueuedConnection);
        // Qt may want the event as well.
        return false;
    }

private:
    // Windows made on this connection carry ids from its own range.
    bool isOwnWindow(xcb_window_t window) const { return (window & ~m_ownIdMask) == m_ownIdBase; }

    // Another program's drag entering a window of this one: a source with more than three types
    // lists them on its window, the others in the message itself.
    void enterMessage(const xcb_client_message_event_t* message)
    {
        if (m_enter == XCB_ATOM_NONE || message->type != m_enter || message->format != 32)
            return;
        const xcb_window_t source = message->data.data32[0];
        if (isOwnWindow(source))
            return;
        const bool listedOnWindow = (message->data.data32[1] & 1) != 0;
        std::vector<xcb_atom_t> atoms;
        for (int i = 2; i < 5 && !listedOnWindow; ++i) {
            if (message->data.data32[i] != XCB_ATOM_NONE)
                atoms.push_back(message->data.data32[i]);
        }
        QMetaObject::invokeMethod(
            &m_context,
            [this, source, listedOnWindow, atoms] {
                QStringList types;
                if (listedOnWindow)
                    readTypeList(source, types);
                else
                    types = atomNames(atoms.data(), int(atoms.size()));
                if (m_dragEntered)
                    m_dragEntered(types);
            },
            Qt::QueuedConnection);
    }

    QStringList atomNames(const xcb_atom_t* atoms, int count)
    {
        // All names asked for first, then read: one round trip.
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        cookies.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_atom_name(m_connection, atoms[i]));
        QStringList names;
        for (const xcb_get_atom_name_cookie_t& cookie : cookies) {
            xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(m_connection, cookie, nullptr);
            if (!name)
                continue;
            names << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
            std::free(name);
        }
        return names;
    }

    // The types a source lists on its window; false when it lists none there.
    bool readTypeList(xcb_window_t owner, QStringList& types)
    {
        if (m_typeList == XCB_ATOM_NONE)
            return false;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, owner, m_typeList, XCB_ATOM_ATOM, 0, MaxTypeListLength),
            nullptr);
        if (!property)
            return false;
        bool listed = false;
        if (property->type == XCB_ATOM_ATOM && property->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property));
            const int count = xcb_get_property_value_length(property) / int(sizeof(xcb_atom_t));
            types = atomNames(atoms, count);
            listed = count > 0;
        }
        std::free(property);
        return listed;
    }

    xcb_connection_t* m_connection;
    // Queued work ends with the backend.
    QObject m_context;
    std::function<void(const DragStart&)> m_dragStarted;
    std::function<void(const QStringList& types)> m_dragEntered;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_typeList = XCB_ATOM_NONE;
    xcb_atom_t m_enter = XCB_ATOM_NONE;
    uint32_t m_ownIdBase = 0;
    uint32_t m_ownIdMask = 0;
    uint8_t m_xfixesEvent = 0;
    bool m_installed = false;
};

} // namespace

DragWatch::DragWatch(std::unique_ptr<DragWatchBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

DragWatch::~DragWatch()
{
    stopPolling();
}

std::unique_ptr<DragWatchBackend> DragWatch::systemBackend()
{
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return nullptr;
    xcb_connection_t* connection = X11Connection::connection();
    if (!connection)
        return nullptr;
    return std::make_unique<X11DragWatchBackend>(connection);
}

bool DragWatch::install()
{
    if (m_installed || !m_backend)
        return m_installed;
    m_installed = m_backend->install([this](const DragStart& start) { handleDragStart(start); },
                                     [this](const QStringList& types) { handleDragEntered(types); });
    return m_installed;
}

void DragWatch::handleDragStart(const DragStart& start)
{
    if (start.fromThisProgram)
        return;
    m_typesKnown = start.typesKnown;
    if (!m_pollTimer) {
        m_pollTimer = Scheduler::shared().callEvery(
            PollInterval, [this] { checkPointer(); }, this);
    }
    Q_EMIT dragStarted(start);
}

void DragWatch::handleDragEntered(const QStringList& types)
{
    // Only a running drag's types are new; later enterings tell the same again.
    if (!m_pollTimer || m_typesKnown)
        return;
    m_typesKnown = true;
    Q_EMIT dragTypesLearned(types);
}

void DragWatch::checkPointer()
{
    if (!m_backend)
        return;
    // A pointer that can't be read ends nothing; the next reading decides.
    const std::optional<bool> down = m_backend->pointerButtonDown();
    if (!down || *down)
        return;
    stopPolling();
    Q_EMIT dragEnded();
}

void DragWatch::stopPolling()
{
    if (m_pollTimer)
        Scheduler::shared().cancel(m_pollTimer);
    m_pollTimer = 0;
}
