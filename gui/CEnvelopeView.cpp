#include "gui/CEnvelopeView.h"

#include "gui/CDrawSurface.h"

#include <windows.h>

CEnvelopeView::CEnvelopeView(const CRectangle& bounds) : CView(bounds)
{
    drawEnvelopePicture(shownShape, colours, bounds.extentX(), bounds.extentY(), pixels);
}

bool CEnvelopeView::isKindOf(const char* className)
{
    return classNameIs(className, "CEnvelopeView") || CView::isKindOf(className);
}

void CEnvelopeView::setShape(const EnvelopeShape& shape)
{
    if (shape == shownShape)
        return;
    shownShape = shape;
    drawEnvelopePicture(shownShape, colours, bounds.extentX(), bounds.extentY(), pixels);
    markForRedraw(true);
}

void CEnvelopeView::paint(CDrawSurface* surface)
{
    const int32_t width = bounds.extentX();
    const int32_t height = bounds.extentY();
    if (surface && surface->getDeviceContext() && width > 0 && height > 0 &&
        pixels.size() == size_t(width) * size_t(height)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top row first, as the picture is
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32; // 0xRRGGBB words are the bytes blue, green, red
        info.bmiHeader.biCompression = BI_RGB;
        const CPosition offset = surface->getDrawOffset();
        SetDIBitsToDevice(surface->getDeviceContext(), bounds.left + offset.x, bounds.top + offset.y, DWORD(width),
                          DWORD(height), 0, 0, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    }
    markForRedraw(false);
}
