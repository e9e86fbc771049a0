// How soon the editor's window shows a knob drag: a host that loads the built plug-in, opens its
// editor, answers its idle requests as hosts do, and drags the Time knob upward with real input
// from a second thread, 4 pixels at a time (each step moves the knob's filmstrip by at least one
// frame). For each step it times the moment the input is given until the knob's pixels change.
//
//   editor_repaint_bench [STEPS]      (20 by default; Time reaches its top after 21) run beside the built Sonavilla.dll
//   under Wine in a display

#include "host/EffectRecord.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kHostWidth = 900;
constexpr int kHostHeight = 260;
// The rectangle is in the editor window's client coordinates, as knobChecksum and the driver
// thread use it.
constexpr RECT kTimeKnob{180, 100, 180 + 57, 100 + 50};
constexpr int kStepPixels = 4;
constexpr double kGiveUpMs = 250.0;

EffectRecord* effect = nullptr;
// Set while hostCallback runs an editor idle call. The editor can ask the host for idle from
// inside that call, and without this flag the two would recurse.
std::atomic<bool> inIdle{false};

OrvWord dispatch(int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr, float opt = 0.0f)
{
    return effect->dispatchFn(effect, opcode, index, value, pointer, opt);
}

// As hosts do: an idle request is answered with an editor idle call.
OrvWord ORV_CALLBACK hostCallback(EffectRecord*, int32_t opcode, int32_t, OrvWord, void*, float)
{
    if (opcode == hostVersion)
        return 2400;
    // The effect pointer is still null while the plug-in's entry function runs, so an idle request
    // made that early gets 0. A nested request finds inIdle already true and gets 0 as well.
    if (opcode == hostIdle && effect != nullptr && !inIdle.exchange(true)) {
        dispatch(opEditorIdle);
        inIdle = false;
        return 1;
    }
    return 0;
}

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

double nowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Reads every second pixel of every second row, 29 by 25 samples for the 57 by 50 knob, from the
// window itself. Multiplying before each addition makes the sum depend on the order of the pixels,
// so a picture that only shifts still changes it; overflow simply wraps.
uint64_t knobChecksum(HWND window)
{
    HDC dc = GetDC(window);
    uint64_t sum = 0;
    for (int y = kTimeKnob.top; y < kTimeKnob.bottom; y += 2)
        for (int x = kTimeKnob.left; x < kTimeKnob.right; x += 2)
            sum = sum * 1099511628211ull + GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return sum;
}

void sendMouse(DWORD flags, int x = 0, int y = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    // Absolute input spans 0 to 65535 across the primary screen, whatever its size: on a screen
    // 1920 wide, x = 208 becomes 208 * 65535 / 1919 = 7103. Button events carry no position and
    // act where the pointer already is.
    if (flags & MOUSEEVENTF_MOVE) {
        input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
        input.mi.dx = LONG(x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
        input.mi.dy = LONG(y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    }
    SendInput(1, &input, sizeof input);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to one step.
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    HMODULE library = LoadLibraryA("Sonavilla.dll");
    auto entry = library != nullptr ? reinterpret_cast<EffectRecord*(ORV_CALLBACK*)(HostCallback)>(
                                          reinterpret_cast<void*>(GetProcAddress(library, "main")))
                                    : nullptr;
    effect = entry != nullptr ? entry(&hostCallback) : nullptr;
    if (effect == nullptr) {
        std::fprintf(stderr, "editor_repaint_bench: cannot load Sonavilla.dll\n");
        return 1;
    }
    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = &hostProcedure;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = "EditorRepaintBenchHost";
    RegisterClassA(&hostClass);
    HWND host = CreateWindowExA(0, hostClass.lpszClassName, "Sonavilla", WS_POPUP | WS_VISIBLE, 0, 0, kHostWidth,
                                kHostHeight, nullptr, nullptr, hostClass.hInstance, nullptr);
    dispatch(opOpen);
    dispatch(opSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(opActivate, 0, 1);
    dispatch(opEditorOpen, 0, 0, host);
    HWND editor = GetWindow(host, GW_CHILD);
    SetForegroundWindow(host);

    // Runs at least one pass, even for 0 ms. The unsigned difference stays right when the tick
    // count wraps.
    const auto pump = [](DWORD milliseconds) {
        const DWORD began = GetTickCount();
        do {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            dispatch(opEditorIdle);
            Sleep(5);
        } while (GetTickCount() - began < milliseconds);
    };
    pump(500);

    std::vector<double> latencies;
    int missed = 0;
    std::atomic<bool> done{false};
    // The input comes from its own thread because a control that follows the mouse can keep the
    // main thread inside DispatchMessageA until the button is released.
    std::thread driver([&] {
        // Starts at (208, 146), near the knob's bottom edge. Twenty steps end at y = 66, above the
        // knob, so the drag relies on the button staying down.
        POINT at{(kTimeKnob.left + kTimeKnob.right) / 2, kTimeKnob.bottom - 4};
        ClientToScreen(editor, &at);
        sendMouse(MOUSEEVENTF_MOVE, at.x, at.y);
        Sleep(100);
        sendMouse(MOUSEEVENTF_LEFTDOWN);
        Sleep(200);
        for (int step = 0; step < steps; ++step) {
            // Taken before the input is sent; a fast repaint could otherwise already be in the
            // reference sum and go unseen.
            const uint64_t before = knobChecksum(editor);
            at.y -= kStepPixels;
            const double given = nowMs();
            sendMouse(MOUSEEVENTF_MOVE, at.x, at.y);
            double seen = -1.0;
            // Polls without sleeping, so a latency is only as fine as one checksum takes, and
            // includes that time.
            while (nowMs() - given < kGiveUpMs) {
                if (knobChecksum(editor) != before) {
                    seen = nowMs() - given;
                    break;
                }
            }
            // Missed steps are only counted; the median, mean and maximum describe the steps that
            // were seen.
            if (seen < 0.0)
                ++missed;
            else
                latencies.push_back(seen);
            Sleep(20);
        }
        sendMouse(MOUSEEVENTF_LEFTUP);
        Sleep(100);
        done = true;
    });
    while (!done)
        pump(10);
    driver.join();

    // The editor closes before the effect and its parent window, and the library goes last because
    // the effect's code lives in it.
    dispatch(opEditorClose);
    dispatch(opClose);
    DestroyWindow(host);
    FreeLibrary(library);
    // Without this exit, the statistics below would divide by zero and index an empty vector.
    if (latencies.empty()) {
        std::fprintf(stderr, "editor_repaint_bench: the knob never changed\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0.0;
    for (double latency : latencies)
        sum += latency;
    std::printf("drag repaint after the pointer moved, %zu steps of %d px (%d unseen in %.0f ms):\n", latencies.size(),
                kStepPixels, missed, kGiveUpMs);
    // Both indexes round down and stay in range: 20 latencies give entries 10 and 18 of the sorted
    // list, and a single one gives entry 0 for both.
    std::printf("  median %.1f ms, mean %.1f ms, 90th %.1f ms, max %.1f ms\n", latencies[latencies.size() / 2],
                sum / double(latencies.size()), latencies[latencies.size() * 9 / 10], latencies.back());
    return 0;
}
