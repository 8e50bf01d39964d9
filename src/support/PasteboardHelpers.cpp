/*
 * Puts plain text on the clipboard; addresses take the same path after being escaped byte by byte.
 */
#include "PasteboardHelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace PasteboardHelpers {
void pasteString(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void pasteURL(const QString& text)
{
    pasteString(addingPercentEscapes(text));
}

QString addingPercentEscapes(const QString& text)
{
    // Letters, digits, "-._~", the reserved characters, "#" and "%" stay as they are.
    static const QByteArray keep = QByteArrayLiteral("-._~!$&'()*+,/:;=?@#%");
    static const char hex[] = "0123456789ABCDEF";
    QString escaped;
    // Escaping works on UTF-8 bytes, not characters: "é" is C3 A9 and becomes "%C3%A9".
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric =
            (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        // Because "%" is kept, "%20" does not turn into "%2520", and escaping a text twice changes
        // nothing more.
        if (alphanumeric || keep.contains(c)) {
            escaped += QLatin1Char(c);
        } else {
            escaped += QLatin1Char('%');
            escaped += QLatin1Char(hex[byte >> 4]);
            escaped += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return escaped;
}
} // namespace PasteboardHelpers
