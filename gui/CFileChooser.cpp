/*
 * Answers a file or folder request, either through the host's own selector or through the Windows
 * common dialogs, and stores the chosen paths in the request. The choose method picks the route,
 * and each dialog route fills an OPENFILENAMEA record, runs the dialog and passes its answer to
 * storePath or storePaths. The destructor gives back what was stored for the last request, so the
 * request must outlive the chooser and its paths must be used before the chooser goes. The folder
 * route turns an open-file dialog into a folder picker with a hook and a replaced OK button
 * procedure, which talk to chooseFolder through process-wide variables.
 */
#include "gui/CFileChooser.h"

#include "gui/CFrame.h"
#include "gui/CFrameOwner.h"
#include "host/Module.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kFileBufferBytes = 1024;
// A multiple selection returns the folder and all the names in one buffer, so it needs far more
// room than one path.
constexpr std::size_t kMultipleFileBufferBytes = 102400;
constexpr std::size_t kFileTitleBytes = 64;
constexpr std::size_t kFolderBytes = 1024;
constexpr std::size_t kMaxDistinctExtensions = 100;
constexpr std::size_t kJoinedPatternBytes = 1024;
// The record size of the dialog structure without the fields added after it.
constexpr DWORD kOpenFileNameBytes = 76;
// This holds with 4-byte pointers; with 8-byte pointers the field lies further on and the build
// stops here.
static_assert(kOpenFileNameBytes == offsetof(OPENFILENAMEA, pvReserved));

// Controls of the explorer-style dialog that the folder dialog hides or renames.
constexpr int kFileNameField = 1152; // edt1
constexpr int kFileNameLabel = 1090; // stc3
constexpr int kFileTypeList = 1136;  // cmb1
constexpr int kFileTypeLabel = 1089; // stc2
constexpr int kFolderLabel = 1091;   // stc4

constexpr char kSelectText[] = "Select";

// Process-wide state of the folder dialog; one folder dialog runs at a time.
char folderBuffer[kFolderBytes];
// Set before the dialog opens and cleared when a folder is taken. A plain cancel leaves it set,
// which is how chooseFolder recognises one.
bool folderDialogRunning = false;
// The button's original procedure, to which okButtonProcedure passes messages on. There is one
// slot, so a second folder dialog at the same time would overwrite it.
WNDPROC previousOkProcedure = nullptr;

std::string_view field(const char* text, std::size_t bytes)
{
    // The fields have a fixed size and may be filled to the last byte without a zero, so the
    // search for the end stops at the field's size.
    return std::string_view(text, strnlen(text, bytes));
}

std::string_view typeName(const FileTypeEntry& type)
{
    return field(type.typeName, sizeof type.typeName);
}

std::string_view extension(const FileTypeEntry& type)
{
    return field(type.extension, sizeof type.extension);
}

std::string_view altExtension(const FileTypeEntry& type)
{
    return field(type.altExtension, sizeof type.altExtension);
}

int32_t typeCountOf(const FileSelectRequest& request)
{
    // A missing table or a negative count reads as no types, so the loops over the types need no
    // checks of their own.
    return request.fileTypes && request.typeCount > 0 ? request.typeCount : 0;
}

// "name (.ext)" and its zero.
void appendTypeName(std::string& filter, const FileTypeEntry& type)
{
    filter += typeName(type);
    filter += " (.";
    filter += extension(type);
    filter += ')';
    // Added as a single character, because a string literal would be taken to end at its first
    // zero.
    filter += '\0';
}

