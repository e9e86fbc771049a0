/*
 * Lets tests read the effect's engine state, its pending reallocation and its chosen block routine
 * through static functions that take the effect by const reference, so that looking does not
 * change it.
 */
#pragma once
// What tests and benchmarks inspect inside the effect beyond its host interface.

#include "effect/NimbulusEffect.h"
#include "tests/engine/ReverbEngineTestAccess.h"

struct NimbulusEffectTestAccess {
    static bool hasEngine(const NimbulusEffect& effect) { return effect.engine.hasEngineObjects(); }
    static bool isReallocatePending(const NimbulusEffect& effect) { return effect.reallocatePending; }
    static bool usesSurroundBlock(const NimbulusEffect& effect)
    {
        // Comparing the member function pointer tells the paths apart without processing a block.
        return effect.blockRoutine == &NimbulusEffect::processSurroundBlock;
    }
    static const ReverbEngine& engine(const NimbulusEffect& effect) { return effect.engine; }
    static const SilenceDetector& silenceDetector(const NimbulusEffect& effect)
    {
        return ReverbEngineTestAccess::silenceDetector(effect.engine);
    }
};
