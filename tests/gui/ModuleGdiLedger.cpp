/*
 * Tracks the GDI handles a module holds by overwriting slots in its import address table with
 * counting functions. The constructor empties the shared sets and then patches the slots whose
 * import names appear in kReplacements; from then on the module's calls pass through the counting
 * functions, which record a handle only when the real call succeeds. The destructor writes the old
 * addresses back, so the module must still be loaded at that point. The sets are global because
 * the counting functions keep the plain Windows signatures and receive no ledger object; one mutex
 * guards them all.
 */
#include "tests/gui/ModuleGdiLedger.h"

#include <cstring>
#include <mutex>
#include <set>

namespace {

std::mutex ledgerLock;
std::set<HGDIOBJ> liveHandles;
// A subset of liveHandles: a loaded bitmap is entered in both sets, and freed removes it from
// both.
std::set<HGDIOBJ> resourceBitmaps;
// A multiset, because GetDC can return the same context again before it is released, as with a
// window class that owns its context, and each call needs its own release.
std::multiset<HDC> windowContexts;

// Records a handle unless it is null and passes it on with its type unchanged, so that a wrapper
// can return it directly.
template <typename Handle>
Handle made(Handle handle)
{
    if (handle != nullptr) {
        std::lock_guard<std::mutex> guard(ledgerLock);
        liveHandles.insert(handle);
    }
    return handle;
}

void freed(HGDIOBJ handle)
{
    std::lock_guard<std::mutex> guard(ledgerLock);
    // Erasing a handle that is not in the set does nothing, so the module may free objects it made
    // before the ledger began.
    liveHandles.erase(handle);
    resourceBitmaps.erase(handle);
}

HBITMAP WINAPI countedCreateBitmap(int width, int height, UINT planes, UINT bits, const void* data)
{
    // This call goes through the imports of the module this code is in. With another module under
    // the ledger those stay unpatched, so the call reaches the real function instead of coming
    // back here.
    return made(CreateBitmap(width, height, planes, bits, data));
}

HBRUSH WINAPI countedCreateBrushIndirect(const LOGBRUSH* brush)
{
    return made(CreateBrushIndirect(brush));
}

HBITMAP WINAPI countedCreateCompatibleBitmap(HDC context, int width, int height)
{
    return made(CreateCompatibleBitmap(context, width, height));
}

HDC WINAPI countedCreateCompatibleDC(HDC context)
{
    return made(CreateCompatibleDC(context));
}

HBITMAP WINAPI countedCreateDIBSection(HDC context, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                       DWORD offset)
{
    return made(CreateDIBSection(context, info, usage, bits, section, offset));
}

HFONT WINAPI countedCreateFontIndirectA(const LOGFONTA* font)
{
    return made(CreateFontIndirectA(font));
}

HPEN WINAPI countedCreatePen(int style, int width, COLORREF colour)
{
    return made(CreatePen(style, width, colour));
}

HPEN WINAPI countedCreatePenIndirect(const LOGPEN* pen)
{
    return made(CreatePenIndirect(pen));
}

HRGN WINAPI countedCreateRectRgn(int left, int top, int right, int bottom)
{
    return made(CreateRectRgn(left, top, right, bottom));
}

HBRUSH WINAPI countedCreateSolidBrush(COLORREF colour)
{
    return made(CreateSolidBrush(colour));
}

BOOL WINAPI countedDeleteDC(HDC context)
{
    const BOOL done = DeleteDC(context);
    if (done)
        freed(context);
    return done;
}

BOOL WINAPI countedDeleteObject(HGDIOBJ object)
{
    const BOOL done = DeleteObject(object);
    // A handle whose deletion fails stays in the set and goes on counting as live.
    if (done)
        freed(object);
    return done;
}

HBITMAP WINAPI countedLoadBitmapA(HINSTANCE instance, LPCSTR name)
{
    HBITMAP bitmap = made(LoadBitmapA(instance, name));
    if (bitmap != nullptr) {
        // made has already let go of the mutex here; it is not recursive, so calling made with the
        // lock held would deadlock.
        std::lock_guard<std::mutex> guard(ledgerLock);
        resourceBitmaps.insert(bitmap);
    }
    return bitmap;
}

HDC WINAPI countedGetDC(HWND window)
{
    HDC context = GetDC(window);
    if (context != nullptr) {
        std::lock_guard<std::mutex> guard(ledgerLock);
        windowContexts.insert(context);
    }
    return context;
}

int WINAPI countedReleaseDC(HWND window, HDC context)
{
    const int done = ReleaseDC(window, context);
    if (done) {
        std::lock_guard<std::mutex> guard(ledgerLock);
        auto entry = windowContexts.find(context);
        if (entry != windowContexts.end())
            windowContexts.erase(entry);
    }
    return done;
}

struct Replacement {
    const char* name;
    void* function;
};

// The names must equal the import names exactly, including the A suffix, and each function must
// match the real one in parameters and calling convention, because the module calls it through the
// slot as if it were the real one.
const Replacement kReplacements[] = {
    {"CreateBitmap", reinterpret_cast<void*>(&countedCreateBitmap)},
    {"CreateBrushIndirect", reinterpret_cast<void*>(&countedCreateBrushIndirect)},
    {"CreateCompatibleBitmap", reinterpret_cast<void*>(&countedCreateCompatibleBitmap)},
    {"CreateCompatibleDC", reinterpret_cast<void*>(&countedCreateCompatibleDC)},
    {"CreateDIBSection", reinterpret_cast<void*>(&countedCreateDIBSection)},
    {"CreateFontIndirectA", reinterpret_cast<void*>(&countedCreateFontIndirectA)},
    {"CreatePen", reinterpret_cast<void*>(&countedCreatePen)},
    {"CreatePenIndirect", reinterpret_cast<void*>(&countedCreatePenIndirect)},
    {"CreateRectRgn", reinterpret_cast<void*>(&countedCreateRectRgn)},
    {"CreateSolidBrush", reinterpret_cast<void*>(&countedCreateSolidBrush)},
    {"DeleteDC", reinterpret_cast<void*>(&countedDeleteDC)},
    {"DeleteObject", reinterpret_cast<void*>(&countedDeleteObject)},
    {"LoadBitmapA", reinterpret_cast<void*>(&countedLoadBitmapA)},
    {"GetDC", reinterpret_cast<void*>(&countedGetDC)},
    {"ReleaseDC", reinterpret_cast<void*>(&countedReleaseDC)},
};

void* replacementFor(const char* name)
{
    for (const Replacement& entry : kReplacements)
        if (std::strcmp(entry.name, name) == 0)
            return entry.function;
    return nullptr;
}

void writeSlot(void** slot, void* value)
{
    DWORD previous = 0;
    // Import slots can lie in read-only pages, so the page is made writable for this one write.
    // The second call needs somewhere to store the old protection too, and reuses previous.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
}

} // namespace

