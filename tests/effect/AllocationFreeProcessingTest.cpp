// The audio path allocates nothing. This file replaces the global allocation
// functions of the whole test program so that every allocation is counted.

#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "tests/effect/EffectHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocationCount{0};
// Keeps the compiler from eliding the allocation the self-test makes.
int* volatile allocationSink = nullptr;

void* countedAllocation(std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

// Kept out of line: inlined, the compiler would pair a counted new with the
// free inside the matching delete and warn about a mismatch that is not one.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}

[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Allocations made while fn runs.
template <class Fn>
long allocationsDuring(Fn fn)
{
    const long before = allocationCount.load();
    fn();
    return allocationCount.load() - before;
}

} // namespace

TEST(AllocationFreeProcessing, CountingSeesAllocations)
{
    EXPECT_GE(allocationsDuring([] {
                  allocationSink = new int(3);
                  delete allocationSink;
              }),
              1);
    EXPECT_GE(allocationsDuring([] {
                  SonavillaEffect effect(nullptr);
                  activate(effect);
              }),
              4)
        << "creating the engine allocates its four objects";
}

TEST(AllocationFreeProcessing, BlockRoutinesAllocateNothing)
{
    for (bool four : {false, true}) {
        SonavillaEffect effect(nullptr);
        if (four)
            useFourOutputs(effect);
        activate(effect);
        const Audio input = noise(44100, 0.5f);
        const Audio silence(input.frames());
        Audio outputs(input.frames());
        // A layout change waits for a fade-out and is then carried out inside a
        // block routine; a pre-delay change crossfades there.
        effect.setParameterValue(kRoomSize, 0.8f);
        effect.setParameterValue(kPreDelay, 0.6f);
        effect.setParameterValue(kLowShelfGain, 0.2f);
        const long count = allocationsDuring([&] {
            process(effect, input, outputs, 300, true);
            process(effect, input, outputs, 777, false);
            process(effect, silence, outputs, 4096, true); // into the tail and to sleep
            float left = 0.0f;
            float right = 0.0f;
            effect.readPeaks(left, right);
        });
        EXPECT_EQ(count, 0) << (four ? "four outputs" : "two outputs");
    }
}
