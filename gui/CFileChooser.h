#pragma once
// Asks the user for a file to load, a name to save under, several files or a folder: through
// the host's own file selector when the host offers one, otherwise through the platform's
// common file dialog. Either way the answer lands in the caller's FileSelectRequest.

#include "gui/FileSelectRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CFrameOwner;

// Bytes of the save dialog's caption, terminator included.
inline constexpr std::size_t kSaveCaptionBytes = 324;
// At most this many paths are stored for one multiple selection.
inline constexpr int32_t kMaxResultPaths = 1024;
// Bytes of one stored path of a multiple selection, terminator included.
inline constexpr std::size_t kResultPathBytes = 1024;

class CFileChooser {
public:
    // The owner's host is asked first; without an owner only the platform's dialog is shown.
    explicit CFileChooser(CFrameOwner* owner);
    CFileChooser(const CFileChooser&) = delete;
    CFileChooser& operator=(const CFileChooser&) = delete;

    // Hands the last request back to the host, or frees what the selector allocated in it.
    virtual ~CFileChooser();

    // Shows the selector and returns the number of chosen paths; 0 for a cancel or when
    // nothing could be shown. The modal dialog has ended when this returns.
    int32_t choose(FileSelectRequest* request);

    // The type lists of the dialogs: zero-separated name and pattern pairs ended by an
    // extra zero. The save list is empty without types (the dialog then has no filter).
    static std::string loadFilter(const FileSelectRequest& request);
    static std::string saveFilter(const FileSelectRequest& request);
    // The save dialog's caption for the folder on display: the title, " - [", the folder
    // and "]", cut to fit the caption.
    static void saveCaption(const FileSelectRequest& request, const char* folder, char (&caption)[kSaveCaptionBytes]);
    // Places one answer into resultPath: a missing buffer is allocated (and owned), an owned
    // one that is too small is replaced, and a caller's buffer that is too small refuses the
    // path (false) rather than cut it into the name of some other file.
    static bool storePath(FileSelectRequest& request, const char* path);
    // Turns the answer of the multiple-selection dialog (zero-separated strings, ended by an
    // empty one, within answerBytes) into newly allocated resultPaths; returns their number.
    static int32_t storePaths(FileSelectRequest& request, const char* answer, std::size_t answerBytes);

private:
    bool hostOffers(const char* capability);
    void* ownerWindow();
    int32_t chooseSave(FileSelectRequest& request);
    int32_t chooseLoad(FileSelectRequest& request, bool multiple);
    int32_t chooseFolder(FileSelectRequest& request);

    CFrameOwner* owner = nullptr;
    FileSelectRequest* request = nullptr;
};
