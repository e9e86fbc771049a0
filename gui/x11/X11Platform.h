#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

// A bitmap compiled into the library that shows it: the bytes of a 24-bit uncompressed
// BMP file under the id the skin names it by.
struct BuiltInBitmap {
    uint32_t id;
    const unsigned char* bytes;
    size_t size;
};

// The table CBitmap(resourceId) looks ids up in; the table must outlive every bitmap.
void registerBuiltInBitmaps(const BuiltInBitmap* table, size_t count);

// The pixels of a 24-bit uncompressed BMP file as a new image, or none for anything else
// (short, compressed, another depth, absurd sizes).
cairo_surface_t* decodeBmp(const unsigned char* bytes, size_t size);

// Puts the X11 entries into guiPlatform(); every way into the backend calls it.
void installX11Platform();
