/*
 * Finds this process's modal windows by polling and answers them with injected mouse and keyboard
 * input. The class-based waits all go through findWindow, which walks the top-level windows afresh
 * on each try, and the input functions go through two small SendInput wrappers, with pauses so
 * that the receiving loop can keep up. ModalDriver supplies the second thread on which a script
 * calls them while the test's thread sits in the modal loop. No state is kept between calls.
 */
#include "tests/gui/ModalInput.h"

#include <cstring>

namespace {

struct WindowSearch {
    const char* className;
    std::string captionStart;
    HWND found = nullptr;
};

// Returning TRUE goes on to the next window and FALSE ends the walk, so the first match wins. The
// process check keeps out other programs' menus and dialogs, which share the same system classes.
BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, search.className) != 0)
        return TRUE;
    char caption[512] = {};
    GetWindowTextA(window, caption, sizeof caption);
    // An empty captionStart compares zero characters and so accepts any caption, which the menu
    // searches rely on.
    if (std::strncmp(caption, search.captionStart.c_str(), search.captionStart.size()) != 0)
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND findWindow(const char* className, const std::string& captionStart)
{
    WindowSearch search{className, captionStart};
    // The result is not checked, because EnumWindows also returns FALSE when the callback stops it
    // on a match; only found tells the outcome.
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitFor(const char* className, const std::string& captionStart, int timeoutMs)
{
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32 ms. The search runs once even with a timeout of 0.
    const DWORD began = GetTickCount();
    do {
        if (HWND window = findWindow(className, captionStart))
            return window;
        Sleep(10);
    } while (int(GetTickCount() - began) < timeoutMs);
    return nullptr;
}

void sendKey(WORD virtualKey, WORD scan, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void sendMouse(DWORD flags, LONG dx = 0, LONG dy = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

constexpr char kMenuClass[] = "#32768";
constexpr char kDialogClass[] = "#32770";

} // namespace

ModalDriver::ModalDriver(std::function<void()> script) : thread(std::move(script)) {}

ModalDriver::~ModalDriver()
{
    // Destroying a std::thread that is still joinable would terminate the program, so this blocks
    // until the script has ended.
    join();
}

void ModalDriver::join()
{
    // After a first join the thread is no longer joinable, so the destructor's call does nothing.
    if (thread.joinable())
        thread.join();
}

HWND waitForDialog(const std::string& captionStart, int timeoutMs)
{
    return waitFor(kDialogClass, captionStart, timeoutMs);
}

HWND waitForPopupMenu(int timeoutMs)
{
    return waitFor(kMenuClass, "", timeoutMs);
}

bool waitForPopupMenuGone(int timeoutMs)
{
    const DWORD began = GetTickCount();
    while (findWindow(kMenuClass, "")) {
        if (int(GetTickCount() - began) >= timeoutMs)
            return false;
        Sleep(10);
    }
    return true;
}

bool waitForWindowGone(HWND window, int timeoutMs)
{
    const DWORD began = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (int(GetTickCount() - began) >= timeoutMs)
            return false;
        Sleep(10);
    }
    return true;
}

void tapKey(WORD virtualKey)
{
    const WORD scan = WORD(MapVirtualKeyA(virtualKey, 0));
    sendKey(virtualKey, scan, 0);
    Sleep(20);
    sendKey(virtualKey, scan, KEYEVENTF_KEYUP);
    Sleep(20);
}

void typeCharacters(const std::string& text)
{
    // Unicode key events carry the character itself, so the path separators and colons need
    // no shift state of their own.
    for (unsigned char character : text) {
        sendKey(0, character, KEYEVENTF_UNICODE);
        sendKey(0, character, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
        Sleep(5);
    }
    Sleep(50);
}

void moveCursorToScreen(int x, int y)
{
    // Absolute coordinates run from 0 to 65535 across the screen; rounded up, so that the
    // conversion back lands on the pixel itself.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // With a width of 1920, x = 100 becomes 3414, and 3414 * 1920 / 65536 gives 100 again; rounded
    // down, 3413 would give 99.
    sendMouse(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, LONG((x * 65536 + width - 1) / width),
              LONG((y * 65536 + height - 1) / height));
    const DWORD began = GetTickCount();
    POINT now{};
    // Gives up after a second without reporting it, and the caller then goes on wherever the
    // cursor is.
    while (GetCursorPos(&now) && (now.x != x || now.y != y) && GetTickCount() - began < 1000)
        Sleep(5);
    Sleep(30);
}

void clickAtScreen(int x, int y)
{
    moveCursorToScreen(x, y);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    Sleep(40);
    sendMouse(MOUSEEVENTF_LEFTUP);
    Sleep(40);
}

void clickWhileBusy(int x, int y)
{
    moveCursorToScreen(x, y);
    // The press and release come from another thread, so both are over while this one sleeps
    // without pumping.
    std::thread hand([] {
        sendMouse(MOUSEEVENTF_LEFTDOWN);
        Sleep(100);
        sendMouse(MOUSEEVENTF_LEFTUP);
    });
    Sleep(250);
    hand.join();
}

HWND pressForPopupMenu(int x, int y)
{
    moveCursorToScreen(x, y);
    // The pointer rests before the press: Wine answers a thread's repeated button-state queries
    // from a copy up to 50 ms old, so a window that reads the buttons on the press could see
    // them as they were before it.
    Sleep(100);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    HWND menu = waitForPopupMenu(1000);
    sendMouse(MOUSEEVENTF_LEFTUP);
    // A menu may open only on the release, so a miss during the press gets a second, longer wait.
    return menu ? menu : waitForPopupMenu();
}

POINT windowCentre(HWND window)
{
    RECT area{};
    GetWindowRect(window, &area);
    return POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

void closeModalWindows()
{
    // Closing one window can uncover another, such as a parent menu, so each round searches again;
    // it stops after 20 rounds even if something is still open.
    for (int attempt = 0; attempt < 20; ++attempt) {
        HWND menu = findWindow(kMenuClass, "");
        HWND dialog = findWindow(kDialogClass, "");
        if (!menu && !dialog)
            return;
        if (menu)
            tapKey(VK_ESCAPE);
        // Posted, not sent, so that this thread does not wait for the dialog's thread to handle
        // it.
        if (dialog)
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        Sleep(50);
    }
}
