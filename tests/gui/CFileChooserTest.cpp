// The file selector: its filters, captions and answer handling, the host's own selector
// through a recording host, and the common dialogs answered with real keys and clicks.

#include "gui/CFileChooser.h"

#include "editor/GuiEditorBase.h"
#include "host/EffectBaseExt.h"
#include "tests/gui/ModalInput.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The least effect that can carry an editor. The editor is made in a member initializer, which
// runs after the base class is built, so it attaches to a complete EffectBaseExt.
class PlainEffect : public EffectBaseExt {
public:
    explicit PlainEffect(HostCallback host) : EffectBaseExt(host, 1, 1) {}
    void processAccumulate(float**, float**, int32_t) override {}
    // The chooser reaches the host through the editor that owns its frame; the editor attaches
    // itself to the effect, which deletes it.
    GuiEditorBase* const editor = new GuiEditorBase(this);
};

template <std::size_t Bytes>
void setField(char (&field)[Bytes], const char* text)
{
    // Copies the terminator only when it fits: "wav" puts four bytes into an eight byte field,
    // while an eight character text fills the field and leaves it unterminated. Bytes behind a
    // short text keep their old content, so the entry should be zeroed first.
    std::memcpy(field, text, std::min(std::strlen(text) + 1, Bytes));
}

FileTypeEntry fileType(const char* name, const char* ext, const char* alt = "")
{
    // Zeroing the entry also clears the fields that are not set here. An empty alt stands for a
    // type without a second extension.
    FileTypeEntry type{};
    setField(type.typeName, name);
    setField(type.extension, ext);
    setField(type.altExtension, alt);
    return type;
}

// The request points into the types vector, so the vector must outlive the request and must not
// grow while it is in use. That is also why it is taken as a non-const reference.
FileSelectRequest requestFor(int32_t command, std::vector<FileTypeEntry>& types, const char* title)
{
    FileSelectRequest request{};
    request.command = command;
    request.typeCount = int32_t(types.size());
    request.fileTypes = types.empty() ? nullptr : types.data();
    // Copies at most 1023 characters; the last byte stays zero from the initialization, so the
    // title is terminated at any length.
    std::strncpy(request.title, title, sizeof request.title - 1);
    return request;
}