ModuleGdiLedger::ModuleGdiLedger(HMODULE module)
{
    {
        // Runs before the null check, so a ledger without a module still starts from zero counts.
        std::lock_guard<std::mutex> guard(ledgerLock);
        liveHandles.clear();
        resourceBitmaps.clear();
        windowContexts.clear();
    }
    if (module == nullptr)
        return;
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* headers = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // Without the separate name table there is nothing to match, since the loader has already
        // overwritten FirstThunk with addresses.
        if (descriptor->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        // The two tables run in parallel: entry n of names describes the function whose address is
        // in entry n of slots, so both must advance together.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to look up.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            void* replacement = replacementFor(reinterpret_cast<const char*>(byName->Name));
            // Once patches is full, further slots are left alone, as there would be no room to
            // keep the address needed to restore them.
            if (replacement == nullptr || redirected == kMaxPatches)
                continue;
            auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
            // The old address must be saved before writeSlot replaces it.
            patches[redirected++] = Patch{slot, *slot};
            writeSlot(slot, replacement);
        }
    }
}

ModuleGdiLedger::~ModuleGdiLedger()
{
    // Only the slots are restored; the sets keep their contents until the next ledger clears them.
    for (std::size_t index = 0; index < redirected; ++index)
        writeSlot(patches[index].slot, patches[index].original);
}

std::size_t ModuleGdiLedger::liveObjects() const
{
    std::lock_guard<std::mutex> guard(ledgerLock);
    return liveHandles.size();
}

std::size_t ModuleGdiLedger::liveResourceBitmaps() const
{
    std::lock_guard<std::mutex> guard(ledgerLock);
    return resourceBitmaps.size();
}

std::size_t ModuleGdiLedger::heldWindowContexts() const
{
    std::lock_guard<std::mutex> guard(ledgerLock);
    return windowContexts.size();
}
