#pragma once

#include <QString>

namespace Truncate {
// The text unchanged when it has at most `length` characters. Otherwise it is cut before the
// first blank at or after `length` (at `length` when there is none, or when that piece would be
// more than 15 characters longer), trimmed, and "..." is appended.
QString truncateToLength(const QString& text, int length);
} // namespace Truncate
