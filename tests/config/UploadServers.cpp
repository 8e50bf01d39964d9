/*
 * Runs real FTP, SSH and S3 server programs as child processes on the loopback address and tells a
 * test when it can connect. The FTP and S3 servers report their port in their output, which is
 * read line by line; sshd gets a port picked beforehand and is polled until it takes a connection.
 * Keys and certificates are made by command line tools that must finish before the server that
 * reads them starts, and a failed step makes the start method return false. Destructors stop the
 * process first, while the temporary folder it works in still exists.
 */
#include "UploadServers.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <pwd.h>
#include <unistd.h>

namespace {
// Blocks until the program ends. A program that cannot be started, crashes, exits with another
// code than 0 or takes over 30 seconds gives false; one still running then is killed when the
// local QProcess is destroyed.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The first line the server prints, waiting for it with the event loop.
QString firstLine(QProcess& process, int timeoutMs = 20000)
{
    // A process that ended also stops the wait, so a server that fails at once does not cost the
    // whole timeout. The line read is then empty unless it printed something first.
    TestEnvironment::waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                               timeoutMs);
    return QString::fromUtf8(process.readLine()).trimmed();
}

quint16 freePort()
{
    // Listening on port 0 makes the system pick an unused port. The probe closes on return, which
    // leaves the number for the server to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool accepts(quint16 port)
{
    // A running process may not listen yet, so a fresh socket tries again, up to 200 ms an attempt
    // and 15 seconds in all.
    return TestEnvironment::waitUntil(
        [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        },
        15000);
}

void stop(QProcess& process)
{
    // Asks politely first: end of input, then a terminate signal, and a kill only after 5 seconds.
    // Waiting for the exit matters to restartWithNewHostKey, which binds the same port again right
    // away.
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
} // namespace

FtpTestServer::~FtpTestServer()
{
    stop(m_process);
}

bool FtpTestServer::start(const QString& user, const QString& password)
{
    const QString script = TestEnvironment::sourcePath() + QStringLiteral("/tests/harness/servers/ftp_server.py");
    // Debian's interpreter, which has the server library, whatever python3 PATH names first.
    m_process.start(QStringLiteral("/usr/bin/python3"), {script, user, password, m_folder.path()});
    bool ok = false;
    // An empty line, text or a number above 65535 leaves ok false; a printed 0 is refused as well.
    m_port = firstLine(m_process).toUShort(&ok);
    return ok && m_port != 0;
}

SshTestServer::~SshTestServer()
{
    stop(m_process);
}

QString SshTestServer::user()
{
    // Null when the account database has no entry for the user id; the name is then empty.
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool SshTestServer::start()
{
    const QString dir = m_dir.path();
    const QString userKeys = TestEnvironment::home() + QStringLiteral("/.ssh");
    QDir().mkpath(userKeys);
    QFile::setPermissions(userKeys, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The SFTP sessions start in this folder, so it has to exist before a client connects.
    QDir().mkpath(folder());
    // The client's key pair goes under the default name in HOME/.ssh, where ssh finds it without
    // being told.
    if (!run(QStringLiteral("ssh-keygen"),
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
              QStringLiteral("-f"), userKeys + QStringLiteral("/id_ed25519")}))
        return false;
    QFile::copy(userKeys + QStringLiteral("/id_ed25519.pub"), dir + QStringLiteral("/authorized_keys"));
    // sshd started by root needs its privilege separation folder.
    if (getuid() == 0)
        QDir().mkpath(QStringLiteral("/run/sshd"));
    // Picked once here and kept in m_port, so a later restart changes the host key but not the
    // address.
    m_port = freePort();
    return restartWithNewHostKey();
}

bool SshTestServer::restartWithNewHostKey()
{
    // The old server must be gone before its port and key files are used again. The key files are
    // removed because ssh-keygen asks before overwriting. The client's key and authorized_keys
    // stay, so a client notices nothing but the new host key.
    stop(m_process);
    const QString dir = m_dir.path();
    QFile::remove(dir + QStringLiteral("/host_key"));
    QFile::remove(dir + QStringLiteral("/host_key.pub"));
    if (!run(QStringLiteral("ssh-keygen"),
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
              QStringLiteral("-f"), dir + QStringLiteral("/host_key")}))
        return false;
    QFile config(dir + QStringLiteral("/sshd_config"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The number fills %1; the call with three strings then fills %2 to %4 in one pass, so a
    // percent sign in a path is not taken for a placeholder. StrictModes is off because the key
    // file lies in a temporary folder, not in the user's home.
    config.write(QStringLiteral("ListenAddress 127.0.0.1\nPort %1\nHostKey %2/host_key\nPidFile %2/sshd.pid\n"
                                "AuthorizedKeysFile %2/authorized_keys\nStrictModes no\nUsePAM no\n"
                                "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                "PermitRootLogin prohibit-password\nAllowUsers %3\n"
                                "Subsystem sftp internal-sftp\nForceCommand internal-sftp -d %4\n")
                     .arg(m_port)
                     .arg(dir, user(), folder())
                     .toUtf8());
    // Closing writes out the buffered text before sshd reads the file.
    config.close();
    return launch();
}

bool SshTestServer::launch()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -D sshd stays in the foreground, so m_process is the server itself and stop can end it;
    // -e sends its log to the error channel forwarded above.
    m_process.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                                                       m_dir.path() + QStringLiteral("/sshd_config")});
    return m_process.waitForStarted(10000) && accepts(m_port);
}

S3TestServer::~S3TestServer()
{
    stop(m_process);
    // The variable belongs to the whole test process and would otherwise name a certificate file
    // that is deleted with m_dir.
    qunsetenv("SSL_CERT_FILE");
}

bool S3TestServer::start()
{
    const QString dir = m_dir.path();
    // The address is listed as a subject alternative name because TLS clients compare the host
    // they connect to with those names.
    if (!run(QStringLiteral("openssl"),
             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
              QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"),
              QStringLiteral("-out"), dir + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
              QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")}))
        return false;
    // The scripts' TLS trusts this server's certificate alone.
    qputenv("SSL_CERT_FILE", (dir + QStringLiteral("/cert.pem")).toUtf8());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("s3rver"),
                    {QStringLiteral("-d"), dir + QStringLiteral("/data"), QStringLiteral("-a"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("--key"),
                     dir + QStringLiteral("/key.pem"), QStringLiteral("--cert"), dir + QStringLiteral("/cert.pem"),
                     QStringLiteral("--configure-bucket"), Bucket});
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // Other lines may come before the one with the port, so up to five are read. The process state
    // is looked at after matching, so the last line of a server that has just ended still counts.
    for (int i = 0; i < 5 && m_port == 0; ++i) {
        const QRegularExpressionMatch match = listening.match(firstLine(m_process));
        if (match.hasMatch())
            m_port = match.captured(1).toUShort();
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    return m_port != 0;
}

QByteArray S3TestServer::object(const QString& key) const
{
    // The key "a/b.png" is read from data/test-bucket/a/b.png._S3rver_object. An object that is
    // not there gives "<missing>", which a test can tell from an empty one.
    QFile file(m_dir.path() + QStringLiteral("/data/") + Bucket + QLatin1Char('/') + key +
               QStringLiteral("._S3rver_object"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
