#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The tiles' label height measured for a font, kept in the cache folder beside the icons' drawn copies so
// that a later start lays out its tiles without loading a font. One file, "Label Height": the font's
// description on the first line, the height on the second.
namespace LabelHeightStore {

// The file's path.
QString path();
// The height kept for the font described by `fontKey`; none when another font's, unreadable or absent.
std::optional<double> heightFor(const QByteArray& fontKey);
// Keeps `height` for the font described by `fontKey`, in place of what was kept before.
void keep(const QByteArray& fontKey, double height);

} // namespace LabelHeightStore