// Copies a text into a buffer of the given size, cut to fit and always terminated.
void copyBounded(char* destination, std::size_t bytes, std::string_view text)
{
    if (bytes == 0)
        return;
    // One byte is kept for the zero: with 4 bytes, "Select" becomes "Sel".
    const std::size_t length = std::min(text.size(), bytes - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = 0;
}

HWND dialogOf(HWND hookWindow)
{
    // An explorer-style dialog gives its hook a child window, so the dialog itself is the parent.
    return GetParent(hookWindow);
}

// Reads the dialog's current folder into a buffer of kFolderBytes, terminated; empty when the
// dialog cannot tell it or it does not fit.
void readFolder(HWND dialog, char* buffer)
{
    std::memset(buffer, 0, kFolderBytes);
    const LRESULT needed = SendMessageA(dialog, CDM_GETFOLDERPATH, kFolderBytes, LPARAM(buffer));
    // The answer is the size needed, zero included. A larger value than the buffer means the path
    // did not fit, and an error is negative.
    if (needed <= 0 || needed > LRESULT(kFolderBytes))
        buffer[0] = 0;
    buffer[kFolderBytes - 1] = 0;
}

UINT_PTR CALLBACK saveHook(HWND hookWindow, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        const auto* names = reinterpret_cast<const OPENFILENAMEA*>(lParam);
        // Keeps the request with the window, so that later messages can find it. Messages that
        // arrive before this one read zero and are passed over below.
        SetWindowLongPtrA(hookWindow, DWLP_USER, names->lCustData);
        return 0;
    }
    const auto* request = reinterpret_cast<const FileSelectRequest*>(GetWindowLongPtrA(hookWindow, DWLP_USER));
    if (message == WM_NOTIFY && request) {
        const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
        // The caption names the folder on display, so it is rebuilt whenever the user moves to
        // another one.
        if (notice->hdr.code == CDN_FOLDERCHANGE) {
            const HWND dialog = dialogOf(hookWindow);
            char folder[kFolderBytes];
            readFolder(dialog, folder);
            char caption[kSaveCaptionBytes];
            CFileChooser::saveCaption(*request, folder, caption);
            SetWindowTextA(dialog, caption);
        }
    }
    return 0;
}

LRESULT CALLBACK okButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        // The dialog renames its OK button as the selection changes; the button stays "Select".
        if (!lParam || std::strcmp(reinterpret_cast<const char*>(lParam), kSelectText) != 0)
            return 0;
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const HWND dialog = GetParent(button);
        char before[kFolderBytes];
        readFolder(dialog, before);
        // The release may make the dialog open the folder highlighted in its list.
        CallWindowProcA(previousOkProcedure, button, message, wParam, lParam);
        readFolder(dialog, folderBuffer);
        if (folderBuffer[0] && std::strcmp(before, folderBuffer) != 0)
            return 1;
        // Nothing changed: the folder on display is the choice.
        folderDialogRunning = false;
        // Posted rather than sent, so this procedure returns before the dialog closes and its
        // button is destroyed.
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        return 0;
    }
    default:
        break;
    }
    return CallWindowProcA(previousOkProcedure, button, message, wParam, lParam);
}

UINT_PTR CALLBACK folderHook(HWND hookWindow, UINT message, WPARAM, LPARAM lParam)
{
    const HWND dialog = dialogOf(hookWindow);
    switch (message) {
    case WM_INITDIALOG: {
        const HWND ok = GetDlgItem(dialog, IDOK);
        // The call returns the procedure it replaces, which is needed both to pass messages on and
        // to restore it at the end.
        if (ok)
            previousOkProcedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(ok, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(okButtonProcedure)));
        return 0;
    }
    case WM_NOTIFY: {
        const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
        if (notice->hdr.code == CDN_INITDONE) {
            // The file name and type controls have no use when a folder is wanted, and they are
            // hidden once the dialog reports that its set-up is done.
            for (int control : {kFileNameField, kFileNameLabel, kFileTypeList, kFileTypeLabel})
                SendMessageA(dialog, CDM_HIDECONTROL, control, 0);
            SendMessageA(dialog, CDM_SETCONTROLTEXT, kFolderLabel, LPARAM("Look in"));
            // This text gets past okButtonProcedure because it equals kSelectText; other captions
            // are dropped there.
            SendMessageA(dialog, CDM_SETCONTROLTEXT, IDOK, LPARAM(kSelectText));
            SendMessageA(dialog, CDM_SETCONTROLTEXT, IDCANCEL, LPARAM("Cancel"));
        } else if (notice->hdr.code == CDN_FILEOK) {
            // The dialog accepted an entry in the ordinary way. The folder is read now, while the
            // dialog still exists to answer.
            readFolder(dialog, folderBuffer);
            folderDialogRunning = false;
        }
        return 0;
    }
    case WM_DESTROY: {
        const HWND ok = GetDlgItem(dialog, IDOK);
        // The button gets its own procedure back before it is destroyed, and the slot is cleared
        // for the next dialog.
        if (ok && previousOkProcedure)
            SetWindowLongPtrA(ok, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousOkProcedure));
        previousOkProcedure = nullptr;
        return 0;
    }
    default:
        return 0;
    }
}

