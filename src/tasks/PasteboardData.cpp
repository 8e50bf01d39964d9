#include "PasteboardData.h"

#include "Log.h"
#include "WholeFile.h"

#include <QBuffer>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>

#include <algorithm>

namespace {
const QString kOctetStream = QStringLiteral("application/octet-stream");
const QString kQtImage = QStringLiteral("application/x-qt-image");
const QString kPrivatePrefix = QStringLiteral("application/x-quorvane-");
const QString kImagePrefix = QStringLiteral("image/");
const QString kPng = QStringLiteral("image/png");
// Room for the suffix within the usual 255-byte limit of a file name, whatever the encoding.
constexpr qsizetype kMaxFileNameLength = 120;

bool isTextFormat(const QString& format)
{
    return format == PasteboardType::String || format.startsWith(QStringLiteral("text/plain;"));
}

bool isImageFormat(const QString& format)
{
    return format.startsWith(kImagePrefix);
}

QByteArray encodedUriList(const QList<QUrl>& urls)
{
    QByteArray list;
    for (const QUrl& url : urls)
        list += url.toEncoded() + "\r\n";
    return list;
}

// A name taken from a web address may hold anything: keep the last path piece, drop control
// characters and leading dots, so that the file lands in the promise folder and nowhere else.
QString sanitisedFileName(const QString& raw)
{
    QString name = raw.section(QLatin1Char('/'), -1);
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.size() > kMaxFileNameLength) {
        const QString suffix = QFileInfo(name).suffix().left(16);
        name = name.left(kMaxFileNameLength - suffix.size() - 1) + QLatin1Char('.') + suffix;
    }
    return name;
}
} // namespace

namespace PasteboardType {
QStringList fileTypes()
{
    return {Filenames, FilesPromise, Image};
}

QStringList copyOnlyTypes()
{
    return {FilesPromise};
}
} // namespace PasteboardType

PasteboardData PasteboardData::fromMimeData(const QMimeData* mimeData, Qt::DropActions offered, bool fromWithinQuorvane,
                                            Reading reading)
{
    PasteboardData data;
    data.m_operations = offered;
    data.m_fromWithinQuorvane = fromWithinQuorvane;
    if (!mimeData)
        return data;

    bool hasText = false;
    bool hasImage = false;
    bool hasQtImage = false;
    for (const QString& format : mimeData->formats()) {
        if (format == PasteboardType::Filenames) {
            data.setData(format, encodedUriList(mimeData->urls()));
        } else if (isTextFormat(format)) {
            hasText = true;
        } else if (format == kQtImage) {
            hasQtImage = true;
        } else {
            hasImage = hasImage || isImageFormat(format);
            const bool read = reading == Reading::Everything || format.startsWith(kPrivatePrefix);
            data.setData(format, read ? mimeData->data(format) : QByteArray());
        }
    }
    // Qt decodes the text's charset; the copy keeps it as UTF-8 under the one plain type.
    if (hasText)
        data.setData(PasteboardType::String, mimeData->text().toUtf8());
    // An image put on a drag as a QImage has no encoded form until asked for one.
    if (hasQtImage && !hasImage) {
        QByteArray png;
        if (reading == Reading::Everything) {
            const QImage image = qvariant_cast<QImage>(mimeData->imageData());
            if (!image.isNull()) {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
            }
        }
        data.setData(kPng, png);
    }
    return data;
}

PasteboardData PasteboardData::fromDropEvent(const QDropEvent* event, Reading reading)
{
    if (!event)
        return {};
    return fromMimeData(event->mimeData(), event->possibleActions(), event->source() != nullptr, reading);
}

PasteboardData PasteboardData::withFiles(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    PasteboardData data;
    data.setData(PasteboardType::Filenames, encodedUriList(urls));
    return data;
}

PasteboardData PasteboardData::withText(const QString& text)
{
    PasteboardData data;
    data.setData(PasteboardType::String, text.toUtf8());
    return data;
}

