// The program's own objects on a real X server with a tray host: what waits for the tray icon.
#include "MainInterface.h"

#include "TestEnvironment.h"

#include "GridDatabase.h"
#include "SplashScreenController.h"
#include "StatusItem.h"
#include "UrlSchemeRegistration.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {
// Qt's widget that draws the tray icon.
QWidget* trayIconWidget()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->internalWinId())
            return widget;
    }
    return nullptr;
}

// Counts the drawings of a widget.
class PaintCount : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Whether the tray icon's window sits in another window than the root, as the X server tells.
bool iconInTray()
{
    if (QWidget* widget = trayIconWidget()) {
        QProcess info;
        info.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(widget->internalWinId())});
        info.waitForFinished(10000);
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        const QString root =
            QRegularExpression(QStringLiteral("Root window id: (0x[0-9a-f]+)")).match(text).captured(1);
        const QString parent =
            QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)")).match(text).captured(1);
        return !parent.isEmpty() && parent != root;
    }
    return false;
}
} // namespace

// The link registration reads every applications folder: it begins only once the tray holds the icon and
// the icon has been drawn there.
TEST(WiringTrayTest, TheLinkRegistrationBeginsOnlyOnceTheTrayHoldsTheIcon)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under with-xvfb-tray.sh";
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000))
        << "no tray host";
    // A later launch, so that the welcome window stays closed.
    GridDatabase::sharedGridDatabase().loadDatabase();
    GridDatabase::resetSharedGridDatabase();
    UserDefaults::standard().setObject(QVariantMap{{SplashScreenController::UpdatesVersion, true}},
                                       SplashScreenController::ShownUpdatesKey);

    MainInterface program;
    ASSERT_NE(program.statusItem().statusItem(), nullptr) << "the icon is in the tray";
    PaintCount paints;
    ASSERT_NE(trayIconWidget(), nullptr);
    trayIconWidget()->installEventFilter(&paints);
    std::optional<bool> inTrayAtStart;
    std::optional<int> paintsAtStart;
    QObject::connect(&program.urlSchemeRegistration(), &UrlSchemeRegistration::started, [&] {
        inTrayAtStart = iconInTray();
        paintsAtStart = paints.count;
    });
    QSignalSpy finished(&program.urlSchemeRegistration(), &UrlSchemeRegistration::finished);
    program.applicationDidFinishLaunching(LaunchArguments());

    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !finished.isEmpty(); }, 60000));
    ASSERT_TRUE(inTrayAtStart.has_value());
    EXPECT_TRUE(*inTrayAtStart);
    EXPECT_GT(*paintsAtStart, 0) << "it began before the icon was drawn";
    EXPECT_TRUE(program.statusItem().isShown());
}
