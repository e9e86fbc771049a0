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

// The skin's documents as the same records (the bytes of the file), and the table they are
// looked up in; none when the id is not there.
void registerBuiltInDocuments(const BuiltInBitmap* table, size_t count);
const BuiltInBitmap* builtInDocument(uint32_t id);

// The module's own resources, written at build time from the resource script
// (resources/Sonavilla.rc) by cmake/embed-resources.cmake.
extern const BuiltInBitmap kEmbeddedBitmaps[];
extern const size_t kEmbeddedBitmapCount;
extern const BuiltInBitmap kEmbeddedDocuments[];
extern const size_t kEmbeddedDocumentCount;

// The pixels of a 24-bit uncompressed BMP file as a new image, or none for anything else
// (short, compressed, another depth, absurd sizes).
cairo_surface_t* decodeBmp(const unsigned char* bytes, size_t size);

// The host's key numbering for the keys without a character that the views take (the arrow
// keys are CControl.h's).
inline constexpr uint8_t kKeyBackspace = 1;
inline constexpr uint8_t kKeyTab = 2;
inline constexpr uint8_t kKeyReturn = 4;
inline constexpr uint8_t kKeyEscape = 6;
inline constexpr uint8_t kKeyEnd = 9;
inline constexpr uint8_t kKeyHome = 10;
inline constexpr uint8_t kKeyEnter = 19;
inline constexpr uint8_t kKeyDelete = 22;

// The process's own connection to the display named by DISPLAY, opened at the first call
// and kept for the process (editors opened and closed again reuse it); none without one.
struct _XDisplay* x11Display();

// Puts the X11 entries into guiPlatform(); every way into the backend calls it.
void installX11Platform();
