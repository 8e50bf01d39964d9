#pragma once

#include <QString>

#include <optional>

// The parts of a .desktop file (an application on Linux) that a tile shows: its [Desktop Entry]
// group's Name and Icon, unlocalised.
struct DesktopEntry {
    QString name;
    // A theme icon name or an absolute image path; empty when the entry names none.
    QString icon;

    // Nothing when the file can't be read or has no [Desktop Entry] group.
    static std::optional<DesktopEntry> read(const QString& path);
};
