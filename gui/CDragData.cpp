/*
 * Reads the data of a drag one item at a time: a single text, or the names of the dropped files.
 * The constructor counts the items, and nextItem fetches one per call by asking the data object
 * anew, so that object must outlive these calls. In both places text takes precedence over files.
 * The buffer handed out belongs to this object and is freed at the next call, while rewind starts
 * over and returns the first item at once.
 */
#include "gui/CDragData.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kPathBytes = 1024;
constexpr uint32_t kLinkResolveTimeoutMs = 500;

FORMATETC formatOf(CLIPFORMAT format)
{
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// The data in one clipboard format, released at the end of the scope.
class DataMedium {
public:
    DataMedium(IDataObject* dataObject, CLIPFORMAT format)
    {
        FORMATETC wanted = formatOf(format);
        ok_ = dataObject && SUCCEEDED(dataObject->GetData(&wanted, &medium)) && medium.tymed == TYMED_HGLOBAL &&
              medium.hGlobal;
        // GetData can succeed and still deliver another kind of medium or an empty handle. That is
        // released here, because the destructor releases only a medium that passed the test.
        if (!ok_ && medium.tymed != TYMED_NULL)
            ReleaseStgMedium(&medium);
    }
    ~DataMedium()
    {
        if (ok_)
            ReleaseStgMedium(&medium);
    }
    DataMedium(const DataMedium&) = delete;
    DataMedium& operator=(const DataMedium&) = delete;

    bool ok() const { return ok_; }
    HGLOBAL memory() const { return medium.hGlobal; }

private:
    STGMEDIUM medium{};
    bool ok_ = false;
};

bool endsWithLinkSuffix(const char* name)
{
    const size_t length = std::strlen(name);
    // The length test keeps the pointer from landing before the name. "a.LNK" has 5 characters, so
    // the comparison starts at index 1 and ignores case.
    return length >= 4 && lstrcmpiA(name + length - 4, ".lnk") == 0;
}

}

bool resolveShellLink(const char* linkPath, char* target, uint32_t targetBytes)
{
    IShellLinkA* link = nullptr;
    // COM must be initialised on the calling thread, or this fails and the link stays unresolved.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    bool resolved = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        WCHAR widePath[kPathBytes];
        // With SLR_NO_UI the high word of the flags is the time limit in milliseconds, so a
        // missing target holds up the drag for a bounded time.
        if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, int(kPathBytes)) > 0 &&
            SUCCEEDED(file->Load(widePath, STGM_READ)) &&
            SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH | (kLinkResolveTimeoutMs << 16)))) {
            char path[kPathBytes] = {};
            if (FAILED(link->GetPath(path, int(sizeof(path)), nullptr, SLGP_SHORTPATH)))
                path[0] = '\0';
            // Some shells answer the short-path request with the long form: the file system
            // gives the short one itself (or nothing, and the path stays as it is).
            char shortPath[kPathBytes] = {};
            // When the buffer is too small the call returns the size it needs, so a result of
            // kPathBytes or more means there is no usable short path.
            const DWORD shortLength = path[0] ? GetShortPathNameA(path, shortPath, kPathBytes) : 0;
            if (shortLength > 0 && shortLength < kPathBytes)
                std::strcpy(path, shortPath);
            if (path[0] && std::strlen(path) < targetBytes) {
                std::strcpy(target, path);
                resolved = true;
            }
        }
        file->Release();
    }
    link->Release();
    return resolved;
}

CDragData::CDragData(IDataObject* dataObject) : dataObject(dataObject)
{
    if (DataMedium text(this->dataObject, CF_TEXT); text.ok()) {
        itemCount_ = 1;
        return;
    }
    if (DataMedium files(this->dataObject, CF_HDROP); files.ok())
        itemCount_ = int32_t(DragQueryFileA(static_cast<HDROP>(files.memory()), 0xFFFFFFFFu, nullptr, 0));
}

CDragData::~CDragData()
{
    freeText();
}

void CDragData::freeText()
{
    delete[] text;
    text = nullptr;
}

const char* CDragData::nextItem(int32_t& size, int32_t& type)
{
    freeText();
    size = 0;
    type = kDragItemNone;
    const int32_t index = nextIndex++;

    if (DataMedium text(dataObject, CF_TEXT); text.ok()) {
        if (index != 0)
            return nullptr;
        const SIZE_T bytes = GlobalSize(text.memory());
        const void* content = GlobalLock(text.memory());
        if (!content)
            return nullptr;
        // The member needs this-> because the local medium hides its name. The extra byte
        // guarantees a closing zero, and size counts the whole memory block, so it can exceed the
        // string's length.
        this->text = new (std::nothrow) char[bytes + 1];
        if (this->text) {
            std::memcpy(this->text, content, bytes);
            this->text[bytes] = '\0';
            size = int32_t(bytes);
            type = kDragItemText;
        }
        GlobalUnlock(text.memory());
        return this->text;
    }

    if (DataMedium files(dataObject, CF_HDROP); files.ok()) {
        // Cast to UINT, -1 would become 0xFFFFFFFF, which asks for the number of files instead of
        // a name.
        if (index < 0)
            return nullptr;
        char name[kPathBytes] = {};
        if (DragQueryFileA(static_cast<HDROP>(files.memory()), UINT(index), name, kPathBytes) == 0)
            return nullptr;
        if (endsWithLinkSuffix(name)) {
            char target[kPathBytes];
            if (resolveShellLink(name, target, kPathBytes))
                std::strcpy(name, target);
        }
        const size_t length = std::strlen(name);
        text = new (std::nothrow) char[length + 1];
        if (!text)
            return nullptr;
        std::memcpy(text, name, length + 1);
        size = int32_t(length);
        type = kDragItemFile;
        return text;
    }
    return nullptr;
}

const char* CDragData::rewind(int32_t& size, int32_t& type)
{
    nextIndex = 0;
    return nextItem(size, type);
}
