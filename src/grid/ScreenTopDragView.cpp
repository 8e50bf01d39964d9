#include "ScreenTopDragView.h"

#include "GridController.h"
#include "Scheduler.h"
#include "ScreenTopDragWindow.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {
bool matches(const QString& type, const QString& pattern)
{
    if (pattern.endsWith(u'*'))
        return type.startsWith(QStringView(pattern).chopped(1));
    return type == pattern;
}

bool anyMatches(const QStringList& types, const QStringList& patterns)
{
    return std::any_of(types.begin(), types.end(), [&](const QString& type) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const QString& pattern) { return matches(type, pattern); });
    });
}

// What a tile can take: local files (a URI list counts only when it names one, which a drop's own
// reading checks), promised file contents, images and text. X11 sources name text by its old
// selection targets as well.
const QStringList& usableTypes()
{
    static const QStringList types{
        PasteboardType::Filenames, PasteboardType::FilesPromise,  QStringLiteral("application/octet-stream"),
        QStringLiteral("image/*"), QStringLiteral("text/plain*"), QStringLiteral("UTF8_STRING"),
        QStringLiteral("STRING"),  QStringLiteral("TEXT"),
    };
    return types;
}

// A program that leaves this type on its drags does the work on the drop itself.
const QString ExcludedType = QStringLiteral("com.adobe.cep.dnd.pasteboardtype");
} // namespace

ScreenTopDragView::ScreenTopDragView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

const QStringList& ScreenTopDragView::draggedTypes()
{
    // Colours, file contents, files, fonts, HTML, PDF, PostScript, rich text, plain text, tables,
    // images, addresses, contact cards and promised files, by their MIME names.
    static const QStringList types{
        QStringLiteral("application/x-color"),
        QStringLiteral("application/octet-stream"),
        PasteboardType::Filenames,
        QStringLiteral("font/*"),
        QStringLiteral("text/html"),
        QStringLiteral("application/pdf"),
        QStringLiteral("application/postscript"),
        QStringLiteral("text/rtf"),
        QStringLiteral("application/rtf"),
        QStringLiteral("text/plain*"),
        QStringLiteral("UTF8_STRING"),
        QStringLiteral("STRING"),
        QStringLiteral("TEXT"),
        QStringLiteral("text/tab-separated-values"),
        QStringLiteral("image/*"),
        QStringLiteral("text/x-moz-url"),
        QStringLiteral("text/vcard"),
        QStringLiteral("text/x-vcard"),
        PasteboardType::FilesPromise,
    };
    return types;
}

bool ScreenTopDragView::takesDrag(const QStringList& types)
{
    return anyMatches(types, draggedTypes()) && anyMatches(types, usableTypes()) && !types.contains(ExcludedType);
}

void ScreenTopDragView::dragEnterEvent(QDragEnterEvent* event)
{
    const PasteboardData pasteboard = PasteboardData::fromDropEvent(event, PasteboardData::Reading::TypesOnly);
    if (!takesDrag(pasteboard.types())) {
        event->ignore();
        Q_EMIT dragRefused(pasteboard.types());
        return;
    }
    m_isMouseOverDragArea = true;
    GridController* controller = GridController::getGridController();
    if (controller && !controller->isGridOpen()) {
        controller->setLastDragSender(pasteboard);
        controller->setGridOpenedFromScreenTopDrag(true);
        controller->openGrid();
    }
    // Taken, so that its leaving is seen; but no operation: nothing is dropped on the strip.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void ScreenTopDragView::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void ScreenTopDragView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    if (m_isMouseOverDragArea)
        draggingExited();
}

void ScreenTopDragView::dropEvent(QDropEvent* event)
{
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    m_isMouseOverDragArea = false;
    if (GridController* controller = GridController::getGridController())
        controller->dragEnded();
}

void ScreenTopDragView::draggingExited()
{
    m_isMouseOverDragArea = false;
    if (GridController* controller = GridController::getGridController()) {
        Scheduler::shared().callAfter(
            ScreenTopDragWindow::HideGridAfterDragExitedDelay, [controller] { controller->hideGridAfterDragExited(); },
            controller);
    }
}

void ScreenTopDragView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // A click passes through the strip from now on.
    if (auto* strip = qobject_cast<ScreenTopDragWindow*>(window()))
        strip->setIgnoresMouseEvents(true);
}
