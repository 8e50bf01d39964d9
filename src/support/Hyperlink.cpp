/*
 * Turns the text of labels into HTML whose links open outside the program, escaping the text so
 * that markup characters in it are shown as they are.
 */
#include "Hyperlink.h"

#include "FindURLs.h"

#include <QLabel>

namespace {
QString plain(const QString& text)
{
    // Escaping comes first, or the inserted line breaks would be escaped too and shown as text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

void makeLinksClickable(QLabel* field)
{
    field->setTextFormat(Qt::RichText);
    field->setOpenExternalLinks(true);
    field->setTextInteractionFlags(field->textInteractionFlags() | Qt::LinksAccessibleByMouse);
}
} // namespace

namespace Hyperlink {
QString hyperlinkFromString(const QString& text, const QUrl& url)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline; font-size:11px\">%2</a>")
        .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), plain(text));
}

void addHyperlink(QLabel* field, const QUrl& url, const QString& label)
{
    if (!field)
        return;
    makeLinksClickable(field);
    // Replaces the flags just set with a set that also allows selecting text and reaching links by
    // keyboard.
    field->setTextInteractionFlags(Qt::TextBrowserInteraction);
    field->setText(hyperlinkFromString(label, url));
}

void detectAndAddLinks(QLabel* field)
{
    if (!field)
        return;
    const QString text = field->text();
    const QList<QRegularExpressionMatch> links = FindURLs::locationsOfLinks(text);
    if (links.isEmpty())
        return;
    QString html;
    qsizetype done = 0;
    // The variable done marks the end of the last link, so each turn adds the text before a link
    // and then the link.
    for (const QRegularExpressionMatch& link : links) {
        html += plain(text.mid(done, link.capturedStart(0) - done));
        html += hyperlinkFromString(link.captured(0), QUrl(link.captured(0)));
        done = link.capturedEnd(0);
    }
    html += plain(text.mid(done));
    makeLinksClickable(field);
    field->setText(html);
}
} // namespace Hyperlink
