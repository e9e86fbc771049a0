#pragma once
// The first window below a given one whose title is the given name, depth first: how x11_shot
// and the tests find the editor and its menu inside a host's windows.

#include <X11/Xlib.h>

#include <cstring>

inline Window findNamedWindow(Display* display, Window window, const char* name)
{
    char* title = nullptr;
    if (XFetchName(display, window, &title) && title != nullptr) {
        const bool same = std::strcmp(title, name) == 0;
        XFree(title);
        if (same)
            return window;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = findNamedWindow(display, children[i], name);
    if (children != nullptr)
        XFree(children);
    return found;
}
