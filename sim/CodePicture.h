#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

namespace tallosim {

// The sign-in's picture code: dark block letters on a pale, speckled ground, as a JPEG.
// Letters are drawn from a 5 × 7 dot font scaled up, so the picture needs no font engine
// (and no QGuiApplication); libjpeg-turbo encodes it.
namespace CodePicture {
constexpr int kWidth = 130;
constexpr int kHeight = 53;
constexpr int kScale = 5;
constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;

QByteArray jpeg(const QString& code);
// Where the top-left dot of the glyph at `index` lies, and whether a dot of that glyph is inked.
QPoint glyphOrigin(int index);
bool glyphDot(QChar c, int column, int row);
// Characters the picture can draw (codes are made of these).
const char* alphabet();
} // namespace CodePicture

} // namespace tallosim
