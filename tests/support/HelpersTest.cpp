/*
 * Runs small interface helpers against real Qt objects and checks the values, pixels and widget
 * states that come out. Nothing waits on real time: the fixture puts the shared Scheduler on a
 * fake clock, and tests of fades or deferred selection move it with advance. Images and text files
 * are written under the test home folder and read back through the helpers. The clipboard, the
 * scheduler and the captured warnings are shared by the whole process, so tests set them up before
 * relying on them.
 */
#include "AutoSelectingNSTextField.h"
#include "Fade.h"
#include "FindURLs.h"
#include "Hyperlink.h"
#include "ImageHelpers.h"
#include "MaxLengthTextFieldFormatter.h"
#include "PasteboardHelpers.h"
#include "PointingHandButton.h"
#include "QuickLook.h"
#include "Scheduler.h"
#include "TestEnvironment.h"
#include "Truncate.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

// GoogleTest finds this overload by argument-dependent lookup, which searches the global namespace
// because QString lives there. Inside the unnamed namespace below it would not be found, and
// failed comparisons would fall back to the generic printing.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {
class HelpersTest : public testing::Test {
protected:
    // Runs before each test, so no fade or deferred selection is started on the real clock.
    void SetUp() override { Scheduler::shared().useFakeClock(true); }
};

