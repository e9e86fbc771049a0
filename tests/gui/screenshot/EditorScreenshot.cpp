// A small host that opens the built plug-in's editor in a window of its own, lets it draw with
// some audio flowing (so the meters show a level), and writes the editor's window into a BMP
// file. tools/screenshots.sh runs it under Wine in a virtual display.
//
//   editor_screenshot OUT.bmp [stereo|surround]

#include "host/EffectRecord.h"
#include "host/SpeakerArrangement.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kHostWidth = 900;
constexpr int kHostHeight = 260;
constexpr int kBlockFrames = 512;
constexpr float kSampleRate = 44100.0f;
// Wall-clock time for which the editor is fed audio and messages before its picture is taken.
constexpr DWORD kSettleMs = 800;

// The plug-in may call this as early as its entry point, before main holds a record. It therefore
// ignores the record and answers 0 to whatever isn't the version question.
OrvWord ORV_CALLBACK hostCallback(EffectRecord*, int32_t opcode, int32_t, OrvWord, void*, float)
{
    return opcode == hostVersion ? 2400 : 0;
}

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

OrvWord dispatch(EffectRecord* record, int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr,
                 float opt = 0.0f)
{
    return record->dispatchFn(record, opcode, index, value, pointer, opt);
}

// A phrase of decaying notes, loud on the left and softer on the right.
void processBlock(EffectRecord* record, int blockIndex)
{
    // Buffers 0 and 1 are the inputs, 2 to 5 the outputs. Being static they keep their storage
    // between blocks, and refilling them with zeros stops one block's output from leaking into the
    // next.
    static std::vector<float> buffers[6];
    for (auto& buffer : buffers)
        buffer.assign(kBlockFrames, 0.0f);
    for (int i = 0; i < kBlockFrames; ++i) {
        // Time comes from the running sample number, so the tone continues without a jump across
        // blocks: block 1 starts at sample 512, about 0.0116 s.
        const float t = float(blockIndex * kBlockFrames + i) / kSampleRate;
        // The note restarts every half second. Its envelope begins at 1 and has fallen to exp(-4),
        // about 0.018, when the next one starts.
        const float note = std::fmod(t, 0.5f);
        const float envelope = std::exp(-note * 8.0f);
        const float tone = std::sin(2.0f * 3.14159265f * 220.0f * t);
        buffers[0][i] = 0.85f * envelope * tone;
        buffers[1][i] = 0.55f * envelope * tone;
    }
    float* in[2] = {buffers[0].data(), buffers[1].data()};
    // Four outputs are passed in stereo mode as well, so the same call serves the four-channel
    // arrangement.
    float* out[4] = {buffers[2].data(), buffers[3].data(), buffers[4].data(), buffers[5].data()};
    record->overwriteFn(record, in, out, kBlockFrames);
}

