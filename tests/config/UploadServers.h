#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Real servers on 127.0.0.1 with free ports for the upload actions, each with its own folder,
// stopped with the test.

// pyftpdlib with one user and a password.
class FtpTestServer {
public:
    ~FtpTestServer();
    bool start(const QString& user, const QString& password);
    quint16 port() const { return m_port; }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

// OpenSSH's sshd with its own configuration and host key, taking only the key it made for the
// user (placed in HOME/.ssh); SFTP sessions start in the server's folder.
class SshTestServer {
public:
    ~SshTestServer();
    bool start();
    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path() + QStringLiteral("/files"); }
    // The user the server lets in: the one running the test.
    static QString user();
    // Starts again on the same port with a new host key.
    bool restartWithNewHostKey();

private:
    bool launch();
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// s3rver over TLS with a certificate made by openssl and trusted through SSL_CERT_FILE, one
// bucket, and its fixed credentials.
class S3TestServer {
public:
    static inline const QString AccessKeyId = QStringLiteral("S3RVER");
    static inline const QString Secret = QStringLiteral("S3RVER");
    static inline const QString Bucket = QStringLiteral("test-bucket");

    ~S3TestServer();
    bool start();
    quint16 port() const { return m_port; }
    // The stored contents of an object, read from the server's folder.
    QByteArray object(const QString& key) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