TEST_F(HelpersTest, TruncateCutsAtTheNextBlankWithinFifteenCharacters)
{
    struct Case {
        QString text;
        int length;
        QString expected;
    };
    // Text no longer than the limit comes back unchanged, so the ten characters of "exactly10!"
    // get no dots. The dots are added to the kept text and are not counted in the limit: limit 10
    // can give twelve letters and three dots. A line break counts as a blank when trimming, and a
    // negative limit keeps nothing but the dots.
    const Case cases[] = {
        {QStringLiteral("short"), 10, QStringLiteral("short")},
        {QStringLiteral("exactly10!"), 10, QStringLiteral("exactly10!")},
        // First blank at or after 10 lies at 12: twelve characters are kept.
        {QStringLiteral("abcdefghijkl mnopqrs"), 10, QStringLiteral("abcdefghijkl...")},
        // The first blank lies at 30, more than 15 past 10: cut at 10.
        {QStringLiteral("abcdefghijklmnopqrstuvwxyzabcd efg"), 10, QStringLiteral("abcdefghij...")},
        // No blank after 10 at all.
        {QStringLiteral("abcdefghijklmnop"), 10, QStringLiteral("abcdefghij...")},
        // Blanks before the cut are trimmed away.
        {QStringLiteral("  abc     defghijk"), 10, QStringLiteral("abc...")},
        {QStringLiteral("abc\n      x"), 8, QStringLiteral("abc...")},
        {QStringLiteral("abc"), -4, QStringLiteral("...")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Truncate::truncateToLength(c.text, c.length), c.expected) << c.text.toStdString();
}

TEST_F(HelpersTest, FindsAddressesAndTurnsThemIntoLinks)
{
    // The first address starts at 4 and is 25 characters long; the seven characters ", then "
    // follow, so the second starts at 4 + 25 + 7 = 36. The comma and full stop right after the
    // addresses must stay outside them, and the scheme matches in capitals too.
    const QString text = QStringLiteral("See https://example.com/a?b=1, then HTTP://Other.org/x_y. Done");
    EXPECT_EQ(FindURLs::arrayOfLinks(text),
              (QStringList{QStringLiteral("https://example.com/a?b=1"), QStringLiteral("HTTP://Other.org/x_y")}));
    const auto locations = FindURLs::locationsOfLinks(text);
    // Must stop the test on a wrong count, because the next lines index both entries.
    ASSERT_EQ(locations.size(), 2);
    EXPECT_EQ(locations[0].capturedStart(0), 4);
    EXPECT_EQ(locations[1].capturedStart(0), 36);
    EXPECT_TRUE(FindURLs::arrayOfLinks(QStringLiteral("ftp://x.org and www.y.com")).isEmpty());

    QLabel field(text);
    Hyperlink::detectAndAddLinks(&field);
    EXPECT_EQ(field.textFormat(), Qt::RichText);
    EXPECT_EQ(field.text().count(QStringLiteral("<a href=")), 2);
    EXPECT_TRUE(field.text().startsWith(QStringLiteral("See <a href=\"https://example.com/a?b=1\"")));
    EXPECT_TRUE(field.text().contains(QStringLiteral("</a>, then <a href=")));
    EXPECT_TRUE(field.text().endsWith(QStringLiteral("</a>. Done")));
    EXPECT_TRUE(field.openExternalLinks());

    // Without an address the label must be left alone. Switching it to rich text would turn the
    // literal <b> into bold type.
    QLabel plain(QStringLiteral("No <b>links</b> here"));
    plain.setTextFormat(Qt::PlainText);
    Hyperlink::detectAndAddLinks(&plain);
    EXPECT_EQ(plain.text(), QStringLiteral("No <b>links</b> here"));
    EXPECT_EQ(plain.textFormat(), Qt::PlainText);

    const QString link =
        Hyperlink::hyperlinkFromString(QStringLiteral("a < b"), QUrl(QStringLiteral("https://x.org/?q=1&r=2")));
    // Both parts are escaped: the & in the address becomes &amp; and the < in the title becomes
    // &lt;. Otherwise the title could be read as markup.
    EXPECT_EQ(link, QStringLiteral("<a href=\"https://x.org/?q=1&amp;r=2\" style=\"color:#0000ff; "
                                   "text-decoration:underline; font-size:11px\">a &lt; b</a>"));
    QLabel button;
    Hyperlink::addHyperlink(&button, QUrl(QStringLiteral("https://x.org")), QStringLiteral("Get a key"));
    // The label needs these flags for its link to react to mouse and keyboard.
    EXPECT_EQ(button.textInteractionFlags(), Qt::TextBrowserInteraction);
    EXPECT_TRUE(button.text().contains(QStringLiteral(">Get a key</a>")));
}

TEST_F(HelpersTest, PastingReplacesTheClipboardAndEscapesAddresses)
{
    // The clipboard starts with two formats, so a paste that only replaced the plain text would
    // leave the old HTML behind for rich-text programs to pick up.
    auto* earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>old</b>"));
    earlier->setText(QStringLiteral("old"));
    // The clipboard takes ownership of the data here, so it is neither deleted nor used again by
    // the test.
    QGuiApplication::clipboard()->setMimeData(earlier);
    PasteboardHelpers::pasteString(QStringLiteral("new text"));
    // This pointer belongs to the clipboard and may become invalid when the content changes, so
    // its checks come before the next paste.
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(now->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(now->text(), QStringLiteral("new text"));

    PasteboardHelpers::pasteURL(QStringLiteral("http://example.com/a b/\u00fc?x=1&y=%20#top[1]"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("http://example.com/a%20b/%C3%BC?x=1&y=%20#top%5B1%5D"));
}

// Builds an image one pixel wide per colour, so an expected colour can be read off from x alone.
// Seven colours and the default height give 7 x 4 pixels.
QImage columns(const QList<QColor>& colors, int height = 4)
{
    QImage image(int(colors.size()), height, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < colors.size(); ++x) {
        for (int y = 0; y < height; ++y)
            image.setPixelColor(x, y, colors[x]);
    }
    return image;
}

namespace {
// Looks for Qt's plugin folder in the list of files mapped into this process, which Linux offers
// under /proc. If that list cannot be opened the answer is false, the same as for no plugin.
bool imageFormatPluginsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}
} // namespace

// The program's own PNG files are read by Qt's PNG decoder alone; any other file still reads.
TEST_F(HelpersTest, ImageFilesReadAsPNGWithoutTheFormatPlugins)
{
    const QString png = TestEnvironment::buildPath() + QStringLiteral("/resources/images/plus.png");
    const bool mappedBefore = imageFormatPluginsMapped();
    const QImage image = ImageHelpers::readImageFile(png);
    ASSERT_FALSE(image.isNull());
    // An earlier test may already have loaded the plugins, and they can stay mapped; only a
    // process that started this test without them can show that the read loaded none.
    if (!mappedBefore) {
        EXPECT_FALSE(imageFormatPluginsMapped());
    }
    // Comes after the check of the mapped files, because Qt's ordinary loading may itself bring in
    // the plugins.
    EXPECT_EQ(image, QImage(png));

    const QString disguised = TestEnvironment::home() + QStringLiteral("/photo.png");
    // JPEG data under a .png name: the content, not the suffix, has to decide how the file is
    // read. One colour and height 8 give the 1 x 8 size expected below.
    ASSERT_TRUE(columns({Qt::red}, 8).save(disguised, "JPEG"));
    EXPECT_EQ(ImageHelpers::readImageFile(disguised).size(), QSize(1, 8));
    QImageReader reader(disguised);
    ImageHelpers::decodePNGDirectly(reader);
    EXPECT_EQ(reader.size(), QSize(1, 8));
    EXPECT_TRUE(ImageHelpers::readImageFile(TestEnvironment::home() + QStringLiteral("/none.png")).isNull());

    // A format only a plugin reads (a theme's SVG icon) still reads when one is met.
    const QString svg = TestEnvironment::home() + QStringLiteral("/icon.svg");
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='16'>"
               "<rect width='24' height='16' fill='red'/></svg>");
    // Closing writes out the buffered text before the helper opens the file by its path.
    file.close();
    const QImage drawn = ImageHelpers::readImageFile(svg);
    ASSERT_EQ(drawn.size(), QSize(24, 16));
    EXPECT_EQ(drawn.pixelColor(12, 8), QColor(Qt::red));
}

TEST_F(HelpersTest, RecompositeAndRepeatImages)
{
    const QImage square = ImageHelpers::recomposite(columns({Qt::red, Qt::blue}, 2), 40);
    EXPECT_EQ(square.size(), QSize(40, 40));
    // The 2 x 2 source grows twentyfold, so red fills the left 20 columns and blue the right 20.
    // The samples lie near the outer edges, away from the middle where smooth scaling may mix the
    // two.
    EXPECT_EQ(square.pixelColor(2, 20), QColor(Qt::red));
    EXPECT_EQ(square.pixelColor(37, 20), QColor(Qt::blue));
    EXPECT_TRUE(ImageHelpers::recomposite(square, 0).isNull());

    // A 7-point image repeated into 20 points is drawn at x = 0, 7 and 14.
    QList<QColor> stripe(7, Qt::green);
    stripe[0] = Qt::red;
    const QImage strip = ImageHelpers::repeatImage(columns(stripe), 20);
    ASSERT_EQ(strip.size(), QSize(20, 4));
    // Red marks the first column of each copy, hence x % 7. The third copy starts at 14 and has
    // room for only six of its seven columns.
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(strip.pixelColor(x, 1), (x % 7 == 0) ? QColor(Qt::red) : QColor(Qt::green)) << x;
    EXPECT_TRUE(ImageHelpers::repeatImage(columns(stripe), 0).isNull());

    // Half a point wide (one pixel at two pixels per point): drawn once.
    QImage narrow = columns({Qt::red}, 2);
    narrow.setDevicePixelRatio(2);
    const QImage once = ImageHelpers::repeatImage(narrow, 3);
    // The result keeps the source's two pixels per point: 3 points become 6 pixels, and the height
    // stays at 2 pixels.
    EXPECT_EQ(once.size(), QSize(6, 2));
    EXPECT_EQ(once.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(once.pixelColor(1, 0).alpha(), 0);

    const QString path = TestEnvironment::home() + QStringLiteral("/saved.png");
    EXPECT_TRUE(ImageHelpers::saveAsPNGWithName(strip, path));
    EXPECT_EQ(QImageReader(path).format(), QByteArray("png"));
    // The target folder does not exist, so saving must report failure.
    EXPECT_FALSE(ImageHelpers::saveAsPNGWithName(strip, TestEnvironment::home() + QStringLiteral("/missing/x.png")));
}

// Saves a single-colour image in the test home folder and returns its path. Qt picks the file
// format from the suffix in `name`.
QString writeImage(const QString& name, const QColor& color, const QSize& size = QSize(20, 20))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = TestEnvironment::home() + QLatin1Char('/') + name;
    image.save(path);
    return path;
}

TEST_F(HelpersTest, PreviewsArePicturesOrTypeIcons)
{
    EXPECT_TRUE(
        QuickLook::imageWithPreviewOfFileAtPath(TestEnvironment::home() + QStringLiteral("/none"), QSize(64, 64), true)
            .isNull());
    const QString wide = writeImage(QStringLiteral("wide.png"), Qt::red, QSize(200, 100));
    const QImage picture = QuickLook::imageWithPreviewOfFileAtPath(wide, QSize(64, 64), true);
    // The proportions are kept: 200 x 100 fits into 64 x 64 at a factor of 0.32, giving 64 x 32.
    // The type icons below fill the whole square asked for.
    EXPECT_EQ(picture.size(), QSize(64, 32));
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(Qt::red));

    QFile text(TestEnvironment::home() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain words\n");
    text.close();
    EXPECT_EQ(QuickLook::imageWithPreviewOfFileAtPath(text.fileName(), QSize(48, 48), true).size(), QSize(48, 48));
    EXPECT_EQ(QuickLook::imageWithPreviewOfFileAtPath(TestEnvironment::home(), QSize(32, 32), true).size(),
              QSize(32, 32));
}

// Global because a Qt message handler is a plain function pointer, so the lambda installed below
// cannot capture anything.
std::vector<QString> g_warnings;

TEST_F(HelpersTest, StackedThumbnailPutsTheFirstFileOnTopAndRunsOffTheMainThread)
{
    const QString red = writeImage(QStringLiteral("red.png"), Qt::red, QSize(200, 200));
    const QString green = writeImage(QStringLiteral("green.png"), Qt::green, QSize(200, 200));
    const QString blue = writeImage(QStringLiteral("blue.png"), Qt::blue, QSize(200, 200));
    QFile text(TestEnvironment::home() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    const QList<QUrl> four = {QUrl::fromLocalFile(red), QUrl::fromLocalFile(green), QUrl::fromLocalFile(blue),
                              QUrl::fromLocalFile(text.fileName())};

    g_warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                g_warnings.push_back(m);
        });
    QImage stacked;
    // Qt warns about some GUI work done outside the main thread, and the handler collects such
    // messages. The join must come before `stacked` and the warnings are read, since the worker
    // writes both.
    std::thread worker([&] { stacked = QuickLook::generateThumbnail(four); });
    worker.join();
    qInstallMessageHandler(previous);
    // GoogleTest evaluates the streamed part only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front().toStdString();

    // Four files: step 22, side 84; the k-th sits (k - 1) x 22 up and right of the lower left.
    ASSERT_EQ(stacked.size(), QSize(150, 150));
    // Three steps and one side fill the picture: 3 x 22 + 84 = 150. The first file covers x 0 to
    // 84 and y 66 to 150. Point (70, 80) lies in all four squares, (100, 40) only in the third and
    // fourth, and (5, 60) just above the first.
    EXPECT_EQ(stacked.pixelColor(5, 145), QColor(Qt::red));
    EXPECT_EQ(stacked.pixelColor(70, 80), QColor(Qt::red));   // the first lies on top
    EXPECT_EQ(stacked.pixelColor(100, 40), QColor(Qt::blue)); // the third above the fourth
    EXPECT_EQ(stacked.pixelColor(5, 60).alpha(), 0);

    // Two files: step 26, side 124.
    const QImage two = QuickLook::generateThumbnail({QUrl::fromLocalFile(red), QUrl::fromLocalFile(green)});
    EXPECT_EQ(two.pixelColor(10, 140), QColor(Qt::red));
    EXPECT_EQ(two.pixelColor(140, 10), QColor(Qt::green));
    // Both squares end at 124 on one axis, the red one in x and the green one in y, so this corner
    // stays transparent.
    EXPECT_EQ(two.pixelColor(140, 140).alpha(), 0);

    const QImage none = QuickLook::generateThumbnail({});
    EXPECT_EQ(none.size(), QSize(150, 150));
    EXPECT_EQ(none.pixelColor(75, 75).alpha(), 0);
}

