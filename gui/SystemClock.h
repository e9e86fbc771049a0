#pragma once

#include <cstdint>

// The system tick count and sleep as the library and the editor use them. They go
// through these two entries so that timing-dependent behaviour (the editor's
// message pump, second clicks) can run against a controlled clock.
struct SystemClock {
    using TickCountFn = uint32_t (*)();
    using SleepFn = void (*)(uint32_t milliseconds);

    static TickCountFn tickCount;
    static SleepFn sleep;

    static uint32_t systemTickCount();
    static void systemSleep(uint32_t milliseconds);

    // Back to the system's own functions.
    static void useSystem()
    {
        tickCount = &systemTickCount;
        sleep = &systemSleep;
    }
};
