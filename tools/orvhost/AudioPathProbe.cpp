/*
 * Counts heap allocations and mutex locks, but only on threads that are between enterAudioPath and
 * leaveAudioPath. The process's own malloc family and pthread_mutex_lock are replaced by versions
 * that count and pass the call on; in a sanitizer build a hook takes the place of the malloc
 * family. The counters are shared by all threads, while the mark is kept per thread. The counting
 * code runs inside malloc and lock calls, so it uses atomics and fixed storage and must not
 * allocate or lock.
 */
#include "tools/orvhost/AudioPathProbe.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVHOST_SANITIZED 1
// The sanitizers' allocation hook; declared here since not every compiler ships its header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVHOST_NO_LOCK_PROBE 1
#endif

namespace {

// A depth and not a flag, so marked sections may nest. Each leave must match an enter on the same
// thread: one leave too many gives -1, and the next enter only brings it back to 0, where nothing
// is counted.
thread_local int audioDepth = 0;
std::atomic<uint64_t> allocationCount{0};
std::atomic<uint64_t> lockCount{0};
constexpr int kMutexSlots = 16;
std::atomic<void*> mutexSeen[kMutexSlots];

// Records a mutex once in the first empty slot. If another thread takes that slot first, the
// exchange fails and leaves its mutex in expected: the same mutex ends the search, a different one
// moves on to the next slot. When all 16 slots are taken a further mutex is not recorded, so
// distinctMutexes stops at 16 while lockCount goes on.
void noteMutex(void* mutex)
{
    for (auto& slot : mutexSeen) {
        void* seen = slot.load(std::memory_order_relaxed);
        if (seen == mutex)
            return;
        if (!seen) {
            void* expected = nullptr;
            if (slot.compare_exchange_strong(expected, mutex) || expected == mutex)
                return;
        }
    }
}

void noteAllocation()
{
    if (audioDepth > 0)
        allocationCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void enterAudioPath()
{
    ++audioDepth;
}
void leaveAudioPath()
{
    --audioDepth;
}

// The counters are read one after the other, so the figures belong together only while no thread
// is in the audio path. The same holds for the reset below.
AudioPathCounts audioPathCounts()
{
    AudioPathCounts counts;
    counts.allocations = allocationCount.load();
    counts.locks = lockCount.load();
    for (auto& slot : mutexSeen)
        if (slot.load())
            ++counts.distinctMutexes;
    return counts;
}

void resetAudioPathCounts()
{
    allocationCount = 0;
    lockCount = 0;
    for (auto& slot : mutexSeen)
        slot = nullptr;
}

#if defined(ORVHOST_SANITIZED)
namespace {
void mallocHook(const volatile void*, std::size_t)
{
    noteAllocation();
}
void freeHook(const volatile void*) {}
// A static object, so its constructor installs the hook before main runs.
struct HookInstaller {
    HookInstaller() { __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook); }
} hookInstaller;
} // namespace
#else
// The executable's allocator entry points take precedence over the C library's for every
// library in the process, the plug-in included; they count and forward.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}
// Every call counts, also one that shrinks the block or leaves it in place.
void* realloc(void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
// Unlike the others this reports failure through its return value and leaves *out untouched then.
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return 12; // ENOMEM
    *out = pointer;
    return 0;
}
// Forwarded without counting, as the sanitizer's freeHook does nothing either: a release in the
// audio path does not show in the figures.
void free(void* pointer)
{
    __libc_free(pointer);
}
}
#endif

#if !defined(ORVHOST_NO_LOCK_PROBE)
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    // Resolved without a guarded static: the guard itself may lock a mutex.
    using LockFunction = int (*)(pthread_mutex_t*);
    static std::atomic<LockFunction> resolved{nullptr};
    LockFunction real = resolved.load(std::memory_order_acquire);
    if (!real) {
        // RTLD_NEXT finds the definition that comes after this one in the search order; a plain
        // lookup could return this function and recurse. Two threads may both get here, which does
        // no harm, as they store the same pointer.
        real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        resolved.store(real, std::memory_order_release);
    }
    if (audioDepth > 0) {
        lockCount.fetch_add(1, std::memory_order_relaxed);
        // Noted before the lock is taken, so a lock that has to wait is already counted.
        noteMutex(mutex);
    }
    return real(mutex);
}
#endif

bool audioPathProbeWatchesAllocations()
{
    return true;
}

bool audioPathProbeWatchesLocks()
{
#if defined(ORVHOST_NO_LOCK_PROBE)
    return false;
#else
    return true;
#endif
}
