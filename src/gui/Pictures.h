#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <QString>

// The program's own pictures are PNG files compiled into it. Read the usual way (QIcon from a file
// name), Qt first asks every image plugin on the system whether it reads PNG, loading each of them
// (and their libraries) at the window's start; read as what they are, only Qt's own PNG reader runs.
namespace Pictures {
// The PNG picture at `resource` (":/tallo/…") as an icon; a null icon when it cannot be read.
QIcon pngIcon(const QString& resource);
} // namespace Pictures

// The style of the program's windows: the platform's own, except that the picture of a menu bar's or
// tool bar's overflow button is read when it is first drawn, not when the button is made. Qt makes
// that button with every menu bar and reads its picture then, in the way that loads every image
// plugin of the system, for a button that shows only when the menus do not fit.
class DeferredPictureStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
