// Dropped data: CDragData over real OLE data objects (text, files, shell links), and a
// real drag and drop onto the frame's window through DoDragDrop with the real mouse.

#include "gui/CDragData.h"
#include "gui/CFrame.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ViewProbe.h"

#include <gtest/gtest.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// An OLE data object offering one text or a list of files, each in global memory as
// the shell passes them.
class TestDataObject : public IDataObject {
public:
    // The terminator is part of the block, so "Hall Cathedral 1" with its 16 characters makes 17
    // bytes. The caller owns the one reference the object starts with and must call Release.
    static TestDataObject* withText(const std::string& text)
    {
        auto* object = new TestDataObject;
        object->format = CF_TEXT;
        object->bytes.assign(text.begin(), text.end());
        object->bytes.push_back('\0');
        return object;
    }

    // Builds the block that CF_HDROP prescribes: a DROPFILES header, then each name with its
    // terminator, then one more zero that ends the list. The files need not exist, as only their
    // names are passed.
    static TestDataObject* withFiles(const std::vector<std::string>& files)
    {
        auto* object = new TestDataObject;
        object->format = CF_HDROP;
        DROPFILES header{};
        // Offset from the start of the block to the first name, which here follows directly after
        // the header.
        header.pFiles = sizeof(DROPFILES);
        // The names are single-byte text; TRUE would make the reader take them as wide characters.
        header.fWide = FALSE;
        const auto* raw = reinterpret_cast<const char*>(&header);
        object->bytes.assign(raw, raw + sizeof(header));
        for (const std::string& file : files) {
            object->bytes.insert(object->bytes.end(), file.begin(), file.end());
            object->bytes.push_back('\0');
        }
        object->bytes.push_back('\0');
        return object;
    }

