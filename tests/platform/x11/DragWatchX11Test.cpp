// The drag watch on a real X server (tests/with-xvfb-tray.sh): another X client takes the drag
// selection as a drag source does, and the pointer's buttons are pressed with xdotool. And the answer
// to one of this program's drags, as another X client sends it as a drop target.
#include "DragWatch.h"

#include "DropAnswer.h"

#include "GlobalPointer.h"
#include "Scheduler.h"
#include "TestEnvironment.h"
#include "X11Connection.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Another program on the same X server, with a window that can own the drag selection.
class OtherClient {
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(m_connection); }

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    xcb_window_t createWindow()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }

    void setTypeList(xcb_window_t window, const QList<QByteArray>& types)
    {
        std::vector<xcb_atom_t> atoms;
        for (const QByteArray& type : types)
            atoms.push_back(atom(m_connection, type.constData()));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(m_connection, "XdndTypeList"),
                            XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    }

    // What a drag source does as its drag enters a window: with three types or fewer it names them
    // in the message, with more it only says that they are listed on its window.
    void enter(xcb_window_t source, xcb_window_t target, const QList<QByteArray>& types)
    {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = atom(m_connection, "XdndEnter");
        message.data.data32[0] = source;
        message.data.data32[1] = (5u << 24) | (types.size() > 3 ? 1u : 0u);
        for (int i = 0; i < types.size() && types.size() <= 3; ++i)
            message.data.data32[2 + i] = atom(m_connection, types[i].constData());
        xcb_send_event(m_connection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    // What a drop target sends to a drag's source: `type` with the target's window and a flag.
    void answer(xcb_window_t source, const char* type, xcb_window_t target, bool flag)
    {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = source;
        message.type = atom(m_connection, type);
        message.data.data32[0] = target;
        message.data.data32[1] = flag ? 1 : 0;
        xcb_send_event(m_connection, 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    // What a drag source does when its drag begins.
    void takeDragSelection(xcb_window_t window)
    {
        xcb_set_selection_owner(m_connection, window, atom(m_connection, "XdndSelection"), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
};

void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(u' ').toStdString();
}

class DragWatchX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under with-xvfb-tray.sh";
        Scheduler::shared().useFakeClock(false);
    }
};

TEST_F(DragWatchX11Test, EveryTakingOfTheDragSelectionIsADragStartWithTheTypesItsSourceLists)
{
    std::unique_ptr<DragWatchBackend> backend = DragWatch::systemBackend();
    ASSERT_TRUE(backend);
    std::vector<DragStart> starts;
    ASSERT_TRUE(backend->install([&](const DragStart& start) { starts.push_back(start); }, [](const QStringList&) {}));

    OtherClient other;
    ASSERT_TRUE(other.isConnected());
    const xcb_window_t listing = other.createWindow();
    other.setTypeList(listing, {"text/uri-list", "text/plain", "image/png", "application/x-color"});
    other.takeDragSelection(listing);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return starts.size() == 1; }));
    EXPECT_TRUE(starts[0].typesKnown);
    EXPECT_FALSE(starts[0].fromThisProgram);
    EXPECT_EQ(starts[0].types, (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("text/plain"),
                                            QStringLiteral("image/png"), QStringLiteral("application/x-color")}));

    // The same window taking it again is a new drag.
    other.takeDragSelection(listing);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return starts.size() == 2; }));

    // A source that tells its types only to the window it enters.
    const xcb_window_t quiet = other.createWindow();
    other.takeDragSelection(quiet);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return starts.size() == 3; }));
    EXPECT_FALSE(starts[2].typesKnown);
    EXPECT_TRUE(starts[2].types.isEmpty());

    // A window of this program.
    QWidget own;
    xcb_connection_t* connection = X11Connection::connection();
    xcb_set_selection_owner(connection, xcb_window_t(own.winId()), atom(connection, "XdndSelection"), XCB_CURRENT_TIME);
    xcb_flush(connection);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return starts.size() == 4; }));
    EXPECT_TRUE(starts[3].fromThisProgram);
}

