/*
 * Turns the comment header of an action script into an ActionFile and reports what is missing from
 * it. Text and raw bytes share the walkHeader template, which skips lines until a marker and then
 * hands each one to processLine until a blank line ends the header. processLine looks the key up
 * in kFields and calls the matching ActionFile setter. An absent text field stays null while an
 * empty one does not, and validationProblems relies on that difference.
 */
#include "ActionHeaderParser.h"

#include <QByteArrayView>

#include <array>

const QString ActionHeaderParser::actionInfoMarker = QStringLiteral("# Quorvane Action Info");
const QString ActionHeaderParser::destinationInfoMarker = QStringLiteral("# Quorvane Destination Info");

namespace {
bool isTrimmed(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Answers a view into the caller's characters, not a copy, so it must not outlive them. When every
// character is trimmed, begin meets end and the result is empty.
template <typename Predicate> QStringView trimmedBy(QStringView s, Predicate trimmed)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && trimmed(s[begin]))
        ++begin;
    while (end > begin && trimmed(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

QStringView trimLineEnds(QStringView s)
{
    return trimmedBy(s, isTrimmed);
}

// A field that appeared is present even when its value is empty, so never answer a null string.
QString presentText(QStringView value)
{
    QString s = value.toString();
    if (s.isNull())
        s = QLatin1String("");
    return s;
}

enum class Kind { Text, YesNo, Handles, Events, KeyModifiers };

// At most one setter is filled, by kind: Text calls setText, YesNo calls setBool. Handles, Events
// and KeyModifiers leave both null and have their own cases in processLine.
struct Field {
    QStringView key;
    Kind kind;
    void (ActionFile::*setText)(const QString&);
    void (ActionFile::*setBool)(bool);
};

// The count must match the rows: a spare entry would have an empty key and null setters, and a
// line such as "# : x" would match it and call through a null pointer.
const std::array<Field, 21> kFields = {{
    {u"Name", Kind::Text, &ActionFile::setActionName, nullptr},
    {u"Description", Kind::Text, &ActionFile::setActionDescription, nullptr},
    {u"Handles", Kind::Handles, nullptr, nullptr},
    {u"Events", Kind::Events, nullptr, nullptr},
    {u"KeyModifiers", Kind::KeyModifiers, nullptr, nullptr},
    {u"Creator", Kind::Text, &ActionFile::setCreator, nullptr},
    {u"URL", Kind::Text, &ActionFile::setUrl, nullptr},
    {u"IconURL", Kind::Text, &ActionFile::setIconUrl, nullptr},
    {u"OptionsNIB", Kind::Text, &ActionFile::setOptionsNib, nullptr},
    {u"LoginTitle", Kind::Text, &ActionFile::setLoginTitle, nullptr},
    {u"DefaultPort", Kind::Text, &ActionFile::setDefaultPort, nullptr},
    {u"UniqueID", Kind::Text, &ActionFile::setUniqueID, nullptr},
    {u"UseSelectedItemNameAndIcon", Kind::YesNo, nullptr, &ActionFile::setUseSelectedItemNameAndIcon},
    {u"SkipConfig", Kind::YesNo, nullptr, &ActionFile::setSkipConfig},
    {u"RunsSandboxed", Kind::YesNo, nullptr, &ActionFile::setRunsSandboxed},
    {u"Version", Kind::Text, &ActionFile::setVersion, nullptr},
    {u"MinQuorvaneVersion", Kind::Text, &ActionFile::setMinQuorvaneVersion, nullptr},
    {u"RubyPath", Kind::Text, &ActionFile::setRubyPath, nullptr},
    {u"PythonPath", Kind::Text, &ActionFile::setPythonPath, nullptr},
    {u"AuthScope", Kind::Text, &ActionFile::setAuthScope, nullptr},
    {u"SkipValidation", Kind::YesNo, nullptr, &ActionFile::setSkipValidation},
}};

// The next ": " at or after `from`, or -1. A plain scan: the lines are short.
qsizetype findSeparator(QStringView line, qsizetype from)
{
    for (qsizetype i = from; i + 1 < line.size(); ++i) {
        if (line[i] == QLatin1Char(':') && line[i + 1] == QLatin1Char(' '))
            return i;
    }
    return -1;
}
} // namespace

QStringView ActionHeaderParser::trimBlanksAndTabs(QStringView s)
{
    return trimmedBy(s, isBlankOrTab);
}

bool ActionHeaderParser::isBlankLine(QStringView line)
{
    return trimLineEnds(line).isEmpty();
}

namespace {
// Starts from the answer for a script without a header: metaDataNotFound holds until walkHeader
// sees a marker, and the action stays sandboxed unless a RunsSandboxed line says "no".
ActionFilePtr newActionFile(bool userScript)
{
    auto actionFile = std::make_shared<ActionFile>();
    actionFile->setMetaDataNotFound(true);
    actionFile->setIsUserScript(userScript);
    actionFile->setRunsSandboxed(true);
    return actionFile;
}

bool isBlankBytes(QByteArrayView line)
{
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// The same walk over text or over UTF-8 bytes: the characters it looks at are all ASCII.
template <typename View, typename IsBlank, typename ToText>
void walkHeader(View text, View marker1, View marker2, ActionFile& actionFile, IsBlank isBlank, ToText toText)
{
    bool inHeader = false;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const View line = text.sliced(start, end - start);
        if (inHeader) {
            if (isBlank(line))
                return;
            ActionHeaderParser::processLine(toText(line), actionFile);
        }
        // The marker must be the whole line, without even a trailing blank. Testing it after the
        // header step means fields are read from the next line on.
        if (line == marker1 || line == marker2) {
            actionFile.setMetaDataNotFound(false);
            inHeader = true;
        }
        start = end + 1;
    }
}
} // namespace

ActionFilePtr ActionHeaderParser::parseData(const QByteArray& bytes, bool userScript)
{
    // The whole file must be UTF-8, but only the header is decoded.
    QByteArrayView view(bytes);
    if (!view.isValidUtf8())
        return nullptr;
    // A byte order mark would otherwise be part of the first line and keep a marker there from
    // matching.
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    ActionFilePtr actionFile = newActionFile(userScript);
    // These literals repeat actionInfoMarker and destinationInfoMarker as bytes and have to change
    // together with them, or parseData and parseText would accept different headers.
    walkHeader(view, QByteArrayView("# Quorvane Action Info"), QByteArrayView("# Quorvane Destination Info"),
               *actionFile, isBlankBytes, [](QByteArrayView line) { return QString::fromUtf8(line); });
    return actionFile;
}

ActionFilePtr ActionHeaderParser::parseText(QStringView text, bool userScript)
{
    ActionFilePtr actionFile = newActionFile(userScript);
    walkHeader(
        text, QStringView(actionInfoMarker), QStringView(destinationInfoMarker), *actionFile,
        [](QStringView line) { return isBlankLine(line); }, [](QStringView line) { return line; });
    return actionFile;
}

// The value ends at a second ": ", so "# Version: 1.2: beta" gives first 9, valueStart 11,
// valueEnd 14 and the value "1.2"; the "://" of a URL does not cut it. Lines without a separator
// and unknown keys are ignored, and a repeated text field calls its setter again.
void ActionHeaderParser::processLine(QStringView line, ActionFile& actionFile)
{
    const qsizetype first = findSeparator(line, 0);
    if (first < 0)
        return;
    const QStringView keyPiece = line.first(first);
    // Guards sliced(2), which drops the leading "# " by length alone, without checking what the
    // two characters are.
    if (keyPiece.size() < 2)
        return;
    const QStringView key = keyPiece.sliced(2);
    const qsizetype valueStart = first + 2;
    qsizetype valueEnd = findSeparator(line, valueStart);
    if (valueEnd < 0)
        valueEnd = line.size();
    const QStringView value = trimLineEnds(line.sliced(valueStart, valueEnd - valueStart));

    for (const Field& field : kFields) {
        if (key != field.key)
            continue;
        switch (field.kind) {
        case Kind::Text:
            (actionFile.*field.setText)(presentText(value));
            break;
        case Kind::YesNo:
            (actionFile.*field.setBool)(processYesNoField(value));
            break;
        case Kind::Handles:
            actionFile.setHandles(processHandlesField(value));
            break;
        case Kind::Events:
            actionFile.processEvents(value);
            break;
        case Kind::KeyModifiers:
            actionFile.setKeyModifiers(value);
            break;
        }
        return;
    }
}

// Everything else counts as yes: "No" gives false, but "false", "0" and an empty value give true.
bool ActionHeaderParser::processYesNoField(QStringView value)
{
    return value.toString().toLower() != QLatin1String("no");
}

// "Files, Text" gives both drag types, while "Files,NSFilenamesPboardType" gives one because the
// set merges them. Unknown words are skipped, and letter case matters, so "files" adds nothing.
QSet<QString> ActionHeaderParser::processHandlesField(QStringView value)
{
    QSet<QString> kinds;
    for (QStringView piece : value.split(QLatin1Char(','))) {
        const QStringView word = trimBlanksAndTabs(piece);
        if (word == u"Files" || word == u"NSFilenamesPboardType")
            kinds.insert(QVFilesDragType);
        else if (word == u"Text" || word == u"NSStringPboardType")
            kinds.insert(QVTextDragType);
    }
    return kinds;
}

QStringList ActionHeaderParser::validationProblems(const ActionFile& a)
{
    // Without a marker no field was read, so this one message replaces a list of every missing
    // field.
    if (a.metaDataNotFound())
        return {QStringLiteral("Section beginning with # Quorvane Action Info not found")};
    QStringList problems;
    // Null means the field never appeared; presentText makes an empty value non-null, so "# Name:
    // " passes here.
    if (a.actionName().isNull())
        problems << QStringLiteral("Name field is missing");
    if (a.actionDescription().isNull())
        problems << QStringLiteral("Description field is missing");
    if (a.handlesDragged() && a.handles().contains(QVNoDragType))
        problems << QStringLiteral("Handles field is missing and action responds to drag events");
    if (a.creator().isNull())
        problems << QStringLiteral("Creator field is missing");
    if (a.url().isNull())
        problems << QStringLiteral("URL field is missing");
    if (a.optionsNib() == QLatin1String("GoogleAuth") && a.authScope().isNull())
        problems << QStringLiteral("GoogleAuth OptionsNIB requires an AuthScope metadata field");
    return problems;
}

QString ActionHeaderParser::problemText(const QStringList& problems)
{
    QString text;
    for (const QString& p : problems)
        text += QLatin1Char('-') + p + QLatin1Char('\n');
    return text;
}