// A folder of its own under the temporary folder, with files made on request; removed at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        // GetTempPathA ends its answer with a backslash, so the name follows directly. The
        // finished path has no separator at its end, which the checks on captions and chosen
        // folders rely on.
        path_ = std::string(temp) + name;
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder()
    {
        // RemoveDirectoryA only removes empty folders, so the files go first. The folders follow
        // in reverse order of creation, a nested one before its parent, and the scratch folder
        // itself comes last.
        for (const std::string& file : files)
            DeleteFileA(file.c_str());
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            RemoveDirectoryA(folder->c_str());
        RemoveDirectoryA(path_.c_str());
    }
    std::string makeFile(const std::string& name)
    {
        const std::string file = path_ + "\\" + name;
        // CREATE_ALWAYS also empties a file left by an interrupted run. The share mode of 0 keeps
        // others out while the handle is open, so it has to be closed before a dialog looks at the
        // file.
        HANDLE handle =
            CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(handle, "data", 4, &written, nullptr);
        CloseHandle(handle);
        files.push_back(file);
        return file;
    }
    std::string makeFolder(const std::string& name)
    {
        const std::string folder = path_ + "\\" + name;
        CreateDirectoryA(folder.c_str(), nullptr);
        // Recorded so that the destructor can remove it; the caller gets the full path.
        folders.push_back(folder);
        return folder;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

// Types into the dialog's focused file name field and presses Return; closes whatever is open
// when the dialog does not appear.
void answerDialog(const std::string& caption, const std::string& typed, bool& seen)
{
    HWND dialog = waitForDialog(caption);
    seen = dialog != nullptr;
    if (!dialog) {
        closeModalWindows();
        return;
    }
    // The keys go to whichever window has the focus, so the dialog must be in front, and the pause
    // gives it time to settle before the first character.
    SetForegroundWindow(dialog);
    Sleep(300);
    typeCharacters(typed);
    tapKey(VK_RETURN);
    // A dialog that stays open would keep choose() from returning and the test would hang, so
    // everything modal is closed by force.
    if (!waitForWindowGone(dialog))
        closeModalWindows();
}

// Filters ------------------------------------------------------------------------------

struct FilterCase {
    const char* what;
    std::vector<FileTypeEntry> types;
    // Holds zeros inside the text, since a filter is a row of label and pattern pairs, each part
    // ended by a zero. It has to be a std::string compared over its full length.
    std::string loadFilter;
};

TEST(CFileChooserFilter, LoadFilterListsTypesTheirUnionAndAnyType)
{
    // The s suffix keeps the embedded zeros; built from a plain char pointer, the string would end
    // at the first one.
    const std::string anyType = "Any Type (*.*)\0*.*\0\0"s;
    // The union entry appears only when several types bring more than one distinct extension: Wave
    // and Broadcast share wav and get none. It lists extensions in order of first appearance, so
    // wav comes before raw in the last case, and the second wav is dropped.
    const std::vector<FilterCase> cases{
        {"no types", {}, anyType},
        {"one type without a second extension", {fileType("Wave", "wav")}, "Wave (.wav)\0*.wav\0"s + anyType},
        {"a second extension equal to the first", {fileType("Wave", "wav", "wav")}, "Wave (.wav)\0*.wav\0"s + anyType},
        {"two types, three extensions",
         {fileType("AIFF", "aif", "aiff"), fileType("Wave", "wav")},
         "AIFF (.aif)\0*.aif;*.aiff\0Wave (.wav)\0*.wav\0"
         "All Types: (*.aif;*.aiff;*.wav)\0*.aif;*.aiff;*.wav\0"s +
             anyType},
        {"two types, one extension",
         {fileType("Wave", "wav"), fileType("Broadcast", "wav")},
         "Wave (.wav)\0*.wav\0Broadcast (.wav)\0*.wav\0"s + anyType},
        {"a repeated extension counts once",
         {fileType("Wave", "wav"), fileType("Raw", "raw", "wav")},
         "Wave (.wav)\0*.wav\0Raw (.raw)\0*.raw;*.wav\0All Types: (*.wav;*.raw)\0*.wav;*.raw\0"s + anyType},
    };
    for (const FilterCase& filter : cases) {
        // requestFor() needs a vector it may point into for writing, and the table is const, so
        // each case works on a copy.
        std::vector<FileTypeEntry> types = filter.types;
        const FileSelectRequest request = requestFor(kLoadFile, types, "t");
        EXPECT_EQ(CFileChooser::loadFilter(request), filter.loadFilter) << filter.what;
    }
}

TEST(CFileChooserFilter, SaveFilterHasNoUnionAndIsEmptyWithoutTypes)
{
    std::vector<FileTypeEntry> none;
    // Unlike the load filter, which offers any type even without a list, the save filter is then
    // completely empty.
    EXPECT_EQ(CFileChooser::saveFilter(requestFor(kSaveFile, none, "t")), "");
    std::vector<FileTypeEntry> types{fileType("AIFF", "aif", "aiff"), fileType("Wave", "wav")};
    // Only the first extension of a type is offered for saving, so aiff is missing here although
    // the load filter would list it.
    EXPECT_EQ(CFileChooser::saveFilter(requestFor(kSaveFile, types, "t")),
              "AIFF (.aif)\0*.aif\0Wave (.wav)\0*.wav\0\0"s);
    // A negative count or a missing array means no types.
    FileSelectRequest negative = requestFor(kSaveFile, types, "t");
    // The array is still there and only the count is wrong, so the count alone must stop the
    // reading.
    negative.typeCount = -2;
    EXPECT_EQ(CFileChooser::saveFilter(negative), "");
    FileSelectRequest missing = requestFor(kLoadFile, types, "t");
    missing.fileTypes = nullptr;
    EXPECT_EQ(CFileChooser::loadFilter(missing), "Any Type (*.*)\0*.*\0\0"s);
}

TEST(CFileChooserFilter, FullFieldsAreReadUpToTheirEndsOnly)
{
    // Every text field filled to its last byte with no terminator: the neighbouring field
    // (and the unread tail) must not leak into the filter.
    std::vector<FileTypeEntry> types(2);
    for (FileTypeEntry& type : types) {
        std::memset(type.typeName, 'N', sizeof type.typeName);
        std::memset(type.extension, 'e', sizeof type.extension);
        std::memset(type.altExtension, 'a', sizeof type.altExtension);
        std::memset(type.unread, 'X', sizeof type.unread);
    }
    // The three lengths are the sizes of the fields: a 137th N, or a ninth e or a, could only come
    // from reading past a field.
    const std::string name(136, 'N');
    const std::string ext(8, 'e');
    const std::string alt(8, 'a');
    const std::string entry = name + " (." + ext + ")\0*."s + ext + ";*." + alt + "\0"s;
    const FileSelectRequest request = requestFor(kLoadFile, types, "t");
    // Both types are alike, so their entry appears twice, while the union names each of the two
    // extensions once.
    EXPECT_EQ(CFileChooser::loadFilter(request), entry + entry + "All Types: (*." + ext + ";*." + alt + ")\0*."s + ext +
                                                     ";*." + alt + "\0"s + "Any Type (*.*)\0*.*\0\0"s);
}

TEST(CFileChooserFilter, UnionKeepsTheFirstHundredExtensions)
{
    // The extensions run from e0 to e100, so e99 is the hundredth and e100 the first that has to
    // be left out of the union.
    std::vector<FileTypeEntry> types;
    for (int i = 0; i < 101; ++i)
        types.push_back(fileType("T", ("e" + std::to_string(i)).c_str()));
    const std::string filter = CFileChooser::loadFilter(requestFor(kLoadFile, types, "t"));
    const std::size_t union_ = filter.find("All Types: (");
    // Stops the test here if the union is missing, because substr() throws for a start of npos.
    ASSERT_NE(union_, std::string::npos);
    // Cuts out the union's label alone. The separate entry for e100 is still in the filter, and
    // searching the whole text would find it.
    const std::string entry = filter.substr(union_, filter.find('\0', union_) - union_);
    EXPECT_NE(entry.find(";*.e99)"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("e100"), std::string::npos) << entry;
}

// Captions and answers ----------------------------------------------------------------------

TEST(CFileChooserCaption, SaveCaptionShowsTheFolderAndNeverOverrunsItsBuffer)
{
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(kSaveFile, none, "Export");
    struct {
        char caption[kSaveCaptionBytes];
        char guard[16];
    } out;
    // The guard lies directly behind the caption, and both are filled with # so that a byte
    // written past the caption's end shows up as a changed guard.
    std::memset(&out, '#', sizeof out);
    CFileChooser::saveCaption(request, "C:\\audio", out.caption);
    EXPECT_STREQ(out.caption, "Export - [C:\\audio]");

    // A title filling all of its 1024 bytes, unterminated: the caption holds 323 characters.
    std::memset(request.title, 'T', sizeof request.title);
    std::memset(&out, '#', sizeof out);
    CFileChooser::saveCaption(request, "C:\\audio", out.caption);
    // The title alone uses up the 323 characters, so neither the separator nor the folder appears,
    // and the last byte is left for the terminator.
    EXPECT_EQ(std::strlen(out.caption), kSaveCaptionBytes - 1);
    EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(sizeof out.guard, '#'));

    // A folder that fills the rest: cut at the caption's end.
    std::strcpy(request.title, "Export");
    const std::string longFolder(600, 'f');
    CFileChooser::saveCaption(request, longFolder.c_str(), out.caption);
    // "Export - [" takes 10 of the 323 characters, so 313 of the 600 f's remain and the closing
    // bracket is lost. The title still has old T's behind its new terminator, which must not be
    // read.
    EXPECT_EQ(std::string(out.caption), ("Export - [" + longFolder).substr(0, kSaveCaptionBytes - 1));
    EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(sizeof out.guard, '#'));
}

