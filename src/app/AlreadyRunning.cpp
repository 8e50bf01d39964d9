/*
 * Words the two alerts for a start that can't go on: another instance holds the lock, or the lock
 * could not be taken. Both functions only build the alert and return it; showing it and ending the
 * program is up to the caller.
 */
#include "AlreadyRunning.h"

#include "VisibleNames.h"

namespace AlreadyRunning {

Alert alert(const SingleInstance::Owner& owner, const QString& lockFile)
{
    const QString file = VisibleNames::oneLine(lockFile);
    // The sentence gets as exact as the owner's details allow; a display without a host is not
    // mentioned. Each arg call fills its places at once, so a "%2" inside a host or file name
    // stays plain text.
    QString where;
    if (owner.host.isEmpty())
        where = QStringLiteral("A running program holds the lock \u201c%1\u201d.").arg(file);
    else if (owner.display.isEmpty())
        where = QStringLiteral("It runs on the computer \u201c%1\u201d and holds the lock \u201c%2\u201d.")
                    .arg(VisibleNames::oneLine(owner.host), file);
    else
        where = QStringLiteral("It runs on the computer \u201c%1\u201d, display %2, and holds the lock \u201c%3\u201d.")
                    .arg(VisibleNames::oneLine(owner.host), VisibleNames::oneLine(owner.display), file);
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = QStringLiteral("Quorvane is already running for this user");
    alert.text = QStringLiteral("%1\n\nThis start ends so that the two don't overwrite each other's settings and "
                                "actions; quit the one that runs to use Quorvane here.")
                     .arg(where);
    return alert;
}

Alert lockFailed(const SingleInstance::Failure& failure)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("Quorvane can't start");
    QString text = QStringLiteral("It could not take its lock \u201c%1\u201d, which makes sure that it runs only "
                                  "once for this user. %2")
                       .arg(VisibleNames::oneLine(failure.lockFile), VisibleNames::oneLine(failure.reason));
    // Only here can the user clear the way, so other failures end with the reason.
    if (failure.inTheWay)
        text += QStringLiteral("\n\nQuorvane did not make it and leaves it as it is: move it away, then start "
                               "Quorvane again.");
    alert.text = text;
    return alert;
}

} // namespace AlreadyRunning
