#include "../tasks/TaskTestSupport.h"
#include "UploadServers.h"

#include "ActionFileParser.h"
#include "DirectoryLocations.h"
#include "AmazonS3LoginViewController.h"
#include "ConnectionTest.h"
#include "ExtendedLoginViewController.h"
#include "Keychain.h"
#include "OptionPanels.h"
#include "Task.h"
#include "TestEnvironment.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>

namespace {
const QString FileName = QStringLiteral("holiday photo ü.txt");
const QString EncodedName = QStringLiteral("holiday%20photo%20%C3%BC.txt");
const QByteArray Contents = "the uploaded bytes\n";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

// The shipped FTP, SFTP and storage-bucket actions against real servers on this machine, with
// logins from the private keychain.
class UploadActionsTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        registerOptionPanels();
        m_file = m_scratch + QLatin1Char('/') + FileName;
        ASSERT_TRUE(writeText(m_file, QString::fromUtf8(Contents)));
    }

    // Drops the file on a stored tile of the action and answers "QVTaskFinished".
    QVariantMap drop(const QString& type, const QVariantMap& options)
    {
        const GridActionPtr tile = addGridAction(type, options);
        EXPECT_TRUE(tile);
        if (!tile)
            return {};
        return runToCompletion(makeTask(tile, QStringLiteral("dragged"), {m_file},
                                        {{QStringLiteral("dragged_type"), QStringLiteral("files")}}));
    }

    // Presses Test Connection on the action's panel with `values` (twice: one task only) and answers
    // the alert the script showed.
    QString testConnection(const QString& type, const QVariantMap& values)
    {
        const ActionFilePtr file = ActionFileParser::sharedActionFileParser().getActionWithType(type);
        EXPECT_TRUE(file && file->handlesTestConnection());
        if (!file)
            return {};
        std::unique_ptr<ActionViewController> panel(
            qobject_cast<ActionViewController*>(file->newOptionsViewController()));
        panel->loadView();
        panel->objectController()->setContent(values);
        panel->displayView();
        m_posted.clear();
        ConnectionTest* test = nullptr;
        if (auto* login = qobject_cast<ExtendedLoginViewController*>(panel.get())) {
            login->testConnection();
            login->testConnection();
            test = login->connectionTest();
        } else if (auto* s3 = qobject_cast<AmazonS3LoginViewController*>(panel.get())) {
            s3->testConnection();
            s3->testConnection();
            test = s3->connectionTest();
        }
        EXPECT_TRUE(test && test->testConnectionTask());
        if (!test || !test->testConnectionTask())
            return {};
        const size_t before = TestEnvironment::alerts().size();
        EXPECT_TRUE(waitForFinish(test->testConnectionTask().get()));
        EXPECT_EQ(posted(QStringLiteral("QVTaskFinished")).size(), 1);
        TestEnvironment::waitUntil([&] { return TestEnvironment::alerts().size() > before; });
        return TestEnvironment::alerts().size() > before ? TestEnvironment::alerts().back().title : QString();
    }

    QString m_file;
};

TEST_F(UploadActionsTest, FtpUploadsWithThePasswordFromTheKeychainAndRefusesAWrongOne)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start(QStringLiteral("uploader"), QStringLiteral("pa\"ss word")));
    // The login is filed under the server field as typed, folder included.
    ASSERT_TRUE(Keychain::storeGenericPassword(QStringLiteral("127.0.0.1/in box"), QStringLiteral("uploader"),
                                               QStringLiteral("pa\"ss word"))
                    .ok());
    const QString port = QString::number(server.port());
    const QVariantMap info =
        drop(QStringLiteral("FTP Upload"), {{QStringLiteral("server"), QStringLiteral("127.0.0.1/in box")},
                                            {QStringLiteral("port"), port},
                                            {QStringLiteral("username"), QStringLiteral("uploader")}});
    const QString address = QStringLiteral("ftp://127.0.0.1:%1/in%20box/%2").arg(port, EncodedName);
    EXPECT_EQ(info.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("URL"));
    EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString(), address);
    EXPECT_EQ(readFile(server.folder() + QStringLiteral("/in box/") + FileName), Contents);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    // The password never stands on a command line or in the console.
    EXPECT_FALSE(m_console.text().contains(QStringLiteral("pa\"ss word")));

    const QVariantMap login = {{QStringLiteral("server"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("port"), port},
                               {QStringLiteral("username"), QStringLiteral("uploader")}};
    QVariantMap right = login;
    right.insert(QStringLiteral("password"), QStringLiteral("pa\"ss word"));
    EXPECT_EQ(testConnection(QStringLiteral("FTP Upload"), right), QStringLiteral("Connection Successful"));
    QVariantMap wrong = login;
    wrong.insert(QStringLiteral("password"), QStringLiteral("wrong"));
    EXPECT_EQ(testConnection(QStringLiteral("FTP Upload"), wrong), QStringLiteral("Connection Failed"));
}

