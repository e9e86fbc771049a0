// x11_shot OUT.png NAME: saves the first window of the display whose title is NAME as a PNG,
// for the screenshots of the LV2 editor in its hosts (tools/screenshots.sh).

#include "tools/x11shot/NamedWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>

// Finds a window by title from the root window down, reads its contents into an XImage, and copies
// them pixel by pixel into a cairo surface that is written as the PNG. The exit status is 2 for
// wrong arguments, 1 when a checked step fails and 0 once the PNG is written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_shot OUT.png WINDOW_TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_shot: no display\n");
        return 1;
    }
    const Window window = findNamedWindow(display, DefaultRootWindow(display), argv[2]);
    if (window == 0) {
        std::fprintf(stderr, "x11_shot: no window titled %s\n", argv[2]);
        return 1;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image =
        XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "x11_shot: the window cannot be read\n");
        return 1;
    }
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(png));
    // Cairo gives the row length in bytes, but pixels is indexed in 32-bit units: 400 bytes make a
    // step of 100.
    const int stride = cairo_image_surface_get_stride(png) / 4;
    // XGetPixel hides the image's byte order and row padding; the mask keeps the low 24 bits, the
    // ones RGB24 uses.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            pixels[y * stride + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
    // Cairo must be told that its memory was written directly, before it reads the surface again.
    cairo_surface_mark_dirty(png);
    const bool written = cairo_surface_write_to_png(png, argv[1]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(png);
    XDestroyImage(image);
    XCloseDisplay(display);
    return written ? 0 : 1;
}
