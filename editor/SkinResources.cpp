// The skin's ties to the plug-in module's resources: the document from its raw-data
// resource, the bitmaps from its bitmap resources; on X11 the same files compiled into the
// library.

#include "editor/Skin.h"
#include "editor/SkinNode.h"

#include "gui/CBitmap.h"
#include "host/Module.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#else
#include "gui/x11/X11Platform.h"
#endif

#include <cstring>
#include <memory>
#include <new>

bool Skin::loadFromResource(int32_t resourceId)
{
#ifndef SONAVILLA_GUI_WIN32
    const BuiltInBitmap* document = builtInDocument(uint32_t(resourceId));
    if (document == nullptr) {
        return false;
    }
    const void* data = document->bytes;
    const size_t size = document->size;
#else
    const HMODULE module = static_cast<HMODULE>(moduleHandle);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (info == nullptr) {
        return false;
    }
    const DWORD size = SizeofResource(module, info);
    HGLOBAL handle = LoadResource(module, info);
    const void* data = handle != nullptr ? LockResource(handle) : nullptr;
    if (data == nullptr) {
        return false;
    }
#endif
    // One byte more than the resource, zeroed: a length of 0 makes the reader look for a
    // terminator, which an empty resource would otherwise not have.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (buffer == nullptr) {
        return false;
    }
    std::memcpy(buffer.get(), data, size);
    buffer[size] = '\0';
    return parse(buffer.get(), size);
}

CBitmap* SkinBitmapNode::bitmap()
{
    if (bitmap_ == nullptr) {
        auto* made = new CBitmap(static_cast<uint32_t>(integerAttribute("path", -1)));
        CColor mask;
        if (colourAttribute("mask", mask)) {
            made->setKeyColour(mask);
        }
        bitmap_ = made;
    }
    return static_cast<CBitmap*>(bitmap_);
}

CBitmap* SkinDocumentRoot::bitmapNamed(const char* name)
{
    SkinBitmapNode* node = findBitmap(name);
    return node != nullptr ? node->bitmap() : nullptr;
}
