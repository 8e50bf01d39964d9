#pragma once

#include "ServiceHandler.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// Calls an entry of the Services object with gdbus, as another program would, while this test's event
// loop answers it. `arguments` are in gdbus's value syntax. Answers gdbus's output; empty on failure.
inline QString callServices(const QString& method, const QStringList& arguments)
{
    QProcess gdbus;
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                            ServiceHandler::ServiceName, QStringLiteral("--object-path"), ServiceHandler::ObjectPath,
                            QStringLiteral("--method"), QStringLiteral("com.belmoxa.Quorvane3.Services.") + method} +
                    arguments);
    if (!TestEnvironment::waitUntil([&] { return gdbus.state() == QProcess::NotRunning; }, 20000)) {
        gdbus.kill();
        gdbus.waitForFinished();
        return QString();
    }
    const QString output = QString::fromUtf8(gdbus.readAll()).trimmed();
    return gdbus.exitCode() == 0 ? output : QString();
}

// A string in gdbus's value syntax.
inline QString busString(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

inline QString busStringList(const QStringList& texts)
{
    QStringList quoted;
    for (const QString& text : texts)
        quoted << busString(text);
    return quoted.isEmpty() ? QStringLiteral("@as []")
                            : QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
}
