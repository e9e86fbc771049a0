#pragma once
// The library's module instance handle, recorded when the platform loads the library; the skin
// and the bitmaps are loaded from its resources.

extern void* moduleHandle;