// The parts of the dialog record that every dialog shares.
OPENFILENAMEA dialogRecord(const FileSelectRequest& request, HWND owner, char* file, std::size_t fileBytes,
                           char* fileTitle, const char* title)
{
    // Fields not set here stay zero, so a caller that wants a filter, a hook or flags adds them
    // afterwards. The record keeps pointers to the buffers passed in, which must live until the
    // dialog returns.
    OPENFILENAMEA names = {};
    names.lStructSize = kOpenFileNameBytes;
    names.hwndOwner = owner;
    names.hInstance = static_cast<HINSTANCE>(moduleHandle);
    // Filters are counted from 1, so this preselects the first.
    names.nFilterIndex = 1;
    names.lpstrFile = file;
    names.nMaxFile = DWORD(fileBytes);
    names.lpstrFileTitle = fileTitle;
    names.nMaxFileTitle = DWORD(kFileTitleBytes);
    names.lpstrInitialDir = request.initialFolder;
    names.lpstrTitle = title;
    return names;
}

// The request's title, terminated even when it fills its field.
struct TitleText {
    explicit TitleText(const FileSelectRequest& request)
    {
        copyBounded(text, sizeof text, field(request.title, sizeof request.title));
    }
    // One byte more than the field, so a title that fills it keeps its last character. The dialog
    // record points into this array, so the object must outlive the dialog.
    char text[kFileSelectTitleBytes + 1];
};

} // namespace

CFileChooser::CFileChooser(CFrameOwner* owner) : owner(owner) {}

CFileChooser::~CFileChooser()
{
    // Nothing was asked for, so there is nothing to give back.
    if (!request)
        return;
    // Results from the host's selector must be released by the host, not with free.
    if (hostOffers("closeFileSelector")) {
        owner->closeHostFileSelector(request);
        return;
    }
    FileSelectRequest& request = *this->request;
    // A value of 1 marks a path that storePath allocated. A buffer supplied by the caller is left
    // alone.
    if (request.resultPathOwned == 1 && request.resultPath) {
        std::free(request.resultPath);
        request.resultPath = nullptr;
        request.resultPathSize = 0;
    }
    if (request.resultPaths) {
        // storePaths fills the slots from the front and counts them, so the first resultCount
        // entries are the ones to free.
        for (int32_t i = 0; i < request.resultCount; ++i) {
            std::free(request.resultPaths[i]);
            request.resultPaths[i] = nullptr;
        }
        std::free(request.resultPaths);
        request.resultPaths = nullptr;
    }
}

bool CFileChooser::hostOffers(const char* capability)
{
    return owner && owner->hostOffers(capability);
}

void* CFileChooser::ownerWindow()
{
    CFrame* frame = owner ? owner->shownFrame() : nullptr;
    // Without a shown frame the result is null, and the dialog opens without an owner window.
    return frame ? frame->nativeWindow() : nullptr;
}

int32_t CFileChooser::choose(FileSelectRequest* request)
{
    // Remembered for the destructor, even if the dialog is cancelled.
    this->request = request;
    if (!request)
        return 0;
    request->resultCount = 0;
    // A buffer of no bytes has no first character to clear.
    if (request->resultPath && request->resultPathSize > 0)
        request->resultPath[0] = 0;

    // Both abilities are required, because a selector opened by the host must also be closed by
    // it. Otherwise the Windows dialogs serve; either way 0 means that nothing was chosen.
    if (hostOffers("openFileSelector") && hostOffers("closeFileSelector"))
        return owner->openHostFileSelector(request) ? request->resultCount : 0;

    switch (request->command) {
    case kLoadFile:
        return chooseLoad(*request, false);
    case kSaveFile:
        return chooseSave(*request);
    case kLoadMultiple:
        return chooseLoad(*request, true);
    case kChooseFolder:
        return chooseFolder(*request);
    default:
        return 0;
    }
}

std::string CFileChooser::saveFilter(const FileSelectRequest& request)
{
    std::string filter;
    const int32_t count = typeCountOf(request);
    // An empty string tells chooseSave to pass no filter at all.
    if (count == 0)
        return filter;
    for (int32_t i = 0; i < count; ++i) {
        const FileTypeEntry& type = request.fileTypes[i];
        // Each type becomes a label and a pattern, each with its own zero: a type Text with
        // extension txt gives "Text (.txt)" and then "*.txt".
        appendTypeName(filter, type);
        filter += "*.";
        filter += extension(type);
        filter += '\0';
    }
    // A second zero in a row marks the end of the list.
    filter += '\0';
    return filter;
}

