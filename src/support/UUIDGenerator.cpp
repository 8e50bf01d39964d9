/*
 * Makes upper-case identifiers from Qt's random UUIDs.
 */
#include "UUIDGenerator.h"

#include <QCoreApplication>
#include <QUuid>

#include <atomic>

QString UUIDGenerator::uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString UUIDGenerator::globallyUniqueString()
{
    // Atomic, so calls from several threads get different numbers, starting at 1.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("%1-%2-%3")
        .arg(uuid())
        .arg(QCoreApplication::applicationPid())
        .arg(QString::number(++counter, 16).toUpper());
}
