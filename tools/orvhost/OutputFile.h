#pragma once
// Every file orvhost writes goes first to a temporary file beside its target and is renamed over
// the target only once it is complete, so an interrupted or failed run (a full disk, Ctrl-C, a
// refused clip) leaves the old file as it was and no partial file behind.

#include <string>
#include <vector>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file neither committed nor discarded is discarded.
    ~OutputFile();

    // Creates the temporary file beside target (beside the file a symbolic link names, so the
    // link stays) and answers its descriptor, or -1 with a message.
    int open(const std::string& target, std::string& error);
    int descriptor() const { return fd; }
    const std::string& target() const { return targetPath; }

    // Flushes the temporary file to the disk and renames it over the target; on failure it is
    // removed and the message says the target was left as it was.
    bool commit(std::string& error);
    void discard();

private:
    int fd = -1;
    int slot = -1;
    std::string targetPath;
    std::string temporaryPath;
    std::string shownPath; // the target as the user named it
};

// The input among inputs that is the same file as output (same device and inode, whatever the
// names), or an empty string; an output that does not exist yet is no input.
std::string inputSharedByOutput(const std::string& output, const std::vector<std::string>& inputs);

// Writes bytes to path through an OutputFile.
bool writeFileSafely(const std::string& path, const char* bytes, std::size_t size, std::string& error);
