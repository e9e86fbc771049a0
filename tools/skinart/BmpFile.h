#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An opaque picture, rows from the top, each pixel 0x00RRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A Windows bitmap file of 24 bits per pixel: rows stored from the bottom, each padded to a
// multiple of four bytes, no colour table; the form the resource compiler takes as a BITMAP.
std::vector<unsigned char> encodeBmp24(const Image& image);

// The picture of such a file; false when the data is no 24-bit uncompressed bitmap.
bool decodeBmp24(const std::vector<unsigned char>& file, Image& image);

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
bool readFile(const std::string& path, std::vector<unsigned char>& bytes);