TEST_F(UploadActionsTest, SftpUploadsWithTheUsersKeyAndRefusesAChangedHostKey)
{
    SshTestServer server;
    ASSERT_TRUE(server.start());
    const QString port = QString::number(server.port());
    const QVariantMap options = {{QStringLiteral("server"), QStringLiteral("127.0.0.1/drop")},
                                 {QStringLiteral("port"), port},
                                 {QStringLiteral("username"), SshTestServer::user()},
                                 {QStringLiteral("blank_password"), true}};
    QDir().mkpath(server.folder() + QStringLiteral("/drop"));
    const QVariantMap info = drop(QStringLiteral("SFTP Upload"), options);
    const QString address = QStringLiteral("sftp://127.0.0.1:%1/~/drop/%2").arg(port, EncodedName);
    EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString(), address);
    EXPECT_EQ(readFile(server.folder() + QStringLiteral("/drop/") + FileName), Contents);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    // The server's key is remembered at first sight.
    EXPECT_TRUE(readFile(TestEnvironment::home() + QStringLiteral("/.ssh/known_hosts"))
                    .startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8()));

    EXPECT_EQ(testConnection(QStringLiteral("SFTP Upload"), options), QStringLiteral("Connection Successful"));
    ASSERT_TRUE(server.restartWithNewHostKey());
    QFile::remove(server.folder() + QStringLiteral("/drop/") + FileName);
    m_posted.clear();
    const QVariantMap refused = drop(QStringLiteral("SFTP Upload"), options);
    EXPECT_EQ(refused.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Fail"));
    EXPECT_FALSE(QFile::exists(server.folder() + QStringLiteral("/drop/") + FileName));
}

TEST_F(UploadActionsTest, TheBucketActionSignsItsUploadAndAnswersTheRootAddress)
{
    S3TestServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(Keychain::storeGenericPassword(AmazonS3LoginViewController::UsEndpoint, S3TestServer::AccessKeyId,
                                               S3TestServer::Secret)
                    .ok());
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QString root = QStringLiteral("https://%1.%2/shared").arg(S3TestServer::Bucket, endpoint);
    const QVariantMap options = {{QStringLiteral("server"), endpoint},
                                 {QStringLiteral("access_key_id"), S3TestServer::AccessKeyId},
                                 {QStringLiteral("bucket_name"), S3TestServer::Bucket},
                                 {QStringLiteral("folder"), QStringLiteral("shared")},
                                 {QStringLiteral("root_url"), root}};
    const QVariantMap info = drop(QStringLiteral("Amazon S3"), options);
    EXPECT_EQ(info.value(QStringLiteral("lastMessage")).toString(), root + QLatin1Char('/') + EncodedName);
    EXPECT_EQ(server.object(QStringLiteral("shared/") + FileName), Contents);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), root + QLatin1Char('/') + EncodedName);

    QVariantMap right = options;
    right.insert(QStringLiteral("access_secret"), S3TestServer::Secret);
    EXPECT_EQ(testConnection(QStringLiteral("Amazon S3"), right), QStringLiteral("Connection Successful"));
    // The server refuses a key id it does not know.
    QVariantMap wrong = right;
    wrong.insert(QStringLiteral("access_key_id"), QStringLiteral("NOBODY"));
    EXPECT_EQ(testConnection(QStringLiteral("Amazon S3"), wrong), QStringLiteral("Connection Failed"));
}

// The signature of a request against the published example of the signing method: any fault in
// the canonical request, the key derivation or the string to sign changes it.
TEST_F(UploadActionsTest, TheRequestSignatureMatchesThePublishedExample)
{
    const QString lib = DirectoryLocations::internalActionsDirectory() + QStringLiteral("/lib");
    QProcess ruby;
    ruby.setProcessChannelMode(QProcess::MergedChannels);
    ruby.start(QStringLiteral("ruby"),
               {QStringLiteral("-I"), lib, QStringLiteral("-e"),
                QStringLiteral(
                    "require 'quorvane/s3'\n"
                    "empty = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'\n"
                    "print Quorvane::S3.authorization(method: 'GET', path: '/test.txt',\n"
                    "  headers: { 'Host' => 'examplebucket.s3.amazonaws.com', 'Range' => 'bytes=0-9',\n"
                    "             'x-amz-content-sha256' => empty },\n"
                    "  payload_hash: empty, time: Time.utc(2013, 5, 24), region: 'us-east-1',\n"
                    "  access_key_id: 'AKIAIOSFODNN7EXAMPLE', secret: 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY')\n")});
    ASSERT_TRUE(ruby.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(ruby.readAll()),
              QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                             "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
                             "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"));
}

