// A catalogue action of 50 MB downloaded by the real downloader from a local web server in another
// process: the growth of this process's resident memory while the archive arrives (target: at most
// 8 MB; the body goes into its file as it comes).

#include "BenchEnvironment.h"

#include "ActionDownloader.h"
#include "ActionUpdatesController.h"
#include "Catalogue.h"

#include "Alert.h"
#include "FileDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

const qint64 ArchiveSize = sized<qint64>(50, 2) * 1024 * 1024;
const int Rounds = sized(3, 1);

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool writeArchive(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Random bytes: nothing along the way can shrink them.
    std::vector<quint32> block(256 * 1024);
    for (qint64 written = 0; written < ArchiveSize; written += qint64(block.size() * sizeof(quint32))) {
        QRandomGenerator::global()->fillRange(block.data(), qsizetype(block.size()));
        file.write(reinterpret_cast<const char*>(block.data()), qint64(block.size() * sizeof(quint32)));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    QCoreApplication app(argc, argv);
    useBenchSettings(root.path());
    // The real clock: the download's timeout runs on it.
    Scheduler::shared().useFakeClock(false);
    // The archive is no zip: the installer's refusal is answered here.
    Alert::setResponder([](const Alert&) { return int(Alert::FirstButton); });

    const QString served = root.path() + QStringLiteral("/served");
    QDir().mkpath(served + QStringLiteral("/catalogue"));
    if (!writeArchive(served + QStringLiteral("/catalogue/Big.qvbundle"))) {
        std::fprintf(stderr, "could not write the archive\n");
        return 1;
    }
    const quint16 port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--directory"), served});
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            break;
        if (waited.elapsed() > 10000) {
            std::fprintf(stderr, "the web server did not start\n");
            return 1;
        }
        QThread::msleep(50);
    }
    UserDefaults::standard().setObject(QStringLiteral("http://127.0.0.1:%1/catalogue/").arg(port),
                                       Catalogue::BaseAddressKey);

    ActionDownloader downloader;
    std::vector<double> growths;
    for (int round = 0; round < Rounds; ++round) {
        const double before = residentMegabytes();
        double peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMegabytes()); });
        sampler.start(2);
        downloader.downloadAction(QStringLiteral("Big"));
        qint64 received = 0;
        while (downloader.downloadOperation()) {
            received = downloader.downloadOperation()->bytesReceived();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        sampler.stop();
        peak = std::max(peak, residentMegabytes());
        growths.push_back(peak - before);
        std::printf("round %d: %.1f MB resident before, %.1f MB at the peak (%lld bytes seen arriving)\n", round + 1,
                    before, peak, static_cast<long long>(received));
        // The installer's turn with the downloaded file.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    server.terminate();
    server.waitForFinished(5000);
    const double growth = median(growths);
    std::printf("memory growth while a 50 MB archive downloads: %.1f MB; target at most 8 MB: %s\n", growth,
                target(growth <= 8));
    return verdict();
}