    // Uses CF_BITMAP as the mark for an object without data: QueryGetData refuses that format and
    // EnumFormatEtc lists nothing for it.
    static TestDataObject* withNothing()
    {
        auto* object = new TestDataObject;
        object->format = CF_BITMAP;
        return object;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            // COM requires that an interface handed out carries its own reference, which the
            // receiver gives back with Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the member no longer exists once the object has
        // deleted itself.
        const LONG left = --references;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    // Each call hands out a fresh copy of the bytes, so several readers, or one reader asking
    // twice, do not share memory.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (QueryGetData(format) != S_OK)
            return DV_E_FORMATETC;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        // A movable block has no fixed address until it is locked, so the copy goes through the
        // pointer GlobalLock returns.
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // With no release object named, the receiver owns the memory and frees it through
        // ReleaseStgMedium.
        medium->pUnkForRelease = nullptr;
        ++dataHandedOut;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        // The parameter hides the member of the same name, hence this->format. The tymed field is
        // a set of flags, so a request that accepts global memory among other media passes as
        // well.
        if (!format || format->cfFormat != this->format || this->format == CF_BITMAP ||
            !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        // The interface asks for a null target device here even when the call is not implemented.
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override
    {
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC offered{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        // The shell's enumerator is given the one format on offer, or a count of zero for the
        // object without data.
        return SHCreateStdEnumFmtEtc(format == CF_BITMAP ? 0 : 1, &offered, formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    int dataHandedOut = 0;

private:
    // Private constructor and destructor leave the with... functions as the way to make an object
    // and Release as the way to destroy it, so it cannot be put on the stack or deleted directly.
    TestDataObject() = default;
    virtual ~TestDataObject() = default;

    LONG references = 1;
    CLIPFORMAT format = CF_TEXT;
    std::vector<char> bytes;
};

// Drops when the real left button goes up.
class ButtonDropSource : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropSource)) {
            *object = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The drop source is a local of dragOntoProbe and outlives the drag, so the counts are fixed
    // numbers and nothing is deleted. QueryInterface can leave out AddRef for the same reason.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Escape is looked at first and cancels even with the button down. Otherwise the drag goes on
    // while MK_LBUTTON is set, and the first call without it drops.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keyState) override
    {
        if (escape)
            return DRAGDROP_S_CANCEL;
        return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

using Item = std::pair<std::string, int32_t>;

// Starts with rewind, so the list is complete even if items were already read, and stops at the
// first null. Sizes are not kept; each pair holds the text and its item type.
std::vector<Item> allItems(CDragData& drag)
{
    std::vector<Item> items;
    int32_t size = 0;
    int32_t type = 0;
    for (const char* text = drag.rewind(size, type); text; text = drag.nextItem(size, type))
        items.push_back({text, type});
    return items;
}

// GetTempPathA ends the path with a backslash, so the callers append a file name directly.
std::string temporaryDirectory()
{
    char path[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, path);
    return path;
}

}

TEST(DragData, TextIsOneItemWithItsWholeMemoryBlock)
{
    TestDataObject* data = TestDataObject::withText("Hall Cathedral 1");
    CDragData* drag = new CDragData(data);
    EXPECT_EQ(drag->itemCount(), 1);
    // Starting values that are not valid results, so the checks show that nextItem really wrote
    // them.
    int32_t size = -1;
    int32_t type = -2;
    const char* text = drag->nextItem(size, type);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Hall Cathedral 1");
    // Text is measured by its memory block and not by its length. The check is a lower bound,
    // since GlobalAlloc may give a block larger than the 17 bytes asked for.
    EXPECT_EQ(type, kDragItemText);
    // The block as handed out: the text and its terminator.
    EXPECT_GE(size, int32_t(std::strlen("Hall Cathedral 1") + 1));
    EXPECT_EQ(drag->nextItem(size, type), nullptr);
    EXPECT_EQ(type, kDragItemNone);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(drag->rewind(size, type), "Hall Cathedral 1");
    drag->release();
    data->Release();
}

TEST(DragData, ThreeFilesComeOutInOrderThenNone)
{
    TestDataObject* data = TestDataObject::withFiles({"C:\\one.wav", "C:\\two.xml", "C:\\three.txt"});
    CDragData* drag = new CDragData(data);
    EXPECT_EQ(drag->itemCount(), 3);
    int32_t size = 0;
    int32_t type = 0;
    const char* expected[] = {"C:\\one.wav", "C:\\two.xml", "C:\\three.txt"};
    for (const char* name : expected) {
        const char* item = drag->nextItem(size, type);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item, name);
        // For a file the size is the length of the name without its terminator, unlike the text
        // item, whose size covers the whole block.
        EXPECT_EQ(size, int32_t(std::strlen(name)));
        EXPECT_EQ(type, kDragItemFile);
    }
    EXPECT_EQ(drag->nextItem(size, type), nullptr);
    EXPECT_EQ(type, kDragItemNone);
    // Reading past the end a second time still gives null and does not wrap round to the first
    // file; only rewind starts over.
    EXPECT_EQ(drag->nextItem(size, type), nullptr);
    EXPECT_STREQ(drag->rewind(size, type), "C:\\one.wav");
    drag->release();
    data->Release();
}

TEST(DragData, DataInNeitherFormatHasNoItems)
{
    TestDataObject* data = TestDataObject::withNothing();
    CDragData* drag = new CDragData(data);
    EXPECT_EQ(drag->itemCount(), 0);
    // Both begin at 5, so the zero size and the none type must come from the call itself.
    int32_t size = 5;
    int32_t type = 5;
    EXPECT_EQ(drag->nextItem(size, type), nullptr);
    EXPECT_EQ(type, kDragItemNone);
    EXPECT_EQ(size, 0);
    drag->release();
    data->Release();
}

TEST(DragData, DroppedShortcutArrivesAsTheShortPathOfItsTarget)
{
    const std::string directory = temporaryDirectory();
    const std::string target = directory + "sonavilla dropped target file.txt";
    // The target has to exist on disk, because GetShortPathNameA further down fails for a missing
    // file.
    HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    // The shortcut's name ends in upper-case LNK.
    const std::string shortcut = directory + "Dropped Shortcut.LNK";
    IShellLinkA* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                           reinterpret_cast<void**>(&link))));
    link->SetPath(target.c_str());
    IPersistFile* persist = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))));
    WCHAR wideShortcut[MAX_PATH];
    // IPersistFile takes wide names only, while the rest of the test works in the ANSI code page.
    MultiByteToWideChar(CP_ACP, 0, shortcut.c_str(), -1, wideShortcut, MAX_PATH);
    ASSERT_TRUE(SUCCEEDED(persist->Save(wideShortcut, TRUE)));
    persist->Release();
    link->Release();

    char shortTarget[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA(target.c_str(), shortTarget, MAX_PATH), 0u);

    // The shortcut and its target travel in one drop: the first item must be resolved to the short
    // path, the second must come out exactly as given.
    TestDataObject* data = TestDataObject::withFiles({shortcut, target});
    CDragData* drag = new CDragData(data);
    const std::vector<Item> items = allItems(*drag);
    ASSERT_EQ(items.size(), 2u);
    // The short form, whatever form the shell answers the link with.
    ASSERT_NE(std::string(shortTarget), target) << "the file system gives this name a short form";
    EXPECT_EQ(items[0].first, shortTarget);
    EXPECT_EQ(items[0].second, kDragItemFile);
    EXPECT_EQ(items[1], Item(target, kDragItemFile)) << "a plain file keeps its name";
    drag->release();
    data->Release();
    DeleteFileA(shortcut.c_str());
    DeleteFileA(target.c_str());
}

