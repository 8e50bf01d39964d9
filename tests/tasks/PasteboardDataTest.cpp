// A drop's data copied into a value the moment it arrives: what it holds, which types it answers, and
// the promised files it stands for.

#include "PasteboardData.h"

#include "TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Encodes a small picture in memory. The tests compare the results of separate calls, so the same
// colour has to give the same bytes.
QByteArray pngBytes(const QColor& color = Qt::red)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Keeps which formats were asked for, as a source across the window system would see it.
class CountingMimeData : public QMimeData {
public:
    // Mutable because retrieveData is const and still has to add to the list.
    mutable QStringList asked;

protected:
    // The text, urls and data getters of QMimeData fetch their content through this method, while
    // listing the formats does not. The list therefore shows which contents were really read.
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        asked << format;
        return QMimeData::retrieveData(format, type);
    }
};

// Creates a real file with one byte in the test's home folder and returns its full path, ready to
// be turned into a file URL.
QString localFile(const QString& name)
{
    const QString path = TestEnvironment::home() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return path;
}

} // namespace

TEST(PasteboardData, CopiesEveryKindTheMomentTheDropArrives)
{
    const QString a = localFile(QStringLiteral("a b.txt"));
    // The space in the first name and the letters outside ASCII in this one check that a path
    // survives the way into a URL and back.
    const QString b = localFile(QStringLiteral("ünï.txt"));
    auto mime = std::make_unique<QMimeData>();
    // The web address stands between the two files on purpose: filenames() has to skip it and keep
    // the order of the others, while urls() still counts all three.
    mime->setUrls(
        {QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.invalid/page")), QUrl::fromLocalFile(b)});
    mime->setText(QStringLiteral("some text"));
    mime->setData(QStringLiteral("image/png"), pngBytes());
    mime->setData(PasteboardType::Action, QByteArray("7"));

    const PasteboardData data = PasteboardData::fromMimeData(mime.get(), Qt::CopyAction | Qt::MoveAction, true);
    // The source is destroyed before the first check, as a drag's data is gone after the drop. A
    // value that still read from it would touch freed memory here.
    mime.reset();

    EXPECT_EQ(data.filenames(), (QStringList{a, b}));
    EXPECT_EQ(data.urls().size(), 3);
    EXPECT_EQ(data.string(), QStringLiteral("some text"));
    EXPECT_EQ(data.data(QStringLiteral("image/png")), pngBytes());
    EXPECT_EQ(data.data(PasteboardType::Action), QByteArray("7"));
    EXPECT_EQ(data.draggingSourceOperationMask(), Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(data.fromWithinQuorvane());
    // The list mixes the program's own type names with the plain format name image/png, so one
    // picture is found under both.
    const QStringList types = data.types();
    for (const QString& type : {PasteboardType::Filenames, PasteboardType::String, PasteboardType::Image,
                                PasteboardType::Action, QStringLiteral("image/png")})
        EXPECT_TRUE(types.contains(type)) << type.toStdString();
    // Local files are there, so the image is not a promise of another file.
    EXPECT_FALSE(types.contains(PasteboardType::FilesPromise));
    EXPECT_TRUE(data.promisedFiles().isEmpty());
}

TEST(PasteboardData, TypesFollowWhatTheDragCarries)
{
    // Each case fills a fresh drag and names the types that must be there and those that must not.
    // Types in neither list are not checked.
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        QStringList present;
        QStringList absent;
    };
    const QString file = localFile(QStringLiteral("f.txt"));
    const std::vector<Case> cases = {
        {"web addresses are no files",
         [](QMimeData& m) { m.setUrls({QUrl(QStringLiteral("https://example.invalid/a"))}); },
         {},
         {PasteboardType::Filenames, PasteboardType::FilesPromise, PasteboardType::String}},
        {"local file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(file)}); }, {PasteboardType::Filenames}, {}},
        {"plain text",
         [](QMimeData& m) { m.setText(QStringLiteral("t")); },
         {PasteboardType::String},
         {PasteboardType::Image}},
        {"text with charset",
         [](QMimeData& m) { m.setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray("t")); },
         {PasteboardType::String},
         {}},
        {"image from a web page",
         [](QMimeData& m) {
             // The same kind of address gave no promise in the first case. With picture bytes
             // beside it, the drag stands for a file that can be written.
             m.setUrls({QUrl(QStringLiteral("https://example.invalid/cat.png"))});
             m.setData(QStringLiteral("image/png"), pngBytes());
         },
         {PasteboardType::FilesPromise, PasteboardType::Image},
         {PasteboardType::Filenames}},
        {"bytes with a file name",
         [](QMimeData& m) { m.setData(QStringLiteral("application/octet-stream"), QByteArray("pdf")); },
         {PasteboardType::FilesPromise},
         {PasteboardType::Image}},
        {"other formats pass through",
         [](QMimeData& m) {
             m.setText(QStringLiteral("t"));
             // The format has no bytes at all and must still be listed: what counts is that it is
             // offered, not what it holds.
             m.setData(QStringLiteral("chromium/x-renderer-taint"), QByteArray());
         },
         {QStringLiteral("chromium/x-renderer-taint"), PasteboardType::String},
         {}},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        c.fill(mime);
        const QStringList types = PasteboardData::fromMimeData(&mime).types();
        for (const QString& t : c.present)
            EXPECT_TRUE(types.contains(t)) << c.name << ": missing " << t.toStdString();
        for (const QString& t : c.absent)
            EXPECT_FALSE(types.contains(t)) << c.name << ": unexpected " << t.toStdString();
    }
}

// Reads one source twice, first for its types only and then in full, and checks that the light
// reading leaves the picture's bytes alone and still reaches the same types.
TEST(PasteboardData, ReadingForTheDecisionLeavesLargeContentsUnread)
{
    CountingMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/cat.png"))});
    mime.setData(QStringLiteral("image/png"), pngBytes());
    // The action and the text are small and are wanted even in the light reading; only the picture
    // has to stay unread.
    mime.setData(PasteboardType::Action, QByteArray("1"));
    mime.setText(QStringLiteral("label"));

    const PasteboardData light =
        PasteboardData::fromMimeData(&mime, Qt::CopyAction, false, PasteboardData::Reading::TypesOnly);
    // Checked before the full reading below, which does ask for the picture and would add it to
    // the list.
    EXPECT_FALSE(mime.asked.contains(QStringLiteral("image/png")));
    EXPECT_TRUE(light.types().contains(PasteboardType::FilesPromise));
    EXPECT_TRUE(light.types().contains(PasteboardType::Image));
    EXPECT_EQ(light.data(PasteboardType::Action), QByteArray("1"));
    EXPECT_EQ(light.string(), QStringLiteral("label"));

    const PasteboardData full = PasteboardData::fromMimeData(&mime);
    // A decision taken from the light value while the drag moves has to hold for the full value
    // after the drop, so both must list the same types.
    EXPECT_EQ(light.types(), full.types());
    EXPECT_EQ(full.data(QStringLiteral("image/png")), pngBytes());
}

TEST(PasteboardData, PromisedFilesAreNamedSafelyAfterTheirAddress)
{
    // A case gives the address and the offered formats, and expects the name and format of the one
    // promised file that comes out of them.
    struct Case {
        QString url;
        QStringList formats;
        QString fileName;
        QString mimeType;
    };
    // The address decides both name and format where it can: cat.jpg picks image/jpeg although
    // image/png is offered first. A name without a suffix gets one from an image format, so render
    // becomes render.png. The encoded slashes in the passwd address are decoded before the last
    // part is taken, which leaves passwd and then passwd.png. A leading dot is dropped, and
    // without an address the name is a fixed one.
    const std::vector<Case> cases = {
        {QStringLiteral("https://example.invalid/pics/cat.jpg"),
         {QStringLiteral("image/png"), QStringLiteral("image/jpeg")},
         QStringLiteral("cat.jpg"),
         QStringLiteral("image/jpeg")},
        {QStringLiteral("https://example.invalid/render?id=3"),
         {QStringLiteral("image/png")},
         QStringLiteral("render.png"),
         QStringLiteral("image/png")},
        {QString(), {QStringLiteral("image/gif")}, QStringLiteral("Dragged Image.gif"), QStringLiteral("image/gif")},
        {QStringLiteral("https://example.invalid/a%2F..%2F..%2Fetc%2Fpasswd"),
         {QStringLiteral("image/png")},
         QStringLiteral("passwd.png"),
         QStringLiteral("image/png")},
        {QStringLiteral("https://example.invalid/.hidden.png"),
         {QStringLiteral("image/png")},
         QStringLiteral("hidden.png"),
         QStringLiteral("image/png")},
        {QStringLiteral("https://example.invalid/files/report.pdf"),
         {QStringLiteral("application/octet-stream")},
         QStringLiteral("report.pdf"),
         QStringLiteral("application/octet-stream")},
        {QString(),
         {QStringLiteral("application/octet-stream")},
         QStringLiteral("Dragged File"),
         QStringLiteral("application/octet-stream")},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        if (!c.url.isEmpty())
            mime.setUrls({QUrl(c.url)});
        // Each format carries its own name as its bytes, so the contents checked below tell which
        // format was chosen.
        for (const QString& format : c.formats)
            mime.setData(format, format.toUtf8());
        const QList<PasteboardData::PromisedFile> files = PasteboardData::fromMimeData(&mime).promisedFiles();
        // One drag promises one file even when it offers two formats, as cat.jpg does. The ASSERT
        // also guards the reads of files[0] that follow.
        ASSERT_EQ(files.size(), 1) << c.url.toStdString();
        EXPECT_EQ(files[0].fileName, c.fileName) << c.url.toStdString();
        EXPECT_EQ(files[0].mimeType, c.mimeType) << c.url.toStdString();
        EXPECT_EQ(files[0].contents, c.mimeType.toUtf8());
    }
}

// Follows a picture through the whole way: no encoded bytes and no address in the drag, then a PNG
// file on disk under the fixed name.
TEST(PasteboardData, WritesItsPromisedFileIntoTheFolder)
{
    QMimeData mime;
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    // An image handed to a drag as a picture, not yet encoded.
    mime.setImageData(image);
    const PasteboardData data = PasteboardData::fromMimeData(&mime);
    const QString folder = TestEnvironment::home() + QStringLiteral("/out");
    // The folder is made here, before the write, so the test does not depend on writePromisedFiles
    // creating it.
    QDir().mkpath(folder);

    ASSERT_EQ(data.writePromisedFiles(folder), 1);
    const QImage written(folder + QStringLiteral("/Dragged Image.png"));
    ASSERT_FALSE(written.isNull());
    // PNG keeps colours exactly and the picture has no transparency, so the pixel can be compared
    // without a tolerance.
    EXPECT_EQ(written.pixelColor(1, 1), QColor(Qt::green));
}

// Sends drops and movements with different offers through acceptAsCopy, and checks the answer the
// source gets as well as what the value keeps of the offer.
TEST(PasteboardData, DropsAreAnsweredAsCopies)
{
    struct Case {
        const char* name;
        QEvent::Type type;
        Qt::DropActions offered;
        Qt::DropAction answer;
    };
    const std::vector<Case> cases = {
        {"drop offered copy and move", QEvent::Drop, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {"movement offered copy and move", QEvent::DragMove, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        // The source would delete what it moved: it hears that nothing was dropped.
        {"drop offered only move", QEvent::Drop, Qt::MoveAction, Qt::IgnoreAction},
        {"movement offered only move", QEvent::DragMove, Qt::MoveAction, Qt::MoveAction},
    };
    QMimeData mime;
    mime.setText(QStringLiteral("t"));
    for (const Case& c : cases) {
        std::unique_ptr<QDropEvent> event;
        // A movement event is a subclass of the drop event, so both fit the same pointer and go
        // through the same call.
        if (c.type == QEvent::Drop)
            event = std::make_unique<QDropEvent>(QPointF(1, 1), c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        else
            event = std::make_unique<QDragMoveEvent>(QPoint(1, 1), c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        // Clears the accepted mark, so that the check below proves that acceptAsCopy set it.
        event->ignore();

        PasteboardData::acceptAsCopy(event.get());

        EXPECT_TRUE(event->isAccepted()) << c.name;
        // The drop that offers only a move is accepted and yet answered with IgnoreAction, so the
        // accepted mark and the action have to be checked separately.
        EXPECT_EQ(event->dropAction(), c.answer) << c.name;
        const PasteboardData data = PasteboardData::fromDropEvent(event.get());
        // The value keeps what the source offered, not the answer just given: after a drop offered
        // only move, the mask is still MoveAction although the event's action is IgnoreAction.
        EXPECT_EQ(data.draggingSourceOperationMask(), c.offered) << c.name;
        // Qt gives a source only to drags from this application.
        EXPECT_FALSE(data.fromWithinQuorvane()) << c.name;
    }
}
