/*
 * Converts between a picture in memory, rows from the top, and the bytes of an uncompressed 24-bit
 * bitmap, and moves such bytes to and from disk. Encoding and decoding work purely on byte vectors
 * and share the little-endian helpers and the row length, so the two directions agree on the
 * layout. Saving a picture takes encodeBmp24 and then writeFile; loading takes readFile and then
 * decodeBmp24.
 */
#include "tools/skinart/BmpFile.h"

#include <fstream>
#include <iterator>

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;

// Low byte first, whatever the byte order of the machine. The position is not checked, so the
// buffer must already reach past at + 1.
void put16(std::vector<unsigned char>& out, std::size_t at, uint32_t v)
{
    out[at] = static_cast<unsigned char>(v & 0xFF);
    out[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& out, std::size_t at, uint32_t v)
{
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

uint32_t get16(const std::vector<unsigned char>& in, std::size_t at)
{
    return in[at] | (in[at + 1] << 8);
}

uint32_t get32(const std::vector<unsigned char>& in, std::size_t at)
{
    // get16 answers an unsigned 32-bit value, so shifting the upper half by 16 cannot run into a
    // sign bit.
    return get16(in, at) | (get16(in, at + 2) << 16);
}

std::size_t rowBytes(int width)
{
    // Rounds up to a multiple of four: 5 pixels take 15 bytes and are stored in 16, while 4 pixels
    // take 12 and need no padding.
    return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

} // namespace

std::vector<unsigned char> encodeBmp24(const Image& image)
{
    const std::size_t stride = rowBytes(image.width);
    const std::size_t dataBytes = stride * image.height;
    const std::size_t offset = kFileHeaderBytes + kInfoHeaderBytes;
    // The zero fill supplies the row padding and the header fields that are not set below.
    std::vector<unsigned char> out(offset + dataBytes, 0);

    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(out.size()));
    put32(out, 10, static_cast<uint32_t>(offset));

    put32(out, 14, kInfoHeaderBytes);
    put32(out, 18, static_cast<uint32_t>(image.width));
    put32(out, 22, static_cast<uint32_t>(image.height)); // positive: bottom-up rows
    put16(out, 26, 1);                                   // planes
    put16(out, 28, 24);                                  // bits per pixel
    put32(out, 30, 0);                                   // BI_RGB
    put32(out, 34, static_cast<uint32_t>(dataBytes));
    put32(out, 38, 2835); // 72 dots per inch, in pixels per metre
    put32(out, 42, 2835);

    for (int y = 0; y < image.height; ++y) {
        std::size_t at = offset + stride * (image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            out[at++] = static_cast<unsigned char>(p & 0xFF);         // blue
            out[at++] = static_cast<unsigned char>((p >> 8) & 0xFF);  // green
            out[at++] = static_cast<unsigned char>((p >> 16) & 0xFF); // red
        }
    }
    return out;
}

bool decodeBmp24(const std::vector<unsigned char>& file, Image& image)
{
    if (file.size() < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M') {
        return false;
    }
    const uint32_t offset = get32(file, 10);
    const auto width = static_cast<int32_t>(get32(file, 18));
    const auto height = static_cast<int32_t>(get32(file, 22));
    // A header longer than 40 bytes passes, since the pixels are found through the stored offset.
    // A negative height, which marks rows stored from the top, is refused.
    if (get32(file, 14) < kInfoHeaderBytes || get16(file, 28) != 24 || get32(file, 30) != 0 || width <= 0 ||
        height <= 0) {
        return false;
    }
    const std::size_t stride = rowBytes(width);
    // The offset is compared first so that the unsigned subtraction cannot wrap. The image stays
    // untouched until this last check has passed.
    if (offset > file.size() || file.size() - offset < stride * height) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        std::size_t at = offset + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint32_t b = file[at], g = file[at + 1], r = file[at + 2];
            image.pixels[static_cast<std::size_t>(y) * width + x] = (r << 16) | (g << 8) | b;
            at += 3;
        }
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // After a failed open the stream is already in its failed state, so this writes nothing and
    // the answer is false.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool readFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