void PasteboardData::acceptAsCopy(QDropEvent* event)
{
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
    } else if (event->type() == QEvent::Drop) {
        // A source that can only move would delete what it gave: it is told that nothing was dropped,
        // while the drop, copied already, is carried out here.
        event->setDropAction(Qt::IgnoreAction);
    } else {
        // Moving over the grid: without taking the move, the drop would never come.
        event->setDropAction(event->proposedAction());
    }
    event->accept();
}

void PasteboardData::setData(const QString& format, const QByteArray& data)
{
    if (!m_formats.contains(format))
        m_formats << format;
    m_data.insert(format, data);
}

QStringList PasteboardData::types() const
{
    QStringList types;
    if (!filenames().isEmpty())
        types << PasteboardType::Filenames;
    if (hasPromisedContents())
        types << PasteboardType::FilesPromise;
    if (std::any_of(m_formats.begin(), m_formats.end(), isImageFormat))
        types << PasteboardType::Image;
    if (m_data.contains(PasteboardType::String))
        types << PasteboardType::String;
    for (const QString& format : m_formats) {
        // The raw URI list is only a file type when it names local files (above).
        if (format != PasteboardType::Filenames && !types.contains(format))
            types << format;
    }
    return types;
}

QList<QUrl> PasteboardData::urls() const
{
    QList<QUrl> urls;
    const QList<QByteArray> lines = m_data.value(PasteboardType::Filenames).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        // A URI list may hold comment lines.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (url.isValid())
            urls << url;
    }
    return urls;
}

QStringList PasteboardData::filenames() const
{
    QStringList paths;
    for (const QUrl& url : urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    }
    return paths;
}

QString PasteboardData::string() const
{
    const auto it = m_data.constFind(PasteboardType::String);
    return it == m_data.constEnd() ? QString() : QString::fromUtf8(*it);
}

bool PasteboardData::hasPromisedContents() const
{
    if (!filenames().isEmpty())
        return false;
    return std::any_of(m_formats.begin(), m_formats.end(),
                       [](const QString& format) { return isImageFormat(format) || format == kOctetStream; });
}

QString PasteboardData::imageFormatForPromise(const QString& nameSuffix) const
{
    QStringList candidates;
    for (const QString& format : m_formats) {
        if (isImageFormat(format) && !m_data.value(format).isEmpty())
            candidates << format;
    }
    if (candidates.isEmpty())
        return QString();
    // The type the web address names is the original; the others are conversions of it.
    if (!nameSuffix.isEmpty()) {
        const QMimeType named =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + nameSuffix, QMimeDatabase::MatchExtension);
        for (const QString& format : candidates) {
            if (named.inherits(format) || named.name() == format)
                return format;
        }
    }
    return candidates.contains(kPng) ? kPng : candidates.first();
}

QList<PasteboardData::PromisedFile> PasteboardData::promisedFiles() const
{
    if (!hasPromisedContents())
        return {};
    QString name;
    for (const QUrl& url : urls()) {
        if (!url.isLocalFile()) {
            name = sanitisedFileName(url.fileName(QUrl::FullyDecoded));
            if (!name.isEmpty())
                break;
        }
    }
    const QString suffix = QFileInfo(name).suffix().toLower();
    QString format = imageFormatForPromise(suffix);
    if (format.isEmpty()) {
        if (m_data.value(kOctetStream).isEmpty())
            return {};
        format = kOctetStream;
        if (name.isEmpty())
            name = QStringLiteral("Dragged File");
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForName(format);
        const QString preferred = type.preferredSuffix();
        if (name.isEmpty())
            name = QStringLiteral("Dragged Image");
        // A picture served from an address without its suffix still opens as what it is.
        if (!preferred.isEmpty() && !type.suffixes().contains(suffix))
            name += QLatin1Char('.') + preferred;
    }
    return {PromisedFile{name, format, m_data.value(format)}};
}

int PasteboardData::writePromisedFiles(const QString& folder) const
{
    int written = 0;
    for (const PromisedFile& promised : promisedFiles()) {
        const QString path = folder + QLatin1Char('/') + promised.fileName;
        if (QString error; WholeFile::write(path, promised.contents, &error))
            ++written;
        else
            Log::error(QStringLiteral("Error writing dropped file %1\n%2").arg(path, error));
    }
    return written;
}
