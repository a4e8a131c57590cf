/*
 * Draws a sign-in code into a grid of 24-bit pixels and encodes it as a JPEG in memory. The pale
 * noise goes down first and the letters over it, placed by glyphOrigin() and filled dot by dot
 * through glyphDot(), so those two describe exactly what the picture holds. The noise comes from a
 * generator seeded by the code itself, so calls share no changing state and one code gives the
 * same pixels every time.
 */
#include "CodePicture.h"

#include <turbojpeg.h>

#include <memory>
#include <vector>

namespace tallosim::CodePicture {

namespace {
// One character's shape, top row first, with '1' for an inked dot. glyphDot() indexes the strings
// directly, so each row needs its full five characters.
struct Glyph {
    char c;
    const char* rows[7];
};

// clang-format off
const Glyph kFont[] = {
    {'A', {"01110","10001","10001","11111","10001","10001","10001"}},
    {'B', {"11110","10001","10001","11110","10001","10001","11110"}},
    {'C', {"01110","10001","10000","10000","10000","10001","01110"}},
    {'D', {"11110","10001","10001","10001","10001","10001","11110"}},
    {'E', {"11111","10000","10000","11110","10000","10000","11111"}},
    {'F', {"11111","10000","10000","11110","10000","10000","10000"}},
    {'G', {"01110","10001","10000","10111","10001","10001","01111"}},
    {'H', {"10001","10001","10001","11111","10001","10001","10001"}},
    {'J', {"00111","00010","00010","00010","00010","10010","01100"}},
    {'K', {"10001","10010","10100","11000","10100","10010","10001"}},
    {'L', {"10000","10000","10000","10000","10000","10000","11111"}},
    {'M', {"10001","11011","10101","10101","10001","10001","10001"}},
    {'N', {"10001","10001","11001","10101","10011","10001","10001"}},
    {'P', {"11110","10001","10001","11110","10000","10000","10000"}},
    {'Q', {"01110","10001","10001","10001","10101","10010","01101"}},
    {'R', {"11110","10001","10001","11110","10100","10010","10001"}},
    {'S', {"01111","10000","10000","01110","00001","00001","11110"}},
    {'T', {"11111","00100","00100","00100","00100","00100","00100"}},
    {'U', {"10001","10001","10001","10001","10001","10001","01110"}},
    {'V', {"10001","10001","10001","10001","10001","01010","00100"}},
    {'W', {"10001","10001","10001","10101","10101","10101","01010"}},
    {'X', {"10001","10001","01010","00100","01010","10001","10001"}},
    {'Y', {"10001","10001","01010","00100","00100","00100","00100"}},
    {'Z', {"11111","00001","00010","00100","01000","10000","11111"}},
    {'2', {"01110","10001","00001","00010","00100","01000","11111"}},
    {'3', {"11111","00010","00100","00010","00001","10001","01110"}},
    {'4', {"00010","00110","01010","10010","11111","00010","00010"}},
    {'5', {"11111","10000","11110","00001","00001","10001","01110"}},
    {'6', {"00110","01000","10000","11110","10001","10001","01110"}},
    {'7', {"11111","00001","00010","00100","01000","01000","01000"}},
    {'8', {"01110","10001","10001","01110","10001","10001","01110"}},
    {'9', {"01110","10001","10001","01111","00001","00010","01100"}},
    {'!', {"00100","00100","00100","00100","00100","00000","00100"}},
};
// clang-format on

const Glyph* glyph(QChar c)
{
    const char u = static_cast<char>(c.toUpper().unicode());
    for (const auto& g : kFont) {
        if (g.c == u)
            return &g;
    }
    // I, O, 0 and 1 end up here. glyphDot() then reports no ink, and the character's place in the
    // picture stays empty.
    return nullptr;
}

constexpr quint32 rgb(int r, int g, int b)
{
    return quint32(r) << 16 | quint32(g) << 8 | quint32(b);
}

const int kJitter[] = {2, 7, 0, 5, 3, 6};
const quint32 kInks[] = {rgb(20, 40, 120), rgb(120, 20, 30), rgb(10, 90, 30), rgb(70, 30, 110)};
} // namespace

const char* alphabet()
{
    // Each of these needs an entry in kFont, or codes would show gaps. The font's '!' is drawable
    // but not listed here.
    return "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
}

QPoint glyphOrigin(int index)
{
    // A glyph is 5 × 5 = 25 pixels wide, so the step of 31 leaves 6 between letters: they start at
    // x = 6, 37, 68 and 99, and the fourth ends at 123 of 130. A fifth would start at 130, outside
    // the picture. The lowest start is y = 13, which with 35 pixels of height still fits in 53.
    // The index must not be negative, as it also picks the jitter.
    return QPoint(6 + index * 31, 6 + kJitter[index % 6]);
}

bool glyphDot(QChar c, int column, int row)
{
    const Glyph* g = glyph(c);
    if (!g || column < 0 || column >= kGlyphColumns || row < 0 || row >= kGlyphRows)
        return false;
    return g->rows[row][column] == '1';
}

QByteArray jpeg(const QString& code)
{
    std::vector<quint32> img(size_t(kWidth * kHeight), rgb(238, 242, 250));
    const auto setPixel = [&img](int x, int y, quint32 colour) { img[size_t(y * kWidth + x)] = colour; };
    // Speckles and faint lines make the picture look like the service's without hiding a letter:
    // they stay far lighter than the ink.
    quint32 seed = 2166136261u;
    // An FNV-1a hash over the UTF-16 units; the multiplication is meant to wrap at 32 bits.
    for (QChar ch : code)
        seed = (seed ^ ch.unicode()) * 16777619u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so only the upper 24 are
        // handed out.
        return seed >> 8;
    };
    for (int i = 0; i < 260; ++i)
        setPixel(static_cast<int>(next() % kWidth), static_cast<int>(next() % kHeight), rgb(200, 205, 220));
    for (int l = 0; l < 3; ++l) {
        const int y0 = static_cast<int>(next() % kHeight);
        const int y1 = static_cast<int>(next() % kHeight);
        // As x stays below kWidth, the line stays between y0 and y1, which matters because
        // setPixel checks no bounds. From 10 to 40, x = 65 gives 10 + 30 * 65 / 130 = 25.
        for (int x = 0; x < kWidth; ++x)
            setPixel(x, y0 + (y1 - y0) * x / kWidth, rgb(205, 210, 228));
    }
    for (int i = 0; i < code.size(); ++i) {
        const QPoint o = glyphOrigin(i);
        const quint32 ink = kInks[i % 4];
        for (int r = 0; r < kGlyphRows; ++r) {
            for (int c = 0; c < kGlyphColumns; ++c) {
                if (!glyphDot(code.at(i), c, r))
                    continue;
                for (int dy = 0; dy < kScale; ++dy) {
                    for (int dx = 0; dx < kScale; ++dx) {
                        const int x = o.x() + c * kScale + dx;
                        const int y = o.y() + r * kScale + dy;
                        // Clips at the right and bottom edges. Without the test on x, a letter too
                        // far right would wrap into the next pixel row.
                        if (x < kWidth && y < kHeight)
                            setPixel(x, y, ink);
                    }
                }
            }
        }
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(img.size() * 3);
    for (quint32 pixel : img) {
        bytes.push_back(static_cast<unsigned char>(pixel >> 16));
        bytes.push_back(static_cast<unsigned char>(pixel >> 8));
        bytes.push_back(static_cast<unsigned char>(pixel));
    }
    // Full-resolution colour (no chroma subsampling), so thin ink strokes keep their colour.
    const std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    // A null buffer makes the library allocate one, so it has to be released with tjFree, on the
    // failure path too.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (!encoder || tjCompress2(encoder.get(), bytes.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_444, 90,
                                TJFLAG_ACCURATEDCT) != 0) {
        tjFree(out);
        return {};
    }
    // Copies the bytes, so the library's buffer can be freed before returning.
    QByteArray encoded(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    return encoded;
}

} // namespace tallosim::CodePicture