// A view without an opacity effect counts as fully opaque, because a finished fade takes its
// effect away.
double shownOpacity(QWidget& view)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

TEST_F(HelpersTest, FadesHideAndShowOverHalfASecond)
{
    Scheduler& clock = Scheduler::shared();
    QWidget window;
    auto* view = new QWidget(&window);
    // A child widget reports itself visible only while its window is shown.
    window.show();

    Fade::setHidden(view, true, true);
    clock.advance(0.25);
    // The view stays visible while it fades out and is hidden only at the end, 0.55 seconds in at
    // the next step.
    EXPECT_TRUE(view->isVisible());
    EXPECT_NEAR(shownOpacity(*view), 0.5, 0.05);
    clock.advance(0.3);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->graphicsEffect(), nullptr);

    Fade::setHidden(view, false, true);
    EXPECT_TRUE(view->isVisible());
    EXPECT_NEAR(shownOpacity(*view), 0.0, 1e-9);
    clock.advance(0.1);
    // A hide without fade cuts the running fade short.
    Fade::setHidden(view, true, false);
    EXPECT_FALSE(view->isVisible());
    // Goes well past the end of the interrupted fade, which would otherwise have a chance to
    // change the view again.
    clock.advance(1);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->graphicsEffect(), nullptr);
    Fade::setHidden(view, false, false);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(HelpersTest, KeyFieldSelectsItsWholeContent)
{
    AutoSelectingNSTextField field;
    field.setText(QStringLiteral("abc"));
    field.setCursorPosition(1);
    EXPECT_TRUE(field.selectedText().isEmpty());
    // The selection is deferred, so it is still empty above; advancing by zero runs what is
    // already due.
    Scheduler::shared().advance(0);
    EXPECT_EQ(field.selectedText(), QStringLiteral("abc"));

    // Exactly the first character is left as it is.
    field.setText(QStringLiteral("K"));
    field.setSelection(0, 1);
    Scheduler::shared().advance(0);
    EXPECT_EQ(field.selectionStart(), 0);
    EXPECT_EQ(field.selectedText(), QStringLiteral("K"));
}