// A caller's buffer with guard bytes behind it.
struct GuardedPath {
    // size counts only the bytes the caller offers; the 16 guard bytes lie behind them. Thanks to
    // these, data() is a real pointer even when the size is 0.
    explicit GuardedPath(std::size_t bytes) : storage(bytes + 16, '#'), size(bytes) {}
    char* data() { return storage.data(); }
    bool guardIntact() const { return std::string(storage.data() + size, 16) == std::string(16, '#'); }
    std::vector<char> storage;
    std::size_t size;
};

TEST(CFileChooserAnswer, CallersPathBufferIsFilledWhenExactlyFullAndRefusedWhenOneByteShort)
{
    const std::string path = "C:\\audio\\take.wav";
    std::vector<FileTypeEntry> none;

    // The path has 17 characters, so 18 bytes just hold it with its terminator, and the 17 bytes
    // used further down do not.
    GuardedPath exact(path.size() + 1);
    FileSelectRequest fits = requestFor(kLoadFile, none, "t");
    fits.resultPath = exact.data();
    fits.resultPathSize = int32_t(exact.size);
    EXPECT_TRUE(CFileChooser::storePath(fits, path.c_str()));
    EXPECT_STREQ(fits.resultPath, path.c_str());
    // The same pointer and an owned mark of 0 show that the answer went into the caller's buffer,
    // which stays the caller's to free.
    EXPECT_EQ(fits.resultPath, exact.data());
    EXPECT_EQ(fits.resultPathOwned, 0);
    EXPECT_TRUE(exact.guardIntact());

    GuardedPath shortByOne(path.size());
    FileSelectRequest refused = requestFor(kLoadFile, none, "t");
    refused.resultPath = shortByOne.data();
    refused.resultPathSize = int32_t(shortByOne.size);
    EXPECT_FALSE(CFileChooser::storePath(refused, path.c_str()));
    EXPECT_EQ(refused.resultPath, shortByOne.data());
    // A refusal writes nothing at all, not even a cut path: all 17 bytes still hold the fill
    // character.
    EXPECT_EQ(std::string(shortByOne.data(), shortByOne.size), std::string(shortByOne.size, '#'));
    EXPECT_TRUE(shortByOne.guardIntact());

    GuardedPath empty(0);
    FileSelectRequest noRoom = requestFor(kLoadFile, none, "t");
    noRoom.resultPath = empty.data();
    // A pointer with a size of 0 is still the caller's buffer, so it is refused like any that is
    // too small. Only a null pointer, as in the next test, makes the selector allocate one.
    noRoom.resultPathSize = 0;
    EXPECT_FALSE(CFileChooser::storePath(noRoom, path.c_str()));
    EXPECT_TRUE(empty.guardIntact());
}

