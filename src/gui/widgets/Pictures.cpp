#include "gui/widgets/Pictures.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace Pictures {

QIcon pngIcon(const QString& resource)
{
    QImageReader reader(resource, "png");
    // Only a reader that claims "png" by name, or Qt's own: no plugin is asked to look at the bytes.
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace Pictures
