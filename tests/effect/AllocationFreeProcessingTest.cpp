// The audio path allocates nothing. This file replaces the global allocation
// functions of the whole test program so that every allocation is counted.

#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "tests/effect/EffectHarness.h"
#include "tests/effect/NimbulusEffectTestAccess.h"

#include "engine/NetworkController.h"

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

// A layout change on a ringing reverb hands the input from one network to the
// other, inside the block routines, and a program change gathers its values
// for the new one: neither may allocate, in any of their stages.
TEST(AllocationFreeProcessing, LayoutHandoversAllocateNothing)
{
    SonavillaEffect effect(nullptr);
    activate(effect);
    effect.setParameterValue(kMix, 1.0f);
    const Audio input = noise(2048, 0.5f);
    Audio outputs(input.frames());
    process(effect, input, outputs, 256, true);
    const FadingNetworkController& controller =
        ReverbEngineTestAccess::networkController(NimbulusEffectTestAccess::engine(effect));
    bool handedOver = false;
    const long count = allocationsDuring([&] {
        // A control that moves every block, then program changes, each heard
        // through the whole of the handover it starts.
        for (int block = 0; block < 40; ++block) {
            effect.setParameterValue(kRoomSize, 0.2f + 0.01f * static_cast<float>(block));
            effect.setParameterValue(kSeed, 0.1f + 0.005f * static_cast<float>(block));
            process(effect, input, outputs, 256, true);
            handedOver = handedOver || controller.isHandingOver();
        }
        for (int32_t program : {22, 0, 5}) {
            effect.selectProgram(program);
            effect.setParameterValue(kMix, 1.0f);
            for (int block = 0; block < 10; ++block) {
                process(effect, input, outputs, 1024, true);
                handedOver = handedOver || controller.isHandingOver();
            }
        }
    });
    EXPECT_TRUE(handedOver) << "the changes came on a ringing reverb";
    EXPECT_EQ(count, 0);
}