TEST(CFileChooserAnswer, MissingOrOwnedTooSmallBufferIsAllocatedByTheSelector)
{
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(kLoadFile, none, "t");
    ASSERT_TRUE(CFileChooser::storePath(request, "C:\\a.wav"));
    EXPECT_STREQ(request.resultPath, "C:\\a.wav");
    // Eight characters and the terminator. The size field reports the allocated bytes, so the 15
    // characters of the longer path below give 16.
    EXPECT_EQ(request.resultPathSize, 9);
    EXPECT_EQ(request.resultPathOwned, 1);
    // A longer answer for the same request replaces the selector's own buffer.
    ASSERT_TRUE(CFileChooser::storePath(request, "C:\\longer\\b.wav"));
    EXPECT_STREQ(request.resultPath, "C:\\longer\\b.wav");
    EXPECT_EQ(request.resultPathSize, 16);
    EXPECT_EQ(request.resultPathOwned, 1);
    // The static call leaves no chooser behind to take the buffer back, so the test frees it with
    // free().
    std::free(request.resultPath);
}

std::vector<std::string> pathsOf(const FileSelectRequest& request)
{
    // Copies the texts, so the list stays valid after the paths are freed. With a count of 0 the
    // array is not touched and may be null.
    std::vector<std::string> paths;
    for (int32_t i = 0; i < request.resultCount; ++i)
        paths.emplace_back(request.resultPaths[i]);
    return paths;
}

void freePaths(FileSelectRequest& request)
{
    // Each path is an allocation of its own and so is the array holding them, so the paths go
    // first. The null pointer afterwards lets the same request be used for another answer; the
    // count is left as it was.
    for (int32_t i = 0; i < request.resultCount; ++i)
        std::free(request.resultPaths[i]);
    std::free(request.resultPaths);
    request.resultPaths = nullptr;
}

TEST(CFileChooserAnswer, MultipleAnswerBecomesFullPaths)
{
    struct Case {
        std::string answer;
        std::vector<std::string> paths;
    };
    // A single string is a full path; with more, the first is the folder and the rest are names in
    // it. "C:\\" already ends in a separator and gets no second one. The names start with letters
    // because a digit from 0 to 7 after \0 would become part of the octal escape.
    const std::vector<Case> cases{
        {"C:\\audio\\one.wav\0\0"s, {"C:\\audio\\one.wav"}},
        {"C:\\audio\0a.wav\0b.wav\0\0"s, {"C:\\audio\\a.wav", "C:\\audio\\b.wav"}},
        {"C:\\\0a.wav\0b.wav\0\0"s, {"C:\\a.wav", "C:\\b.wav"}},
        {"\0\0"s, {}},
        // Unterminated at the end of the buffer: read no further than the buffer.
        {"C:\\x\0a.wav\0bb"s, {"C:\\x\\a.wav", "C:\\x\\bb"}},
    };
    for (const Case& c : cases) {
        std::vector<FileTypeEntry> none;
        FileSelectRequest request = requestFor(kLoadMultiple, none, "t");
        // size() leaves out the terminator that std::string keeps behind its text, so the last
        // case really ends without a zero inside the given length.
        EXPECT_EQ(CFileChooser::storePaths(request, c.answer.data(), c.answer.size()), int32_t(c.paths.size()));
        EXPECT_EQ(pathsOf(request), c.paths);
        freePaths(request);
    }
}

