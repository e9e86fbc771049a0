/*
 * Loads, creates and draws bitmaps with GDI: an image is selected into a temporary memory device
 * context and copied from there to the target. The image library's two entries are shared by the
 * process and counted by holder, and the drawing code tests them at each use. Blending draws
 * nothing without its entry. Keyed drawing takes the mask from buildMask() first, then the
 * library's transparent copy, and last a mask made for the one call.
 */
#include "gui/CBitmap.h"

#include "gui/CDrawSurface.h"
#include "gui/win32/GdiDevice.h"
#include "host/Module.h"

BlendFunctions::AlphaBlendFn BlendFunctions::alphaBlend = nullptr;
BlendFunctions::TransparentBltFn BlendFunctions::transparentBlt = nullptr;

namespace {

// Frames holding the image library; the entries stay valid while it is above 0.
int32_t imageLibraryHolders = 0;

template <typename Fn>
Fn procedure(HMODULE library, const char* name)
{
    // Through the generic function pointer type, which converts to any other
    // without a cast-function-type warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

bool platformIsNtOrLater()
{
    OSVERSIONINFOEXA version{};
    // GetVersionExA fails unless the size is filled in. A failed query counts as an older
    // platform, which leaves transparentBlt empty.
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)))
        return false;
    return version.dwPlatformId >= VER_PLATFORM_WIN32_NT;
}

// A memory device context compatible with the surface's, holding one bitmap for
// the life of the object.
class SelectedBitmap {
public:
    SelectedBitmap(HDC compatibleWith, HBITMAP bitmap)
        : deviceContext_(CreateCompatibleDC(compatibleWith)), previous(SelectObject(deviceContext_, bitmap))
    {
    }
    ~SelectedBitmap()
    {
        // The bitmap has to leave the context first: GDI does not delete a bitmap that is still
        // selected, and callers delete theirs right after this object ends.
        SelectObject(deviceContext_, previous);
        DeleteDC(deviceContext_);
    }
    // A copy would delete the same context a second time.
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;

    HDC deviceContext() const { return deviceContext_; }

private:
    // Declared before previous, because members are initialized in this order and previous comes
    // from selecting into this context.
    HDC deviceContext_;
    HGDIOBJ previous;
};

}

HMODULE BlendFunctions::lookUp()
{
    alphaBlend = nullptr;
    transparentBlt = nullptr;
    HMODULE library = LoadLibraryA("msimg32.dll");
    if (!library)
        return nullptr;
    // Counted only after a successful load, which matches release() ignoring a null handle.
    ++imageLibraryHolders;
    alphaBlend = procedure<AlphaBlendFn>(library, "AlphaBlend");
    // Older platforms' transparent copy is unreliable; the bitmaps' mask method
    // gives the same pixels there.
    if (platformIsNtOrLater())
        transparentBlt = procedure<TransparentBltFn>(library, "TransparentBlt");
    return library;
}

void BlendFunctions::release(HMODULE library)
{
    if (!library)
        return;
    if (--imageLibraryHolders == 0) {
        alphaBlend = nullptr;
        transparentBlt = nullptr;
    }
    // Each successful LoadLibraryA adds a reference of its own, so every holder frees its handle,
    // not just the last one.
    FreeLibrary(library);
}

CBitmap::CBitmap(uint32_t resourceId) : resourceId_(resourceId)
{
    installWin32Platform();
    // Resource identifiers are 16 bits wide, hence the mask. If loading fails, the size is left as
    // it was.
    image = LoadBitmapA(static_cast<HINSTANCE>(moduleHandle), MAKEINTRESOURCEA(resourceId & 0xFFFFu));
    if (!image)
        return;
    BITMAP description{};
    if (GetObjectA(image, sizeof(description), &description)) {
        width = description.bmWidth;
        height = description.bmHeight;
    }
}

CBitmap::CBitmap(CFrame*, int32_t width, int32_t height) : width(width), height(height)
{
    installWin32Platform();
    // The screen's context makes a colour image; a fresh memory context would give a monochrome
    // one.
    HDC screen = GetDC(nullptr);
    image = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
}

CBitmap::CBitmap() = default;

CBitmap::~CBitmap()
{
    if (image)
        DeleteObject(imageHandle());
    if (mask)
        DeleteObject(maskHandle());
}

void CBitmap::blitBlended(CDrawSurface& surface, const CRectangle& rect, const CPosition& source, uint8_t alpha)
{
    if (!image || !BlendFunctions::alphaBlend)
        return;
    SelectedBitmap bitmap(surface.getDeviceContext(), imageHandle());
    // AlphaBlend works on the device context directly, so the surface's drawing offset is added
    // here.
    const CPosition offset = surface.getDrawOffset();
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.BlendFlags = 0;
    // One opacity for the whole picture: 0 leaves the target as it is, 255 replaces it. With
    // AlphaFormat 0 the pixels' own alpha is not used.
    blend.SourceConstantAlpha = alpha;
    blend.AlphaFormat = 0;
    BlendFunctions::alphaBlend(surface.getDeviceContext(), offset.x + rect.left, offset.y + rect.top, rect.extentX(),
                               rect.extentY(), bitmap.deviceContext(), source.x, source.y, rect.extentX(),
                               rect.extentY(), blend);
}

