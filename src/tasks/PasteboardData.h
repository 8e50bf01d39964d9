#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <Qt>

class QDropEvent;
class QMimeData;

// The names a pasteboard's types go by when the program compares them. All are MIME types; the
// program's own types are private ones. PasteboardData::types() lists the derived names below
// beside the raw formats the drag offered.
namespace PasteboardType {
// Local files, as file URLs. Listed only when the URI list names at least one local file: a list of
// web addresses is not a file drag.
inline const QString Filenames = QStringLiteral("text/uri-list");
// File contents without a local file (an image dragged out of a web page, bytes with a file name):
// the drop writes them into the promise folder when asked (PasteboardFiles).
inline const QString FilesPromise = QStringLiteral("application/x-quorvane-file-promise");
// Any image data; the concrete image types ("image/png") are listed as well.
inline const QString Image = QStringLiteral("image/*");
inline const QString String = QStringLiteral("text/plain");
// The grid's own drag of a tile being reordered.
inline const QString Action = QStringLiteral("application/x-quorvane-action");

// The types that make a drag a file drag.
QStringList fileTypes();
// The types whose items may only be copied: promised contents belong to their source, so a move of
// them means nothing.
QStringList copyOnlyTypes();
} // namespace PasteboardType

// A drop's data, copied the moment the drop arrives (a drag's QMimeData dies with the drag), plus
// what the drag offered: its operations and whether it started inside the program. A plain value:
// cheap to copy, safe to keep after the drag has ended.
class PasteboardData {
public:
    // Everything: every format's bytes, for the drop itself. TypesOnly: enough to decide which tile
    // takes the drag (the URI list, text and the program's own types are read; large contents such
    // as images are only noted by name), for every movement of a drag.
    enum class Reading { Everything, TypesOnly };

    struct PromisedFile {
        // A plain file name, never a path.
        QString fileName;
        QString mimeType;
        QByteArray contents;
    };

    PasteboardData() = default;

    static PasteboardData fromMimeData(const QMimeData* mimeData, Qt::DropActions offered = Qt::CopyAction,
                                       bool fromWithinQuorvane = false, Reading reading = Reading::Everything);
    // Qt gives a drag a source only when it started in this application.
    static PasteboardData fromDropEvent(const QDropEvent* event, Reading reading = Reading::Everything);
    static PasteboardData withFiles(const QStringList& paths);
    static PasteboardData withText(const QString& text);

    // Every drop (and every movement of a drag, QDragMoveEvent) is accepted as a copy towards the
    // source, whatever was asked: a move answer makes some sources delete the dragged data. The copy or
    // move intent reaches a script only through its OPERATION variable.
    static void acceptAsCopy(QDropEvent* event);

    // The derived names of PasteboardType that apply, then the raw formats as offered.
    QStringList types() const;
    bool hasType(const QString& type) const { return types().contains(type); }
    bool isEmpty() const { return m_formats.isEmpty(); }

    QStringList formats() const { return m_formats; }
    bool hasFormat(const QString& format) const { return m_formats.contains(format); }
    // Empty when the format was not offered or not read.
    QByteArray data(const QString& format) const { return m_data.value(format); }
    void setData(const QString& format, const QByteArray& data);

    QList<QUrl> urls() const;
    // The local paths of the file URLs, in order.
    QStringList filenames() const;
    // The text as plain text; a null string without one.
    QString string() const;

    // Contents that stand for files when the drag carries no local file: one file, named after the
    // web address it came from when there is one. Empty when there is nothing to write.
    QList<PromisedFile> promisedFiles() const;
    // Writes the promised files into `folder`; answers how many were written.
    int writePromisedFiles(const QString& folder) const;

    Qt::DropActions draggingSourceOperationMask() const { return m_operations; }
    void setDraggingSourceOperationMask(Qt::DropActions operations) { m_operations = operations; }
    bool fromWithinQuorvane() const { return m_fromWithinQuorvane; }
    void setFromWithinQuorvane(bool fromWithinQuorvane) { m_fromWithinQuorvane = fromWithinQuorvane; }

private:
    bool hasPromisedContents() const;
    QString imageFormatForPromise(const QString& nameSuffix) const;

    QStringList m_formats;
    QHash<QString, QByteArray> m_data;
    Qt::DropActions m_operations = Qt::CopyAction;
    bool m_fromWithinQuorvane = false;
};
