#pragma once

#include "Alert.h"
#include "OpenPanel.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// Every test runs with its own temporary HOME and XDG folders, fresh user defaults, the real
// clock, an alert responder that records each alert and answers its first button, and an open
// panel responder that records each panel and cancels it.
namespace TestEnvironment {

class Listener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& info) override;
    void OnTestEnd(const testing::TestInfo& info) override;

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

// The temporary HOME of the running test.
QString home();
// The source tree.
QString sourcePath();
// tests/fixtures in the source tree.
QString fixturesPath();
// The build folder (for screenshots and rendered images).
QString buildPath();

struct ShownAlert {
    Alert::Style style;
    QString title;
    QString text;
    QStringList buttons;
};
// Alerts shown since the test started, in order.
const std::vector<ShownAlert>& alerts();
// Answers for the next alerts, consumed in order; after them the first button is answered.
void scriptAlertAnswers(std::vector<int> answers);

// Open panels shown since the test started, in order.
const std::vector<OpenPanel>& openPanels();
// Answers for the next open panels, consumed in order (nothing = Cancel); after them every panel
// is cancelled.
void scriptOpenPanelAnswers(std::vector<std::optional<QStringList>> answers);

// Writes a file, making its folder; fails the test when it can't.
void writeFile(const QString& path, const QByteArray& bytes);
// A file's bytes; empty when it can't be read.
QByteArray readFile(const QString& path);

// Runs the event loop until `done` answers true or `timeoutMs` passes; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Every tile's icon decoded on worker threads: hundreds of tiles take long on two loaded cores in the
// sanitizer build.
inline constexpr int IconsDecodedTimeoutMs = 180000;

// Kills (SIGKILL, as a crash or the memory killer would end them) the web engine's page processes
// of this process: those its zygote processes forked; answers how many.
int killWebPageProcesses();
// For a test that mounts small file systems (to fill a disk): true inside a process of its own user and
// mount namespace, where it may mount. Otherwise the running test is run again in a child process in
// such namespaces, its result checked here (skipped where the system has no user namespaces), and the
// answer is false: the caller returns.
bool inOwnMountNamespace();

// Inside inOwnMountNamespace(): a file system of 64 KB mounted over `folder` (made when missing) for as
// long as this lives; the test fails when it can't be mounted.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    // Fills the disk to the last byte with a file "filler".
    void fill() const;

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace TestEnvironment