void GdiDevice::drawBitmap(CBitmap& picture, const CRectangle& rect, const CPosition& source, bool keyed)
{
    HDC target = deviceContext_;
    SelectedBitmap bitmap(target, picture.imageHandle());
    const int x = rect.left;
    const int y = rect.top;
    const int w = rect.extentX();
    const int h = rect.extentY();
    if (!keyed) {
        BitBlt(target, x, y, w, h, bitmap.deviceContext(), source.x, source.y, SRCCOPY);
        return;
    }
    const COLORREF key = picture.keyColour().platformValue();

    if (picture.hasMask()) {
        // Composed in a temporary image and copied in one step, so nothing flickers.
        HBITMAP scratch = CreateCompatibleBitmap(target, w, h);
        {
            // The inner block ends both contexts before the scratch image they use is deleted.
            SelectedBitmap composed(target, scratch);
            SelectedBitmap mask(target, picture.maskHandle());
            BitBlt(composed.deviceContext(), 0, 0, w, h, target, x, y, SRCCOPY);
            // Take an old pixel 0x12 and a picture pixel 0x34: this gives 0x26. Where the mask is
            // white the next step keeps 0x26, and the last inversion returns 0x12; where it is
            // black the result is 0, and the inversion gives 0x34.
            BitBlt(composed.deviceContext(), 0, 0, w, h, bitmap.deviceContext(), source.x, source.y, SRCINVERT);
            BitBlt(composed.deviceContext(), 0, 0, w, h, mask.deviceContext(), source.x, source.y, SRCAND);
            BitBlt(composed.deviceContext(), 0, 0, w, h, bitmap.deviceContext(), source.x, source.y, SRCINVERT);
            BitBlt(target, x, y, w, h, composed.deviceContext(), 0, 0, SRCCOPY);
        }
        DeleteObject(scratch);
        return;
    }

    if (BlendFunctions::transparentBlt) {
        BlendFunctions::transparentBlt(target, x, y, w, h, bitmap.deviceContext(), source.x, source.y, w, h, key);
        return;
    }

    // The mask method, straight on the surface: with a white background and black
    // text colour, the monochrome mask's 1 bits expand to white and its 0 bits to
    // black, so invert-and-invert around it keeps the old pixels where the key was.
    const COLORREF previousBackground = SetBkColor(target, RGB(255, 255, 255));
    const COLORREF previousText = SetTextColor(target, RGB(0, 0, 0));
    HBITMAP monochrome = CreateBitmap(w, h, 1, 1, nullptr);
    {
        SelectedBitmap mask(target, monochrome);
        // In a copy from colour to monochrome, pixels equal to the source context's background
        // colour become 1 and the others 0, so the mask is 1 exactly where the key is.
        const COLORREF previousKeyBackground = SetBkColor(bitmap.deviceContext(), key);
        BitBlt(mask.deviceContext(), 0, 0, w, h, bitmap.deviceContext(), source.x, source.y, SRCCOPY);
        SetBkColor(bitmap.deviceContext(), previousKeyBackground);
        BitBlt(target, x, y, w, h, bitmap.deviceContext(), source.x, source.y, SRCINVERT);
        BitBlt(target, x, y, w, h, mask.deviceContext(), 0, 0, SRCAND);
        BitBlt(target, x, y, w, h, bitmap.deviceContext(), source.x, source.y, SRCINVERT);
    }
    DeleteObject(monochrome);
    // The target's text and background colours are drawing state that later text calls rely on, so
    // both go back.
    SetBkColor(target, previousBackground);
    SetTextColor(target, previousText);
}

void CBitmap::buildMask(CDrawSurface& surface, const CPosition& point)
{
    if (mask)
        DeleteObject(maskHandle());
    HDC source = surface.getDeviceContext();
    // The mask has the size of the whole bitmap, so drawBitmap() can read it at the same source
    // point as the image.
    mask = CreateBitmap(width, height, 1, 1, nullptr);
    // From here on, mask means this local context and no longer the member assigned above.
    SelectedBitmap mask(source, maskHandle());
    // The surface is the colour side of the copy, so the key goes into its background colour: key
    // pixels become 1, the others 0.
    const COLORREF previousBackground = SetBkColor(source, keyColour_.platformValue());
    BitBlt(mask.deviceContext(), 0, 0, width, height, source, point.x, point.y, SRCCOPY);
    SetBkColor(source, previousBackground);
}
