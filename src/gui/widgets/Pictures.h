#pragma once

#include <QIcon>
#include <QString>

// The program's own pictures are PNG files compiled into it. Read the usual way (QIcon from a file
// name), Qt first asks every image plugin on the system whether it reads PNG, loading each of them
// (and their libraries); read as what they are, only Qt's own PNG reader runs.
namespace Pictures {
// The PNG picture at `resource` (":/tallo/…") as an icon; a null icon when it cannot be read.
QIcon pngIcon(const QString& resource);
} // namespace Pictures
