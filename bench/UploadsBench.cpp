// 200 MB through the shipped "FTP Upload" and "Amazon S3" actions, each run as a real task through the
// runner, against curl sending the same file to the same local server in the same run:
// (a) rate: the action's at least 0.9 of curl's, from the task's run to the script's end (for FTP, whose
//     action starts a second program for the transfer, with each way's start cost taken off);
// (b) memory: the script's peak resident memory under 64 MB: the high-water marks (VmHWM) of the runner
//     and of every process it starts, read from /proc every 10 ms while the task runs, added up.
// Each way is also timed with a one-byte file right after each large one, and the rates without those
// start costs are printed too (the action starts an interpreter before its transfer; on loopback that
// start is not small): the median of each round's large time less its one-byte time, so that both
// times of a difference were taken under the same load of the machine.
// The servers are the ones the upload tests use (pyftpdlib; s3rver over TLS); a missing one skips its part.
// Usage: bench_uploads [rounds] (default 3); QV_BENCH_ONLY=f or s runs one part.

#include "BenchEnvironment.h"

#include "ActionFileParser.h"
#include "NotificationCenter.h"
#include "OptionPanels.h"
#include "Task.h"
#include "TasksController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// QV_BENCH_MB sets another size, to look at the fixed costs.
const qint64 FileBytes = qEnvironmentVariableIntValue("QV_BENCH_MB") > 0
                             ? qEnvironmentVariableIntValue("QV_BENCH_MB") * 1024LL * 1024
                             : sized<qint64>(200, 2) * 1024 * 1024;
constexpr double RateTarget = 0.9;
constexpr double MemoryTargetMb = 64;
const QString FtpUser = QStringLiteral("bench");
const QString FtpPassword = QStringLiteral("bench pass");
const QString S3Key = QStringLiteral("S3RVER");
const QString S3Bucket = QStringLiteral("bench-bucket");

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "bench_uploads: %s\n", qPrintable(what));
    giveUp();
}

bool writeRandomFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(26);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < FileBytes; written += block.size()) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / qsizetype(sizeof(quint64)); ++i)
            words[i] = random();
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

QList<QByteArray> procLines(qint64 pid, const char* file)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
}

qint64 statusKb(qint64 pid, const QByteArray& field)
{
    for (const QByteArray& line : procLines(pid, "status")) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QString commandName(qint64 pid)
{
    const QList<QByteArray> lines = procLines(pid, "comm");
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.first());
}

// The children of a process, from each of its threads' list (cheap: no walk through all of /proc).
std::vector<qint64> childrenOf(qint64 pid)
{
    std::vector<qint64> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks + QLatin1Char('/') + thread + QStringLiteral("/children"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : list.readAll().split(' ')) {
            if (const qint64 id = child.trimmed().toLongLong(); id > 0)
                children.push_back(id);
        }
    }
    return children;
}

// Watches the processes this program starts, but the servers, on a thread of its own: each one's
// resident high-water mark.
class TreeMemory {
public:
    explicit TreeMemory(std::vector<qint64> ignored) : m_ignored(std::move(ignored))
    {
        m_thread = QThread::create([this] {
            while (!m_stop) {
                sample();
                QThread::msleep(10);
            }
            sample();
        });
        m_thread->start();
    }
    ~TreeMemory()
    {
        m_stop = true;
        m_thread->wait();
        delete m_thread;
    }
    double peakProcessMb() const
    {
        qint64 peak = 0;
        for (const auto& [pid, seen] : m_highWater)
            peak = std::max(peak, seen.second);
        return double(peak) / 1024.0;
    }
    // The high-water marks added up: at no moment did the processes together hold more.
    double highWaterSumMb() const
    {
        qint64 sum = 0;
        for (const auto& [pid, seen] : m_highWater)
            sum += seen.second;
        return double(sum) / 1024.0;
    }
    QString processes() const
    {
        QStringList names;
        for (const auto& [pid, seen] : m_highWater)
            names << QStringLiteral("%1 %2 MB").arg(seen.first).arg(double(seen.second) / 1024.0, 0, 'f', 1);
        return names.join(QStringLiteral(", "));
    }

private:
    void sample()
    {
        std::vector<qint64> pending = childrenOf(getpid());
        while (!pending.empty()) {
            const qint64 pid = pending.back();
            pending.pop_back();
            if (std::find(m_ignored.begin(), m_ignored.end(), pid) != m_ignored.end())
                continue;
            for (qint64 child : childrenOf(pid))
                pending.push_back(child);
            const qint64 hwm = statusKb(pid, "VmHWM:");
            // The name it has now: a child starts under its parent's name until it runs its program.
            auto& seen = m_highWater[pid];
            if (const QString name = commandName(pid); !name.isEmpty())
                seen.first = name;
            seen.second = std::max(seen.second, hwm);
        }
    }

