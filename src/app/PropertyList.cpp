/*
 * Turns XML property lists into QVariant values by recursive descent over a single
 * QXmlStreamReader. parse() checks the root element and hands the first value to readValue(),
 * which calls readDict() and readArray() for containers, and these call it back for their
 * contents. Failures are raised on the reader and passed up as nullopt, and parse() turns them
 * into the caller's error text. readDictionary() adds opening the file and insisting on a
 * dictionary at the top.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace {
// Nesting deeper than this is refused rather than followed down the stack.
constexpr int MaxDepth = 64;

// Declared ahead because it and the two container readers call each other.
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth);

// Reads the text of the current element up to its end tag.
QString text(QXmlStreamReader& xml)
{
    // A child element inside the text raises an error instead of being skipped or merged.
    return xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
}

std::optional<QVariant> readDict(QXmlStreamReader& xml, int depth)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) {
            xml.raiseError(QStringLiteral("Expected a key in a dictionary"));
            return std::nullopt;
        }
        const QString key = text(xml);
        // False here means the dictionary ended right after a key.
        if (!xml.readNextStartElement()) {
            xml.raiseError(QStringLiteral("The key %1 has no value").arg(key));
            return std::nullopt;
        }
        const auto value = readValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        // A repeated key keeps its last value.
        map.insert(key, *value);
    }
    // The loop ends both at the closing tag and on malformed XML; only the error state tells them
    // apart.
    return xml.hasError() ? std::nullopt : std::optional<QVariant>(map);
}

std::optional<QVariant> readArray(QXmlStreamReader& xml, int depth)
{
    QVariantList list;
    while (xml.readNextStartElement()) {
        const auto value = readValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        list.append(*value);
    }
    return xml.hasError() ? std::nullopt : std::optional<QVariant>(list);
}

// The reader stands on a start element; on return it stands on the matching end element.
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth)
{
    // The top value has depth 0 and each container adds one, so depth 64 is still read and 65 is
    // refused.
    if (depth > MaxDepth) {
        xml.raiseError(QStringLiteral("The property list is nested too deeply"));
        return std::nullopt;
    }
    const QStringView name = xml.name();
    if (name == QLatin1String("dict"))
        return readDict(xml, depth);
    if (name == QLatin1String("array"))
        return readArray(xml, depth);
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        // Moves to the end tag, where the callers' loops expect the reader to stand.
        xml.skipCurrentElement();
        return QVariant(value);
    }
    // `name` is a view into the reader's own data and does not outlast the advance in text(), so
    // it is copied first.
    const QString type = name.toString();
    const QString value = text(xml);
    if (xml.hasError())
        return std::nullopt;
    // Strings keep their surrounding whitespace; the numbers and dates below are trimmed.
    if (type == QLatin1String("string"))
        return QVariant(value);
    if (type == QLatin1String("integer")) {
        bool ok = false;
        const qint64 number = value.trimmed().toLongLong(&ok);
        if (ok)
            return QVariant(number);
    } else if (type == QLatin1String("real")) {
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (ok)
            return QVariant(number);
    } else if (type == QLatin1String("date")) {
        const QDateTime date = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        if (date.isValid())
            return QVariant(date);
    } else if (type == QLatin1String("data")) {
        // Encoded data is often wrapped and indented. simplified() turns line breaks and tabs into
        // spaces, which are then removed: "AAEC", a line break and "AwQ=" become "AAECAwQ=", the
        // bytes 0 to 4.
        auto decoded = QByteArray::fromBase64Encoding(value.simplified().remove(QLatin1Char(' ')).toLatin1());
        if (decoded)
            return QVariant(*decoded);
    } else {
        xml.raiseError(QStringLiteral("Unknown element %1").arg(type));
        return std::nullopt;
    }
    // Reached when a known type fails to convert, such as an integer of "12a" or an empty one.
    xml.raiseError(QStringLiteral("Invalid %1 value: %2").arg(type, value));
    return std::nullopt;
}
} // namespace

namespace PropertyList {

std::optional<QVariant> parse(const QByteArray& bytes, QString* error)
{
    QXmlStreamReader xml(bytes);
    std::optional<QVariant> result;
    if (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("plist"))
            xml.raiseError(QStringLiteral("Not a property list"));
        else if (xml.readNextStartElement())
            result = readValue(xml, 0);
        else if (!xml.hasError())
            xml.raiseError(QStringLiteral("The property list is empty"));
    } else if (!xml.hasError()) {
        // Raised only if the reader has no error yet, so that its own message about malformed XML
        // is kept.
        xml.raiseError(QStringLiteral("Not a property list"));
    }
    if (xml.hasError()) {
        if (error)
            *error = xml.errorString();
        return std::nullopt;
    }
    return result;
}

std::optional<QVariantMap> readDictionary(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const auto value = parse(file.readAll(), error);
    if (!value)
        return std::nullopt;
    // parse() accepts any top-level value, so a valid list holding an array is turned away here.
    if (value->typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("The property list holds no dictionary");
        return std::nullopt;
    }
    return value->toMap();
}

} // namespace PropertyList