TEST(CFileChooserAnswer, MultipleAnswerStoresAtMost1024PathsOfAtMost1023Characters)
{
    // The zero is added as a char; a "\0" literal would count as an empty text and add nothing.
    std::string answer = "C:\\many"s + '\0';
    for (int i = 0; i < 1100; ++i)
        answer += "f" + std::to_string(i) + '\0';
    answer += '\0';
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(kLoadMultiple, none, "t");
    EXPECT_EQ(CFileChooser::storePaths(request, answer.data(), answer.size()), kMaxResultPaths);
    // Counting starts at f0, so the last of the 1024 stored names is f1023, and the 76 names after
    // it are dropped.
    EXPECT_STREQ(request.resultPaths[kMaxResultPaths - 1], "C:\\many\\f1023");
    freePaths(request);

    // Folder and name together beyond 1023 characters: left out, not cut into another name.
    const std::string longName(1023 - 3, 'n'); // "C:\\" + name is 1023 characters
    const std::string tooLong = longName + "x";
    std::string limits = "C:\\"s + '\0' + longName + '\0' + tooLong + '\0' + '\0';
    // The first name gives exactly 1023 characters and is kept; the second gives 1024 and is left
    // out of the count as well.
    EXPECT_EQ(CFileChooser::storePaths(request, limits.data(), limits.size()), 1);
    EXPECT_EQ(std::string(request.resultPaths[0]), "C:\\" + longName);
    freePaths(request);
}

// The host's selector ----------------------------------------------------------------------

class HostSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The chooser asks the host about these names before using its selector, so both must be
        // claimed before a test calls choose().
        host.claimCapability("openFileSelector");
        host.claimCapability("closeFileSelector");
    }

    // The order matters: the host is built before the effect that calls it and destroyed after it.
    RecordingHost host;
    PlainEffect effect{RecordingHost::callback()};
};

TEST_F(HostSelectorTest, RequestReachesTheHostUnchangedAndItsAnswerIsReturned)
{
    std::vector<FileTypeEntry> types{fileType("Wave", "wav")};
    FileSelectRequest request = requestFor(kLoadMultiple, types, "From the host");
    // Arbitrary values in the host's own words, which have to arrive untouched.
    request.hostWords[0] = 0x11223344;
    request.hostWords[1] = -7;
    char answerPath[64] = "leftover";
    request.resultPath = answerPath;
    request.resultPathSize = sizeof answerPath;
    // A leftover count, which has to be cleared before the host sees the record.
    request.resultCount = 9;
    // What the host must see: the request with only the answer fields cleared.
    FileSelectRequest expected = request;
    expected.resultCount = 0;

    // Not heap memory, so a chooser that tried to free it would fail here.
    static char hostPath[] = "C:\\host\\chosen.wav";
    bool sameRecord = false;
    bool sameBytes = false;
    // In this test 45 is the request that opens the selector, 46 the one that closes it and 37 the
    // question about a capability.
    host.answerWith(45, [&](const HostRequestLog& entry) -> OrvWord {
        auto* seen = static_cast<FileSelectRequest*>(entry.pointer);
        sameRecord = seen == &request;
        // The comparison covers the path pointer but not the text behind it, so the clearing of
        // "leftover" is checked through its first byte.
        sameBytes = std::memcmp(seen, &expected, sizeof expected) == 0 && seen->resultPath[0] == 0;
        std::strcpy(seen->resultPath, "C:\\host\\a.wav");
        seen->resultCount = 2;
        return 1;
    });
    host.answer(46, 1);
    {
        CFileChooser chooser(effect.editor);
        // The result is the count the host put into the record, 2, and not the 1 it answered with.
        EXPECT_EQ(chooser.choose(&request), 2);
        EXPECT_TRUE(sameRecord);
        EXPECT_TRUE(sameBytes);
        EXPECT_STREQ(request.resultPath, "C:\\host\\a.wav");
        // The host owns what it put into the record; the selector frees nothing of it.
        request.resultPath = hostPath;
        // Even when marked as owned, the path must be left alone, because this answer came from
        // the host.
        request.resultPathOwned = 1;
        EXPECT_TRUE(host.requestsWithCode(46).empty());
    }
    // The close request is sent when the chooser is destroyed, which is why the block above ends
    // first, and it carries the same record as the opening.
    const auto closes = host.requestsWithCode(46);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].pointer, &request);
    EXPECT_EQ(request.resultPath, hostPath);
    std::vector<std::string> asked;
    for (const HostRequestLog& entry : host.requestsWithCode(37))
        asked.push_back(entry.text);
    EXPECT_EQ(asked, (std::vector<std::string>{"openFileSelector", "closeFileSelector", "closeFileSelector"}));
}