std::string CFileChooser::loadFilter(const FileSelectRequest& request)
{
    std::string filter;
    std::vector<std::string_view> distinct;
    // Keeps the first occurrence of each extension, in table order, for the joined entry below.
    // The comparison is case-sensitive, and extensions beyond the limit keep their own entry but
    // are left out of the joined one.
    auto collect = [&distinct](std::string_view ext) {
        for (std::string_view known : distinct)
            if (known == ext)
                return;
        if (distinct.size() < kMaxDistinctExtensions)
            distinct.push_back(ext);
    };

    const int32_t count = typeCountOf(request);
    for (int32_t i = 0; i < count; ++i) {
        const FileTypeEntry& type = request.fileTypes[i];
        appendTypeName(filter, type);
        filter += "*.";
        filter += extension(type);
        collect(extension(type));
        const std::string_view alt = altExtension(type);
        // An empty or repeated second extension would add a useless pattern. With wav and wave the
        // entry reads "*.wav;*.wave".
        if (!alt.empty() && alt != extension(type)) {
            filter += ";*.";
            filter += alt;
            collect(alt);
        }
        filter += '\0';
    }

    // With a single extension the joined entry would repeat the one above it.
    if (distinct.size() > 1) {
        // At most 100 extensions of at most 7 characters: the pattern always fits.
        char pattern[kJoinedPatternBytes];
        std::size_t length = 0;
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            std::string piece = (i ? ";*." : "*.") + std::string(distinct[i]);
            copyBounded(pattern + length, sizeof pattern - length, piece);
            // Advances by what copyBounded really copied, so the next piece overwrites the closing
            // zero. At the limits named above the total is 9 + 99 * 10 = 999 characters.
            length += std::min(piece.size(), sizeof pattern - length - 1);
        }
        filter += "All Types: (";
        filter += pattern;
        filter += ')';
        filter += '\0';
        filter += pattern;
        filter += '\0';
    }

    // Added even when there are no types, so the load filter is never empty.
    filter += "Any Type (*.*)";
    filter += '\0';
    filter += "*.*";
    filter += '\0';
    filter += '\0';
    return filter;
}

void CFileChooser::saveCaption(const FileSelectRequest& request, const char* folder, char (&caption)[kSaveCaptionBytes])
{
    std::string text(field(request.title, sizeof request.title));
    text += " - [";
    // A null folder gives empty brackets. With the title Save and the folder C:\Songs the caption
    // is "Save - [C:\Songs]", cut if it is too long.
    text += folder ? folder : "";
    text += ']';
    copyBounded(caption, sizeof caption, text);
}

bool CFileChooser::storePath(FileSelectRequest& request, const char* path)
{
    const std::size_t bytes = std::strlen(path) + 1;
    // Only a buffer allocated here may be freed and replaced by a larger one. A negative size is
    // raised to 0 first, since it would turn into a huge unsigned number.
    const bool ownedTooSmall = request.resultPath && request.resultPathOwned == 1 &&
                               std::size_t(std::max(request.resultPathSize, 0)) < bytes;
    if (ownedTooSmall) {
        std::free(request.resultPath);
        request.resultPath = nullptr;
        request.resultPathSize = 0;
        request.resultPathOwned = 0;
    }
    if (!request.resultPath) {
        request.resultPath = static_cast<char*>(std::malloc(bytes));
        if (!request.resultPath)
            return false;
        request.resultPathSize = int32_t(bytes);
        request.resultPathOwned = 1;
    }
    // A caller's buffer that is too small makes the call fail and is not written to: "C:\a.txt"
    // needs 9 bytes, so 8 are refused.
    if (request.resultPathSize <= 0 || std::size_t(request.resultPathSize) < bytes)
        return false;
    std::memcpy(request.resultPath, path, bytes);
    return true;
}

int32_t CFileChooser::storePaths(FileSelectRequest& request, const char* answer, std::size_t answerBytes)
{
    // Cleared memory leaves the unused slots null.
    request.resultPaths = static_cast<char**>(std::calloc(kMaxResultPaths, sizeof(char*)));
    request.resultCount = 0;
    if (!request.resultPaths || answerBytes == 0)
        return 0;

    // Every read stays inside the answer, terminated or not.
    auto stringAt = [answer, answerBytes](std::size_t offset) {
        return offset < answerBytes ? field(answer + offset, answerBytes - offset) : std::string_view();
    };
    auto add = [&request](std::string_view path) {
        // Paths that are too long, and paths beyond the limit, are skipped without ending the run,
        // so the count can be smaller than the selection.
        if (request.resultCount >= kMaxResultPaths || path.size() >= kResultPathBytes)
            return;
        char* entry = static_cast<char*>(std::malloc(path.size() + 1));
        if (!entry)
            return;
        std::memcpy(entry, path.data(), path.size());
        entry[path.size()] = 0;
        request.resultPaths[request.resultCount++] = entry;
    };

    const std::string_view first = stringAt(0);
    std::size_t offset = first.size() + 1;
    if (first.empty())
        return 0;
    // Nothing after the first string means one file was chosen and that string is its full path.
    // Otherwise it is the folder and the bare names follow.
    if (stringAt(offset).empty()) {
        add(first);
        return request.resultCount;
    }
    std::string folder(first);
    if (folder.back() != '\\')
        folder += '\\';
    // The strings C:\A, x.wav and y.wav give C:\A\x.wav and C:\A\y.wav. An empty string ends the
    // loop, and stringAt returns one past the end of the answer too.
    for (std::string_view name = stringAt(offset); !name.empty(); name = stringAt(offset)) {
        add(folder + std::string(name));
        offset += name.size() + 1;
    }
    return request.resultCount;
}

