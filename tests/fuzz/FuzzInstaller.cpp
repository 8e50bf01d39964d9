// The installer on arbitrary archive bytes: whatever the archive holds, nothing may appear
// outside the user actions folder, the unpacking folder must be gone afterwards, and what is
// installed is one plain item without links or special files.

#include "ActionFilesController.h"

#include "Alert.h"
#include "BundleLocator.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

void check(bool condition, const char* what, const QString& path = QString())
{
    if (!condition) {
        std::fprintf(stderr, "installer invariant broken: %s %s\n", what, qPrintable(path));
        std::abort();
    }
}

// Each run starts a thread and touches the file system, so the test command's run count is
// lowered to this; QV_FUZZ_INSTALLER_RUNS chooses another limit.
constexpr long DefaultRunLimit = 3000;

// A memory-backed folder when there is one: most of a run is file system work.
QString baseFolder()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

// A root folder holding the archive and the sandbox that is the program's home and temporary
// folder. An entry that escaped the unpacking folder by a few levels lands in the root.
struct Sandbox {
    Sandbox() : root(baseFolder() + QStringLiteral("/qvfuzz-installer-XXXXXX"))
    {
        check(root.isValid(), "a root folder");
        home = root.path() + QStringLiteral("/sandbox/home");
        temporary = root.path() + QStringLiteral("/sandbox/tmp");
        archive = root.path() + QStringLiteral("/input/Fuzzed.qvbundle");
        for (const QString& folder : {home, temporary, root.path() + QStringLiteral("/input")})
            QDir().mkpath(folder);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        qputenv("TMPDIR", QFile::encodeName(temporary));
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        BundleLocator::setResourcesPath(root.path() + QStringLiteral("/sandbox/resources"));
        Log::setSink([](const QString&) {});
        Alert::setResponder([](const Alert&) { return int(Alert::FirstButton); });
        installer = std::make_unique<ActionFilesController>();
        userActions = QDir(home + QStringLiteral("/.local/share/Quorvane 3/Actions")).absolutePath();
    }

    QTemporaryDir root;
    QString home;
    QString temporary;
    QString archive;
    QString userActions;
    int argc = 1;
    char name[16] = "fuzz_installer";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<ActionFilesController> installer;
};

Sandbox& sandbox()
{
    static Sandbox s;
    return s;
}

bool isInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

void checkTree(const Sandbox& s)
{
    const QString root = s.root.path();
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int installed = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        check(::lstat(QFile::encodeName(path).constData(), &st) == 0, "a listed entry exists", path);
        if (isInside(path, s.userActions) && path != s.userActions) {
            check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "only files and folders are installed", path);
            check(!(st.st_mode & (S_ISUID | S_ISGID | S_IWOTH)), "no set-id bits or write access for others", path);
            if (it.fileInfo().path() == s.userActions) {
                ++installed;
                check(!it.fileName().startsWith(QLatin1Char('.')), "an installed action is not hidden", path);
            }
            continue;
        }
        // Only the folders on the way to the actions folder, the archive and the empty
        // temporary folder; nothing else anywhere.
        const bool allowed = path == s.archive || isInside(s.userActions, path) || path == s.temporary ||
                             path == root + QStringLiteral("/input");
        check(allowed, "nothing appears outside the actions folder", path);
    }
    check(installed <= 1, "at most one installed action");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QByteArray configured = qgetenv("QV_FUZZ_INSTALLER_RUNS");
    const long limit = configured.isEmpty() ? DefaultRunLimit : configured.toLong();
    static std::string limited = "-runs=" + std::to_string(limit);
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strncmp(arg, "-runs=", 6) == 0 && (std::atol(arg + 6) > limit || std::atol(arg + 6) < 0))
            (*argv)[i] = limited.data();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Sandbox& s = sandbox();
    QFile input(s.archive);
    check(input.open(QIODevice::WriteOnly | QIODevice::Truncate), "the archive is written");
    input.write(reinterpret_cast<const char*>(data), qint64(size));
    input.close();

    s.installer->addActionBundleOrScriptWithPath(s.archive, true);
    while (s.installer->isAlreadyInstallingAction())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    check(s.installer->unzipProgress() == nullptr, "the progress window is gone");

    checkTree(s);
    QDir(s.userActions).removeRecursively();
    return 0;
}
