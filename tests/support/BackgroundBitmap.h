#pragma once
// The skin's background bitmap as the X11 backend decodes it from the library's own copy, for
// the tests that hold an editor's window against it.

#include "gui/x11/X11Platform.h"

#include <cairo.h>

#include <cstdint>

class BackgroundBitmap {
public:
    BackgroundBitmap()
    {
        for (size_t i = 0; i < kEmbeddedBitmapCount; ++i)
            if (kEmbeddedBitmaps[i].id == kBackgroundId)
                surface = decodeBmp(kEmbeddedBitmaps[i].bytes, kEmbeddedBitmaps[i].size);
        if (surface != nullptr) {
            pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
            stride = cairo_image_surface_get_stride(surface) / 4;
        }
    }
    ~BackgroundBitmap()
    {
        if (surface != nullptr)
            cairo_surface_destroy(surface);
    }
    BackgroundBitmap(const BackgroundBitmap&) = delete;
    BackgroundBitmap& operator=(const BackgroundBitmap&) = delete;

    bool valid() const { return pixels != nullptr; }
    // The pixel's colour without its alpha byte.
    uint32_t at(int x, int y) const { return pixels[y * stride + x] & 0xFFFFFFu; }

    // How many pixels of the area (left, top inclusive; right, bottom exclusive) are the
    // bitmap's own; shownAt(x, y) gives the window's colour there.
    template <typename ShownAt>
    int64_t equalPixels(int left, int top, int right, int bottom, ShownAt shownAt) const
    {
        int64_t equal = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                equal += (shownAt(x, y) & 0xFFFFFFu) == at(x, y) ? 1 : 0;
        return equal;
    }

private:
    static constexpr uint32_t kBackgroundId = 2000;
    cairo_surface_t* surface = nullptr;
    const uint32_t* pixels = nullptr;
    int stride = 0;
};
