#pragma once

#include <windows.h>

// The two optional functions of the system's image library. They are process-wide
// and looked up by every frame's constructor; absent entries make the bitmaps fall
// back to their own methods.
struct BlendFunctions {
    using AlphaBlendFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
    using TransparentBltFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, UINT);

    static AlphaBlendFn alphaBlend;
    static TransparentBltFn transparentBlt;

    // Clears both entries, loads the image library and takes what it offers;
    // returns the library's handle for the caller to free with release().
    static HMODULE lookUp();
    // Frees a handle from lookUp(); the entries are cleared when the last holder
    // lets go, so they never point into an unloaded library.
    static void release(HMODULE library);
};
