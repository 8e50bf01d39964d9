// A small X11 client for the end-to-end test, run as a real child process.
//   drag-source FILE X Y   shows a window at (X, Y) whose mouse press starts a drag of FILE as a file
//                          address; prints "ready" once shown, "answered 1" for each answer of a target
//                          that takes the drag with an operation ("answered 0" for one that does not),
//                          and "dropped <action>" when a drag ends
//   text-source TEXT X Y   the same with a drag of TEXT as plain text
//   colour-source X Y      the same with a drag of a colour, offered as nothing else
//   window X Y             shows a plain window at (X, Y), another program to click into; prints
//                          "ready" once shown
//   drop-target X Y        shows a window at (X, Y) that takes drops of file addresses, answering the
//                          operation the drag proposes; prints "ready" once shown, "over" for each
//                          position of a drag it accepts and "received <url>" for each address of a drop
//   drop-target X Y refuse the same, but every drop is refused at the release, after the drag was
//                          accepted while it moved; prints "refused <url>" for each address of a drop
//   screenshot PATH [X Y W H [S]]
//                          writes the whole screen as a PNG, translucent windows included; with a part of
//                          the screen given, once that part looks the same twice in a row (at most S
//                          seconds, 3 by default; exit status 2 when it never did)
//   clipboard              prints the clipboard's text
//   record X Y W H DIR S   for at most S seconds, writes each new look of that part of the screen into
//                          DIR as frame-NNNN.png (a frame appears under its name only when complete)
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {
class DragSource : public QLabel {
public:
    DragSource(const QString& label, const QString& title, std::function<QMimeData*()> contents)
        : m_contents(std::move(contents))
    {
        setText(label);
        setAlignment(Qt::AlignCenter);
        setWindowTitle(title);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(m_contents());
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
    }

private:
    std::function<QMimeData*()> m_contents;
};

class DropTarget : public QLabel {
public:
    explicit DropTarget(bool refuses) : m_refuses(refuses)
    {
        setText(QStringLiteral("drop here"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(refuses ? QStringLiteral("Quorvane end-to-end refusing drop target")
                               : QStringLiteral("Quorvane end-to-end drop target"));
        setAutoFillBackground(true);
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (!event->mimeData()->hasUrls())
            return;
        event->acceptProposedAction();
        std::printf("over\n");
        std::fflush(stdout);
    }
    void dropEvent(QDropEvent* event) override
    {
        for (const QUrl& url : event->mimeData()->urls())
            std::printf("%s %s\n", m_refuses ? "refused" : "received", url.toString().toUtf8().constData());
        std::fflush(stdout);
        if (m_refuses)
            event->ignore();
        else
            event->acceptProposedAction();
    }

private:
    bool m_refuses;
};

int dropTarget(const QStringList& args)
{
    if (args.size() < 2)
        return 64;
    DropTarget target(args.value(2) == QLatin1String("refuse"));
    target.setGeometry(args[0].toInt(), args[1].toInt(), 200, 150);
    target.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}

// Reports each answer a drop target gives to a position of the drag: the X drag protocol's status
// message, whether it takes the drag and with which operation (none for a target that only watches).
class DragAnswers : public QAbstractNativeEventFilter {
public:
    explicit DragAnswers(xcb_connection_t* connection) : m_status(atom(connection, "XdndStatus")) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || m_status == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->type != m_status)
            return false;
        const bool takes = (client->data.data32[1] & 1) != 0 && client->data.data32[4] != XCB_ATOM_NONE;
        std::printf("answered %d\n", takes ? 1 : 0);
        std::fflush(stdout);
        return false;
    }

private:
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name)
    {
        if (!connection)
            return XCB_ATOM_NONE;
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    xcb_atom_t m_status;
};

// A window at the last two arguments whose press drags what `contents` makes.
int dragSource(const QStringList& args, const QString& label, const QString& title,
               std::function<QMimeData*()> contents)
{
    if (args.size() < 2)
        return 64;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    DragAnswers answers(x11 ? x11->connection() : nullptr);
    qApp->installNativeEventFilter(&answers);
    DragSource source(label, title, std::move(contents));
    source.setGeometry(args[args.size() - 2].toInt(), args[args.size() - 1].toInt(), 160, 120);
    source.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}

int plainWindow(const QStringList& args)
{
    if (args.size() < 2)
        return 64;
    QLabel window(QStringLiteral("Another program"));
    window.setAlignment(Qt::AlignCenter);
    window.setWindowTitle(QStringLiteral("Quorvane end-to-end other program"));
    window.setAutoFillBackground(true);
    window.setGeometry(args[0].toInt(), args[1].toInt(), 240, 160);
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}

// The screen as a compositor would show it: the root window holds the pixels of ordinary windows, but
// without a compositor the translucent (32-bit) windows are missing from it, so each visible one is
// grabbed by itself and laid over the root in stacking order.
QImage composedScreen(QScreen* screen, xcb_connection_t* connection)
{
    QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        // Bottom to top. An opaque window (a menu) above a translucent one is drawn again over it.
        bool translucentBelow = false;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
            const bool viewable = attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                  attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
            if (viewable && (geometry->depth == 32 || translucentBelow))
                painter.drawPixmap(geometry->x, geometry->y, screen->grabWindow(children[i]));
            translucentBelow = translucentBelow || (viewable && geometry->depth == 32);
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
    }
    painter.end();
    return image;
}