TEST(DragData, ShortcutThatCannotBeReadKeepsItsName)
{
    const std::string bogus = temporaryDirectory() + "not a shortcut.lnk";
    HANDLE file = CreateFileA(bogus.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // Seven bytes that form no shell link: the .lnk ending leads to an attempt to resolve it, and
    // the failure must leave the original name in place.
    WriteFile(file, "garbage", 7, &written, nullptr);
    CloseHandle(file);
    TestDataObject* data = TestDataObject::withFiles({bogus});
    CDragData* drag = new CDragData(data);
    EXPECT_EQ(allItems(*drag), std::vector<Item>{Item(bogus, kDragItemFile)});
    drag->release();
    data->Release();
    DeleteFileA(bogus.c_str());
}

namespace {

// Reads the drag while it lasts: the frame releases it after the drop.
class DropProbe : public ViewProbe {
public:
    using ViewProbe::ViewProbe;
    bool onDropped(CDrawSurface* surface, CDragData* drag, CPosition where) override
    {
        // The items are copied out before the base class gets the call, because the drag's texts
        // cannot be read once it is released.
        if (drag) {
            droppedCount = drag->itemCount();
            dropped = allItems(*drag);
        }
        return ViewProbe::onDropped(surface, drag, where);
    }
    // Stays at -1 until a drop with data arrives, which keeps a drop of no items (0) apart from no
    // drop at all.
    int32_t droppedCount = -1;
    std::vector<Item> dropped;
};

class DropOnFrameTest : public testing::Test {
protected:
    // The frame covers 200 x 150 of a 240 x 180 host, and the probe covers x 50 to 150 and y 40 to
    // 110 within it.
    void SetUp() override
    {
        frame = new CFrame(CRectangle(0, 0, 200, 150), host.handle(), nullptr);
        probe = new DropProbe(CRectangle(50, 40, 150, 110), kRedCColor);
        frame->addChild(probe);
        pumpPendingMessages();
    }
    void TearDown() override { frame->release(); }

    // Presses the real left button over the probe, then drags the data with DoDragDrop
    // while a second thread moves the mouse across the probe and lets go.
    DWORD dragOntoProbe(IDataObject* data, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE)
    {
        POINT origin{0, 0};
        ClientToScreen(frame->nativeWindow(), &origin);
        // Ten pixels inside the probe's corner. The button must be down before DoDragDrop starts,
        // or the drop source would report a drop on its first query.
        moveCursorTo(origin.x + 60, origin.y + 50);
        pressLeftButton();
        // DoDragDrop does not return until the drag ends, so the mouse has to be moved from
        // another thread. The origin is captured by value and the thread touches no views.
        std::thread mover([origin] {
            for (int step = 0; step < 5; ++step) {
                Sleep(30);
                // Ends at 60 + 4 x 8 = 92 and 50 + 4 x 4 = 66, still inside the probe, so the
                // button is released over it.
                moveCursorTo(origin.x + 60 + step * 8, origin.y + 50 + step * 4);
            }
            Sleep(30);
            releaseLeftButton();
        });
        ButtonDropSource source;
        DWORD effect = DROPEFFECT_NONE;
        const HRESULT result = DoDragDrop(data, &source, allowed, &effect);
        // Joined before any check, since a std::thread destroyed while still joinable ends the
        // program.
        mover.join();
        pumpPendingMessages();
        // Tells a real drop from a cancelled drag, which would otherwise show only as missing
        // items.
        EXPECT_EQ(result, DRAGDROP_S_DROP);
        return effect;
    }

    TestHostWindow host{240, 180};
    CFrame* frame = nullptr;
    DropProbe* probe = nullptr;
};

}

TEST_F(DropOnFrameTest, ThreeFilesDroppedOnTheWindowReachTheViewUnderTheCursor)
{
    ASSERT_TRUE(frame->isDropEnabled());
    TestDataObject* data = TestDataObject::withFiles({"C:\\a.wav", "C:\\b.wav", "C:\\c.wav"});
    dragOntoProbe(data);
    EXPECT_EQ(probe->droppedCount, 3);
    EXPECT_EQ(probe->dropped, (std::vector<Item>{{"C:\\a.wav", kDragItemFile},
                                                 {"C:\\b.wav", kDragItemFile},
                                                 {"C:\\c.wav", kDragItemFile}}));
    // Entered first, dropped, and left at the end.
    const std::string sequence = probe->sequence();
    // rfind with position 0 can match only at the start, so this asks whether the sequence begins
    // with "entered".
    EXPECT_EQ(sequence.rfind("entered", 0), 0u) << sequence;
    // The two words must be neighbours: the leave call follows the drop directly, with no further
    // move between them.
    EXPECT_NE(sequence.find("dropped left"), std::string::npos) << sequence;
    ASSERT_FALSE(probe->calls.empty());
    const CPosition where = probe->calls.back().where;
    // The position of the last call must lie in the probe's own rectangle; screen coordinates
    // passed on unconverted would normally fall outside it.
    EXPECT_TRUE(where.liesWithin(CRectangle(50, 40, 150, 110))) << where.x << "," << where.y;
    data->Release();
}

TEST_F(DropOnFrameTest, DropAnswersWithAnEffectTheSourceAllows)
{
    // A source that only lets its data be copied (or moved) still drops, and hears back
    // the effect it allowed.
    const struct {
        DWORD allowed;
        DWORD answered;
    } cases[] = {{DROPEFFECT_COPY, DROPEFFECT_COPY},
                 {DROPEFFECT_MOVE, DROPEFFECT_MOVE},
                 {DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE}};
    for (const auto& row : cases) {
        // Reset for each row, so a count left from the row before cannot stand in for a drop that
        // did not arrive.
        probe->droppedCount = -1;
        TestDataObject* data = TestDataObject::withText("Room Small");
        EXPECT_EQ(dragOntoProbe(data, row.allowed), row.answered) << "allowed " << row.allowed;
        EXPECT_EQ(probe->droppedCount, 1) << "allowed " << row.allowed;
        data->Release();
    }
}

TEST_F(DropOnFrameTest, DroppedTextIsOneTextItem)
{
    TestDataObject* data = TestDataObject::withText("Plate Bright");
    dragOntoProbe(data);
    EXPECT_EQ(probe->droppedCount, 1);
    ASSERT_EQ(probe->dropped.size(), 1u);
    EXPECT_EQ(probe->dropped[0], Item("Plate Bright", kDragItemText));
    data->Release();
}

TEST_F(DropOnFrameTest, DisabledDropRevokesTheTarget)
{
    EXPECT_TRUE(frame->enableDrop(false));
    EXPECT_FALSE(frame->isDropEnabled());
    // Asks OLE itself: the window must have no target registered any more, which the frame's own
    // flag could not prove.
    EXPECT_EQ(RevokeDragDrop(frame->nativeWindow()), DRAGDROP_E_NOTREGISTERED);
    EXPECT_TRUE(frame->enableDrop(true));
    EXPECT_TRUE(frame->isDropEnabled());
    // OLE refuses a second registration for the same window, so a repeated enable has to succeed
    // without registering again.
    EXPECT_TRUE(frame->enableDrop(true)) << "on twice registers once";
}
