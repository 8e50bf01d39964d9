#pragma once

#include <QList>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

// Web addresses (http and https) in text.
namespace FindURLs {
// The addresses, in order of appearance.
QStringList arrayOfLinks(const QString& text);
// The same matches with their places in the text.
QList<QRegularExpressionMatch> locationsOfLinks(const QString& text);
} // namespace FindURLs
