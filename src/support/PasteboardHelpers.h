#pragma once

#include <QString>

// Putting text and addresses on the clipboard.
namespace PasteboardHelpers {
// The clipboard then holds this text and nothing else.
void pasteString(const QString& text);
// The text with percent escapes added for UTF-8 (blanks, non-ASCII and other characters that may
// not stand in an address; reserved characters and existing escapes stay), then pasteString().
void pasteURL(const QString& text);
// The escaping pasteURL() applies.
QString addingPercentEscapes(const QString& text);
} // namespace PasteboardHelpers
