/*
 * Writes a file by filling a hidden temporary beside the target and renaming it over the target at
 * the end. open creates the temporary, the caller writes to the descriptor it returns, and commit
 * syncs, closes and renames; discard, which the destructor also runs, closes and removes what is
 * left. The temporaries' paths are also kept in a fixed table that a signal handler walks on an
 * interrupt. writeFileSafely runs the whole sequence for one buffer, and inputSharedByOutput tells
 * a caller when an output is one of its inputs.
 */
#include "tools/orvhost/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary files open at a time, in storage a signal handler may read: the handler removes
// them before the process ends, since an interrupted output must leave nothing behind.
constexpr int kSlots = 8;
char pendingPaths[kSlots][PATH_MAX];
// Set last by claimSlot, once the path in the same slot is complete, so the handler does not read
// a half-copied name.
std::atomic<bool> pendingUsed[kSlots];
std::atomic<bool> handlersInstalled{false};

const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removePendingAndDie(int signalNumber)
{
    bool any = false;
    for (int i = 0; i < kSlots; ++i) {
        if (pendingUsed[i].load()) {
            ::unlink(pendingPaths[i]);
            any = true;
        }
    }
    if (any) {
        static const char message[] =
            "orvhost: interrupted; the output was not written and the old file is as it was\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    }
    // The signal is blocked while its handler runs, so the raised copy waits and takes the default
    // action when the handler returns. The parent process then sees an end by that signal, not an
    // ordinary exit.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void installHandlers()
{
    // exchange answers the old value, so the first open installs the handlers and later ones
    // return here.
    if (handlersInstalled.exchange(true))
        return;
    for (int signalNumber : kInterruptSignals) {
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        sigemptyset(&action.sa_mask);
        // Blocking all four signals during the handler keeps a second one from cutting the cleanup
        // short.
        for (int other : kInterruptSignals)
            sigaddset(&action.sa_mask, other);
        struct sigaction previous {};
        // A signal the user's shell ignores (a job started with nohup) stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

int claimSlot(const std::string& path)
{
    // A path of exactly PATH_MAX characters would leave no room for the terminating zero.
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!pendingUsed[i].load()) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i].store(true);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot >= 0)
        pendingUsed[slot].store(false);
}

std::string directoryOf(const std::string& path)
{
    // "out/a.wav" gives "out", "/a.wav" gives "/" and "a.wav" gives ".".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at, or path itself when it is no link or names
// nothing yet.
std::string resolvedTarget(const std::string& path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    // With a null buffer realpath allocates the result, which is freed once copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

} // namespace

OutputFile::~OutputFile()
{
    discard();
}

int OutputFile::open(const std::string& target, std::string& error)
{
    // An object may be opened again; the earlier temporary is dropped first.
    discard();
    installHandlers();
    shownPath = target;
    targetPath = resolvedTarget(target);
    struct stat existing {};
    const bool exists = ::stat(targetPath.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        error = "cannot write " + target + ": it is a directory";
        return -1;
    }
    // For out/a.wav this is out/.a.wav.orvhost-XXXXXX. Staying in the target's directory keeps
    // both names on one file system, which rename needs.
    std::string pattern = directoryOf(targetPath) + "/." + nameOf(targetPath) + ".orvhost-XXXXXX";
    // The slot is claimed before the file exists, so that no moment has a file the handler
    // would not remove; the handler's unlink of a name not yet created does no harm.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int signalNumber : kInterruptSignals)
        sigaddset(&blocked, signalNumber);
    // An interrupt arriving between mkstemp and claimSlot is held until the old mask returns, when
    // the slot already names the file.
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    fd = ::mkstemp(name.data());
    const int savedErrno = errno;
    if (fd >= 0) {
        temporaryPath = name.data();
        slot = claimSlot(temporaryPath);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        error = "cannot write " + target + ": " + std::strerror(savedErrno);
        return -1;
    }
    // The new file gets the old one's permissions, or those a plain new file would get.
    mode_t mode = 0;
    // mkstemp makes the file readable and writable by its owner alone, so the mode has to be set
    // explicitly.
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    return fd;
}

bool OutputFile::commit(std::string& error)
{
    if (fd < 0) {
        error = "nothing was written to " + shownPath;
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    // The first failure is the one reported: errno from close counts only when fsync succeeded.
    if (synced && !closed)
        savedErrno = errno;
    fd = -1;
    if (!synced || !closed) {
        error = "could not write all of " + shownPath + " (" + std::strerror(savedErrno) +
                "); the old file is as it was";
        discard();
        return false;
    }
    if (::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        // The message is built before discard, whose unlink could change errno.
        error = "could not replace " + shownPath + " (" + std::strerror(errno) + "); the old file is as it was";
        discard();
        return false;
    }
    releaseSlot(slot);
    slot = -1;
    // With the path cleared, the destructor's discard has nothing to unlink.
    temporaryPath.clear();
    return true;
}

void OutputFile::discard()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    releaseSlot(slot);
    slot = -1;
}

std::string inputSharedByOutput(const std::string& output, const std::vector<std::string>& inputs)
{
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0)
        return {};
    for (const std::string& input : inputs) {
        struct stat in {};
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return input;
    }
    return {};
}

bool writeFileSafely(const std::string& path, const char* bytes, std::size_t size, std::string& error)
{
    OutputFile file;
    const int fd = file.open(path, error);
    if (fd < 0)
        return false;
    // write may take fewer bytes than asked, so the loop resumes at done. A size of 0 skips it and
    // commits an empty file.
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = ::write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = "could not write all of " + path + " (" + std::strerror(errno) + "); the old file is as it was";
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return file.commit(error);
}
