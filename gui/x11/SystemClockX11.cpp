#include "gui/SystemClock.h"

#include <time.h>

SystemClock::TickCountFn SystemClock::tickCount = &SystemClock::systemTickCount;
SystemClock::SleepFn SystemClock::sleep = &SystemClock::systemSleep;

uint32_t SystemClock::systemTickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

void SystemClock::systemSleep(uint32_t milliseconds)
{
    timespec pause{time_t(milliseconds / 1000u), long(milliseconds % 1000u) * 1000000L};
    nanosleep(&pause, nullptr);
}
