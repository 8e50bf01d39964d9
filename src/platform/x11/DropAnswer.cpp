#include "DropAnswer.h"

#include "X11Atoms.h"
#include "X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>


namespace {

// The drag protocol's messages to the drag's source, read through Qt's own connection: the target
// answers every position (its window first), and once the items were dropped it sends its closing
// message, whose first flag says whether it took them.
// The messages name no drag, only the target's window: an answer still awaited when the next drag
// starts is heard no longer, so that the next drag's answer is never taken for it.
class X11DropAnswer : public DropAnswer, public QAbstractNativeEventFilter {
public:
    explicit X11DropAnswer(xcb_connection_t* connection)
        : m_status(X11Atoms::intern(connection, "XdndStatus")), m_finished(X11Atoms::intern(connection, "XdndFinished"))
    {
        if (s_listening)
            s_listening->stopListening();
        s_listening = this;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11DropAnswer() override { stopListening(); }

    void stopListening()
    {
        if (s_listening != this)
            return;
        s_listening = nullptr;
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->format != 32)
            return false;
        const xcb_window_t target = client->data.data32[0];
        if (client->type == m_status && target != XCB_NONE) {
            m_target = target;
        } else if (client->type == m_finished && target != XCB_NONE && target == m_target) {
            // Told after Qt has handled the message as well.
            const bool took = (client->data.data32[1] & 1) != 0;
            QMetaObject::invokeMethod(
                this, [this, took] { answer(took); }, Qt::QueuedConnection);
        }
        // Qt needs the messages too.
        return false;
    }

private:
    static inline X11DropAnswer* s_listening = nullptr;
    xcb_atom_t m_status;
    xcb_atom_t m_finished;
    // The window that answered the drag's last position.
    xcb_window_t m_target = XCB_NONE;
};

} // namespace

std::unique_ptr<DropAnswer> DropAnswer::listen()
{
    xcb_connection_t* connection = X11Connection::connection();
    if (!connection)
        return nullptr;
    return std::make_unique<X11DropAnswer>(connection);
}

void DropAnswer::answer(bool tookItems)
{
    if (m_tookItems)
        return;
    m_tookItems = tookItems;
    Q_EMIT answered(tookItems);
}
