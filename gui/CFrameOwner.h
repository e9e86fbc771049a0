#pragma once
// What the view library asks of the editor that owns a frame: the frame and the file chooser
// reach the host only through it, so the library knows nothing of editors or effects.

#include <cstdint>

class CFrame;
struct FileSelectRequest;

class CFrameOwner {
public:
    // Lets the host idle while a control follows the mouse.
    virtual void pumpMessages() = 0;
    // Bracket the user's edit of the parameter behind a control's tag.
    virtual void editStarted(int32_t tag) = 0;
    virtual void editEnded(int32_t tag) = 0;
    // Whether the host claims the capability ("sizeWindow", "openFileSelector", ...).
    virtual bool hostOffers(const char* capability) = 0;
    // Asks the host to size its window around a frame of the new size; false when it will not.
    virtual bool requestHostWindowSize(int32_t width, int32_t height) = 0;
    // The host's own file selector: open answers the request, close hands it back.
    virtual bool openHostFileSelector(FileSelectRequest* request) = 0;
    virtual bool closeHostFileSelector(FileSelectRequest* request) = 0;
    // The frame on show, none while the window is closed; dialogs belong to its window.
    virtual CFrame* shownFrame() = 0;

protected:
    ~CFrameOwner() = default;
};