TEST_F(HostSelectorTest, HostGetsEvenUnknownCommandsAndItsRefusalIsFinal)
{
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(7, none, "Unknown command");
    int opened = 0;
    // Leaves a count of 5 but answers 0. The answer decides whether the count is looked at, so
    // choose() has to return 0.
    host.answerWith(45, [&](const HostRequestLog& entry) -> OrvWord {
        ++opened;
        static_cast<FileSelectRequest*>(entry.pointer)->resultCount = 5;
        return 0;
    });
    CFileChooser chooser(effect.editor);
    // A refusing host: 0, whatever it left in the record, and no platform dialog either (one
    // would hold this thread until the test's time ran out).
    EXPECT_EQ(chooser.choose(&request), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(host.requestsWithCode(45).at(0).pointer, &request);
}

TEST(CFileChooserPlatform, UnknownCommandWithoutHostSelectorShowsNothing)
{
    // This host claims no capability, so the chooser must not send it the open request and has to
    // handle the command itself.
    RecordingHost host;
    PlainEffect effect{RecordingHost::callback()};
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(4, none, "t");
    char path[8] = "old";
    request.resultPath = path;
    request.resultPathSize = sizeof path;
    CFileChooser chooser(effect.editor);
    EXPECT_EQ(chooser.choose(&request), 0);
    // The old path is emptied before the command is looked at, so the caller never takes "old" for
    // an answer.
    EXPECT_EQ(path[0], 0);
    EXPECT_TRUE(host.requestsWithCode(45).empty());
}

// The common dialogs, answered with real input --------------------------------------------

// Runs one dialog of the chooser and answers it on a second thread with the keys typed into
// its file name field, then Return (or only Escape when keys is empty).
struct DialogRun {
    bool seen = false;
    // Starts at -1, a value that none of the tests expects, so a run that never got its result
    // cannot pass.
    int32_t count = -1;
};

DialogRun runDialog(CFileChooser& chooser, FileSelectRequest& request, const std::string& caption,
                    const std::string& keys)
{
    DialogRun run;
    // The answering needs a second thread because choose() holds this one until the dialog closes,
    // so the driver has to be started first.
    ModalDriver driver([&] {
        if (keys.empty()) {
            HWND dialog = waitForDialog(caption);
            run.seen = dialog != nullptr;
            if (dialog) {
                SetForegroundWindow(dialog);
                Sleep(300);
                tapKey(VK_ESCAPE);
            }
            // The wait is skipped when no dialog appeared, as there is no window to wait for.
            if (!dialog || !waitForWindowGone(dialog))
                closeModalWindows();
            return;
        }
        answerDialog(caption, keys, run.seen);
    });
    run.count = chooser.choose(&request);
    // Waits until the driver is done with run, caption and keys, which it uses by reference; only
    // then can seen be read.
    driver.join();
    return run;
}

TEST(CFileChooserDialog, LoadDialogPutsTheTypedFileIntoAnExactlyFullBuffer)
{
    ScratchFolder folder("sv-chooser-load");
    const std::string file = folder.makeFile("take one.wav");
    std::vector<FileTypeEntry> types{fileType("Wave", "wav")};
    FileSelectRequest request = requestFor(kLoadFile, types, "Sonavilla load");
    // A copy, because initialFolder takes a writable pointer; it has to live until the dialog has
    // closed.
    std::string initial = folder.path();
    request.initialFolder = initial.data();
    GuardedPath buffer(file.size() + 1);
    request.resultPath = buffer.data();
    request.resultPathSize = int32_t(buffer.size);

    // Without an editor there is no way to the host, so the platform's dialog is shown.
    CFileChooser chooser(nullptr);
    // Only the name is typed, so the dialog has to complete it with the initial folder. The space
    // in it must survive as part of one name.
    const DialogRun run = runDialog(chooser, request, "Sonavilla load", "take one.wav");

    EXPECT_TRUE(run.seen);
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(request.resultCount, 1);
    EXPECT_EQ(request.resultPath, buffer.data());
    EXPECT_STREQ(request.resultPath, file.c_str());
    EXPECT_EQ(request.resultPathOwned, 0);
    EXPECT_TRUE(buffer.guardIntact());
}

TEST(CFileChooserDialog, LoadDialogRefusesAPathOneByteTooLongForTheBuffer)
{
    ScratchFolder folder("sv-chooser-short");
    const std::string file = folder.makeFile("take two.wav");
    std::vector<FileTypeEntry> types{fileType("Wave", "wav")};
    FileSelectRequest request = requestFor(kLoadFile, types, "Sonavilla short");
    std::string initial = folder.path();
    request.initialFolder = initial.data();
    // Room for the characters of the path but not for its terminator.
    GuardedPath buffer(file.size());
    request.resultPath = buffer.data();
    request.resultPathSize = int32_t(buffer.size);

    CFileChooser chooser(nullptr);
    const DialogRun run = runDialog(chooser, request, "Sonavilla short", "take two.wav");

    EXPECT_TRUE(run.seen);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(request.resultCount, 0);
    EXPECT_EQ(request.resultPath[0], 0);
    // Only the first byte changed, to empty the old answer; nothing of the path that was too long
    // was written behind it.
    EXPECT_EQ(std::string(buffer.data() + 1, buffer.size - 1), std::string(buffer.size - 1, '#'));
    EXPECT_TRUE(buffer.guardIntact());
}

TEST(CFileChooserDialog, CancelledLoadDialogLeavesTheCallersPathEmpty)
{
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(kLoadFile, none, "Sonavilla cancel");
    char path[32] = "previous answer";
    request.resultPath = path;
    request.resultPathSize = sizeof path;
    // Both the old text and this count must be gone after the cancel, or a caller could take them
    // for a new choice.
    request.resultCount = 3;

    CFileChooser chooser(nullptr);
    const DialogRun run = runDialog(chooser, request, "Sonavilla cancel", "");

    EXPECT_TRUE(run.seen);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(request.resultCount, 0);
    EXPECT_EQ(path[0], 0);
}

TEST(CFileChooserDialog, SaveDialogNamesItsFolderAndAddsTheFirstTypesExtension)
{
    ScratchFolder folder("sv-chooser-save");
    std::vector<FileTypeEntry> types{fileType("Wave", "wav"), fileType("AIFF", "aif")};
    FileSelectRequest request = requestFor(kSaveFile, types, "Sonavilla save");
    std::string initial = folder.path();
    request.initialFolder = initial.data();

    // "mix" is typed without an extension and gets that of the first type, wav, not the aif of the
    // second. The dialog only names the file and creates none, so the scratch folder can still be
    // removed.
    const std::string expected = folder.path() + "\\mix.wav";
    {
        CFileChooser chooser(nullptr);
        // The caption only reads so once the hook has seen the folder change.
        const DialogRun run = runDialog(chooser, request, "Sonavilla save - [" + folder.path() + "]", "mix");
        EXPECT_TRUE(run.seen);
        EXPECT_EQ(run.count, 1);
        ASSERT_NE(request.resultPath, nullptr);
        EXPECT_EQ(std::string(request.resultPath), expected);
        // The request came without a buffer, so the path was allocated with just enough room, and
        // the mark tells the chooser to free it.
        EXPECT_EQ(request.resultPathOwned, 1);
        EXPECT_EQ(request.resultPathSize, int32_t(expected.size() + 1));
    }
    // The selector allocated the path, so its destruction took it back.
    EXPECT_EQ(request.resultPath, nullptr);
    EXPECT_EQ(request.resultPathSize, 0);
}

TEST(CFileChooserDialog, MultipleSelectionInADrivesRootGivesPathsWithOneSeparator)
{
    // The files must lie in the drive's root, the one folder whose path already ends in a
    // separator. The test therefore needs the right to create files there.
    const std::vector<std::string> files{"C:\\sv-chooser-a.wav", "C:\\sv-chooser-b.wav"};
    for (const std::string& file : files) {
        HANDLE handle =
            CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(handle);
    }
    std::vector<FileTypeEntry> types{fileType("Wave", "wav")};
    FileSelectRequest request = requestFor(kLoadMultiple, types, "Sonavilla many");
    char root[] = "C:\\";
    request.initialFolder = root;
    {
        CFileChooser chooser(nullptr);
        const DialogRun run =
            runDialog(chooser, request, "Sonavilla many", "\"sv-chooser-a.wav\" \"sv-chooser-b.wav\"");
        EXPECT_TRUE(run.seen);
        EXPECT_EQ(run.count, 2);
        EXPECT_EQ(pathsOf(request), files);
    }
    // The chooser has freed the paths and cleared the pointer, so the paths had to be compared
    // inside the block.
    EXPECT_EQ(request.resultPaths, nullptr);
    for (const std::string& file : files)
        DeleteFileA(file.c_str());
}

TEST(CFileChooserDialog, MultipleSelectionOfOneFileGivesItsFullPath)
{
    ScratchFolder folder("sv-chooser-one");
    const std::string file = folder.makeFile("only.wav");
    std::vector<FileTypeEntry> types{fileType("Wave", "wav")};
    FileSelectRequest request = requestFor(kLoadMultiple, types, "Sonavilla one");
    std::string initial = folder.path();
    request.initialFolder = initial.data();

    CFileChooser chooser(nullptr);
    const DialogRun run = runDialog(chooser, request, "Sonavilla one", "only.wav");
    EXPECT_TRUE(run.seen);
    EXPECT_EQ(run.count, 1);
    // With one file the dialog answers with a full path instead of a folder and names. The chooser
    // is still alive here, so the paths can be read; they are freed when it goes.
    EXPECT_EQ(pathsOf(request), std::vector<std::string>{file});
}


TEST(CFileChooserDialog, FolderDialogChoosesTheFolderOnDisplayAndEntersAHighlightedOne)
{
    ScratchFolder folder("sv-chooser-folder");
    const std::string inner = folder.makeFolder("inner");
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(kChooseFolder, none, "Sonavilla folder");
    std::string initial = folder.path();
    request.initialFolder = initial.data();

    std::string okText;
    // The three results start with values that fail the checks, so a driver that stops early
    // cannot let the test pass.
    bool fileNameShown = true;
    bool stayedOpen = false;
    CFileChooser chooser(nullptr);
    ModalDriver driver([&] {
        HWND dialog = waitForDialog("Sonavilla folder");
        if (!dialog)
            return closeModalWindows();
        Sleep(300);
        HWND ok = GetDlgItem(dialog, IDOK);
        char text[64] = {};
        GetWindowTextA(ok, text, sizeof text);
        okText = text;
        // Looks at whether the file name field, control 1152, is visible; a folder choice has no
        // use for it.
        fileNameShown = IsWindowVisible(GetDlgItem(dialog, 1152));
        // The entries are in a list view inside the shell's own view window, so it is found in two
        // steps. If either is missing, nothing is clicked and the dialog is closed after the wait.
        HWND view = FindWindowExA(dialog, nullptr, "SHELLDLL_DefView", nullptr);
        HWND list = view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
        // LVM_GETITEMRECT reads the wanted part from the left member before it overwrites the
        // rectangle, so LVIR_LABEL has to be set first.
        RECT item{LVIR_LABEL, 0, 0, 0};
        if (list && SendMessageA(list, LVM_GETITEMRECT, 0, LPARAM(&item))) {
            POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
            // The item's rectangle is relative to the list, while the click needs screen
            // coordinates.
            ClientToScreen(list, &centre);
            clickAtScreen(centre.x, centre.y);
            Sleep(200);
            const POINT select = windowCentre(ok);
            // With "inner" highlighted, this first click only opens that folder, so the dialog
            // must still be visible afterwards. The second click then chooses the folder now on
            // display.
            clickAtScreen(select.x, select.y);
            Sleep(300);
            stayedOpen = IsWindowVisible(dialog);
            clickAtScreen(select.x, select.y);
        }
        if (!waitForWindowGone(dialog))
            closeModalWindows();
    });
    const int32_t count = chooser.choose(&request);
    // The values set by the driver may only be read once it has ended.
    driver.join();

    EXPECT_EQ(okText, "Select");
    EXPECT_FALSE(fileNameShown);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(count, 1);
    ASSERT_NE(request.resultPath, nullptr);
    EXPECT_STREQ(request.resultPath, inner.c_str());
}

TEST(CFileChooserDialog, FolderDialogSelectChoosesTheShownFolderAndCancelChoosesNothing)
{
    ScratchFolder folder("sv-chooser-shown");
    std::vector<FileTypeEntry> none;
    FileSelectRequest request = requestFor(kChooseFolder, none, "Sonavilla shown");
    std::string initial = folder.path();
    request.initialFolder = initial.data();
    CFileChooser chooser(nullptr);
    bool seen = false;
    ModalDriver driver([&] {
        HWND dialog = waitForDialog("Sonavilla shown");
        seen = dialog != nullptr;
        if (dialog) {
            Sleep(300);
            // Nothing is highlighted this time, so a single click chooses the folder on display,
            // which is the initial one.
            const POINT select = windowCentre(GetDlgItem(dialog, IDOK));
            clickAtScreen(select.x, select.y);
        }
        if (!dialog || !waitForWindowGone(dialog))
            closeModalWindows();
    });
    EXPECT_EQ(chooser.choose(&request), 1);
    driver.join();
    EXPECT_TRUE(seen);
    ASSERT_NE(request.resultPath, nullptr);
    EXPECT_STREQ(request.resultPath, folder.path().c_str());

    // The folder chosen above is still in the process-wide buffer; a cancel must not return it.
    FileSelectRequest again = requestFor(kChooseFolder, none, "Sonavilla again");
    again.initialFolder = initial.data();
    CFileChooser second(nullptr);
    const DialogRun run = runDialog(second, again, "Sonavilla again", "");
    EXPECT_TRUE(run.seen);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(again.resultCount, 0);
    // The request had no buffer of its own, so a pointer that is still null shows that no path was
    // stored at all.
    EXPECT_EQ(again.resultPath, nullptr);
}

} // namespace
