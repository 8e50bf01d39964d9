#pragma once

#include <QString>

#include <functional>

// One line per failure, to the system log and to standard error.
namespace Log {
void error(const QString& line);
void warning(const QString& line);
void info(const QString& line);
// What an ordinary start does, worth keeping in the system log but not worth a line on the terminal.
void note(const QString& line);
// Tests capture the lines; an empty function restores the default.
void setSink(std::function<void(const QString&)> sink);
} // namespace Log