// The upload actions read curl's progress as it sends: a transfer slowed down to two seconds reports
// shares of its bytes on the way, and a refused login comes back in curl's own words.
TEST_F(UploadActionsTest, CurlsProgressIsReadWhileItSends)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start(QStringLiteral("uploader"), QStringLiteral("secret")));
    const QString lib = DirectoryLocations::internalActionsDirectory() + QStringLiteral("/lib");
    const QString source = m_scratch + QStringLiteral("/four.bin");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(4 * 1024 * 1024));
    file.close();
    QProcess ruby;
    ruby.setProcessChannelMode(QProcess::MergedChannels);
    ruby.start(QStringLiteral("ruby"),
               {QStringLiteral("-I"), lib, QStringLiteral("-e"),
                QStringLiteral("require 'quorvane/upload'\n"
                               "address = \"ftp://127.0.0.1:#{ARGV[1]}/four.bin\"\n"
                               "shares = []\n"
                               "Quorvane::Upload.curl(['--limit-rate', '2M', '--upload-file', ARGV[0], address],\n"
                               "  user: 'uploader', secret: 'secret') { |share| shares << share }\n"
                               "puts shares.join(' ')\n"
                               "begin\n"
                               "  Quorvane::Upload.curl(['--upload-file', ARGV[0], address], user: 'uploader',\n"
                               "    secret: 'wrong') { |share| shares << share }\n"
                               "rescue Quorvane::Upload::UploadError => e\n"
                               "  puts e.message\n"
                               "end\n"),
                source, QString::number(server.port())});
    ASSERT_TRUE(ruby.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(ruby.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    const QStringList shares = lines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_TRUE(std::any_of(shares.begin(), shares.end(), [](const QString& share) {
        return share.toDouble() > 0 && share.toDouble() < 1;
    })) << lines[0].toStdString();
    EXPECT_EQ(QFileInfo(server.folder() + QStringLiteral("/four.bin")).size(), 4 * 1024 * 1024);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("curl: (67)"))) << lines[1].toStdString();
}

// The bucket action against a TLS server of its own that answers every request with a chosen status
// and a body longer than what is kept of curl's output: the status is read apart from the body, so
// a success with a long body is a success and a refusal still names its reason.
TEST_F(UploadActionsTest, TheBucketActionReadsTheStatusApartFromALongBody)
{
    const QString lib = DirectoryLocations::internalActionsDirectory() + QStringLiteral("/lib");
    const QString key = m_scratch + QStringLiteral("/key.pem");
    const QString certificate = m_scratch + QStringLiteral("/cert.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();

    // The server reads each whole request, then answers ARGV[3] with the body: ARGV[4] and 100 kB.
    const QString script = QStringLiteral(R"(
require 'openssl'
require 'socket'
require 'quorvane/s3'
context = OpenSSL::SSL::SSLContext.new
context.cert = OpenSSL::X509::Certificate.new(File.read(ARGV[1]))
context.key = OpenSSL::PKey.read(File.read(ARGV[2]))
tcp = TCPServer.new('127.0.0.1', 0)
server = OpenSSL::SSL::SSLServer.new(tcp, context)
body = ARGV[4] + ('x' * 100_000)
Thread.new do
  loop do
    client = server.accept rescue next
    head = +''
    head << client.readpartial(4096) until head.include?("\r\n\r\n")
    length = head[/^content-length:\s*(\d+)/i, 1].to_i
    rest = head.split("\r\n\r\n", 2)[1].to_s.bytesize
    client.read(length - rest) if length > rest
    client.write("HTTP/1.1 #{ARGV[3]} X\r\nContent-Length: #{body.bytesize}\r\nConnection: close\r\n\r\n#{body}")
    client.close
  end
end
storage = Quorvane::S3.new(server: "127.0.0.1:#{tcp.addr[1]}", access_key_id: 'KEY', secret: 'SECRET',
                           bucket: 'test-bucket')
begin
  storage.put(ARGV[0], 'folder/file.txt')
  puts 'uploaded'
rescue Quorvane::Upload::UploadError => e
  puts e.message.sub(/127\.0\.0\.1:\d+/, 'SERVER')
end
)");
    const struct {
        const char* status;
        const char* bodyStart;
        QString said;
    } cases[] = {
        {"200", "<Done/>", QStringLiteral("uploaded")},
        {"403", "<Error><Code>AccessDenied</Code></Error>",
         QStringLiteral("Access denied by SERVER (AccessDenied): check the access key id and secret")},
        {"502", "<html>the proxy could not reach the server</html>", QStringLiteral("SERVER answered 502")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        QProcess ruby;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSL_CERT_FILE"), certificate);
        ruby.setProcessEnvironment(environment);
        ruby.setProcessChannelMode(QProcess::MergedChannels);
        ruby.start(QStringLiteral("ruby"), {QStringLiteral("-I"), lib, QStringLiteral("-e"), script, m_file,
                                            certificate, key, QLatin1String(c.status), QLatin1String(c.bodyStart)});
        ASSERT_TRUE(ruby.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(ruby.readAll()).trimmed(), c.said);
    }
}
