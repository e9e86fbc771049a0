#pragma once
// Real input for the platform's modal loops (pop-up menus, common file dialogs): the loop runs
// on the test's thread, and a second thread waits for the loop's window and answers it with
// SendInput, as a user would.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Runs the script on a second thread from construction; join waits for it. When the script
// finds nothing to answer, it must still end the loop (see closeModalWindows), or the test's
// thread would never come back.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void()> script);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    void join();

private:
    std::thread thread;
};

inline constexpr int kModalWaitMs = 5000;

// A visible top-level dialog of this process whose caption starts with the text; none when
// none appears within the time.
HWND waitForDialog(const std::string& captionStart, int timeoutMs = kModalWaitMs);
// The open pop-up menu window (class "#32768"), or none within the time.
HWND waitForPopupMenu(int timeoutMs = kModalWaitMs);
// Waits until no pop-up menu window is visible any more; false on timeout.
bool waitForPopupMenuGone(int timeoutMs = kModalWaitMs);
// Waits until the window is gone or hidden; false on timeout.
bool waitForWindowGone(HWND window, int timeoutMs = kModalWaitMs);

// Key presses and typed characters through SendInput.
void tapKey(WORD virtualKey);
void typeCharacters(const std::string& text);
// Moves the cursor to a screen position and waits until it is there.
void moveCursorToScreen(int x, int y);
// A left click at a screen position; waits until the cursor is there before pressing.
void clickAtScreen(int x, int y);
// A 100 ms left click at a screen position while this thread is busy for 250 ms, as on a busy
// host: the click's messages wait in the queue until the caller pumps them.
void clickWhileBusy(int x, int y);
// Presses the left button at a screen position and holds it until a pop-up menu opens (as a
// user holds it until the menu shows), then releases it; the menu, or none.
HWND pressForPopupMenu(int x, int y);
// The centre of a window on the screen.
POINT windowCentre(HWND window);

// Emergency exit for a script that failed: closes every dialog and menu of this process.
void closeModalWindows();