int screenshot(const QStringList& args)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (args.isEmpty() || !screen || !x11)
        return 64;
    QImage image = composedScreen(screen, x11->connection());
    // An animation in the given part has ended once it looks the same twice in a row.
    bool steady = true;
    if (args.size() >= 5) {
        const QRect part(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
        const qint64 limitMs = args.size() >= 6 ? qint64(args[5].toDouble() * 1000) : 3000;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The time between two looks: a moving part changes within it.
            QThread::msleep(100);
            QImage next = composedScreen(screen, x11->connection());
            steady = next.copy(part) == image.copy(part);
            image = std::move(next);
            if (steady || clock.elapsed() > limitMs)
                break;
        }
    }
    if (!image.save(args[0], "PNG"))
        return 1;
    return steady ? 0 : 2;
}
int record(const QStringList& args)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (args.size() < 6 || !screen)
        return 64;
    const QRect region(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt());
    const QDir folder(args[4]);
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = qint64(args[5].toDouble() * 1000);
    QImage last;
    int count = 0;
    while (clock.elapsed() < limitMs) {
        const QImage frame = screen->grabWindow(0, region.x(), region.y(), region.width(), region.height()).toImage();
        if (frame != last) {
            last = frame;
            const QString name = QStringLiteral("frame-%1.png").arg(++count, 4, 10, QLatin1Char('0'));
            if (!frame.save(folder.filePath(QStringLiteral("partial.png")), "PNG") ||
                !QDir().rename(folder.filePath(QStringLiteral("partial.png")), folder.filePath(name)))
                return 1;
        }
        // Looks again soon, so that a picture shown briefly is caught.
        QThread::msleep(5);
    }
    return 0;
}
// Prints the text on the X clipboard, as another program would paste it.
int clipboard()
{
    const QString text = QGuiApplication::clipboard()->text();
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The helper's own arguments are read before Qt sees the command line.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (args.isEmpty())
        return 64;
    const QString command = args.takeFirst();
    if (command == QLatin1String("drag-source") && args.size() >= 3) {
        const QString path = args[0];
        return dragSource(args, QFileInfo(path).fileName(), QStringLiteral("Quorvane end-to-end drag source"), [path] {
            auto* mime = new QMimeData;
            mime->setUrls({QUrl::fromLocalFile(path)});
            return mime;
        });
    }
    if (command == QLatin1String("text-source") && args.size() >= 3) {
        const QString text = args[0];
        return dragSource(args, text, QStringLiteral("Quorvane end-to-end text source"), [text] {
            auto* mime = new QMimeData;
            mime->setText(text);
            return mime;
        });
    }
    if (command == QLatin1String("colour-source")) {
        return dragSource(args, QStringLiteral("colour"), QStringLiteral("Quorvane end-to-end colour source"), [] {
            auto* mime = new QMimeData;
            mime->setColorData(QColor(200, 40, 40));
            return mime;
        });
    }
    if (command == QLatin1String("window"))
        return plainWindow(args);
    if (command == QLatin1String("drop-target"))
        return dropTarget(args);
    if (command == QLatin1String("screenshot"))
        return screenshot(args);
    if (command == QLatin1String("record"))
        return record(args);
    if (command == QLatin1String("clipboard"))
        return clipboard();
    return 64;
}
