// The program's pictures: its own PNG files read as PNG, and the style whose overflow-button picture is
// read only when drawn.
#include "gui/Pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace {

// Renders at one size and converts to one pixel format, because QImage's == compares formats too:
// the same colours held in different formats would count as unequal.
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

// The deferred pictures are the base style's own once drawn; every other picture passes straight through.
TEST(Pictures, TheStyleDrawsTheSamePicturesAsItsBase)
{
    DeferredPictureStyle style;
    for (const QStyle::StandardPixmap p : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                           QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_DialogOkButton}) {
        SCOPED_TRACE(int(p));
        const QIcon icon = style.standardIcon(p);
        ASSERT_FALSE(icon.isNull());
        const QIcon base = style.baseStyle()->standardIcon(p);
        EXPECT_EQ(icon.actualSize(QSize(16, 16)), base.actualSize(QSize(16, 16)));
        EXPECT_EQ(imageOf(icon), imageOf(base));
        // A copy draws the same, whether or not the original was drawn first.
        EXPECT_EQ(imageOf(QIcon(style.standardIcon(p))), imageOf(base));
    }
}
