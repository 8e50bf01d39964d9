// A catalogue action of 50 MB downloaded by the real downloader from a local web server in another
// process: the growth of this process's resident memory while the archive arrives (target: at most
// 8 MB; the body goes into its file as it comes). Then a compressed answer that unpacks to 1 GB, past
// the most an action may unpack to: the growth while it is unpacked and stopped (target: at most 64 MB).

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

// Counted in 64 bits: 50 MB here is 52,428,800 bytes.
const qint64 ArchiveSize = sized<qint64>(50, 2) * 1024 * 1024;
const int Rounds = sized(3, 1);

// Takes the VmRSS line of Linux's process status, drops the label and the blanks, and turns its
// first word from kB into MB: 51200 kB gives 50.0. Returns 0 if the file cannot be opened or has
// no such line.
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

// Port 0 lets the system choose a free one. The probe stops listening when it goes out of scope,
// which leaves the number for the Python server to bind.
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
    // A block is 262,144 numbers of 4 bytes, thus 1 MB, and 50 turns fill the archive. The size
    // has to stay a multiple of the block, or the last turn would write past it.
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

    // The downloader is given the name Big and an address ending in /catalogue/, so the archive
    // has to lie in a folder of that name under the served one.
    const QString served = root.path() + QStringLiteral("/served");
    QDir().mkpath(served + QStringLiteral("/catalogue"));
    if (!writeArchive(served + QStringLiteral("/catalogue/Big.qvbundle"))) {
        std::fprintf(stderr, "could not write the archive\n");
        return 1;
    }
    const quint16 port = freePort();
    QProcess server;
    // The server's error output goes straight to this program's own, where a failed start can be
    // read.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--directory"), served});
    QElapsedTimer waited;
    waited.start();
    // start returns before Python listens, so the port is tried until it answers, for about 10
    // seconds at most. A refused connection fails at once, hence the pause between tries.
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
    // Has to be set before the first download, which would otherwise go to the catalogue's usual
    // address.
    UserDefaults::standard().setObject(QStringLiteral("http://127.0.0.1:%1/catalogue/").arg(port),
                                       Catalogue::BaseAddressKey);

    ActionDownloader downloader;
    // The peak growth of resident memory while the downloader fetches `name`.
    const auto download = [&](const QString& name, int round) {
        // Taken anew for each download, so that memory an earlier round left behind does not count
        // as growth.
        const double before = residentMegabytes();
        double peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMegabytes()); });
        // The timer runs in this thread and fires only while the loop below processes events, so a
        // sample falls between two pieces of the download's work, not inside one.
        sampler.start(2);
        downloader.downloadAction(name);
        qint64 received = 0;
        // The downloader holds its operation while the download runs, and the loop ends once there
        // is none. The count is the last one seen before that, so it can be lower than the full
        // size.
        while (downloader.downloadOperation()) {
            received = downloader.downloadOperation()->bytesReceived();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        sampler.stop();
        // One more sample after the timer has stopped, for what the last events added.
        peak = std::max(peak, residentMegabytes());
        std::printf("%s round %d: %.1f MB resident before, %.1f MB at the peak (%lld bytes seen arriving)\n",
                    qPrintable(name), round + 1, before, peak, static_cast<long long>(received));
        // The installer's turn with the downloaded file.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The peak was settled before the installer's turn, so memory used by the installer is not
        // in the result.
        return peak - before;
    };
    std::vector<double> growths;
    for (int round = 0; round < Rounds; ++round)
        growths.push_back(download(QStringLiteral("Big"), round));
    server.terminate();
    server.waitForFinished(5000);
    // The middle of three rounds, so that one odd round does not decide the result.
    const double growth = median(growths);
    std::printf("memory growth while a 50 MB archive downloads: %.1f MB; target at most 8 MB: %s\n", growth,
                target(growth <= 8));

    // A server that compresses what it sends, whether asked or not.
    const QString bomb = served + QStringLiteral("/bomb.gz");
    QProcess gzip;
    // The path is handed to the shell as $0 and not put into the command's text, so it needs no
    // escaping. 1024 MB of zeros shrink about a thousandfold, which keeps the file itself small.
    gzip.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"),
                QStringLiteral("head -c %1 /dev/zero | gzip -c > \"$0\"").arg(sized<qint64>(1024, 64) * 1024 * 1024),
                bomb});
    // Waits without a time limit, because the server reads the whole file when it starts and must
    // not find half of it.
    gzip.waitForFinished(-1);
    const quint16 bombPort = freePort();
    QProcess compressing;
    compressing.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // After -c, the port is argument 1 and the file argument 2. The body is read before the server
    // listens, so a port that answers has its data ready. Any path gets the same answer, so the
    // name Bomb needs no file. Each request has its own thread, so a download broken off does not
    // hold up the next.
    compressing.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import http.server, sys
body = open(sys.argv[2], 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'application/zip')
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *arguments):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)"),
                                                  QString::number(bombPort), bomb});
    // The 10 seconds count afresh for the second server.
    waited.restart();
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, bombPort);
        if (probe.waitForConnected(200))
            break;
        if (waited.elapsed() > 10000) {
            std::fprintf(stderr, "the compressing web server did not start\n");
            return 1;
        }
        QThread::msleep(50);
    }
    UserDefaults::standard().setObject(QStringLiteral("http://127.0.0.1:%1/catalogue/").arg(bombPort),
                                       Catalogue::BaseAddressKey);
    // Set after the rounds with the plain archive, which thus ran with this setting untouched.
    UserDefaults::standard().setObject(sized(256, 16), QStringLiteral("MaximumUnpackedSize"));
    std::vector<double> bombGrowths;
    for (int round = 0; round < Rounds; ++round)
        bombGrowths.push_back(download(QStringLiteral("Bomb"), round));
    compressing.terminate();
    compressing.waitForFinished(5000);
    const double bombGrowth = median(bombGrowths);
    std::printf("memory growth while a compressed answer unpacks past the limit: %.1f MB; target at most 64 MB: %s\n",
                bombGrowth, target(bombGrowth <= 64));
    return verdict();
}
