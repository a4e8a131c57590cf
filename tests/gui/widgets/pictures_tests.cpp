// The program's pictures: its own PNG files read as PNG.
#include "gui/widgets/Pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace {

QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(Pictures, AProgramPictureIsReadAsPngAndAMissingOneIsNull)
{
    const QIcon icon = Pictures::pngIcon(QStringLiteral(":/tallo/qzone.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 16));
    EXPECT_EQ(imageOf(icon), imageOf(QIcon(QStringLiteral(":/tallo/qzone.png"))));
    EXPECT_TRUE(Pictures::pngIcon(QStringLiteral(":/tallo/no-such-picture.png")).isNull());
}
