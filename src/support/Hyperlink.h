#pragma once

#include <QString>
#include <QUrl>

class QLabel;

// Clickable links in text fields (labels showing rich text).
namespace Hyperlink {
// Rich text holding `text` as one link to `url`: pure blue, single underline, the system font
// at the small-control size (11 points).
QString hyperlinkFromString(const QString& text, const QUrl& url);
// The field becomes selectable with clickable links, and shows `label` as one link to `url`.
void addHyperlink(QLabel* field, const QUrl& url, const QString& label);
// Every web address in the field's text becomes a link to itself, in place; the rest stays
// plain. A text without addresses is left as it is.
void detectAndAddLinks(QLabel* field);
} // namespace Hyperlink
