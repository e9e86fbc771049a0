#pragma once
// Watches what the audio thread does inside the plug-in's processing callbacks: every heap
// allocation and every mutex lock made while a thread is marked as in the audio path is counted.

#include <cstddef>
#include <cstdint>

struct AudioPathCounts {
    uint64_t allocations = 0;
    uint64_t locks = 0;
    // Distinct mutexes locked in the audio path (the effect's one engine lock is expected).
    std::size_t distinctMutexes = 0;
};

// Marks the calling thread as inside (or outside) the audio path.
void enterAudioPath();
void leaveAudioPath();
AudioPathCounts audioPathCounts();
void resetAudioPathCounts();
// False when the build cannot watch allocations or locks (then the counts stay 0).
bool audioPathProbeWatchesAllocations();
bool audioPathProbeWatchesLocks();
