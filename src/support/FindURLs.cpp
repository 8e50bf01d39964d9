/*
 * Finds web addresses with one shared pattern, built on first use; arrayOfLinks() takes its
 * strings from the matches of locationsOfLinks().
 */
#include "FindURLs.h"

#include <QRegularExpression>

namespace {
const QRegularExpression& linkPattern()
{
    // The last character class lacks the marks ? ! : , . and ; so a full stop right after an
    // address stays outside the match.
    static const QRegularExpression pattern(
        QStringLiteral(R"((\b(https?):\/\/[-A-Z0-9+&@#\/%?=~_|!:,.;]*[-A-Z0-9+&@#\/%=~_|]))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}
} // namespace

namespace FindURLs {
QStringList arrayOfLinks(const QString& text)
{
    QStringList links;
    for (const QRegularExpressionMatch& match : locationsOfLinks(text))
        links << match.captured(0);
    return links;
}

QList<QRegularExpressionMatch> locationsOfLinks(const QString& text)
{
    QList<QRegularExpressionMatch> matches;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext())
        matches << it.next();
    return matches;
}
} // namespace FindURLs
