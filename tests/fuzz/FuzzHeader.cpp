// The action metadata header parser on arbitrary bytes: it must never crash, and what it answers
// must hold together.

#include "ActionHeaderParser.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Aborting makes the fuzzer stop and keep the input that broke the rule. Unlike assert, this also
// works in builds with NDEBUG.
void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "header invariant broken: %s\n", what);
        std::abort();
    }
}

// A second, simpler search for the marker, against which the parser's answer is compared. The
// marker must fill its line: it starts at the first byte, after a newline or after the three bytes
// of a UTF-8 byte order mark, and ends at a newline or the end of the data. A marker followed by a
// space or a carriage return does not count.
bool hasMarkerLine(QByteArrayView bytes)
{
    for (QByteArrayView marker :
         {QByteArrayView("# Quorvane Action Info"), QByteArrayView("# Quorvane Destination Info")}) {
        qsizetype from = 0;
        while ((from = bytes.indexOf(marker, from)) >= 0) {
            const qsizetype end = from + marker.size();
            const bool lineStart =
                from == 0 || bytes[from - 1] == '\n' || (from == 3 && bytes.startsWith("\xEF\xBB\xBF"));
            if (lineStart && (end == bytes.size() || bytes[end] == '\n'))
                return true;
            // Goes on behind this occurrence, since a later one may still stand on a line of its
            // own.
            from = end;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The parser gets a view of the fuzzer's buffer without a copy, valid during this call. The
    // user flag follows the parity of the size, so both values are tried without spending an input
    // byte on it.
    const ActionFilePtr a =
        ActionHeaderParser::parseData(QByteArray::fromRawData(bytes.data(), bytes.size()), size % 2 == 0);
    check(bool(a) == bytes.isValidUtf8(), "an action file exactly for valid UTF-8");
    if (!a)
        return 0;
    check(a->isUserScript() == (size % 2 == 0), "the user flag is kept");
    check(a->metaDataNotFound() == !hasMarkerLine(bytes), "metadata found exactly when a marker line exists");

    const QStringList problems = ActionHeaderParser::validationProblems(*a);
    // Without a header there is one problem to report and no field may be filled, or text from
    // outside a header would have been taken for metadata.
    if (a->metaDataNotFound()) {
        check(problems.size() == 1, "a missing header is the only problem");
        check(a->actionName().isNull() && a->storedHandles().isEmpty() && !a->eventsDefined(),
              "no fields without a header");
    }
    const QString text = ActionHeaderParser::problemText(problems);
    check(text.count(QLatin1Char('\n')) >= problems.size(), "one line per problem");
    check(problems.isEmpty() || !a->actionName().isNull() || problems.first().startsWith(QLatin1String("Name")) ||
              a->metaDataNotFound(),
          "a missing name is the first problem");

    const QSet<QString> kinds = a->handles();
    check(!kinds.isEmpty(), "handles is never empty");
    for (const QString& kind : kinds)
        check(kind == QVFilesDragType || kind == QVTextDragType || kind == QVNoDragType, "known drag kinds only");
    const QString shown = a->handlesString();
    check(shown == QLatin1String("Clicks") || shown == QLatin1String("Files") || shown == QLatin1String("Text") ||
              shown == QLatin1String("Files & Text"),
          "a known handles text");
    // Conditions of the form "not A or B" read as "A requires B": an action may take file drops
    // only if it takes drags.
    check(!a->handlesFilesDragType() || a->handlesDragged(), "file drops only for dragging actions");
    check(a->eventsDefined() || (a->handlesClicked() && a->handlesDragged()), "no Events line takes everything");
    // The values are shown as single lines, so no edge spaces or line breaks may be left, even
    // from files with carriage returns.
    for (const QString& value : {a->actionName(), a->actionDescription(), a->version()}) {
        check(!value.startsWith(QLatin1Char(' ')) && !value.endsWith(QLatin1Char(' ')) &&
                  !value.contains(QLatin1Char('\n')) && !value.endsWith(QLatin1Char('\r')),
              "values are trimmed single lines");
        check(!value.contains(QLatin1String(": ")), "a value stops at the next separator");
    }
    return 0;
}
