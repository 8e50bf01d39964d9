#pragma once

#include <QString>

// Names of files and actions come from anywhere. Shown to a person, a name shows what is in it:
// nothing in it breaks the line, and nothing in it changes the direction of the text around it or
// inside it. The one form of such text wherever the program shows it: alerts, titles, lists and the log.
namespace VisibleNames {

// The name on one line: line breaks and other control characters become their visible symbols
// (a line feed shows as "␊"), and each direction control or other invisible format character shows as
// a visible mark naming it ("[U+202E]"), so "evil" + U+202E + "txt.exe" reads as it is stored.
QString oneLine(const QString& name);
// The name as a menu item's text: on one line as oneLine() shows it, with "&" doubled so that it marks
// no shortcut key.
QString menuText(const QString& name);

} // namespace VisibleNames
