#pragma once

#include <QByteArray>

#include <vector>

namespace tallosim {

// A baseline JPEG (JFIF, 8-bit YCbCr without subsampling, one scan) of an RGB picture, pixels given
// as 0xRRGGBB row by row. The world writes its few small pictures itself, so it needs no image
// library: plain Huffman tables (every symbol one length), quality-scaled standard quantisation.
QByteArray WriteJpeg(const std::vector<quint32>& pixels, int width, int height, int quality = 90);

} // namespace tallosim