TEST_F(HelpersTest, OneCharacterFormatterUpperCasesAndRefuses)
{
    QLineEdit field;
    auto* formatter = new MaxLengthTextFieldFormatter(&field);
    EXPECT_EQ(formatter->maxLength(), 1);
    field.setValidator(formatter);
    QTest::keyClicks(&field, QStringLiteral("a"));
    EXPECT_EQ(field.text(), QStringLiteral("A"));
    QTest::keyClicks(&field, QStringLiteral("b"));
    EXPECT_EQ(field.text(), QStringLiteral("A"));
    // Emptied first, so that the blank is refused for being a blank and not for exceeding the
    // length of one.
    field.clear();
    QTest::keyClicks(&field, QStringLiteral(" "));
    EXPECT_EQ(field.text(), QString());

    struct Case {
        QString proposed;
        QValidator::State state;
        QString shown;
    };
    formatter->setMaxLength(2);
    const Case cases[] = {
        {QStringLiteral("x"), QValidator::Acceptable, QStringLiteral("X")},
        {QStringLiteral("7"), QValidator::Acceptable, QStringLiteral("7")},
        {QStringLiteral("ab"), QValidator::Acceptable, QStringLiteral("AB")},
        {QStringLiteral("abc"), QValidator::Invalid, QStringLiteral("abc")},
        {QStringLiteral(" "), QValidator::Invalid, QStringLiteral(" ")},
        {QStringLiteral(" a"), QValidator::Acceptable, QStringLiteral(" A")},
        {QStringLiteral("\u00df\u00df"), QValidator::Invalid, QStringLiteral("\u00df\u00df")}, // would become four
    };
    for (const Case& c : cases) {
        QString text = c.proposed;
        int pos = 0;
        EXPECT_EQ(formatter->validate(text, pos), c.state) << c.proposed.toStdString();
        EXPECT_EQ(text, c.shown);
    }
}

TEST_F(HelpersTest, PointingHandButtonShowsNoPressedLook)
{
    PointingHandButton button;
    button.setText(QStringLiteral("Get a key"));
    button.resize(120, 30);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // Grabbing renders the widget without showing it. Text and size stay fixed, so only the
    // pressed state could make the two pictures differ.
    const QImage up = button.grab().toImage();
    button.setDown(true);
    const QImage down = button.grab().toImage();
    EXPECT_EQ(up, down);

    QPushButton plain;
    plain.setText(QStringLiteral("Get a key"));
    plain.resize(120, 30);
    const QImage plainUp = plain.grab().toImage();
    plain.setDown(true);
    EXPECT_NE(plainUp, plain.grab().toImage()); // so the comparison above means something
}
} // namespace
