#pragma once
// The file selector's request record. The host's own file selector reads and answers the same
// record (host requests 45 and 46), so its layout is fixed: 32-bit little-endian numbers and
// 32-bit pointers.

#include <cstddef>
#include <cstdint>

// What the selector asks the user for.
inline constexpr int32_t kLoadFile = 0;
inline constexpr int32_t kSaveFile = 1;
inline constexpr int32_t kLoadMultiple = 2;
inline constexpr int32_t kChooseFolder = 3;

inline constexpr std::size_t kFileTypeNameBytes = 136;
inline constexpr std::size_t kFileExtensionBytes = 8;
inline constexpr std::size_t kFileSelectTitleBytes = 1024;

// One entry of the dialog's type list. The texts are meant to be zero-terminated, but the
// selector reads no further than each field's end.
struct FileTypeEntry {
    char typeName[kFileTypeNameBytes];
    char extension[kFileExtensionBytes];    // without the dot
    char altExtension[kFileExtensionBytes]; // empty or equal to extension when there is none
    uint8_t unread[256];
};
static_assert(sizeof(FileTypeEntry) == 408);
static_assert(offsetof(FileTypeEntry, typeName) == 0);
static_assert(offsetof(FileTypeEntry, extension) == 136);
static_assert(offsetof(FileTypeEntry, altExtension) == 144);
static_assert(offsetof(FileTypeEntry, unread) == 152);

struct FileSelectRequest {
    int32_t command;
    int32_t hostWords[2]; // the host's; the selector neither reads nor writes them
    int32_t typeCount;
    FileTypeEntry* fileTypes;
    char title[kFileSelectTitleBytes];
    char* initialFolder;
    char* resultPath; // the single answer (load, save, folder)
    int32_t resultPathSize;
    char** resultPaths; // the answer of kLoadMultiple
    int32_t resultCount;
    int32_t resultPathOwned; // 1 when the selector allocated resultPath
};

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(FileSelectRequest) == 1068);
static_assert(offsetof(FileSelectRequest, command) == 0);
static_assert(offsetof(FileSelectRequest, hostWords) == 4);
static_assert(offsetof(FileSelectRequest, typeCount) == 12);
static_assert(offsetof(FileSelectRequest, fileTypes) == 16);
static_assert(offsetof(FileSelectRequest, title) == 20);
static_assert(offsetof(FileSelectRequest, initialFolder) == 1044);
static_assert(offsetof(FileSelectRequest, resultPath) == 1048);
static_assert(offsetof(FileSelectRequest, resultPathSize) == 1052);
static_assert(offsetof(FileSelectRequest, resultPaths) == 1056);
static_assert(offsetof(FileSelectRequest, resultCount) == 1060);
static_assert(offsetof(FileSelectRequest, resultPathOwned) == 1064);
#endif