int32_t CFileChooser::chooseSave(FileSelectRequest& request)
{
    const std::string filter = saveFilter(request);
    char file[kFileBufferBytes] = {};
    char fileTitle[kFileTitleBytes] = {};
    char defaultExtension[kFileExtensionBytes + 1] = {};
    const TitleText title(request);
    OPENFILENAMEA names =
        dialogRecord(request, static_cast<HWND>(ownerWindow()), file, sizeof file, fileTitle, title.text);
    names.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    if (typeCountOf(request) > 0) {
        // The dialog adds this extension when the user types a name without one. The array must
        // stay in scope while the dialog runs.
        copyBounded(defaultExtension, sizeof defaultExtension, extension(request.fileTypes[0]));
        names.lpstrDefExt = defaultExtension;
    }
    names.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
    names.lpfnHook = saveHook;
    // Travels through the dialog to saveHook, which needs the request to build the caption.
    names.lCustData = reinterpret_cast<LPARAM>(&request);
    if (!GetSaveFileNameA(&names))
        return 0;
    file[sizeof file - 1] = 0;
    if (!storePath(request, file))
        return 0;
    request.resultCount = 1;
    return 1;
}

int32_t CFileChooser::chooseLoad(FileSelectRequest& request, bool multiple)
{
    const std::size_t fileBytes = multiple ? kMultipleFileBufferBytes : kFileBufferBytes;
    // The large buffer goes on the heap, and make_unique clears it, so the dialog starts with an
    // empty file name.
    auto file = std::make_unique<char[]>(fileBytes);
    const std::string filter = loadFilter(request);
    char fileTitle[kFileTitleBytes] = {};
    const TitleText title(request);
    OPENFILENAMEA names =
        dialogRecord(request, static_cast<HWND>(ownerWindow()), file.get(), fileBytes, fileTitle, title.text);
    names.lpstrFilter = filter.c_str();
    names.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (multiple)
        names.Flags |= OFN_ALLOWMULTISELECT;
    request.resultCount = 0;
    if (!GetOpenFileNameA(&names))
        return 0;
    file[fileBytes - 1] = 0;
    // Several files go into a list of separate allocations, while a single one goes into
    // resultPath below.
    if (multiple)
        return storePaths(request, file.get(), fileBytes);
    if (!storePath(request, file.get()))
        return 0;
    request.resultCount = 1;
    return 1;
}

int32_t CFileChooser::chooseFolder(FileSelectRequest& request)
{
    // A pattern that matches no ordinary file, so that only folders are listed.
    static constexpr char kHideFilesFilter[] = "HideFileFilter\0*.___\0";
    char file[kFileBufferBytes] = {};
    char fileTitle[kFileTitleBytes] = {};
    const TitleText title(request);
    OPENFILENAMEA names =
        dialogRecord(request, static_cast<HWND>(ownerWindow()), file, sizeof file, fileTitle, title.text);
    // The literal's own closing zero follows the written one, which gives the double zero that
    // ends a filter list.
    names.lpstrFilter = kHideFilesFilter;
    names.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
    names.lpfnHook = folderHook;
    request.resultCount = 0;
    // Must be set before the dialog runs, since the hook and the button procedure clear it to
    // report a choice.
    folderDialogRunning = true;
    const bool accepted = GetOpenFileNameA(&names);
    // The OK button's own closing ends the dialog as a cancel would; the cleared running
    // flag tells the two apart.
    const bool chosen = accepted || (!folderDialogRunning && folderBuffer[0]);
    if (!chosen)
        return 0;
    folderBuffer[sizeof folderBuffer - 1] = 0;
    // The answer comes from folderBuffer, filled by the hook or the button procedure, and not from
    // the file name the dialog returns.
    if (!storePath(request, folderBuffer))
        return 0;
    request.resultCount = 1;
    return 1;
}
