#pragma once
// A validation run in the manner of strict plug-in validators: random, seeded sequences of
// host calls with valid buffers and hostile values, checked for crashes, non-finite or runaway
// output, lost chunk data, audio-path allocations and locks, and determinism.

#include <cstdint>
#include <string>

struct ValidationOptions {
    std::string libraryPath;
    double seconds = 10.0;
    uint32_t seed = 1;
    // Above 0: the sequence runs exactly this many steps instead of filling its share of the time.
    uint64_t steps = 0;
    bool verbose = false;
    // Instead of the random sequences: the automation stress mode (AutomationStress.h), its
    // short pass or with `automationFull` its full one.
    bool automation = false;
    bool automationFull = false;
    // With `automation`: instead of the stress pass, what the structure's automation, a nudge, a
    // program change and a Time drop sound like (AutomationSound.h).
    bool automationSound = false;
    // With `automation`: a pass whose callback times break the real-time bounds
    // (AutomationTiming.h) fails the run; without it they are only reported.
    bool budget = false;
    // Seconds of audio per timed automation pattern.
    double timingSeconds = 2.0;
};

// Runs the validation, prints its figures to stdout and answers true when every check held.
bool runValidation(const ValidationOptions& options);
