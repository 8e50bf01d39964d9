// The real program on a real X server (tests/with-xvfb-tray.sh), its window found and clicked with
// xdotool, as the program that moves items would start it.
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

QString overask()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/overask");
}

// The program's own choice of platform, as on a desktop (the tests themselves may run offscreen).
QProcessEnvironment desktopEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// What the screen shows within `area`.
QImage screenPicture(const QRect& area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The program's window once it shows, and its frame.
struct Window {
    QString id;
    QRect frame;
};

std::optional<Window> waitForWindow()
{
    QString id;
    TestEnvironment::waitUntil(
        [&id] {
            id = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Overask$")})
                     .section(QLatin1Char('\n'), 0, 0);
            return !id.isEmpty();
        },
        20000);
    if (id.isEmpty())
        return std::nullopt;
    const auto frameNow = [&id] {
        const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        QRect frame;
        for (const QString& line : shell.split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1);
            if (line.startsWith(QLatin1String("X=")))
                frame.moveLeft(value.toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                frame.moveTop(value.toInt());
            else if (line.startsWith(QLatin1String("WIDTH=")))
                frame.setWidth(value.toInt());
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                frame.setHeight(value.toInt());
        }
        return frame;
    };
    // It has finished drawing once it holds the focus it asks for and the screen shows the same
    // picture of it twice in a row, the focus drawn in.
    QRect frame;
    QImage last;
    const bool drawn = TestEnvironment::waitUntil(
        [&] {
            if (xdotool({QStringLiteral("getwindowfocus")}) != id) {
                last = QImage();
                return false;
            }
            frame = frameNow();
            const QImage picture = screenPicture(frame);
            const bool same = !last.isNull() && picture == last;
            last = picture;
            return same;
        },
        20000);
    if (!drawn)
        return std::nullopt;
    return Window{id, frame};
}

// Clicks the replace button, the last one in the window's bottom right corner.
void clickReplace(const Window& window)
{
    const QPoint p = window.frame.bottomRight() - QPoint(30, 18);
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    // The click goes where the server has the pointer.
    TestEnvironment::waitUntil(
        [&p] {
            const QString shell = xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
            return shell.contains(QStringLiteral("X=%1\n").arg(p.x())) &&
                   shell.contains(QStringLiteral("Y=%1\n").arg(p.y()));
        },
        20000);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

void stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

class OveraskX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under with-xvfb-tray.sh";
    }
};

TEST_F(OveraskX11Test, TheAnswerGoesToStandardOutputAndFailsWhereThatIsClosed)
{
    struct Case {
        const char* what;
        bool closeOutput;
        int exitCode;
        QByteArray output;
    };
    for (const Case& c :
         {Case{"standard output open", false, 0, "YES\n"}, Case{"standard output closed", true, 1, ""}}) {
        SCOPED_TRACE(c.what);
        QProcess process;
        process.setProcessEnvironment(desktopEnvironment());
        // The shell closes standard output before the program starts, as "overask item single >&-" does.
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                  c.closeOutput ? QStringLiteral("exec \"$0\" item single >&-")
                                                                : QStringLiteral("exec \"$0\" item single"),
                                                  overask()});
        ASSERT_TRUE(process.waitForStarted());
        const std::optional<Window> window = waitForWindow();
        ASSERT_TRUE(window) << process.readAllStandardError().toStdString();
        clickReplace(*window);
        const bool ended = process.waitForFinished(15000);
        EXPECT_TRUE(ended) << "the program must not hang";
        stop(process);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_EQ(process.readAllStandardOutput(), c.output);
    }
}

TEST_F(OveraskX11Test, ANameWithLineBreaksOrDirectionControlsShowsThemAndLeavesTheQuestionAsItIs)
{
    // Shows the question for a name and takes a picture of the window.
    const auto picture = [](const QString& name, QRect* frame) {
        QProcess process;
        process.setProcessEnvironment(desktopEnvironment());
        process.start(overask(), {name, QStringLiteral("multiple")});
        EXPECT_TRUE(process.waitForStarted());
        const std::optional<Window> window = waitForWindow();
        QImage image;
        if (window) {
            *frame = window->frame;
            image = screenPicture(window->frame);
        }
        stop(process);
        return image;
    };

    QRect plainFrame;
    const QImage plain = picture(QStringLiteral("report"), &plainFrame);
    ASSERT_FALSE(plain.isNull());

    QRect breaksFrame;
    picture(QString(QStringLiteral("line\n")).repeated(400), &breaksFrame);
    EXPECT_LE(breaksFrame.height(), plainFrame.height() + 40) << "the name stays on one line";

    // A direction control shows as a mark, and the rest of the name keeps its order: the window looks
    // exactly as for a name that spells the mark out.
    const struct {
        QString name;
        QString spelledOut;
    } disguises[] = {
        {QStringLiteral("report\u202E"), QStringLiteral("report[U+202E]")},
        {QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil[U+202E]txt.exe")},
        {QStringLiteral("\u2067evil\u200F.exe\u2069"), QStringLiteral("[U+2067]evil[U+200F].exe[U+2069]")},
    };
    for (const auto& d : disguises) {
        SCOPED_TRACE(d.spelledOut.toStdString());
        QRect disguisedFrame;
        const QImage disguised = picture(d.name, &disguisedFrame);
        QRect spelledFrame;
        const QImage spelled = picture(d.spelledOut, &spelledFrame);
        ASSERT_FALSE(disguised.isNull());
        EXPECT_EQ(disguisedFrame.size(), spelledFrame.size());
        EXPECT_TRUE(disguised == spelled) << "the name was reordered or its control hidden";
    }
}

} // namespace