    std::vector<qint64> m_ignored;
    std::map<qint64, std::pair<QString, qint64>> m_highWater;
    std::atomic<bool> m_stop = false;
    QThread* m_thread = nullptr;
};

struct ActionRun {
    // Until the script ended (the upload done, its address handed over), and until the task engine
    // said the task finished (a set 0.2 s after the script's end).
    double scriptSeconds = 0;
    double seconds = 0;
    QString lastCommand;
    QString lastMessage;
    double peakProcessMb = 0;
    double highWaterSumMb = 0;
    QString processes;
};

// Drops the file on the shipped action (no tile: the login travels in the variables, as for a
// connection test) and waits for the task's end.
ActionRun runAction(const QString& type, const QString& file, QVariantMap variables, std::vector<qint64> servers)
{
    const ActionFilePtr action = ActionFileParser::sharedActionFileParser().getActionWithType(type);
    if (!action)
        fail(QStringLiteral("the action \"%1\" is not installed").arg(type));
    variables.insert(QStringLiteral("dragged_type"), QStringLiteral("files"));
    auto task = Task::create();
    task->setActionFile(action);
    task->setEvent(QStringLiteral("dragged"));
    task->setItems({file});
    task->setVariables(variables);

    ActionRun result;
    QObject observer;
    bool finished = false;
    NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("QVTaskFinished"), nullptr, [&](const Notification& n) {
            if (n.userInfo.value(QStringLiteral("task")).value<Task*>() != task.get())
                return;
            finished = true;
            result.lastCommand = n.userInfo.value(QStringLiteral("lastCommand")).toString();
            result.lastMessage = n.userInfo.value(QStringLiteral("lastMessage")).toString();
        });
    {
        const std::vector<qint64> ignored = servers;
        TreeMemory memory(std::move(servers));
        QElapsedTimer clock;
        clock.start();
        task->run();
        QEventLoop loop;
        QTimer poll;
        bool started = false;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            std::vector<qint64> script = childrenOf(getpid());
            std::erase_if(script,
                          [&](qint64 pid) { return std::find(ignored.begin(), ignored.end(), pid) != ignored.end(); });
            started = started || !script.empty();
            if (started && script.empty() && result.scriptSeconds == 0)
                result.scriptSeconds = double(clock.nsecsElapsed()) / 1e9;
            if (finished && !TasksController::sharedTasksController().hasTasks())
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        result.seconds = double(clock.nsecsElapsed()) / 1e9;
        QThread::msleep(20);
        result.peakProcessMb = memory.peakProcessMb();
        result.highWaterSumMb = memory.highWaterSumMb();
        result.processes = memory.processes();
    }
    NotificationCenter::defaultCenter().removeObserver(&observer);
    return result;
}