TEST_F(DragWatchX11Test, ASourceTellsItsTypesToTheWindowOfThisProgramItEnters)
{
    std::unique_ptr<DragWatchBackend> backend = DragWatch::systemBackend();
    ASSERT_TRUE(backend);
    std::vector<QStringList> told;
    ASSERT_TRUE(backend->install([](const DragStart&) {}, [&](const QStringList& types) { told.push_back(types); }));
    QWidget own;
    const auto target = xcb_window_t(own.winId());

    OtherClient other;
    ASSERT_TRUE(other.isConnected());
    const xcb_window_t source = other.createWindow();
    other.enter(source, target, {"application/x-color"});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(told[0], QStringList{QStringLiteral("application/x-color")});

    const QList<QByteArray> many{"text/uri-list", "text/plain", "image/png", "application/x-color"};
    other.setTypeList(source, many);
    other.enter(source, target, many);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told[1], (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("text/plain"),
                                    QStringLiteral("image/png"), QStringLiteral("application/x-color")}));

    // A drag of this program's own entering its window tells nothing; the next one from elsewhere does.
    other.enter(target, target, {"text/plain"});
    other.enter(source, target, {"text/plain", "UTF8_STRING"});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return told.size() >= 3; }));
    EXPECT_EQ(told[2], (QStringList{QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING")}));
}

// The pointer is read on the watch's own timer, whose time the test moves; the X server's pointer is
// the real one.
TEST_F(DragWatchX11Test, ARunningDragEndsWhenTheButtonGoesUp)
{
    Scheduler::shared().useFakeClock(true);
    DragWatch watch(DragWatch::systemBackend());
    ASSERT_TRUE(watch.install());
    int started = 0;
    int ended = 0;
    QObject::connect(&watch, &DragWatch::dragStarted, [&] { ++started; });
    QObject::connect(&watch, &DragWatch::dragEnded, [&] { ++ended; });
    EXPECT_FALSE(watch.isPolling());

    const auto buttonDown = [] {
        const std::optional<GlobalPointer::State> pointer = GlobalPointer::query();
        return pointer && pointer->buttons.testFlag(Qt::LeftButton);
    };
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    ASSERT_TRUE(TestEnvironment::waitUntil(buttonDown));
    OtherClient other;
    other.takeDragSelection(other.createWindow());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return started == 1; }));
    EXPECT_TRUE(watch.isPolling());
    // Held: the drag goes on through four readings of the pointer.
    Scheduler::shared().advance(4 * DragWatch::PollInterval);
    EXPECT_EQ(ended, 0);

    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !buttonDown(); }));
    Scheduler::shared().advance(DragWatch::PollInterval);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(watch.isPolling());
}

// The target answers each position of the drag from its window; its closing message after the drop
// says whether it took the items, whatever it answered before.
TEST_F(DragWatchX11Test, TheTargetsClosingMessageSaysWhetherItTookTheDroppedItems)
{
    QWidget own;
    const auto source = xcb_window_t(own.winId());
    OtherClient other;
    ASSERT_TRUE(other.isConnected());
    const xcb_window_t target = other.createWindow();
    const xcb_window_t elsewhere = other.createWindow();

    for (const bool took : {true, false}) {
        SCOPED_TRACE(took ? "took them" : "refused at the release");
        const std::unique_ptr<DropAnswer> answer = DropAnswer::listen();
        ASSERT_TRUE(answer);
        other.answer(source, "XdndStatus", target, true);
        other.answer(source, "XdndFinished", target, took);
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return answer->tookItems().has_value(); }));
        EXPECT_EQ(*answer->tookItems(), took);
    }

    // A closing message from a window that did not answer the drag is not its answer; once the next
    // drag has begun, that drag's answers are not the earlier one's.
    const std::unique_ptr<DropAnswer> first = DropAnswer::listen();
    other.answer(source, "XdndStatus", target, true);
    other.answer(source, "XdndFinished", elsewhere, true);
    const std::unique_ptr<DropAnswer> second = DropAnswer::listen();
    other.answer(source, "XdndStatus", target, true);
    other.answer(source, "XdndFinished", target, true);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return second->tookItems().has_value(); }));
    EXPECT_TRUE(*second->tookItems());
    EXPECT_FALSE(first->tookItems().has_value());
}

TEST_F(DragWatchX11Test, ThereIsNoWatchUnderAWaylandSession)
{
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(DragWatch::systemBackend());
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_TRUE(DragWatch::systemBackend());
}

} // namespace
