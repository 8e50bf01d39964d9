#pragma once

#include <QIcon>

// The program's icon on its windows and alerts (title bars, task bars, window switchers): the shipped
// picture, rendered at build time at 1x and 2x so that showing it loads no vector-image code.
namespace ProgramIcon {
// Null when the pictures are missing from the resources.
QIcon icon();
// Every window the program shows from now on carries the icon.
void install();
} // namespace ProgramIcon
