/*
 * Encodes a picture as a baseline colour JPEG in memory. WriteJpeg first writes the headers, with
 * quantisation tables scaled to the quality and Huffman tables of fixed-length codes, then walks
 * the picture in 8 by 8 blocks, left to right and top to bottom. Each block gives three sets of
 * samples, one for brightness and two for colour, and each set is transformed, quantised and sent
 * through BitWriter. The scan must use the same tables the headers announce, so both draw on the
 * same objects.
 */
#include "JpegWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tallosim {

namespace {

// The standard tables for quality 50 (luminance, chrominance), natural order.
constexpr std::array<int, 64> kLuma = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// zigzag[k]: the natural index of the k-th coefficient in zigzag order.
std::array<int, 64> zigzagOrder()
{
    std::array<int, 64> order{};
    int k = 0;
    // s is row + column, constant along a diagonal. Odd diagonals run downwards and even ones
    // upwards, so the order starts 0, 1, 8, 16, 9, 2.
    for (int s = 0; s < 15; ++s) {
        const int low = std::max(0, s - 7);
        const int high = std::min(s, 7);
        for (int i = 0; i <= high - low; ++i) {
            const int row = s % 2 ? low + i : high - i;
            order[size_t(k++)] = row * 8 + (s - row);
        }
    }
    return order;
}

// Quality 50 gives a scale of 100 and leaves the base table as it is; 75 gives 50, so 16 becomes
// 8. The lower clamp keeps a divisor from reaching 0 at quality 100, the upper one keeps it within
// a byte.
std::array<int, 64> scaled(const std::array<int, 64>& base, int quality)
{
    quality = std::clamp(quality, 1, 100);
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> out{};
    for (size_t i = 0; i < 64; ++i)
        out[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
    return out;
}

// Every DC symbol (0 … 11) is 4 bits long and every AC symbol 8 bits: in canonical order each
// symbol's code is simply its position in the table.
struct Huffman {
    std::array<int, 256> codeOf{};
    std::vector<quint8> symbols;
    int length = 0;
};

// Twelve symbols leave some 4-bit codes unused, so no code is all ones, which the format forbids.
Huffman dcTable()
{
    Huffman h;
    h.length = 4;
    for (int s = 0; s < 12; ++s) {
        h.codeOf[size_t(s)] = s;
        h.symbols.push_back(quint8(s));
    }
    return h;
}

// A symbol holds the count of zeros before a value in its high four bits and the value's bit size
// in the low four. Run 2 with size 3 is 0x23, at position 2 + 2 * 10 + 2 = 24. The 162 symbols fit
// in 8-bit codes.
Huffman acTable()
{
    Huffman h;
    h.length = 8;
    const auto add = [&h](int symbol) {
        h.codeOf[size_t(symbol)] = int(h.symbols.size());
        h.symbols.push_back(quint8(symbol));
    };
    add(0x00); // end of block
    add(0xF0); // sixteen zeros
    for (int run = 0; run < 16; ++run) {
        for (int size = 1; size <= 10; ++size)
            add(run << 4 | size);
    }
    return h;
}

class BitWriter {
public:
    explicit BitWriter(QByteArray& out) : m_out(out) {}

    // Writes the lowest `bits` bits of value, highest first; a partly filled byte waits in m_byte
    // for the next call.
    void put(int value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((value >> i) & 1);
            if (++m_count == 8)
                flushByte();
        }
    }

    // Pads the last byte with one bits, as the format asks.
    void finish()
    {
        // Adds nothing when the output already ends on a whole byte.
        while (m_count != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xFF)
            m_out.append('\0'); // a 0xFF inside the scan is followed by a zero byte
        m_byte = 0;
        m_count = 0;
    }

    QByteArray& m_out;
    int m_byte = 0;
    int m_count = 0;
};

// Bits needed for the magnitude: 0 gives 0, while 5 and -5 both give 3.
int bitSize(int value)
{
    int magnitude = std::abs(value);
    int size = 0;
    while (magnitude) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

// A value of `size` bits as coded after its symbol: negative values as value - 1 in two's complement.
void putValue(BitWriter& bits, int value, int size)
{
    // With size 3, 5 goes out as 101 and -5 as -5 + 7 = 2, or 010. A leading 0 thus marks a
    // negative value. Zero has size 0 and needs no bits after its symbol.
    if (size)
        bits.put(value < 0 ? value + (1 << size) - 1 : value, size);
}

void marker(QByteArray& out, quint8 code, const QByteArray& body)
{
    out.append(char(0xFF));
    out.append(char(code));
    // The length counts its own two bytes but not the marker: a 65-byte table body is announced as
    // 67.
    const int length = int(body.size()) + 2;
    out.append(char(length >> 8));
    out.append(char(length & 0xFF));
    out.append(body);
}

// Sixteen counts, one per code length, then the symbols in code order. Only one count is nonzero,
// since all codes of a table share a length.
QByteArray huffmanSegment(int tableClass, int id, const Huffman& h)
{
    QByteArray body;
    body.append(char(tableClass << 4 | id));
    for (int length = 1; length <= 16; ++length)
        body.append(char(length == h.length ? h.symbols.size() : 0));
    for (quint8 s : h.symbols)
        body.append(char(s));
    return body;
}

} // namespace

// pixels holds at least width * height values, row by row, as 0xRRGGBB; higher bits are ignored.
// Both sizes must fit in 16 bits, as the frame header gives each two bytes.
QByteArray WriteJpeg(const std::vector<quint32>& pixels, int width, int height, int quality)
{
    const std::array<int, 64> zigzag = zigzagOrder();
    const std::array<int, 64> tables[2] = {scaled(kLuma, quality), scaled(kChroma, quality)};
    const Huffman dc = dcTable();
    const Huffman ac = acTable();

    QByteArray out;
    out.append("\xFF\xD8", 2);
    marker(out, 0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    // The tables are stored in zigzag order here, although the division below indexes them in
    // natural order.
    for (int t = 0; t < 2; ++t) {
        QByteArray body(1, char(t));
        for (int k = 0; k < 64; ++k)
            body.append(char(tables[t][size_t(zigzag[size_t(k)])]));
        marker(out, 0xDB, body);
    }
    QByteArray frame;
    frame.append(char(8));
    frame.append(char(height >> 8)).append(char(height & 0xFF));
    frame.append(char(width >> 8)).append(char(width & 0xFF));
    frame.append(char(3));
    // All three components have full resolution, so each block position yields one block of each.
    // The table number must match the choice of tables in the scan loop.
    for (int c = 0; c < 3; ++c)
        frame.append(char(c + 1)).append(char(0x11)).append(char(c == 0 ? 0 : 1));
    marker(out, 0xC0, frame);
    // Both ids carry the same pair of tables, which is why the scan can use dc and ac for every
    // component.
    for (int id = 0; id < 2; ++id) {
        marker(out, 0xC4, huffmanSegment(0, id, dc));
        marker(out, 0xC4, huffmanSegment(1, id, ac));
    }
    // The explicit length is needed because the data holds zero bytes.
    marker(out, 0xDA, QByteArray("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));

    std::array<double, 64> cosines{}; // cos((2x + 1)uπ / 16) at [x * 8 + u]
    for (int x = 0; x < 8; ++x) {
        for (int u = 0; u < 8; ++u)
            cosines[size_t(x * 8 + u)] = std::cos((2 * x + 1) * u * std::numbers::pi / 16);
    }

    BitWriter bits(out);
    // One running value per component, carried across block rows to the end of the picture.
    int previousDc[3] = {0, 0, 0};
    for (int by = 0; by < height; by += 8) {
        for (int bx = 0; bx < width; bx += 8) {
            // The block's samples, level-shifted; edge pixels repeat past the picture's border.
            double samples[3][64];
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // In a picture 10 wide, the block at 8 reads columns 8 and 9, then 9 six more
                    // times.
                    const quint32 rgb =
                        pixels[size_t(std::min(by + y, height - 1) * width + std::min(bx + x, width - 1))];
                    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
                    // Only brightness is shifted by 128; the colour differences already centre on
                    // zero.
                    samples[0][y * 8 + x] = 0.299 * r + 0.587 * g + 0.114 * b - 128;
                    samples[1][y * 8 + x] = -0.168736 * r - 0.331264 * g + 0.5 * b;
                    samples[2][y * 8 + x] = 0.5 * r - 0.418688 * g - 0.081312 * b;
                }
            }
            for (int c = 0; c < 3; ++c) {
                const std::array<int, 64>& table = tables[c == 0 ? 0 : 1];
                int coefficients[64];
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        double sum = 0;
                        for (int y = 0; y < 8; ++y) {
                            for (int x = 0; x < 8; ++x)
                                sum += samples[c][y * 8 + x] * cosines[size_t(x * 8 + u)] * cosines[size_t(y * 8 + v)];
                        }
                        // A flat block of samples at 100 sums to 6400 for u = v = 0; times 0.25
                        // and 0.5 that is 800, and a divisor of 16 leaves 50.
                        const double cu = u == 0 ? 1 / std::numbers::sqrt2 : 1,
                                     cv = v == 0 ? 1 / std::numbers::sqrt2 : 1;
                        const int n = v * 8 + u;
                        // Within the sizes the tables hold (AC up to 10 bits), whatever the quality.
                        coefficients[n] =
                            std::clamp(int(std::lround(0.25 * cu * cv * sum / table[size_t(n)])), -1023, 1023);
                    }
                }
                // With both values within 1023 of zero, the difference is at most 2046, or 11
                // bits, the largest size in the DC table.
                const int diff = coefficients[0] - previousDc[c];
                previousDc[c] = coefficients[0];
                const int dcSize = bitSize(diff);
                bits.put(dc.codeOf[size_t(dcSize)], dc.length);
                putValue(bits, diff, dcSize);
                int run = 0;
                for (int k = 1; k < 64; ++k) {
                    const int value = coefficients[zigzag[size_t(k)]];
                    if (value == 0) {
                        ++run;
                        continue;
                    }
                    // Zeros are written only once a nonzero value follows. After 35 zeros, a 5
                    // takes two sixteen-zero codes, then symbol 0x33 for the remaining 3 zeros and
                    // size 3.
                    for (; run > 15; run -= 16)
                        bits.put(ac.codeOf[0xF0], ac.length);
                    const int size = bitSize(value);
                    bits.put(ac.codeOf[size_t(run << 4 | size)], ac.length);
                    putValue(bits, value, size);
                    run = 0;
                }
                // Trailing zeros collapse into one end-of-block code. When the last coefficient is
                // nonzero the block is already full, and no code may follow.
                if (run > 0)
                    bits.put(ac.codeOf[0x00], ac.length);
            }
        }
    }
    // Must come before the end marker, or the last bits would be lost.
    bits.finish();
    out.append("\xFF\xD9", 2);
    return out;
}

} // namespace tallosim
