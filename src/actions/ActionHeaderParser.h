#pragma once

#include "ActionFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// The action metadata header: a marker line, then "# Key: value" lines up to the first blank
// line. Pure functions over text, so that they can be fuzzed and timed apart from the folders.
class ActionHeaderParser {
public:
    static const QString actionInfoMarker;      // "# Quorvane Action Info"
    static const QString destinationInfoMarker; // "# Quorvane Destination Info"

    // Reads a whole script. Answers nullptr when the bytes are not valid UTF-8; otherwise an
    // action file, with metaDataNotFound set when no marker line was found.
    static ActionFilePtr parseData(const QByteArray& bytes, bool userScript);
    static ActionFilePtr parseText(QStringView text, bool userScript);

    // Applies one raw header line (line end included) to the action file.
    static void processLine(QStringView line, ActionFile& actionFile);
    // False only for "no" in any letter case.
    static bool processYesNoField(QStringView value);
    static QSet<QString> processHandlesField(QStringView value);

    // The problems of the metadata, in the order they are reported; empty when complete.
    static QStringList validationProblems(const ActionFile& actionFile);
    // Each problem as "-", the message and a line feed.
    static QString problemText(const QStringList& problems);

    // Blanks and tabs only: word lists keep line-end characters.
    static QStringView trimBlanksAndTabs(QStringView s);
    // Whether a line is empty once blanks, tabs, CR and LF are trimmed from both ends.
    static bool isBlankLine(QStringView line);
};
