/*
 * Lets tests catch reads outside a buffer by mapping whole pages, closing the first and last, and
 * copying the bytes flush against one of them. Only the chosen side is exact; the other has slack.
 */
#pragma once

// A copy of some bytes placed against an inaccessible page, so that a read one byte past
// the end (or before the start) faults at once instead of reading a neighbour's memory.

#include <cstddef>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class GuardedBuffer {
public:
    // After catches reads past the end, Before catches reads ahead of the start.
    enum class Guard { After, Before };

    GuardedBuffer(const std::string& bytes, Guard guard) : size_(bytes.size())
    {
        const std::size_t page = pageSize();
        // Rounds up and adds a page, so even empty input has one. With 4096-byte pages, 5000 bytes
        // need 3 data pages and 5 in total.
        const std::size_t dataPages = (size_ + page - 1) / page + 1;
        total = (dataPages + 2) * page;
#ifdef _WIN32
        base = static_cast<char*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base, page, PAGE_NOACCESS, &old);
        VirtualProtect(base + total - page, page, PAGE_NOACCESS, &old);
#else
        void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        if (base != nullptr) {
            mprotect(base, page, PROT_NONE);
            mprotect(base + total - page, page, PROT_NONE);
        }
#endif
        if (base != nullptr) {
            // In that example After starts the copy at offset 11384, ending at 16384, where the
            // closed page begins. The start may therefore be unaligned.
            data_ = guard == Guard::After ? base + total - page - size_ : base + page;
            std::memcpy(data_, bytes.data(), size_);
        }
    }

    ~GuardedBuffer()
    {
        if (base == nullptr) {
            return;
        }
#ifdef _WIN32
        VirtualFree(base, 0, MEM_RELEASE);
#else
        munmap(base, total);
#endif
    }

    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Null if the mapping failed.
    const char* data() const
    {
        return data_;
    }
    std::size_t size() const
    {
        return size_;
    }

private:
    static std::size_t pageSize()
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    std::size_t size_ = 0;
    std::size_t total = 0;
    char* base = nullptr;
    char* data_ = nullptr;
};