// Copies the window's pixels into a 24-bit bitmap in memory and writes the two headers and the
// rows behind them. Returns true only if the writes and the close all succeeded.
bool writeBmp(const char* path, HDC source, int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap owns the memory behind bits, so the file has to be written before DeleteObject.
    HBITMAP copy = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (copy == nullptr)
        return false;
    HDC memory = CreateCompatibleDC(source);
    HGDIOBJ previous = SelectObject(memory, copy);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GDI may batch drawing calls. The flush makes sure the copy has reached bits before they are
    // read directly.
    GdiFlush();
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const DWORD rowBytes = DWORD((width * 3 + 3) & ~3);
    const DWORD imageBytes = rowBytes * DWORD(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    // The pixels follow straight after the headers, at 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    info.bmiHeader.biSizeImage = imageBytes;
    bool written = false;
    if (FILE* out = std::fopen(path, "wb")) {
        written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                  std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                  std::fwrite(bits, imageBytes, 1, out) == 1;
        // fclose comes first in the condition so that the file is closed even after a failed
        // write. Its own result counts because buffered data may fail to reach the disk only then.
        written = std::fclose(out) == 0 && written;
    }
    // A bitmap can't be deleted properly while it is selected into a device context, so the old
    // one goes back first.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(copy);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_screenshot OUT.bmp [stereo|surround]\n");
        return 2;
    }
    const bool surround = argc > 2 && std::strcmp(argv[2], "surround") == 0;

    HMODULE library = LoadLibraryA("Sonavilla.dll");
    // Each step depends on the one before, so a missing library, a missing export and a refused
    // record all end in the same null check.
    auto entry = library != nullptr ? reinterpret_cast<EffectRecord*(ORV_CALLBACK*)(HostCallback)>(
                                          reinterpret_cast<void*>(GetProcAddress(library, "main")))
                                    : nullptr;
    EffectRecord* record = entry != nullptr ? entry(&hostCallback) : nullptr;
    if (record == nullptr) {
        std::fprintf(stderr, "editor_screenshot: cannot load Sonavilla.dll\n");
        return 1;
    }

    // The host window is a borderless popup, and the editor becomes its child. The black
    // background shows wherever the editor doesn't cover it.
    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = &hostProcedure;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    hostClass.lpszClassName = "EditorScreenshotHost";
    RegisterClassA(&hostClass);
    HWND host = CreateWindowExA(0, hostClass.lpszClassName, "Sonavilla", WS_POPUP | WS_VISIBLE, 0, 0, kHostWidth,
                                kHostHeight, nullptr, nullptr, hostClass.hInstance, nullptr);

    dispatch(record, opOpen);
    dispatch(record, opSampleRate, 0, 0, nullptr, kSampleRate);
    dispatch(record, opBlockSize, 0, kBlockFrames);
    // The input arrangement travels as an address in the value argument and the output one in the
    // pointer argument. Both are locals, so they last only for this call.
    if (surround) {
        SpeakerArrangement in{};
        SpeakerArrangement out{};
        in.arrangementType = 1;
        in.channelCount = 2;
        out.arrangementType = 11;
        out.channelCount = 4;
        dispatch(record, opSetSpeakers, 0, reinterpret_cast<OrvWord>(&in), &out);
    }
    // Rate, block size and speakers are set before activation, and activation comes before the
    // first block of audio.
    dispatch(record, opActivate, 0, 1);
    dispatch(record, opEditorOpen, 0, 0, host);

    // The plug-in stores the address of its own rectangle here. If it doesn't answer, the pointer
    // stays null, the size becomes 0 and no picture is written.
    struct {
        int16_t top, left, bottom, right;
    }* rect = nullptr;
    dispatch(record, opEditorRect, 0, 0, &rect);
    const int width = rect != nullptr ? rect->right - rect->left : 0;
    const int height = rect != nullptr ? rect->bottom - rect->top : 0;

    // Audio and idle calls as a host makes them, until everything has been drawn.
    const DWORD began = GetTickCount();
    // The unsigned subtraction stays right even if the tick counter wraps during the loop.
    for (int block = 0; GetTickCount() - began < kSettleMs; ++block) {
        MSG message;
        // Empties the queue on each pass. Paint and timer messages for the editor arrive here, so
        // without this it would not get to draw.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        processBlock(record, block);
        dispatch(record, opEditorIdle);
        // A block lasts 512 / 44100 s, about 11.6 ms, so a 10 ms pause keeps the audio near real
        // time.
        Sleep(10);
    }

    HWND editorWindow = GetWindow(host, GW_CHILD);
    HDC source = GetDC(editorWindow);
    // GetDC with a null window gives the whole screen, so the check on editorWindow keeps the
    // desktop out of the picture when the editor made no child window.
    const bool written = editorWindow != nullptr && width > 0 && writeBmp(argv[1], source, width, height);
    ReleaseDC(editorWindow, source);

    // Teardown runs in reverse: the editor closes while its parent window still exists, and the
    // library is freed last because the dispatcher's code lives in it.
    dispatch(record, opEditorClose);
    dispatch(record, opClose);
    DestroyWindow(host);
    FreeLibrary(library);
    if (!written) {
        std::fprintf(stderr, "editor_screenshot: could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d x %d\n", argv[1], width, height);
    return 0;
}
