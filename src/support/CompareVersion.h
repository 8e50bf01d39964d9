#pragma once

#include <QString>

// Comparison of dot-separated version strings ("3.10.2").
namespace CompareVersion {

// Answers 1 when `other` is newer than `version`, -1 when `version` is newer, 0 when they are
// the same. Parts are compared as integers one by one; a part one string lacks counts as 0, so
// "3.0.1" is newer than "3.0" and "2" equals "2.0". A part is read by its leading digits
// ("0b" reads 0).
int compareVersion(const QString& version, const QString& other);

// The integer a version part reads as: leading blanks skipped, an optional sign, the leading
// digits; 0 without digits. Saturates instead of overflowing.
qint64 versionPartValue(QStringView part);

} // namespace CompareVersion
