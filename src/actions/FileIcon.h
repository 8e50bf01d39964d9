#pragma once

#include <QImage>
#include <QString>

// The desktop's icon for a file or folder, as a file manager shows it.
namespace FileIcon {
// An application (.desktop file) shows the icon its entry names; anything else the icon theme's
// icon of its type. A null image when neither gives one.
QImage iconForFile(const QString& path, int side);
} // namespace FileIcon