double runCurl(const QStringList& arguments, const QByteArray& config = {})
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                           QStringLiteral("--config"), QStringLiteral("-")} +
                   arguments);
    curl.write(config);
    curl.closeWriteChannel();
    if (!curl.waitForFinished(300000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        fail(QStringLiteral("curl failed: ") + QString::fromUtf8(curl.readAll()));
    return double(clock.nsecsElapsed()) / 1e9;
}

QString readLine(QProcess& process, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}

void stop(QProcess& process)
{
    process.closeWriteChannel();
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool runQuietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool available(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Both ways alternate, `rounds` each, with the large file and then with a one-byte file (the start
// costs); prints the medians and the verdicts.
enum class Judged { WholeRun, WithoutStarts };

void compare(const char* title, Judged judged, int rounds, const QString& file, const QString& small,
             const std::function<double(int, const QString&)>& curlRound,
             const std::function<ActionRun(int, const QString&)>& actionRound)
{
    std::vector<double> curlTimes, actionTimes, notifiedTimes, curlStarts, actionStarts, curlDifferences,
        actionDifferences;
    double peakProcess = 0, peakSum = 0;
    QString processes;
    const double megabytes = double(FileBytes) / (1024.0 * 1024.0);
    for (int round = 0; round < rounds; ++round) {
        curlTimes.push_back(curlRound(round, file));
        const ActionRun run = actionRound(round, file);
        actionTimes.push_back(run.scriptSeconds);
        notifiedTimes.push_back(run.seconds);
        if (run.peakProcessMb > peakProcess)
            processes = run.processes;
        peakProcess = std::max(peakProcess, run.peakProcessMb);
        peakSum = std::max(peakSum, run.highWaterSumMb);
        curlStarts.push_back(curlRound(round, small));
        actionStarts.push_back(actionRound(round, small).scriptSeconds);
        curlDifferences.push_back(curlTimes.back() - curlStarts.back());
        actionDifferences.push_back(actionTimes.back() - actionStarts.back());
    }
    const double curlRate = megabytes / median(curlTimes);
    const double actionRate = megabytes / median(actionTimes);
    // The same with each way's time for one byte taken off: the rate of the transfer itself. A
    // difference of no time at all says that the start could not be told apart from the transfer.
    const double curlDifference = median(curlDifferences);
    const double actionDifference = median(actionDifferences);
    const bool separated = curlDifference > 0 && actionDifference > 0;
    const double curlTransfer = separated ? megabytes / curlDifference : 0;
    const double actionTransfer = separated ? megabytes / actionDifference : 0;
    const double share = judged == Judged::WholeRun ? actionRate / curlRate
                         : separated                ? actionTransfer / curlTransfer
                                                    : 0;
    const bool rateMet = share >= RateTarget;
    const bool memoryMet = peakSum < MemoryTargetMb;
    std::printf("%s, %.0f MB, medians of %d rounds\n", title, megabytes, rounds);
    std::printf("    curl:                       %8.1f MB/s (%.2f s)\n", curlRate, median(curlTimes));
    std::printf("    the action:                 %8.1f MB/s (%.2f s) = %.2f of curl", actionRate, median(actionTimes),
                actionRate / curlRate);
    if (judged == Judged::WholeRun)
        std::printf("; target at least %.1f: %s\n", RateTarget, target(rateMet));
    else
        std::printf("\n");
    std::printf("      (until the task engine said it finished, 0.2 s after the script's end: %.2f s, %.2f of curl)\n",
                median(notifiedTimes), median(curlTimes) / median(notifiedTimes));
    std::printf("    one byte: curl %.2f s, the action %.2f s; ", median(curlStarts), median(actionStarts));
    if (separated)
        std::printf("without them (each round's large time less its one-byte time): curl %.1f MB/s (%.2f s), the "
                    "action %.1f MB/s (%.2f s) = %.2f of curl",
                    curlTransfer, curlDifference, actionTransfer, actionDifference, actionTransfer / curlTransfer);
    else
        std::printf("without them: NOT told apart (a round's one-byte time was as long as its large one: curl %.2f s, "
                    "the action %.2f s left)",
                    curlDifference, actionDifference);
    if (judged == Judged::WithoutStarts)
        std::printf("; target at least %.1f: %s\n", RateTarget, target(rateMet));
    else
        std::printf("\n");
    std::printf("    script's peak memory (its processes' high-water marks added): %.1f MB; target under %.0f MB: %s\n",
                peakSum, MemoryTargetMb, target(memoryMet));
    std::printf("    largest single process:     %8.1f MB (%s)\n", peakProcess, qPrintable(processes));
}

void benchFtp(const QString& root, const QString& file, const QString& small, int rounds)
{
    if (!available(QStringLiteral("curl")) ||
        !runQuietly(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")})) {
        std::printf("FTP Upload: SKIPPED: curl or python3-pyftpdlib is not installed\n");
        return;
    }
    const QString folder = root + QStringLiteral("/ftp");
    QDir().mkpath(folder);
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QV_SOURCE_DIR "/tests/harness/servers/ftp_server.py"), FtpUser, FtpPassword, folder});
    const QString port = readLine(server);
    if (port.toInt() == 0)
        fail(QStringLiteral("the FTP server did not start"));
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(port);
    const QByteArray login = QStringLiteral("user = \"%1:%2\"\n").arg(FtpUser, FtpPassword).toUtf8();
    const auto clean = [&] {
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + QLatin1Char('/') + name);
    };
    compare(
        "FTP Upload against curl -T", Judged::WithoutStarts, rounds, file, small,
        [&](int round, const QString& path) {
            clean();
            return runCurl({QStringLiteral("--upload-file"), path, base + QStringLiteral("curl-%1.bin").arg(round)},
                           login);
        },
        [&](int, const QString& path) {
            clean();
            const ActionRun run = runAction(QStringLiteral("FTP Upload"), path,
                                            {{QStringLiteral("server"), QStringLiteral("127.0.0.1")},
                                             {QStringLiteral("port"), port},
                                             {QStringLiteral("username"), FtpUser},
                                             {QStringLiteral("password"), FtpPassword}},
                                            {server.processId()});
            if (run.lastCommand != QLatin1String("URL") ||
                QFileInfo(folder + QLatin1Char('/') + QFileInfo(path).fileName()).size() != QFileInfo(path).size())
                fail(QStringLiteral("the FTP upload failed: %1 %2").arg(run.lastCommand, run.lastMessage));
            return run;
        });
    clean();
    stop(server);
}

void benchS3(const QString& root, const QString& file, const QString& small, int rounds)
{
    if (!available(QStringLiteral("s3rver")) || !available(QStringLiteral("openssl")) ||
        !available(QStringLiteral("curl"))) {
        std::printf("Amazon S3: SKIPPED: s3rver (npm), openssl or curl is not installed\n");
        return;
    }
    const QString dir = root + QStringLiteral("/s3");
    QDir().mkpath(dir);
    const QString cert = dir + QStringLiteral("/cert.pem");
    if (!runQuietly(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                     dir + QStringLiteral("/key.pem"), QStringLiteral("-out"), cert, QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                     QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")}))
        fail(QStringLiteral("openssl could not make the server's certificate"));
    // The script's TLS trusts this server's certificate.
    qputenv("SSL_CERT_FILE", cert.toUtf8());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("s3rver"),
                 {QStringLiteral("-d"), dir + QStringLiteral("/data"), QStringLiteral("-a"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("--key"),
                  dir + QStringLiteral("/key.pem"), QStringLiteral("--cert"), cert,
                  QStringLiteral("--configure-bucket"), S3Bucket});
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QString port;
    for (int i = 0; i < 5 && port.isEmpty() && server.state() != QProcess::NotRunning; ++i)
        port = listening.match(readLine(server)).captured(1);
    if (port.isEmpty())
        fail(QStringLiteral("s3rver did not start"));
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString objects = dir + QStringLiteral("/data/") + S3Bucket;
    const auto clean = [&] {
        for (const QString& name : QDir(objects).entryList(QDir::Files))
            QFile::remove(objects + QLatin1Char('/') + name);
    };
    compare(
        "Amazon S3 against curl --aws-sigv4 -T", Judged::WholeRun, rounds, file, small,
        [&](int round, const QString& path) {
            clean();
            // Signed headers, the body unsigned (the server wants the header), no wait for a
            // "100 Continue" the server never sends.
            return runCurl({QStringLiteral("--cacert"), cert, QStringLiteral("--aws-sigv4"),
                            QStringLiteral("aws:amz:us-east-1:s3"), QStringLiteral("--header"),
                            QStringLiteral("x-amz-content-sha256: UNSIGNED-PAYLOAD"), QStringLiteral("--header"),
                            QStringLiteral("Expect:"), QStringLiteral("--upload-file"), path,
                            QStringLiteral("https://%1/%2/curl-%3.bin").arg(endpoint, S3Bucket).arg(round)},
                           QStringLiteral("user = \"%1:%1\"\n").arg(S3Key).toUtf8());
        },
        [&](int, const QString& path) {
            clean();
            const ActionRun run =
                runAction(QStringLiteral("Amazon S3"), path,
                          {{QStringLiteral("server"), endpoint},
                           {QStringLiteral("access_key_id"), S3Key},
                           {QStringLiteral("access_secret"), S3Key},
                           {QStringLiteral("bucket_name"), S3Bucket},
                           {QStringLiteral("root_url"), QStringLiteral("https://%1/%2").arg(endpoint, S3Bucket)}},
                          {server.processId()});
            if (run.lastCommand != QLatin1String("URL"))
                fail(QStringLiteral("the bucket upload failed: %1 %2").arg(run.lastCommand, run.lastMessage));
            return run;
        });
    clean();
    stop(server);
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    QApplication app(argc, argv);
    UserDefaults::resetStandard(root.path() + QStringLiteral("/settings.ini"));
    registerOptionPanels();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : sized(3, 1);
    const QString file = root.path() + QStringLiteral("/upload.bin");
    const QString small = root.path() + QStringLiteral("/byte.bin");
    QFile byte(small);
    if (!writeRandomFile(file) || !byte.open(QIODevice::WriteOnly) || byte.write("x", 1) != 1)
        fail(QStringLiteral("cannot write the files to upload"));
    byte.close();

    printLoad("at the start");
    const QByteArray only = qgetenv("QV_BENCH_ONLY");
    if (only.isEmpty() || only.contains('f'))
        benchFtp(root.path(), file, small, rounds);
    if (only.isEmpty() || only.contains('s'))
        benchS3(root.path(), file, small, rounds);
    printLoad("at the end");
    return verdict();
}
