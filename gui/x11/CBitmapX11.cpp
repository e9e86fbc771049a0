/*
 * Decodes uncompressed 24-bit BMP data held in memory into cairo images, and finds the data for a
 * bitmap by its number in a registered table. The table has to be registered before a bitmap is
 * constructed, because the constructor searches it once and leaves the image null when nothing
 * matches. Documents sit in a second table that is searched on request. Both registrations keep
 * the caller's pointer, so the tables must outlive their use.
 */
#include "gui/CBitmap.h"

#include "gui/x11/X11Platform.h"

#include <cstring>

namespace {

const BuiltInBitmap* builtIn = nullptr;
size_t builtInCount = 0;

// Starts at the last byte, so 36 00 00 00 gives 0x36, which is 54, on a host of either byte order.
uint32_t littleEndian(const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

}

void registerBuiltInBitmaps(const BuiltInBitmap* table, size_t count)
{
    builtIn = table;
    builtInCount = count;
}

namespace {
const BuiltInBitmap* documents = nullptr;
size_t documentCount = 0;
}

void registerBuiltInDocuments(const BuiltInBitmap* table, size_t count)
{
    documents = table;
    documentCount = count;
}

const BuiltInBitmap* builtInDocument(uint32_t id)
{
    for (size_t i = 0; i < documentCount; ++i)
        if (documents[i].id == id)
            return &documents[i];
    return nullptr;
}

// Returns a new surface that the caller must destroy, or null for data it does not accept.
cairo_surface_t* decodeBmp(const unsigned char* bytes, size_t size)
{
    constexpr size_t kHeaders = 54;
    constexpr int32_t kLargestSide = 16384;
    if (!bytes || size < kHeaders || bytes[0] != 'B' || bytes[1] != 'M')
        return nullptr;
    const uint32_t offset = littleEndian(bytes + 10, 4);
    const int32_t width = int32_t(littleEndian(bytes + 18, 4));
    const int32_t rawHeight = int32_t(littleEndian(bytes + 22, 4));
    const uint32_t depth = littleEndian(bytes + 28, 2);
    const uint32_t compression = littleEndian(bytes + 30, 4);
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (depth != 24 || compression != 0 || width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return nullptr;
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes (15 + 3)
    // & ~3 = 16.
    const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
    // The first test keeps the subtraction from wrapping, and dividing avoids a product that could
    // overflow.
    if (offset > size || (size - offset) / rowBytes < size_t(height))
        return nullptr;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    unsigned char* data = cairo_image_surface_get_data(image);
    const int32_t stride = cairo_image_surface_get_stride(image);
    for (int32_t y = 0; y < height; ++y) {
        // Unless the file is top-down its last row is the top one, so y = 0 reads row height - 1.
        const unsigned char* from = bytes + offset + size_t(topDown ? y : height - 1 - y) * rowBytes;
        auto* to = reinterpret_cast<uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int32_t x = 0; x < width; ++x)
            to[x] = (uint32_t(from[3 * x + 2]) << 16) | (uint32_t(from[3 * x + 1]) << 8) | from[3 * x];
    }
    // Cairo must be told about pixels written behind its back.
    cairo_surface_mark_dirty(image);
    return image;
}

CBitmap::CBitmap(uint32_t resourceId) : resourceId_(resourceId)
{
    installX11Platform();
    for (size_t i = 0; i < builtInCount; ++i) {
        // Only the low 16 bits count, so 0x10005 finds entry 5.
        if (builtIn[i].id != (resourceId & 0xFFFFu))
            continue;
        cairo_surface_t* decoded = decodeBmp(builtIn[i].bytes, builtIn[i].size);
        if (!decoded)
            return;
        image = decoded;
        width = cairo_image_surface_get_width(decoded);
        height = cairo_image_surface_get_height(decoded);
        return;
    }
}

CBitmap::CBitmap(CFrame*, int32_t width, int32_t height) : width(width), height(height)
{
    installX11Platform();
    // With an empty size the image stays null.
    if (width > 0 && height > 0)
        image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
}

CBitmap::CBitmap() = default;

CBitmap::~CBitmap()
{
    if (image)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(image));
    if (mask)
        cairo_surface_destroy(static_cast<cairo_surface_t*>(mask));
}
